// The pulls of serialised devices and invoices: units and passports (paged, each page written as
// it arrives), swaps and invoices, all written a frame's worth of rows per transaction. The database's merges leave a
// local row whose change waits for upload as it is.
#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_ops.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/store_pulls.h"

namespace SyncPull {

namespace {

// A database merge of server rows of the store; the number of rows written.
using WriteRows = int (*)(AppDatabase &db, const QString &storeId, const QList<QVariantMap> &rows);

// The pages of a paged collection, each written by `write` as it arrives, a frame's worth of rows
// per transaction (writeInSlices); the cursor moves after the last page. `what` names the rows in
// the log line.
QCoro::Task<> pullPagesWritingEach(Pull pull, WriteRows write, QString what)
{
    AppDatabase &db = pull.db();
    int total = 0;
    FrameSlices slices(pull.ctx.rowsPerWrite);
    auto fetch = pull.fetch([&](const PulledPage &page) -> QCoro::Task<> {
        const QList<QVariantMap> rows = objectMaps(page.rows);
        if (rows.isEmpty())
            co_return;
        auto writing = writeInSlices(pull, slices, rows.size(), [&](qsizetype from, qsizetype count, bool) {
            total += write(db, pull.storeId, rows.mid(from, count));
        });
        co_await std::move(writing);
    });
    const Pulled pulled = co_await std::move(fetch);
    if (pulled.received)
        pull.commit(pulled.body);
    logLine(QStringLiteral("[InitialSync] Pulled %1 %2").arg(total).arg(what));
}

// The one reply of a collection written by `write` a frame's worth of rows per transaction
// (writeInSlices), with the cursor in the last one (also when the list is empty).
QCoro::Task<> pullWritingAll(Pull pull, WriteRows write, QString what)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const QList<QVariantMap> rows = objectMaps(pulled.rows());
    AppDatabase &db = pull.db();
    int written = 0;
    FrameSlices slices(pull.ctx.rowsPerWrite);
    auto writing = writeInSlices(pull, slices, rows.size(), [&](qsizetype from, qsizetype count, bool last) {
        db.transaction([&] {
            written += write(db, pull.storeId, rows.mid(from, count));
            if (last)
                pull.commit(pulled.body);
        });
    });
    co_await std::move(writing);
    logLine(QStringLiteral("[InitialSync] Pulled %1 %2").arg(written).arg(what));
}

} // namespace

QCoro::Task<> pullUnits(Pull pull)
{
    return pullPagesWritingEach(
        std::move(pull),
        [](AppDatabase &db, const QString &storeId, const QList<QVariantMap> &rows) {
            return db.merges().hydrateUnits(storeId, rows);
        },
        QStringLiteral("unit(s)"));
}

QCoro::Task<> pullPassports(Pull pull)
{
    return pullPagesWritingEach(
        std::move(pull),
        [](AppDatabase &db, const QString &storeId, const QList<QVariantMap> &rows) {
            return db.merges().hydratePassports(storeId, rows);
        },
        QStringLiteral("passport(s)"));
}

QCoro::Task<> pullSwaps(Pull pull)
{
    return pullWritingAll(
        std::move(pull),
        [](AppDatabase &db, const QString &storeId, const QList<QVariantMap> &rows) {
            return db.merges().hydrateSwaps(storeId, rows);
        },
        QStringLiteral("swap(s)"));
}

QCoro::Task<> pullInvoices(Pull pull)
{
    return pullWritingAll(
        std::move(pull),
        [](AppDatabase &db, const QString &storeId, const QList<QVariantMap> &rows) {
            return db.merges().hydrateInvoices(storeId, rows);
        },
        QStringLiteral("invoice(s)"));
}

} // namespace SyncPull
