#pragma once

// The store of records the sync routes keep: every record as received (its JSON body) under
// a server id, in table "sync_records"; the stock changes, applied once each; and the
// recovery copies the devices send.
#include "backend_server.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace BackendSync {

struct Record {
    QString id;
    QString kind;
    QString storeId;
    QString localId;
    QString parentId;
    QJsonObject body;
    qint64 quantity = 0;
    bool deleted = false;
    // The user whose upload created the record (empty for seeded records).
    QString createdBy;
};

class SyncStore {
public:
    // Makes the tables on first use.
    explicit SyncStore(BackendDatabase &db);

    SQLite::Database &sql() { return m_db; }

    // The signed-in user of the request being handled: records inserted from now on are
    // marked as created by them.
    void setActor(const QString &userId) { m_actor = userId; }

    // The record of a kind by the device's id in the store, deleted ones included.
    std::optional<Record> byLocal(const QString &kind, const QString &store, const QString &localId);
    // The record of a kind by the server's id, in any store, deleted ones included.
    std::optional<Record> byId(const QString &kind, const QString &id);
    // The live record of a kind by the server's id in the store.
    std::optional<Record> inStore(const QString &kind, const QString &store, const QString &id);

    // A new record under a new server id.
    Record insert(const QString &kind, const QString &store, const QString &localId, const QString &parentId,
                  const QJsonObject &body, qint64 quantity = 0);
    // Saves the record's body and deletion.
    void update(const Record &r);

    // Applies a stock change once per key of the store; false when the store applied that key
    // before (another store's changes never count).
    bool applyStockChange(const QString &key, const QString &store, const QString &productId, qint64 delta);

    struct StockChange {
        QString key; // "opening:<product>", "sale:<sale>:<product>", "restock:<restock>", "movement:<id>"
        qint64 delta = 0;
        qint64 createdAt = 0; // epoch milliseconds
    };
    // The stock changes applied to a product, newest first, at most `limit`.
    QList<StockChange> stockChanges(const QString &productId, int limit);

    // ---- reads of the pull routes ----

    struct PulledRecord {
        Record record;
        qint64 createdAt = 0; // epoch milliseconds
        qint64 updatedAt = 0;
    };
    struct PullPage {
        QList<PulledRecord> rows;
        qint64 total = 0;
    };

    // One page of a store's records of a kind, in the order they were stored. With `since`
    // only records changed at or after it (epoch milliseconds), deleted ones included (they
    // carry the deletion); without it, deleted records only when `withDeleted` is true.
    // With `byChange` the records come in the order they last changed instead. With
    // `acrossStores` the records of every store take part, one per device id (such as the
    // passports of one IMEI kept by several stores): the store's own record when it has one,
    // else the one another store changed last; a device id counts as changed when any store's
    // record of it changed.
    PullPage pullPage(const QString &kind, const QString &store, std::optional<qint64> since, bool withDeleted,
                      int limit, qint64 offset, bool byChange = false, bool acrossStores = false);

    // The live records of a kind in every store, in the order they were stored.
    QList<Record> liveEverywhere(const QString &kind);

    // The live records of a kind and device id that stores other than `store` keep, in the
    // order they last changed.
    QList<PulledRecord> othersOf(const QString &kind, const QString &store, const QString &localId);

    // Every record of a kind in the store, in the order they were stored; deleted ones only
    // with `withDeleted`.
    QList<PulledRecord> all(const QString &kind, const QString &store, bool withDeleted = false);

    // The live records of a kind whose parent is `parentId`, in the order they were stored.
    QList<PulledRecord> childrenOf(const QString &kind, const QString &parentId);

    // The records of a kind among `ids` that a pull of the store may send, whatever their change
    // time, in the order they were stored: the store's own (deleted ones only with
    // `withDeleted`), and with `acrossStores` those of any store.
    QList<PulledRecord> pulledByIds(const QString &kind, const QString &store, const QStringList &ids, bool withDeleted,
                                    bool acrossStores);

    // The category values last stored for a product of the store (by the product's id), or none.
    std::optional<QJsonObject> productAttributes(const QString &store, const QString &productId);

    // Stores a record under a server id chosen by the caller (seeding), or replaces the body
    // and quantity of the record of that kind, store and id.
    void putWithId(const QString &kind, const QString &store, const QString &id, const QJsonObject &body,
                   qint64 quantity);

    // ---- recovery copies ----

    // Keeps a copy of a change a device gave up on; `store` may be empty.
    void keepRecoveryCopy(const QString &userId, const QString &store, const QString &entityType,
                          const QString &operation, const QString &localId, qint64 attempts, const QJsonObject &body);

private:
    std::optional<Record> one(const char *sqlText, const QStringList &args);
    // A number that changes whenever a record may have changed.
    qint64 dataVersion();

    // The paging of pullPage served last: its filter, the records' version then, the count, and
    // where the next page starts (the offset, and the order and rowid of the last row sent).
    struct PagingKey {
        QString kind;
        QString store;
        std::optional<qint64> since;
        bool withDeleted = false;
        bool byChange = false;
        bool acrossStores = false;
        int limit = 0;
        bool operator==(const PagingKey &) const = default;
    };
    struct Paging {
        PagingKey key;
        qint64 version = 0;
        qint64 total = 0;
        qint64 nextOffset = 0;
        qint64 lastSort = 0;
        qint64 lastRowid = 0;
    };
    std::optional<Paging> m_paging;

    SQLite::Database &m_db;
    QString m_actor;
};

// The record as sent back: its stored body with the server's fields.
QJsonObject view(const Record &r);

// A sale's figures from its uploaded body: the lines' totals (a line's "totalPrice", else
// quantity times unit price), the discount, what remains (never below 0), and the units sold.
struct SaleTotals {
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 grandTotal = 0;
    qint64 units = 0;
};
SaleTotals saleTotals(const QJsonObject &body);

// A credit's balance: the amount lent ("amount"), what its repayments paid, what is left
// (never below 0) and its status ("outstanding", "partial" or "settled").
struct CreditBalance {
    qint64 lent = 0;
    qint64 paid = 0;
    qint64 left = 0;
    QString status;
};
CreditBalance creditBalance(SyncStore &store, const Record &credit);

// A product's name: its own name ("customName", else "name"), else the catalogue's.
QString productNameOf(const QJsonObject &body);

// Who a record is by: the member its body names under `field` (a non-empty text), else the
// user who uploaded it.
QString actorOf(const Record &r, const char *field);

// A whole number of a JSON value: a number truncated toward zero, 0 for anything else.
qint64 wholeOf(const QJsonValue &value);

// Epoch milliseconds as an ISO 8601 UTC time with milliseconds ("...T08:15:30.123Z").
QString isoUtcMs(qint64 epochMillis);

// The moment a record's time field names, in epoch milliseconds: an ISO 8601 text (a time
// without zone is the backend's local time; digits past the milliseconds are dropped) or a
// number of milliseconds. None for anything else.
std::optional<qint64> instantMs(const QJsonValue &value);

} // namespace BackendSync

// Stores (or replaces, by "id") products of a store as the upload routes would keep them
// ("quantity" becomes the stock); for tests and local seeding. Each object needs a text "id".
void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products);

// Stores orders of a store placed through the chat assistant, which runs outside this
// backend (tests and demos): each object as the orders route lists it, keyed by its text
// "reference" (an order of the same reference is replaced).
void seedAgentOrders(BackendServer &server, const QString &storeId, const QList<QJsonObject> &orders);
