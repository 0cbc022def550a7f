#pragma once

// How pulled rows meet the local rows they may stand for: the key that links a local row to a
// server row, the pick of one row among several that claim the same server row, and the
// matched, guarded write of a collection whose local rows may wait for upload.

#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace SyncPull {

inline QString serverIdOf(const QJsonObject &row)
{
    return PullValue::asText(row.value(QStringLiteral("id"))).value_or(QString());
}

// Whether a local row's change waits for upload ("pending_create", "pending_update" …).
inline bool isPending(const QString &syncStatus)
{
    return syncStatus.startsWith(QLatin1String("pending"));
}

// The server row a local row stands for: its trimmed remote id, else the id of a "synced" row
// (a row pulled from the server keeps the server's id); none for a row made on the device that
// the server does not know yet.
inline QString linkKey(const std::optional<QString> &remoteId, const QString &id, const QString &syncStatus)
{
    const QString remote = remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty())
        return remote;
    if (syncStatus == QLatin1String("synced"))
        return id;
    return {};
}

// Whether a row made on the device is linked to the server row `serverId` by its remote id.
template <class Row> bool isLinked(const Row &row, const QString &serverId)
{
    return row.remoteId.value_or(QString()).trimmed() == serverId && row.id != serverId;
}

// The one row among local rows that claim the server row `serverId` that takes it: the one
// linked to it by remote id; then, when `pendingFirst`, one whose change waits for upload, else
// one whose change does not; then the one with the later `time`. Among equals the first stays.
template <class Row>
std::optional<Row> pickCanonical(const QList<Row> &candidates, const QString &serverId, bool pendingFirst,
                                 QDateTime Row::*time)
{
    const auto prefer = [&](const Row &a, const Row &b) {
        const bool linkedA = isLinked(a, serverId);
        const bool linkedB = isLinked(b, serverId);
        if (linkedA != linkedB)
            return linkedA;
        const bool firstA = isPending(a.syncStatus) == pendingFirst;
        const bool firstB = isPending(b.syncStatus) == pendingFirst;
        if (firstA != firstB)
            return firstA;
        return a.*time > b.*time;
    };
    if (candidates.isEmpty())
        return std::nullopt;
    Row current = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i)
        if (prefer(candidates[i], current))
            current = candidates[i];
    return current;
}

// Calls `fn(row, serverId)` for each object of a pulled list that has a server id ("id").
template <class Fn> void forEachServerRow(const QJsonArray &rows, Fn &&fn)
{
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        const QJsonObject row = value.toObject();
        const QString serverId = serverIdOf(row);
        if (!serverId.isEmpty())
            fn(row, serverId);
    }
}

// The same for each object of a pulled list that has a server id, where one row that cannot be
// read (`fn` throws PullError: a value of the wrong kind, a list that is not one) is logged with
// its id and the reason, and left out; the rest go on. `fn` builds what it needs before it
// changes anything, so a row left out leaves nothing behind. The ids of the rows left out.
template <class Fn> QSet<QString> forEachServerRow(const Pull &pull, const QJsonArray &rows, Fn &&fn)
{
    QSet<QString> skipped;
    forEachServerRow(rows, [&](const QJsonObject &row, const QString &serverId) {
        try {
            fn(row, serverId);
        } catch (const PullError &e) {
            skipped.insert(serverId);
            logSkippedRow(pull, serverId, QString::fromUtf8(e.what()));
        }
    });
    return skipped;
}

// Local rows of the store by link key. The last row with a key wins.
template <class Row> QHash<QString, Row> lookupByKey(const QList<Row> &rows)
{
    QHash<QString, Row> out;
    for (const Row &r : rows) {
        const QString key = linkKey(r.remoteId, r.id, r.syncStatus);
        if (!key.isEmpty())
            out.insert(key, r);
    }
    return out;
}

// The store's local rows of `Table` (built outside the coroutine frames).
template <class Table> QList<typename Table::Row> storeRows(const Pull &pull, const QString &orderBy = {})
{
    return TypedTable<Table>(pull.db()).select(QStringLiteral("store_id = ?"), QVariantList{pull.storeId}, orderBy);
}

// Builds the local rows of a pulled list whose local copies are found by link key among the
// store's rows of `Table`: `build(row, serverId, local)` for each object that has a server id,
// `local` being its local copy or null. A row whose local copy still waits to be sent is left
// alone: the device's version stands until it is uploaded.
template <class Table, class Build>
QList<typename Table::Companion> buildMatched(const Pull &pull, const QJsonArray &rows, Build &&build)
{
    using Row = typename Table::Row;
    const QHash<QString, Row> lookup = lookupByKey(storeRows<Table>(pull, QStringLiteral("rowid")));
    QList<typename Table::Companion> out;
    forEachServerRow(pull, rows, [&](const QJsonObject &row, const QString &serverId) {
        const auto found = lookup.constFind(serverId);
        const Row *local = found != lookup.constEnd() ? &*found : nullptr;
        if (!local || !isPending(local->syncStatus))
            out.append(build(row, serverId, local));
    });
    return out;
}

// Writes one row under its own savepoint inside the current transaction: a row the database
// refuses is logged and skipped, the others are written. Whether it was written.
template <class Fn> bool writeOne(AppDatabase &db, const char *what, const QString &id, Fn &&fn)
{
    try {
        db.transaction([&] { fn(); });
        return true;
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[InitialSync]" << what << id.left(80) << "skipped:" << e.message();
        return false;
    }
}

// Upserts each row under its own savepoint (writeOne); the number written.
template <class Table> int upsertEach(AppDatabase &db, const char *what, const QList<typename Table::Companion> &rows)
{
    int written = 0;
    for (const auto &row : rows)
        written += writeOne(db, what, row.id.value(), [&] { TypedTable<Table>(db).insertOnConflictUpdate(row); });
    return written;
}

// Upserts each row (upsertEach) and, when `body` is given, commits its cursor, in one
// transaction; the number written.
template <class Table>
int upsertAndCommit(const Pull &pull, const char *what, const QList<typename Table::Companion> &rows,
                    const QJsonValue *body)
{
    int written = 0;
    pull.db().transaction([&] {
        written = upsertEach<Table>(pull.db(), what, rows);
        if (body)
            pull.commit(*body);
    });
    return written;
}

// The objects of a list of rows as maps (elements that are not objects are skipped).
inline QList<QVariantMap> objectMaps(const QJsonArray &rows)
{
    QList<QVariantMap> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows)
        if (v.isObject())
            out.append(v.toObject().toVariantMap());
    return out;
}

} // namespace SyncPull
