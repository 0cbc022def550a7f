#pragma once

// The handset a service job line takes: a line of a phone tracked piece by piece names the
// piece (local_service_job_items.unit_id), kept beside the line's own columns. The job's
// upload carries each line's piece ("unitId") and the jobs pull writes it back here.

#include <QHash>
#include <QSet>
#include <QString>

class AppDatabase;

namespace JobLineUnits {

// Line id -> unit id, for the job's lines that name one.
QHash<QString, QString> ofJob(AppDatabase &db, const QString &jobId);
// Names each line's unit as given (a line left out names none), in one transaction joining
// the caller's.
void write(AppDatabase &db, const QString &jobId, const QHash<QString, QString> &unitByLine);
// The units held by lines of the store's jobs that are neither completed nor cancelled.
QSet<QString> heldByOpenJobs(AppDatabase &db, const QString &storeId);

} // namespace JobLineUnits
