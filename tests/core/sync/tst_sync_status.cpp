/*
 * Turns the sync queue's counts into one state and checks who hears of it: first the bare mapping
 * from a pending and a failed count, then a SyncStatusCubit over a database file in a temporary
 * directory. The database tests change sync_queue through enqueueChange and syncQueue(), let the
 * event loop run, then compare the cubit's state and, in two of them, how often stateChanged
 * fired. Each of them opens its own database, so no row passes from one test to the next.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/sync_status_cubit.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using Kind = SyncStatusState::Kind;

class TestSyncStatus : public QObject {
    Q_OBJECT
private slots:
    void stateFromCounts_data()
    {
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("count");
        // A failed count above zero decides both the kind and the number: (2, 1) gives Failed with
        // 1, not 3 for all the rows.
        QTest::newRow("nothing") << qint64(0) << qint64(0) << int(Kind::Idle) << qint64(0);
        QTest::newRow("two waiting") << qint64(2) << qint64(0) << int(Kind::Pending) << qint64(2);
        QTest::newRow("failed wins") << qint64(2) << qint64(1) << int(Kind::Failed) << qint64(1);
        QTest::newRow("only failed") << qint64(0) << qint64(3) << int(Kind::Failed) << qint64(3);
    }

    void stateFromCounts()
    {
        QFETCH(qint64, pending);
        QFETCH(qint64, failed);
        QFETCH(int, kind);
        QFETCH(qint64, count);
        const auto state = SyncStatusState::fromCounts({pending, failed});
        QCOMPARE(int(state.kind), kind);
        QCOMPARE(state.count, count);
    }

    void followsTheQueue()
    {
        // Declared before the database, so destroyed after it: the directory must outlive the
        // object that works on the file in it.
        QTemporaryDir dir;
        AppDatabase db(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        SyncStatusCubit cubit(db);
        QCOMPARE(cubit.state(), SyncStatusState::idle());
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);

        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c1"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        // The cubit learns of the new row through the event loop, so the state is polled, not
        // compared at once.
        QTRY_COMPARE(cubit.state(), SyncStatusState::pending(1));
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c2"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        QTRY_COMPARE(cubit.state(), SyncStatusState::pending(2));

        // The same counts again notify nobody.
        const int before = spy.count();
        // QueueRowKey::entity names the row customer_c2, so this update lands on the row the
        // creation already holds and the pending count stays 2.
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("update"), QStringLiteral("c2"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        // The watch reads again after a zero-timer: that has run, and told nobody.
        QVERIFY(waitQueuedRun());
        QCOMPARE(spy.count(), before);

        // The counts are now one waiting and one failed row, and the failed one decides.
        db.syncQueue().updateSyncItem(QStringLiteral("customer_c1"), std::nullopt, QStringLiteral("failed"), 5);
        QTRY_COMPARE(cubit.state(), SyncStatusState::failed(1));

        db.syncQueue().deleteSyncItem(QStringLiteral("customer_c1"));
        db.syncQueue().deleteSyncItem(QStringLiteral("customer_c2"));
        QTRY_COMPARE(cubit.state(), SyncStatusState::idle());
    }

    void equalStatesFromOtherCountsNotifyOnce()
    {
        QTemporaryDir dir;
        AppDatabase db(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c1"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        // Failed before the cubit exists, so the counts it first reads are (0, 1).
        db.syncQueue().updateSyncItem(QStringLiteral("customer_c1"), std::nullopt, QStringLiteral("failed"), 5);
        SyncStatusCubit cubit(db);
        QTRY_COMPARE(cubit.state(), SyncStatusState::failed(1));
        // Attached after failed(1) has arrived, so that first change is not counted below.
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        // More rows wait, but the failed one still decides the state: (1, 1), (2, 1) and an
        // in-progress row all give SyncFailed(1), and nobody hears of it.
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c2"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c3"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        db.syncQueue().markSyncItemStarted(QStringLiteral("customer_c3"));
        // The watch reads again after a zero-timer: that has run, and told nobody.
        QVERIFY(waitQueuedRun());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(cubit.state(), SyncStatusState::failed(1));
        // The failed row goes: the two waiting rows ("pending" and "in_progress") show.
        db.syncQueue().deleteSyncItem(QStringLiteral("customer_c1"));
        QTRY_COMPARE(cubit.state(), SyncStatusState::pending(2));
        // One signal in all: the changes above added none, and the step from failed(1) to
        // pending(2) gave this one.
        QCOMPARE(spy.count(), 1);
    }

    void nothingAfterClose()
    {
        QTemporaryDir dir;
        AppDatabase db(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        SyncStatusCubit cubit(db);
        QVERIFY(waitQueuedRun()); // the first reading is in
        cubit.close();
        enqueueChange(db, {QStringLiteral("customer"), QStringLiteral("create"), QStringLiteral("c1"),
                           queuePayload({{QStringLiteral("storeId"), QStringLiteral("s1")}}), QueueRowKey::entity});
        // The watch would read again after a zero-timer: that has run, and changed nothing.
        QVERIFY(waitQueuedRun());
        // One row is waiting now, which followsTheQueue shows as pending(1) on an open cubit; the
        // closed one keeps the state it had.
        QCOMPARE(cubit.state(), SyncStatusState::idle());
    }
};

KIVO_TEST_MAIN(TestSyncStatus)
#include "tst_sync_status.moc"
