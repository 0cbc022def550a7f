#pragma once

// What the uploads share: reading replies, request paths with checked ids, the value and time
// forms of request bodies, and marking local rows sent.

#include "core/network/api_path.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/sync_errors.h"
#include "core/sync/upload/upload.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>
#include <type_traits>
#include <utility>

struct ApiResponse;

namespace SyncUpload {

inline const QString kSynced = QStringLiteral("synced");
inline const QString kPendingCreate = QStringLiteral("pending_create");
inline const QString kSyncFailed = QStringLiteral("sync_failed");

// A reply the upload cannot take: "MALFORMED_REPLY: " and what is wrong with it.
[[noreturn]] void malformed(const QString &what);

// "data" of a reply, which must be an object.
QJsonObject replyData(const ApiResponse &reply);
// An id taken from a reply: a text of the expected form (a server id, or any valid id), else
// the reply is refused.
QString checkedId(const QJsonValue &value, bool serverIdOnly);
// The id a creation reply gives: data.id, else data.<nested>.id. A reply that names no id (none,
// or null, or an empty body) means the server kept the device's id: `deviceId` is the answer,
// and the creation is done (sending it again could make a second record on a server that does
// not de-duplicate). An id that is not a valid text, or a reply without its "data" object, is
// refused.
QString replyId(const ApiResponse &reply, const QString &nested, const QString &deviceId);
// Whether a reply's value names no id (absent or null).
bool namesNoId(const QJsonValue &id);

// Request paths with checked ids (built outside the coroutine frames).
ApiPath pathOf(const char *pattern, const QString &a);
ApiPath pathOf(const char *pattern, const QString &a, const QString &b);
ApiPath pathOf(const char *pattern, const QString &a, const QString &b, const QString &c);
// A path whose second id is an IMEI.
ApiPath imeiPathOf(const char *pattern, const QString &a, const QString &imei);

QJsonValue orNull(const std::optional<QString> &text);
// The payload's value of `key`, `fallback` when it is absent or null.
QJsonValue valueOr(const QJsonObject &o, const QString &key, const QJsonValue &fallback = QJsonValue::Null);
QString isoUtc(const QDateTime &t);
// A time column of epoch milliseconds as UTC ISO 8601 text with milliseconds and "Z"; null
// for an empty column.
QJsonValue isoUtcFromMs(const QVariant &ms);
// A column's text, empty for an empty column.
QString textOf(const QVariant &v);
// A column's value, null for an empty column.
QJsonValue jsonOf(const QVariant &v);
// A JSON column decoded; `fallback` for an empty column. Text that is not JSON fails the row.
QJsonValue decodedJson(const QVariant &text, const QJsonValue &fallback, const QString &what);

// A queue row whose local record is no longer on this device: nothing can send it any more,
// so it goes to the dead letters (its payload kept there) with a reason naming the record,
// rather than leaving the queue as if it had been sent.
[[noreturn]] void localRecordMissing(const char *what, const QString &id);

// Whether a newer change of the upload's record waits to go: its queue row was replaced while
// the upload was out, or another queue row of the same record is queued. The record then keeps
// its unsent status (a download must not write over it) until that change has gone too.
bool newerChangeWaits(Upload &upload);

// Marks the local row `id` of a finished upload "synced" (table and key column are constants of
// the callers), unless a newer change of it waits, and the upload ends (finishUpload, below).
void markRowSynced(Upload &upload, const char *table, const char *key, const QString &id);

// Ends an upload the server accepted: `write` (the local record takes the server's answer) and
// the closing of the queue row (SyncQueueOps::deleteSyncItemIfUnchanged) in one transaction, so
// that the row is gone exactly when the record shows the answer. `write` may take a bool: whether
// a newer change of the record waits (newerChangeWaits), in which case it must not mark the
// record "synced". Should the process stop, or the write fail, before the commit, neither is
// kept: the row goes again, and the server, which keeps one record per device id, answers with
// the record it stored. The upload's last step.
template <class F> void finishUpload(Upload &upload, F &&write)
{
    const bool deleted = upload.db.transaction([&] {
        if constexpr (std::is_invocable_v<F, bool>)
            std::forward<F>(write)(newerChangeWaits(upload));
        else
            std::forward<F>(write)();
        return upload.db.syncQueue().deleteSyncItemIfUnchanged(upload.row);
    });
    if (upload.closing)
        *upload.closing = RowClosing{true, deleted};
}

// A record the server now holds under `serverId`: its local row (the row's local id) takes it
// as its remote id and is "synced" (unless a newer change of it waits), and the upload ends
// (finishUpload).
template <class Table> void markCreated(Upload &upload, const QString &serverId)
{
    finishUpload(upload, [&](bool newerWaits) {
        typename Table::Companion set;
        set.remoteId = std::optional<QString>(serverId);
        if (!newerWaits)
            set.syncStatus = kSynced;
        TypedTable<Table>(upload.db).update(set, QStringLiteral("id = ?"), {upload.row.localId});
    });
}

// A record whose change reached the server: its local row (the row's local id) is "synced"
// (unless a newer change of it waits), and the upload ends (finishUpload).
template <class Table> void markSent(Upload &upload)
{
    finishUpload(upload, [&](bool newerWaits) {
        if (newerWaits)
            return;
        typename Table::Companion set;
        set.syncStatus = kSynced;
        TypedTable<Table>(upload.db).update(set, QStringLiteral("id = ?"), {upload.row.localId});
    });
}

} // namespace SyncUpload
