/*
 * Keeps the link between service job lines and the units they take, stored in the unit_id column
 * of the lines. ofJob reads the links of one job as a map and write takes a map of the same shape,
 * so one's result can be handed to the other; heldByOpenJobs looks across a whole store.
 */
#include "core/storage/database/job_line_units.h"

#include "core/storage/database/raw_sql.h"

namespace {

const QString kItems = QStringLiteral("local_service_job_items");

} // namespace

namespace JobLineUnits {

QHash<QString, QString> ofJob(AppDatabase &db, const QString &jobId)
{
    QHash<QString, QString> units;
    for (const QVariantMap &row :
         RawSql(db).select(QStringLiteral("SELECT id, unit_id FROM local_service_job_items WHERE job_id = ? "
                                          "AND unit_id IS NOT NULL"),
                           {jobId}))
        units.insert(row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("unit_id")).toString());
    return units;
}

void write(AppDatabase &db, const QString &jobId, const QHash<QString, QString> &unitByLine)
{
    db.transaction([&] {
        // Clearing the job's links first is what makes a line left out of the map lose its unit.
        // An empty map therefore clears the whole job.
        RawSql(db).execute(QStringLiteral("UPDATE local_service_job_items SET unit_id = NULL WHERE job_id = ?"),
                           {jobId}, {kItems});
        // The job id in the condition keeps a line id of another job from being changed: it
        // matches no row.
        for (auto it = unitByLine.cbegin(); it != unitByLine.cend(); ++it)
            RawSql(db).execute(
                QStringLiteral("UPDATE local_service_job_items SET unit_id = ? WHERE job_id = ? AND id = ?"),
                {it.value(), jobId, it.key()}, {kItems});
    });
}

QSet<QString> heldByOpenJobs(AppDatabase &db, const QString &storeId)
{
    // Whether a unit is held follows from the job's status at the time of reading, so completing
    // or cancelling a job releases its units while the lines keep their unit_id.
    QSet<QString> units;
    for (const QVariantMap &row :
         RawSql(db).select(QStringLiteral("SELECT i.unit_id AS unit_id FROM local_service_job_items i "
                                          "JOIN local_service_jobs j ON j.id = i.job_id WHERE j.store_id = ? "
                                          "AND j.status NOT IN ('completed', 'cancelled') AND i.unit_id IS NOT NULL"),
                           {storeId}))
        units.insert(row.value(QStringLiteral("unit_id")).toString());
    return units;
}

} // namespace JobLineUnits
