#pragma once

// What the routes over the record store share: a handler refuses a request by throwing a
// Refusal (the checks below do), each request runs as one transaction, and the common steps
// of creating, replacing, finding and deleting records.
#include "backend_server.h"
#include "sync_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

namespace BackendSync {

// A request refused with a status (thrown inside a handler, turned into the reply); `field`
// names the field of the body it is about ("error"."field"), when there is one.
struct Refusal {
    int status;
    QString code;
    QString message;
    QString field;
};

[[noreturn]] void refuse(int status, const QString &code, const QString &message, const QString &field = {});
// A 400 "VALIDATION_ERROR".
[[noreturn]] void invalid(const QString &message);
// A 400 "VALIDATION_ERROR" about one field: the message starts with the field's name.
[[noreturn]] void invalidField(const QString &field, const QString &problem);
// A 404 "NOT_FOUND".
[[noreturn]] void notFound(const QString &message);

// ---- checks of request bodies ----

// What a shop's records can hold, as its devices hold them: amounts and quantities in whole
// units up to 999,999,999, names of at most 200 characters, notes of at most 2,000, ids of
// at most 128, any other text of at most 10,000; times from the year 2000 to a year ahead.
constexpr qint64 kMaxAmount = 999'999'999;
constexpr qint64 kMaxQuantity = 999'999'999;
constexpr qsizetype kIdLength = 128;
constexpr qsizetype kNameLength = 200;
constexpr qsizetype kNoteLength = 2000;
constexpr qsizetype kTextLength = 10000;
// The most a JSON object of attributes (a product's, a device's condition or valuation) may take.
constexpr qsizetype kAttributesBytes = 64 * 1024;

// The body as a JSON object; refused when it is not one.
QJsonObject bodyOf(const BackendRequest &request);
QString requiredText(const QJsonObject &o, const char *key, qsizetype maxLength = kTextLength);
// A text or null; anything else is refused. Empty when absent or null.
QString optionalText(const QJsonObject &o, const char *key, qsizetype maxLength = kTextLength);
// A whole number from min to max.
qint64 requiredInteger(const QJsonObject &o, const char *key, qint64 min, qint64 max = kMaxAmount);
// The same, or null or absent (none).
std::optional<qint64> optionalInteger(const QJsonObject &o, const char *key, qint64 min, qint64 max = kMaxAmount);
// true, false, null or absent.
void optionalBool(const QJsonObject &o, const char *key);
// A time (ISO 8601 text or epoch milliseconds) from the year 2000 to `daysAhead` from now (a
// year unless given), or null or absent.
void optionalTime(const QJsonObject &o, const char *key, int daysAhead = 366);
// An object, or null or absent; at most maxBytes as compact JSON.
void optionalObject(const QJsonObject &o, const char *key, qsizetype maxBytes);
// A list of objects, of at most maxItems.
QJsonArray requiredList(const QJsonObject &o, const char *key, qsizetype maxItems = 10000);
// Every text of the body, however deep, is at most kTextLength long; refused naming the
// top-level field that holds a longer one.
void checkTextLengths(const QJsonObject &body);

// Runs the checks of one entry of a list; a refusal about one of the entry's fields names it
// within the list ("items[2].quantity").
template <typename Checks> void checkEntry(const char *list, qsizetype index, Checks &&checks)
{
    try {
        checks();
    } catch (Refusal &r) {
        if (!r.field.isEmpty()) {
            const QString named = QStringLiteral("%1[%2].%3").arg(QLatin1String(list)).arg(index).arg(r.field);
            if (r.message.startsWith(r.field))
                r.message.replace(0, r.field.size(), named);
            r.field = named;
        }
        throw;
    }
}
// The body's "id"; when `expected` is given it must be the one the path names.
QString bodyId(const QJsonObject &body, const QString &expected = {});

// The caller must belong to the store (for routes that name it in the body or query).
void requireMember(BackendServer &server, const QString &store, const QString &userId);
// The caller must be the store's owner or an admin of it; refused with 403 otherwise.
void requireOwnerOrAdmin(BackendServer &server, const QString &store, const QString &userId);
// The caller must hold the right in the store: its owner and admins always do, a
// salesperson only when the flag (such as "can_manage_inventory") is true in their
// permissions; refused with 403 otherwise.
void requirePermission(BackendServer &server, const QString &store, const QString &userId, const QString &flag);
// The caller must be a member of the store who holds the right (account_store.h); refused with
// 403 otherwise, naming `field` when the refusal is about one field of the body.
void requireRight(BackendServer &server, const QString &store, const QString &userId, const MemberRight &right,
                  const QString &field = {});

// ---- steps on the record store ----

// The live record of the kind with the server id in the store; refused with 404 and
// `missing` when there is none.
Record requireInStore(SyncStore &store, const QString &kind, const QString &storeId, const QString &id,
                      const QString &missing);
void requireProduct(SyncStore &store, const QString &storeId, const QString &productId);
// The name a product is shown by: its "customName", else its "globalNameEn", trimmed.
QString productDisplayName(const QJsonObject &product);
// A new product whose first stock is recorded as its opening stock change ("opening:<id>").
Record insertProduct(SyncStore &store, const QString &storeId, const QString &localId, const QString &parentId,
                     const QJsonObject &body, qint64 quantity);
// An optional product reference of a line: absent, null, or a product of the store.
void checkLineProduct(SyncStore &store, const QString &storeId, const QJsonObject &line, const char *key);

// The record of a device-chosen id in the store, or none (deleted ones count as none).
std::optional<Record> live(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId);

struct Upserted {
    Record record;
    bool created = false;
};
// Stores the body under the device's id: a new record, or the old one (even a deleted one)
// with the new body.
Upserted upsertByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                       const QString &parentId, const QJsonObject &body);

// Copies every field of `changes` onto the record's body.
void mergeInto(Record &record, const QJsonObject &changes);

// {"data": record} with 201 for a new record, else 200.
BackendReply dataReply(const Record &r, bool created);

// A creation keyed by the client's id: the first result, or a new record from `create`.
BackendReply createOnce(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                        const std::function<Record()> &create,
                        const std::function<BackendReply(const Record &, bool)> &reply);
// The common creation: the body stored once per client id (none: every time) as a record of
// the kind, answered with dataReply.
BackendReply createRecordOnce(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                              const QString &parentId, const QJsonObject &body);

// Marks the live record of the device's id deleted and answers {"deleted": true}; refused
// with 404 and `missing` when there is none.
BackendReply deleteByLocal(SyncStore &store, const QString &kind, const QString &storeId, const QString &localId,
                           const QString &missing);

// ---- registering the routes ----

// What a record route's handler works with.
struct RecordContext {
    BackendServer &server;
    SyncStore &store;
};
using RecordHandler = std::function<BackendReply(RecordContext &, BackendRequest &)>;

// Adds routes over one record store: each request is one transaction (rolled back when the
// handler throws) and a Refusal becomes its error reply. The texts of a JSON body are bounded
// (checkTextLengths) unless the routes keep what they receive as it came (recovery copies).
class RecordRoutes {
public:
    enum class Texts { Bounded, AsReceived };
    explicit RecordRoutes(BackendServer &server, Texts texts = Texts::Bounded);
    void add(const QByteArray &method, const QString &pattern, RouteAccess access, RecordHandler handler,
             const MemberRight &right = MemberRight::anyMember());

private:
    BackendServer &m_server;
    std::shared_ptr<SyncStore> m_store;
    Texts m_texts;
};

} // namespace BackendSync
