/*
 * Turns one change to an entity into a row of sync_queue. A change is checked first for a known
 * entity type, then by the database's gate, then for its id, and only after that does a
 * transaction open. Inside it the row's id is chosen, either new or that of a row already queued
 * for the same entity, and SyncQueueOps::enqueueSync checks the rest and writes the row. The id
 * builders also serve currentQueueIds, so the ids looked for later are spelled as the ones given
 * here.
 */
#include "core/storage/database/sync_enqueue.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sync_queue_ops.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

const QLatin1Char kSep('_');

QString entityRowId(const QString &entityType, const QString &localId)
{
    return entityType + kSep + localId;
}

QString changeRowId(const QString &entityType, const QString &operation, const QString &localId)
{
    return entityType + kSep + operation + kSep + localId;
}

} // namespace

QString queuePayload(const QVariantMap &fields)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact));
}

QString enqueueChange(AppDatabase &db, const QueuedChange &change)
{
    if (!SyncQueueOps::isKnownEntityType(change.entityType))
        OpsCheck::refuse(QStringLiteral("unknown queue entity type \"%1\"").arg(change.entityType.left(40)));
    // An empty gate lets every change through; otherwise the gate returns the missing permission,
    // or nothing when the change may go ahead.
    if (const AppDatabase::QueueGate &gate = db.queueGate()) {
        if (const std::optional<QString> missing = gate(change))
            throw ChangeNotAllowed(*missing);
    }
    OpsCheck::requireId("local id", change.localId);
    const bool perEntity = change.key == QueueRowKey::entity || change.key == QueueRowKey::entityInPlace;

    return db.joinTransaction([&] {
        RawSql sql(db);
        QString id;
        bool known = false;
        if (change.key == QueueRowKey::each) {
            id = change.entityType + kSep + change.operation + kSep + QUuid::createUuid().toString(QUuid::Id128);
        } else {
            const QString named = perEntity ? entityRowId(change.entityType, change.localId)
                                            : changeRowId(change.entityType, change.operation, change.localId);
            // The row already queued for it, under this id or an older build's; none: the new id.
            QString where = QStringLiteral("entity_type = ? AND local_id = ?");
            QVariantList args{change.entityType, change.localId};
            if (!perEntity) {
                where += QStringLiteral(" AND operation = ?");
                args.append(change.operation);
            }
            // Bound last because its placeholder stands in ORDER BY, after those of the WHERE
            // clause. A row already under the expected id wins, then the most recently created
            // one.
            args.append(named);
            const auto queued =
                sql.selectOne(QStringLiteral("SELECT id FROM sync_queue WHERE %1 ORDER BY (id = ?) DESC, "
                                             "created_at DESC, rowid DESC LIMIT 1")
                                  .arg(where),
                              args);
            known = queued.has_value();
            id = known ? queued->value(QStringLiteral("id")).toString() : named;
        }

        SyncQueueCompanion row;
        row.id = id;
        row.entityType = change.entityType;
        row.operation = change.operation;
        row.localId = change.localId;
        row.payload = change.payload;
        row.status = QStringLiteral("pending");
        // Fields left unset here stay out of enqueueSync's update clause, which is how an existing
        // row keeps them.
        if (change.key == QueueRowKey::entityInPlace) {
            // An existing row keeps its attempts, creation time and retry time; a new one is
            // created when the change was made (now when not given).
            if (change.queuedAt && !known)
                row.createdAt = *change.queuedAt;
        } else {
            row.attempts = qint64(0);
            row.createdAt = change.queuedAt.value_or(db.clockNow());
            // Set to null rather than left unset, so that an old retry time is overwritten and the
            // row is due at once.
            row.nextRetryAt = std::optional<QDateTime>();
        }
        // Checks the row (its id, type, operation and payload) and writes it.
        db.syncQueue().enqueueSync(row);
        return id;
    });
}

int dropQueuedChange(AppDatabase &db, const QString &entityType, const QString &operation, const QString &localId)
{
    // Matches by entity, operation and local id, so rows under any id convention go, and 0 means
    // none was queued.
    return RawSql(db).execute(
        QStringLiteral("DELETE FROM sync_queue WHERE entity_type = ? AND operation = ? AND local_id = ?"),
        {entityType, operation, localId}, {QStringLiteral("sync_queue")});
}

QStringList currentQueueIds(const QString &entityType, const QString &operation, const QString &localId)
{
    return {entityRowId(entityType, localId), changeRowId(entityType, operation, localId)};
}
