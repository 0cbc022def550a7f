// The guarded write of a pulled service job.

#include "core/storage/database/merge_ops.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/job_line_units.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_support.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>

namespace {

using namespace ServerValue;
using namespace MergeSupport;

} // namespace

// Returns true only when the job was newly stored. False covers both a job already held and one
// the database refused, and only the refusal is logged.
bool PulledJobs::write(AppDatabase &db, const Write &pulled)
{
    // Read outside the try so that the catch can name the job.
    const QString jobId = pulled.job.id.present() ? pulled.job.id.value() : QString();
    try {
        return db.transaction([&] {
            if (jobId.isEmpty())
                OpsCheck::refuse(QStringLiteral("a pulled job needs its id"));
            // The device's copy of a job it holds stays: its own changes may wait for upload.
            if (localServiceJobs(db).getById(jobId))
                return false;
            LocalServiceJobsCompanion job = pulled.job;
            job.syncStatus = QStringLiteral("synced");
            localServiceJobs(db).insertOnConflictUpdate(job);
            // The units are written after the items they belong to. A pull without lines skips
            // both, so its lineUnits are not used.
            if (!pulled.lines.isEmpty()) {
                db.jobService().replaceJobItems(jobId, pulled.lines);
                JobLineUnits::write(db, jobId, pulled.lineUnits);
            }
            // A payment already stored is kept as it is.
            for (const auto &payment : pulled.payments)
                localServiceJobPayments(db).insertOrIgnore(payment);
            return true;
        });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[InitialSync] service job" << jobId.left(80) << "skipped:" << e.message();
        return false;
    }
}
