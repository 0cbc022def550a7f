/*
 * Checks how the app's database queues local changes for upload: which row a change lands in, when
 * a row is handed out, how an upload closes the row it took, and what the counts report. Rows go
 * in either through enqueueChange(), where a QueueRowKey decides the row, or through enqueueSync()
 * with a hand-built row and its own id. A typical test queues a row, keeps the copy that
 * getPendingSyncItems() returns, changes the stored row, and then closes, retries or counts it.
 * The copy matters because the closing calls compare it with what is stored by then. Stored
 * columns are read back with raw SQL, next to the values the queue calls return. All times come
 * from a clock that stands still until setNow() moves it.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/sync_queue_ops.h"
#include "support/test_main.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

// Time columns are compared as epoch seconds, so a retry set for kT0 + 60 must read back as
// exactly 1800000060.
constexpr qint64 kT0 = 1'800'000'000; // a fixed "now", whole seconds

// A missing id gives an empty map, whose columns read as 0, "" and null. A check for zero attempts
// or a null retry time would therefore pass on a row that is gone, so pair it with a check that
// only a real row can meet.
QVariantMap queueRow(AppDatabase &db, const QString &id)
{
    return RawSql(db).selectOne("SELECT * FROM sync_queue WHERE id = ?", {id}).value_or(QVariantMap());
}

// COUNT(*) without grouping yields one row even for an empty table, so the optional can be
// dereferenced without a check.
qint64 queueCount(AppDatabase &db)
{
    return RawSql(db).selectOne("SELECT COUNT(*) AS n FROM sync_queue")->value("n").toLongLong();
}

// Keeps the order of the rows, so comparing the result checks the drain order as well as which
// rows came back.
QStringList ids(const QList<SyncQueueData> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.id;
    return out;
}

// Fills just the five columns set here. Status, attempts and creation time stay unset, and
// enqueueSync() leaves unset columns alone when the row already exists; several tests below depend
// on that. The id has the "sync_" form, so "a1" becomes "sync_a1".
SyncQueueCompanion saleRow(const QString &saleId, const QString &payload = QStringLiteral("{\"storeId\":\"s1\"}"))
{
    SyncQueueCompanion row;
    row.id = QStringLiteral("sync_") + saleId;
    row.entityType = QStringLiteral("sale");
    row.operation = QStringLiteral("create");
    row.localId = saleId;
    row.payload = payload;
    return row;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one. init() and cleanup() surround every data row too, so no queue content
// carries over from one row to the next.
class TestSyncQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it is destroyed first, even when cleanup() has not run.
    std::unique_ptr<AppDatabase> m_db;
    // The clock's "now" in epoch seconds. The lambda given to setClock() reads it on every call,
    // so a change takes effect at once, and it may also move backwards.
    qint64 m_now = kT0;

    // Usable only between init() and cleanup(); the pointer is dereferenced unchecked.
    AppDatabase &db() { return *m_db; }
    void setNow(qint64 seconds) { m_now = seconds; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // A failed check here returns from init(), and Qt Test then skips the test function, so no
        // test runs without its directory.
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // One test object serves all tests, so the time a former test set must be undone here.
        m_now = kT0;
        m_db->setClock([this] { return QDateTime::fromSecsSinceEpoch(m_now); });
    }
    void cleanup()
    {
        // The database goes first so that its file is no longer in use when QTemporaryDir deletes
        // the directory.
        m_db.reset();
        m_dir.reset();
    }

    // ---- enqueueing -----------------------------------------------------------------------

    void enqueueEntityTwiceKeepsOneRowWithTheNewerChange()
    {
        // Bring the row into a used state first: started, failed three times, waiting until kT0 +
        // 60 and carrying an error. Every column the second enqueue resets then differs from its
        // fresh value, so a reset that did not happen would show.
        enqueueChange(
            db(), {"product_unit", "update", "u1", queuePayload({{"storeId", "s1"}, {"v", 1}}), QueueRowKey::entity});
        db().syncQueue().markSyncItemStarted("product_unit_u1");
        db().syncQueue().updateSyncItem("product_unit_u1", QDateTime::fromSecsSinceEpoch(kT0 + 60), "failed", 3);
        db().syncQueue().recordSyncError("product_unit_u1", "HTTP 500", 500);

        // Ten seconds pass so that the new creation time can be told from the old one.
        setNow(kT0 + 10);
        enqueueChange(
            db(), {"product_unit", "delete", "u1", queuePayload({{"storeId", "s1"}, {"v", 2}}), QueueRowKey::entity});

        QCOMPARE(queueCount(db()), 1);
        const QVariantMap row = queueRow(db(), "product_unit_u1");
        QCOMPARE(row["operation"].toString(), QStringLiteral("delete"));
        QCOMPARE(QJsonDocument::fromJson(row["payload"].toByteArray()).object()["v"].toInt(), 2);
        // With the entity key a new change starts the row over: status goes from "failed" to
        // "pending", attempts from 3 to 0, and the retry time is cleared, so the newer data need
        // not wait out the older data's delay. The creation time moves as well, which puts the row
        // behind older ones in the drain.
        QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
        QCOMPARE(row["attempts"].toLongLong(), 0);
        QVERIFY(row["next_retry_at"].isNull());
        QCOMPARE(row["created_at"].toLongLong(), kT0 + 10);
        // What the enqueue does not own is kept.
        QCOMPARE(row["max_attempts"].toLongLong(), 5);
        QCOMPARE(row["last_error"].toString(), QStringLiteral("HTTP 500"));
        QCOMPARE(row["last_status_code"].toLongLong(), 500);
        QCOMPARE(row["local_id"].toString(), QStringLiteral("u1"));
        QCOMPARE(row["entity_type"].toString(), QStringLiteral("product_unit"));
    }

    // The queue names the row by the change's key: one row per entity, per entity and operation,
    // or one per change; the id comes back to the caller.
    void theKeyDecidesWhichChangesShareARow_data()
    {
        // The enum travels as an int, which Qt Test can store without a registered metatype, and
        // is cast back where it is used.
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstId");
        QTest::newRow("entity: update then delete")
            << int(QueueRowKey::entity) << QStringList{"update", "delete"} << 1 << "expense_e1";
        QTest::newRow("in place: update twice")
            << int(QueueRowKey::entityInPlace) << QStringList{"update", "update"} << 1 << "expense_e1";
        QTest::newRow("change: update twice")
            << int(QueueRowKey::change) << QStringList{"update", "update"} << 1 << "expense_update_e1";
        QTest::newRow("change: update then delete")
            << int(QueueRowKey::change) << QStringList{"update", "delete"} << 2 << "expense_update_e1";
        QTest::newRow("each: update twice") << int(QueueRowKey::each) << QStringList{"update", "update"} << 2 << "";
    }
    void theKeyDecidesWhichChangesShareARow()
    {
        QFETCH(int, key);
        QFETCH(QStringList, operations);
        QFETCH(int, rows);
        QFETCH(QString, firstId);
        QStringList given;
        // Each change is made one second after the one before, at kT0 and kT0 + 1, so creation
        // time alone settles the drain order. The payload carries the index as n, which shows
        // later whose data the row holds.
        for (int i = 0; i < operations.size(); ++i) {
            setNow(kT0 + i);
            given << enqueueChange(
                db(), {"expense", operations[i], "e1", queuePayload({{"storeId", "s1"}, {"n", i}}), QueueRowKey(key)});
        }
        QCOMPARE(queueCount(db()), rows);
        if (!firstId.isEmpty())
            QCOMPARE(given.first(), firstId);
        // Every id given back names a row, and the last change's payload is queued.
        for (const QString &id : given)
            QVERIFY2(!queueRow(db(), id).isEmpty(), qPrintable(id));
        // With two changes the last index is 1, so the row must hold n = 1 whether it was
        // rewritten or is a row of its own.
        const QVariantMap last = queueRow(db(), given.last());
        QCOMPARE(QJsonDocument::fromJson(last["payload"].toByteArray()).object()["n"].toInt(), operations.size() - 1);
        QCOMPARE(last["operation"].toString(), operations.last());
        // Rows of their own drain in the order the changes were made.
        const QStringList drained = ids(db().syncQueue().getPendingSyncItems());
        QCOMPARE(drained.size(), rows);
        // When changes share a row, the list of returned ids names it twice while the drain lists
        // it once. The order can be compared only if each change got its own row.
        if (rows == operations.size())
            QCOMPARE(drained, given);
    }

    // A change met in place keeps the row's attempts, creation time and retry time; it is
    // pending again.
    void aChangeInPlaceKeepsTheRowsPlace()
    {
        // The last argument sets the creation time, here 30 seconds before the clock's now, and
        // takes the place of the clock for a new row.
        const QString id = enqueueChange(db(), {"job", "upsert", "j1", queuePayload({{"storeId", "s1"}}),
                                                QueueRowKey::entityInPlace, QDateTime::fromSecsSinceEpoch(kT0 - 30)});
        QCOMPARE(queueRow(db(), id)["created_at"].toLongLong(), kT0 - 30);
        db().syncQueue().updateSyncItem(id, QDateTime::fromSecsSinceEpoch(kT0 + 60), "failed", 3);
        setNow(kT0 + 10);
        // The second change passes a creation time too, kT0 + 10, but the row it meets already has
        // one, so the argument has no effect on it.
        QCOMPARE(enqueueChange(db(), {"job", "upsert", "j1", queuePayload({{"storeId", "s1"}, {"n", 2}}),
                                      QueueRowKey::entityInPlace, QDateTime::fromSecsSinceEpoch(kT0 + 10)}),
                 id);
        const QVariantMap row = queueRow(db(), id);
        QCOMPARE(queueCount(db()), 1);
        QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
        // Here the in-place key parts from the entity key, which would set attempts to 0 and clear
        // the retry time. The row is pending again with the new payload, yet it still counts 3
        // attempts and still waits until kT0 + 60, so repeated edits cannot cut its back-off
        // short.
        QCOMPARE(row["attempts"].toLongLong(), 3);
        QCOMPARE(row["created_at"].toLongLong(), kT0 - 30);
        QCOMPARE(row["next_retry_at"].toLongLong(), kT0 + 60);
        QCOMPARE(QJsonDocument::fromJson(row["payload"].toByteArray()).object()["n"].toInt(), 2);
    }

    // Rows queued by older builds under their own ids ("sync_<id>", "syncjob_<id>",
    // "sync_update_<id>" ...) are still met by a new change of the same entity: it takes their
    // row, under their id, and nothing is queued twice.
    void aRowOfAnOlderBuildIsMetUnderItsOwnId_data()
    {
        // Some of these ids, such as product_unit_j1, have the form the queue gives now, and
        // others, such as sync_update_j1, do not. The match therefore cannot rest on the id alone;
        // entity type and local id must lead to the row as well. All ids end in j1 because the
        // test uses that local id throughout.
        QTest::addColumn<QString>("oldId");
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("key");
        QTest::newRow("a job") << "syncjob_j1"
                               << "job"
                               << "upsert" << int(QueueRowKey::entityInPlace);
        QTest::newRow("an expense edit") << "sync_update_j1"
                                         << "expense"
                                         << "update" << int(QueueRowKey::change);
        QTest::newRow("a customer edit") << "customer_update_j1"
                                         << "customer"
                                         << "update" << int(QueueRowKey::change);
        QTest::newRow("store settings") << "store_settings_j1"
                                        << "store_settings"
                                        << "update" << int(QueueRowKey::entityInPlace);
        QTest::newRow("a product unit") << "product_unit_j1"
                                        << "product_unit"
                                        << "update" << int(QueueRowKey::entity);
    }
    void aRowOfAnOlderBuildIsMetUnderItsOwnId()
    {
        QFETCH(QString, oldId);
        QFETCH(QString, entityType);
        QFETCH(QString, operation);
        QFETCH(int, key);
        // enqueueSync() stores the id it is given, so it can plant a row under any id an older
        // build used.
        SyncQueueCompanion old;
        old.id = oldId;
        old.entityType = entityType;
        old.operation = operation;
        old.localId = QStringLiteral("j1");
        old.payload = QStringLiteral("{\"storeId\":\"s1\",\"n\":1}");
        db().syncQueue().enqueueSync(old);
        setNow(kT0 + 5);
        const QString id = enqueueChange(
            db(), {entityType, operation, "j1", queuePayload({{"storeId", "s1"}, {"n", 2}}), QueueRowKey(key)});
        // The caller gets the id of the row that was met, which may not be the one the key would
        // give. Code that needs the row afterwards must use the returned id and not build it.
        QCOMPARE(id, oldId);
        QCOMPARE(queueCount(db()), 1);
        QCOMPARE(QJsonDocument::fromJson(queueRow(db(), oldId)["payload"].toByteArray()).object()["n"].toInt(), 2);
        // A change of another entity of that type is not taken in.
        enqueueChange(db(), {entityType, operation, "j2", queuePayload({{"storeId", "s1"}}), QueueRowKey(key)});
        QCOMPARE(queueCount(db()), 2);
    }

    // A creation that will never be sent goes, whichever build queued it; the other changes of
    // the entity and the creations of other entities stay.
    void aQueuedCreationIsDroppedWhateverItsId()
    {
        // The two creations are stored under different kinds of id, sync_x1 from the hand-built
        // row and one the queue chose for x2, so the drop has to find them by entity, operation
        // and local id.
        db().syncQueue().enqueueSync(saleRow("x1"));
        enqueueChange(db(), {"sale", "create", "x2", queuePayload({{"storeId", "s1"}}), QueueRowKey::change});
        enqueueChange(db(), {"sale", "update", "x1", queuePayload({{"storeId", "s1"}}), QueueRowKey::change});
        // The result is the number of rows removed. Dropping x2 a second time gives 0 and does not
        // throw, so a caller may repeat the call.
        QCOMPARE(dropQueuedChange(db(), "sale", "create", "x1"), 1);
        QCOMPARE(dropQueuedChange(db(), "sale", "create", "x2"), 1);
        QCOMPARE(dropQueuedChange(db(), "sale", "create", "x2"), 0);
        QCOMPARE(ids(db().syncQueue().getUnsentSyncItems()), QStringList{"sale_update_x1"});
    }

    // Whether a change newer than the row an upload took waits: the row replaced, removed or
    // queued again, or another row of the same record, does; the row's own start mark, or a row
    // of another record, does not.
    void aNewerChangeOfTheTakenRecordIsSeen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("newer");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("its start mark") << "started" << false;
        QTest::newRow("another record's row") << "other record" << false;
        QTest::newRow("payload replaced") << "payload" << true;
        QTest::newRow("row removed") << "removed" << true;
        QTest::newRow("queued again later") << "queued again" << true;
        QTest::newRow("another row of the record") << "other row" << true;
    }
    void aNewerChangeOfTheTakenRecordIsSeen()
    {
        QFETCH(QString, change);
        QFETCH(bool, newer);
        db().syncQueue().enqueueSync(saleRow("a1"));
        // A copy of the row as it stood before any change below. value(0) gives a default row if
        // nothing is pending, and the id check after it then fails where first() would crash.
        const SyncQueueData taken = db().syncQueue().getPendingSyncItems().value(0);
        QCOMPARE(taken.id, QStringLiteral("sync_a1"));
        if (change == "started") {
            // Marking writes to the row, setting its status and start time, yet it must not count
            // as a change, or every upload would find its own row altered.
            db().syncQueue().markSyncItemStarted("sync_a1");
        } else if (change == "other record") {
            db().syncQueue().enqueueSync(saleRow("b1"));
        } else if (change == "payload") {
            // The clock has not moved, so the creation time stays the same and the payload is what
            // differs from the copy.
            db().syncQueue().enqueueSync(saleRow("a1", "{\"storeId\":\"s1\",\"n\":2}"));
        } else if (change == "removed") {
            db().syncQueue().deleteSyncItem("sync_a1");
        } else if (change == "queued again") {
            // The same id and payload come back five seconds later. What shows that this is a new
            // change is the creation time, kT0 + 5 against kT0 in the copy, so the clock has to
            // move before the second enqueue.
            db().syncQueue().deleteSyncItem("sync_a1");
            setNow(kT0 + 5);
            db().syncQueue().enqueueSync(saleRow("a1"));
        } else if (change == "other row") {
            SyncQueueCompanion edit = saleRow("a1");
            // Same local id under another row id and operation: the search covers the whole
            // record, not just the row that was taken.
            edit.id = QStringLiteral("sale_update_a1");
            edit.operation = QStringLiteral("update");
            db().syncQueue().enqueueSync(edit);
        }
        QCOMPARE(db().syncQueue().newerChangeQueued(taken), newer);
    }

    // A dead letter of an older build's id is superseded by a newer change of the same entity
    // queued under the id the queue gives now: the retry never sends the older data after it.
    void aRetryDoesNotOvertakeANewerChangeUnderTheNewId()
    {
        SyncQueueCompanion old;
        old.id = QStringLiteral("sync_update_e1");
        old.entityType = QStringLiteral("expense");
        old.operation = QStringLiteral("update");
        old.localId = QStringLiteral("e1");
        old.payload = QStringLiteral("{\"storeId\":\"s1\",\"n\":1}");
        db().syncQueue().enqueueSync(old);
        const SyncQueueData taken = db().syncQueue().getPendingSyncItems().value(0);
        QCOMPARE(taken.id, old.id.value());
        // The letter goes by the queue row's id, which is what retryDeadLetter() is given further
        // down.
        db().deadLetters().moveToDeadLetter(taken, "HTTP 422", QStringLiteral("s1"), 422);
        // The row was never marked started, and still nothing is left in the queue.
        // deleteSyncItemIfUnchanged() would keep such a row, so the two closing calls are not
        // interchangeable.
        db().syncQueue().deleteSyncItemIfSame(taken);
        QCOMPARE(queueCount(db()), 0);

        const QString newer = enqueueChange(
            db(), {"expense", "update", "e1", queuePayload({{"storeId", "s1"}, {"n", 2}}), QueueRowKey::change});
        QCOMPARE(newer, QStringLiteral("expense_update_e1"));
        // The letter is sync_update_e1 and the waiting change is expense_update_e1, so they are
        // matched by entity and not by id. The retry leaves the queued n = 2 alone and also
        // removes the letter, since nothing is left for it to deliver.
        QCOMPARE(db().deadLetters().retryDeadLetter("sync_update_e1"), DeadLetterRetry::superseded);
        QCOMPARE(queueCount(db()), 1);
        QCOMPARE(QJsonDocument::fromJson(queueRow(db(), newer)["payload"].toByteArray()).object()["n"].toInt(), 2);
        QCOMPARE(db().deadLetters().countDeadLetters(std::nullopt), 0);

        // A letter whose changes are each their own row is put back beside a newer change.
        enqueueChange(db(),
                      {"product", "update", "p1", queuePayload({{"storeId", "s1"}, {"n", 1}}), QueueRowKey::each});
        // The expense row is still queued and came first. Both were created in the same second, so
        // insertion order puts the product edit at index 1.
        const SyncQueueData edit = db().syncQueue().getPendingSyncItems().value(1);
        QCOMPARE(edit.localId, QStringLiteral("p1"));
        db().deadLetters().moveToDeadLetter(edit, "HTTP 422", QStringLiteral("s1"), 422);
        db().syncQueue().deleteSyncItemIfSame(edit);
        enqueueChange(db(),
                      {"product", "update", "p1", queuePayload({{"storeId", "s1"}, {"n", 2}}), QueueRowKey::each});
        QCOMPARE(db().deadLetters().retryDeadLetter(edit.id), DeadLetterRetry::requeued);
        // The three rows are the expense change, the newer product edit and the older edit that
        // was put back.
        QCOMPARE(queueCount(db()), 3);
    }

    void enqueueSyncOverwritesOnlyTheColumnsItCarries()
    {
        db().syncQueue().enqueueSync(saleRow("a1"));
        QVariantMap row = queueRow(db(), "sync_a1");
        QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
        QCOMPARE(row["attempts"].toLongLong(), 0);
        QCOMPARE(row["created_at"].toLongLong(), kT0); // a new row is created "now" by the clock

        // Give status, attempts and retry time values that a new row would not have, so that an
        // overwrite by the next enqueue would be seen.
        db().syncQueue().updateSyncItem("sync_a1", QDateTime::fromSecsSinceEpoch(kT0 + 40), "failed", 2);
        setNow(kT0 + 5);
        db().syncQueue().enqueueSync(saleRow("a1", "{\"storeId\":\"s1\",\"n\":2}"));
        row = queueRow(db(), "sync_a1");
        QCOMPARE(row["payload"].toString(), QStringLiteral("{\"storeId\":\"s1\",\"n\":2}"));
        // The second enqueue carries a payload but no status, attempts or times. The row keeps 2
        // attempts, "failed", its retry time, and kT0 as creation time although the clock now says
        // kT0 + 5.
        QCOMPARE(row["attempts"].toLongLong(), 2);
        QCOMPARE(row["status"].toString(), QStringLiteral("failed"));
        QCOMPARE(row["next_retry_at"].toLongLong(), kT0 + 40);
        QCOMPARE(row["created_at"].toLongLong(), kT0);

        // Once status and creation time are carried they are written, while attempts, still not
        // carried, stays at 2. A caller who wants a row started afresh has to carry every column
        // that should be reset.
        SyncQueueCompanion withStatus = saleRow("a1");
        withStatus.status = QStringLiteral("pending");
        withStatus.createdAt = QDateTime::fromSecsSinceEpoch(kT0 + 5);
        db().syncQueue().enqueueSync(withStatus);
        row = queueRow(db(), "sync_a1");
        QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
        QCOMPARE(row["created_at"].toLongLong(), kT0 + 5);
        QCOMPARE(row["attempts"].toLongLong(), 2);
    }

    void badInputIsRefusedAndNothingIsWritten_data()
    {
        // Each data row spoils one of the three fields and keeps the other two valid, so a refusal
        // can be put down to that field.
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QString>("localId");
        QTest::addColumn<QString>("operation");
        QTest::newRow("empty id") << "product_unit"
                                  << ""
                                  << "update";
        QTest::newRow("id with a space") << "product_unit"
                                         << "u 1"
                                         << "update";
        QTest::newRow("id with a quote") << "product_unit"
                                         << "u1'; DROP TABLE x"
                                         << "update";
        QTest::newRow("dot-dot") << "product_unit"
                                 << ".."
                                 << "update";
        QTest::newRow("id too long") << "product_unit" << QString(129, 'a') << "update";
        QTest::newRow("padded id") << "product_unit"
                                   << " u1"
                                   << "update";
        // The type is well formed but not one the queue knows, so entity types are checked against
        // a known set and not just for their spelling.
        QTest::newRow("unknown entity") << "widget"
                                        << "u1"
                                        << "update";
        QTest::newRow("bad operation") << "product_unit"
                                       << "u1"
                                       << "Update Now";
    }
    void badInputIsRefusedAndNothingIsWritten()
    {
        QFETCH(QString, entityType);
        QFETCH(QString, localId);
        QFETCH(QString, operation);
        // The macro takes everything after the exception type as one expression, so the commas
        // inside the braces do no harm. Refusal comes as an exception; no id is returned that a
        // caller could mistake for a queued row.
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, enqueueChange(db(), {entityType, operation, localId,
                                                                        queuePayload({}), QueueRowKey::entity}));
        QCOMPARE(queueCount(db()), 0);
    }

    void enqueueSyncRefusesAPayloadThatIsNotAJsonObject_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("not json") << "storeId=s1";
        QTest::newRow("truncated") << "{\"storeId\":";
        // An array is valid JSON, so parsing alone is not enough: the top level has to be an
        // object.
        QTest::newRow("array") << "[1,2]";
        QTest::newRow("empty") << "";
    }
    void enqueueSyncRefusesAPayloadThatIsNotAJsonObject()
    {
        QFETCH(QString, payload);
        // Written out as try and catch because the message is checked too; it has to name the
        // payload, so that whoever reads the error knows which column was refused. QFAIL reports
        // and returns, so it does not end up in the catch.
        try {
            db().syncQueue().enqueueSync(saleRow("a1", payload));
            QFAIL("accepted");
        } catch (const InvalidDataError &e) {
            QVERIFY2(e.message().contains("payload"), qPrintable(e.message()));
        }
        QCOMPARE(queueCount(db()), 0);
    }

    void enqueueSyncRefusesARowWithoutItsRequiredColumns()
    {
        SyncQueueCompanion row = saleRow("a1");
        // absent() means that the column is not carried at all. For an existing row that would
        // leave the stored value alone, but a new row has no value to fall back on and is refused.
        row.localId = Value<QString>::absent();
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().syncQueue().enqueueSync(row));
        SyncQueueCompanion badStatus = saleRow("a1");
        // "Deferred" is a figure in SyncHealth, worked out from rows that wait for a retry time.
        // It is not a status a row can hold.
        badStatus.status = QStringLiteral("deferred");
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().syncQueue().enqueueSync(badStatus));
        QCOMPARE(queueCount(db()), 0);
    }

    // ---- drain ----------------------------------------------------------------------------

    void aRowIsDueAtItsRetryTimeAndNotASecondBefore()
    {
        // One row is "failed" and the other "pending", because both statuses are drained once
        // their time has come. The limit is inclusive: at kT0 the row set for kT0 is handed out
        // and the one set for kT0 + 1 is not.
        db().syncQueue().enqueueSync(saleRow("due"));
        db().syncQueue().enqueueSync(saleRow("later"));
        db().syncQueue().updateSyncItem("sync_due", QDateTime::fromSecsSinceEpoch(kT0), "failed", 1);
        db().syncQueue().updateSyncItem("sync_later", QDateTime::fromSecsSinceEpoch(kT0 + 1), "pending", 1);
        QCOMPARE(ids(db().syncQueue().getPendingSyncItems()), QStringList{"sync_due"});
        setNow(kT0 + 1);
        QCOMPARE(ids(db().syncQueue().getPendingSyncItems()), (QStringList{"sync_due", "sync_later"}));
    }

    void anAttemptLeftInProgressIsReclaimedAtExactlyFiveMinutes_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("markStarted");
        QTest::addColumn<bool>("reclaimed");
        QTest::newRow("started 299 s ago") << qint64(299) << true << false;
        QTest::newRow("started 300 s ago") << qint64(300) << true << true;
        QTest::newRow("started 301 s ago") << qint64(301) << true << true;
        QTest::newRow("no start, created 299 s ago") << qint64(299) << false << false;
        QTest::newRow("no start, created 300 s ago") << qint64(300) << false << true;
    }
    void anAttemptLeftInProgressIsReclaimedAtExactlyFiveMinutes()
    {
        QFETCH(qint64, age);
        QFETCH(bool, markStarted);
        QFETCH(bool, reclaimed);
        // The row is created 1000 seconds before kT0. In the cases with a start mark it is
        // therefore far older than five minutes, so the one that is not reclaimed at 299 seconds
        // shows that the start time counts and not the creation time.
        setNow(kT0 - 1000);
        db().syncQueue().enqueueSync(saleRow("s1"));
        setNow(kT0);
        if (markStarted) {
            db().syncQueue().markSyncItemStarted("sync_s1");
        } else {
            // Setting the status this way records no start time, and the age is then counted from
            // creation. For an age of 300 the clock goes to kT0 - 700, which is 300 seconds after
            // the row was created.
            db().syncQueue().updateSyncItem("sync_s1", std::nullopt, "in_progress");
            setNow(kT0 - 1000 + age);
        }
        // Checked before the drain, because the drain itself may change the status.
        QCOMPARE(queueRow(db(), "sync_s1")["status"].toString(), QStringLiteral("in_progress"));
        if (markStarted)
            setNow(kT0 + age);
        // Reading the pending rows is also a write: a stale "in_progress" row is set back to
        // "pending" and handed out in the same call. A younger one is left alone, as its upload
        // may still be running.
        const auto rows = db().syncQueue().getPendingSyncItems();
        QCOMPARE(ids(rows), reclaimed ? QStringList{"sync_s1"} : QStringList{});
        QCOMPARE(queueRow(db(), "sync_s1")["status"].toString(),
                 reclaimed ? QStringLiteral("pending") : QStringLiteral("in_progress"));
        // Being reclaimed does not use up an attempt.
        QCOMPARE(queueRow(db(), "sync_s1")["attempts"].toLongLong(), 0);
    }

    void drainOrderIsCreationTimeThenInsertionOrder()
    {
        setNow(kT0);
        enqueueChange(db(), {"swap", "create", "b", queuePayload({}), QueueRowKey::entity});
        enqueueChange(db(), {"swap", "create", "a", queuePayload({}), QueueRowKey::entity});
        // The clock goes back so that the row inserted last is the oldest. The other two share a
        // second and come out as b before a, which is the order of insertion and not of ids.
        setNow(kT0 - 5);
        enqueueChange(db(), {"swap", "create", "c", queuePayload({}), QueueRowKey::entity});
        setNow(kT0);
        QCOMPARE(ids(db().syncQueue().getPendingSyncItems()), (QStringList{"swap_c", "swap_b", "swap_a"}));
    }

    void anExhaustedRowIsNotDrainedButCountedAsFailed()
    {
        db().syncQueue().enqueueSync(saleRow("x"));
        // Five attempts reach the row's max_attempts, which is 5 by default. That alone keeps it
        // out of the drain, although its status is still "pending".
        db().syncQueue().updateSyncItem("sync_x", QDateTime::fromSecsSinceEpoch(kT0 + 30), "pending", 5);
        QVERIFY(db().syncQueue().getPendingSyncItems().isEmpty());
        // No retry time is reported for the row even though kT0 + 30 is stored, because the row
        // will not be tried again by itself.
        QVERIFY(!db().syncQueue().earliestPendingRetryAt().has_value());
        const SyncHealth health = db().syncQueue().syncHealth();
        // One row shows up as failed and as deferred at once, so the figures of SyncHealth do not
        // add up to the number of rows.
        QCOMPARE(health.failed, 1);
        QCOMPARE(health.pending, 0);
        QCOMPARE(health.deferred, 1); // still "pending" with a future retry time
        // The status indicator counts by status only.
        QCOMPARE(db().syncQueue().syncCounts(), (SyncQueueCounts{1, 0}));
    }

    void earliestRetryTimeAmongWaitingRows()
    {
        QVERIFY(!db().syncQueue().earliestPendingRetryAt().has_value());
        db().syncQueue().enqueueSync(saleRow("a"));
        db().syncQueue().enqueueSync(saleRow("b"));
        db().syncQueue().enqueueSync(saleRow("c"));
        db().syncQueue().updateSyncItem("sync_a", QDateTime::fromSecsSinceEpoch(kT0 + 90), "failed", 1);
        db().syncQueue().updateSyncItem("sync_b", QDateTime::fromSecsSinceEpoch(kT0 + 20), "pending", 1);
        // This row has the soonest time, kT0 + 5, but is already being uploaded and so is not
        // waiting. The answer is kT0 + 20 from the pending row, ahead of the failed one at kT0 +
        // 90.
        db().syncQueue().updateSyncItem("sync_c", QDateTime::fromSecsSinceEpoch(kT0 + 5), "in_progress", 1);
        QCOMPARE(db().syncQueue().earliestPendingRetryAt()->toSecsSinceEpoch(), kT0 + 20);
    }

    void requeueExhaustedItems()
    {
        db().syncQueue().enqueueSync(saleRow("a"));
        // tablesChanged tells watchers to read again, so a call that finds no exhausted row must
        // not emit it.
        QSignalSpy announced(&db(), &AppDatabase::tablesChanged);
        QCOMPARE(db().syncQueue().requeueExhaustedItems(), 0);
        QCOMPARE(announced.count(), 0); // nothing written

        db().syncQueue().enqueueSync(saleRow("b"));
        db().syncQueue().enqueueSync(saleRow("c"));
        db().syncQueue().updateSyncItem("sync_b", QDateTime::fromSecsSinceEpoch(kT0 + 900), "failed", 5);
        // Seven attempts are past the limit of five and not equal to it, so exhausted means at or
        // above the limit.
        db().syncQueue().updateSyncItem("sync_c", std::nullopt, "pending", 7);
        QCOMPARE(db().syncQueue().requeueExhaustedItems(), 2);
        for (const QString id : {"sync_b", "sync_c"}) {
            const QVariantMap row = queueRow(db(), id);
            QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
            QCOMPARE(row["attempts"].toLongLong(), 0);
            // The far retry time of sync_b must go as well; with kT0 + 900 still in place the row
            // would be pending but not due.
            QVERIFY(row["next_retry_at"].isNull());
        }
        // The two requeued rows are due at once, together with sync_a, which was never touched.
        QCOMPARE(db().syncQueue().getPendingSyncItems().size(), 3);
    }

    // A row taken for its upload is read and, when due, marked started in one go: the caller
    // gets the row as it stood (what the upload closes and retries by); a row not due, or gone,
    // is left as it is. Only the marking goes unflushed: the flush level is back afterwards.
    void aRowIsStartedOnlyWhenDue_data()
    {
        QTest::addColumn<bool>("due");
        QTest::newRow("due") << true;
        QTest::newRow("not due") << false;
    }
    void aRowIsStartedOnlyWhenDue()
    {
        QFETCH(bool, due);
        db().syncQueue().enqueueSync(saleRow("a"));
        db().syncQueue().updateSyncItem("sync_a", std::nullopt, "failed", 2);
        const int flushLevel = RawSql(db()).selectOne("PRAGMA synchronous")->value("synchronous").toInt();
        QVERIFY(flushLevel > 1); // a commit waits for the disk
        // The level the connection has when the marking's commit is announced.
        QList<int> levelsAtCommit;
        // The lambda reads the level while the signal is being emitted, when the lowered level is
        // still in force. It holds references to local variables, so it is disconnected before the
        // test goes on.
        const QMetaObject::Connection watching =
            connect(&db(), &AppDatabase::tablesChanged, this, [&](const QSet<QString> &tables) {
                if (tables.contains(QStringLiteral("sync_queue")))
                    levelsAtCommit.append(RawSql(db()).selectOne("PRAGMA synchronous")->value("synchronous").toInt());
            });
        setNow(kT0 + 30);
        // The predicate sees the row as stored before the marking, hence "failed" and not
        // "in_progress".
        const SyncQueueOps::StartedItem started = db().syncQueue().startSyncItemIfDue(
            "sync_a", [&](const SyncQueueData &row) { return due && row.status == QLatin1String("failed"); });
        disconnect(watching);
        QVERIFY(!started.failure);
        // One announcement at level 1 when due, and none when not due: a refused start writes
        // nothing to the queue.
        QCOMPARE(levelsAtCommit, due ? QList<int>{1} : QList<int>{});
        const QVariantMap stored = queueRow(db(), "sync_a");
        QCOMPARE(stored["attempts"].toLongLong(), 2);
        QCOMPARE(RawSql(db()).selectOne("PRAGMA synchronous")->value("synchronous").toInt(), flushLevel);
        if (!due) {
            // A row that is not due is no error. Both the row and the failure are empty, so a
            // caller must check the two separately.
            QVERIFY(!started.row);
            QCOMPARE(stored["status"].toString(), QStringLiteral("failed"));
            QVERIFY(stored["started_at"].isNull());
            return;
        }
        QVERIFY(started.row);
        // The returned copy still says "failed" while the table says "in_progress". The upload
        // needs the state from before the mark, because the closing calls compare against it.
        QCOMPARE(started.row->status, QStringLiteral("failed"));
        QCOMPARE(started.row->attempts, 2);
        QCOMPARE(stored["status"].toString(), QStringLiteral("in_progress"));
        QCOMPARE(stored["started_at"].toLongLong(), kT0 + 30);
        // The predicate would accept anything, so the empty result comes from the missing row
        // alone.
        QVERIFY(!db().syncQueue().startSyncItemIfDue("sync_gone", [](const SyncQueueData &) { return true; }).row);
    }

    void resetForRetryGivesEveryRowAFreshStart()
    {
        db().syncQueue().enqueueSync(saleRow("a"));
        db().syncQueue().enqueueSync(saleRow("b"));
        db().syncQueue().enqueueSync(saleRow("c"));
        db().syncQueue().updateSyncItem("sync_a", QDateTime::fromSecsSinceEpoch(kT0 + 900), "failed", 5);
        // Started just now, so the five-minute rule would not free this row yet; the reset does it
        // without waiting.
        db().syncQueue().markSyncItemStarted("sync_b");
        // The count includes sync_c, which was already pending: the reset covers every row and not
        // just the failed ones.
        QCOMPARE(db().syncQueue().resetSyncQueueForRetry(), 3);
        QCOMPARE(ids(db().syncQueue().getPendingSyncItems()), (QStringList{"sync_a", "sync_b", "sync_c"}));
    }

    // ---- attempts -------------------------------------------------------------------------

    void errorTextIsCutToFiveHundredCharacters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("stored");
        QTest::newRow("499") << 499 << 499;
        QTest::newRow("500") << 500 << 500;
        QTest::newRow("501") << 501 << 500;
        QTest::newRow("5000") << 5000 << 500;
    }
    void errorTextIsCutToFiveHundredCharacters()
    {
        QFETCH(int, length);
        QFETCH(int, stored);
        db().syncQueue().enqueueSync(saleRow("a"));
        QString error;
        // The letters run through the alphabet so that the position of the cut shows. Of 501
        // characters, keeping the last 500 would start with b and fail the comparison; the first
        // 500 start with a.
        for (int i = 0; i < length; ++i)
            error += QChar(u'a' + i % 26);
        // Without a status code the column is stored as NULL and not as 0, so a failure without an
        // HTTP answer can be told from one that had a code.
        db().syncQueue().recordSyncError("sync_a", error, std::nullopt);
        const QVariantMap row = queueRow(db(), "sync_a");
        QCOMPARE(row["last_error"].toString(), error.left(stored));
        QVERIFY(row["last_status_code"].isNull());
    }

    void aChangeQueuedDuringAnUploadSurvivesTheUploadsSuccess()
    {
        enqueueChange(db(), {"product_attributes", "update", "p1", queuePayload({{"storeId", "s1"}, {"v", 1}}),
                             QueueRowKey::entity});
        const SyncQueueData taken = db().syncQueue().getPendingSyncItems().first();
        db().syncQueue().markSyncItemStarted(taken.id);

        // While it uploads, the user edits again: the row is replaced.
        setNow(kT0 + 2);
        // The entity key resets the row to "pending" under the same id, so the upload in flight
        // and the newer change now refer to one row.
        enqueueChange(db(), {"product_attributes", "update", "p1", queuePayload({{"storeId", "s1"}, {"v", 2}}),
                             QueueRowKey::entity});
        // The stored payload has v = 2 and the copy v = 1, so the close refuses and returns false.
        // Deleting by id alone would lose the second edit.
        QVERIFY(!db().syncQueue().deleteSyncItemIfUnchanged(taken));
        const auto pending = db().syncQueue().getPendingSyncItems();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(pending.first().payload.toUtf8()).object()["v"].toInt(), 2);

        // The newer version's own upload then closes it.
        db().syncQueue().markSyncItemStarted(pending.first().id);
        // The copy was read before the start mark, and the close still succeeds: status and start
        // time are not part of the comparison, while payload changes are.
        QVERIFY(db().syncQueue().deleteSyncItemIfUnchanged(pending.first()));
        QCOMPARE(queueCount(db()), 0);
    }

    void aReplacementThatKeepsTheStatusIsSetBackToPending()
    {
        // Checkout rows carry no status: a replacement during the upload stays "in_progress"
        // unless the close puts it back.
        db().syncQueue().enqueueSync(saleRow("a1", "{\"storeId\":\"s1\",\"v\":1}"));
        const SyncQueueData taken = db().syncQueue().getPendingSyncItems().first();
        db().syncQueue().markSyncItemStarted(taken.id);
        // saleRow() carries no status, so the new payload lands in a row that keeps the mark of
        // the older upload.
        db().syncQueue().enqueueSync(saleRow("a1", "{\"storeId\":\"s1\",\"v\":2}"));
        QCOMPARE(queueRow(db(), "sync_a1")["status"].toString(), QStringLiteral("in_progress"));
        // Returning false is not all this does: it also sets the replaced row back to "pending".
        // Otherwise the newer payload would be held back until the five-minute reclaim.
        QVERIFY(!db().syncQueue().deleteSyncItemIfUnchanged(taken));
        QCOMPARE(queueRow(db(), "sync_a1")["status"].toString(), QStringLiteral("pending"));
        QCOMPARE(db().syncQueue().getPendingSyncItems().size(), 1);
    }

    void anUnstartedRowIsNotClosedByAnUpload()
    {
        db().syncQueue().enqueueSync(saleRow("a1"));
        const SyncQueueData taken = db().syncQueue().getPendingSyncItems().first();
        // The copy matches the row exactly, yet the close refuses, because a row that no upload
        // has started cannot have been sent.
        QVERIFY(!db().syncQueue().deleteSyncItemIfUnchanged(taken)); // never marked started
        QCOMPARE(queueCount(db()), 1);
        // deleteSyncItem() asks for no copy and no start mark and removes the row in any state.
        db().syncQueue().deleteSyncItem("sync_a1");
        QCOMPARE(queueCount(db()), 0);
    }

    // ---- counts ---------------------------------------------------------------------------

    void countsAreWatchedThroughEveryChange()
    {
        QObject owner;
        auto watch = db().syncQueue().watchSyncCounts(&owner);
        QList<SyncQueueCounts> seen;
        watch.onChange(&owner, [&](const SyncQueueCounts &c) { seen.append(c); });
        // QTRY_COMPARE runs the event loop until the value arrives. The watch first reports the
        // current counts, so one entry is expected before anything is queued.
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen.last(), (SyncQueueCounts{0, 0}));

        enqueueChange(db(), {"swap", "create", "w1", queuePayload({}), QueueRowKey::entity});
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), (SyncQueueCounts{1, 0}));

        db().syncQueue().enqueueSync(saleRow("a1"));
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.last(), (SyncQueueCounts{2, 0}));

        db().syncQueue().updateSyncItem("sync_a1", QDateTime::fromSecsSinceEpoch(kT0 + 10), "failed", 1);
        QTRY_COMPARE(seen.size(), 4);
        // The first figure counts rows that are waiting or being uploaded, the second those with
        // status "failed". The failure moves sync_a1 from one to the other, and the start mark
        // below moves it back.
        QCOMPARE(seen.last(), (SyncQueueCounts{1, 1}));

        db().syncQueue().markSyncItemStarted("sync_a1"); // "failed" -> "in_progress"
        QTRY_COMPARE(seen.size(), 5);
        QCOMPARE(seen.last(), (SyncQueueCounts{2, 0}));

        db().syncQueue().updateSyncItem("sync_a1", std::nullopt, "failed", 5);
        // Wait for this change before the requeue. Taken together, the two steps would lead from
        // {2, 0} back to {2, 0}, and a watcher could miss that anything had happened.
        QTRY_COMPARE(seen.size(), 6);
        QCOMPARE(db().syncQueue().requeueExhaustedItems(), 1);
        QTRY_COMPARE(seen.size(), 7);
        QCOMPARE(seen.last(), (SyncQueueCounts{2, 0}));

        db().syncQueue().deleteSyncItem("sync_a1");
        db().syncQueue().deleteSyncItem("swap_w1");
        // Two deletes may reach the watcher as one update or as two, so the test waits for the
        // final value and not for a number of entries.
        QTRY_COMPARE(seen.last(), (SyncQueueCounts{0, 0}));
        QCOMPARE(watch.value(), (SyncQueueCounts{0, 0}));
    }

    void healthCountsEveryKindOfRow()
    {
        // An empty queue must equal a default-constructed SyncHealth.
        QCOMPARE(db().syncQueue().syncHealth(), SyncHealth{});
        db().syncQueue().enqueueSync(saleRow("due"));
        db().syncQueue().enqueueSync(saleRow("deferred"));
        db().syncQueue().enqueueSync(saleRow("exhausted"));
        db().syncQueue().enqueueSync(saleRow("running"));
        db().syncQueue().updateSyncItem("sync_deferred", QDateTime::fromSecsSinceEpoch(kT0 + 60), "pending", 1);
        db().syncQueue().updateSyncItem("sync_exhausted", std::nullopt, "failed", 5);
        db().syncQueue().markSyncItemStarted("sync_running");
        // All four rows share a creation second, so the snapshot starts with the one inserted
        // first, sync_due.
        const SyncQueueData letter = db().syncQueue().getSyncQueueSnapshot().first();
        db().deadLetters().moveToDeadLetter(letter, "gone", QStringLiteral("s1"));
        QCOMPARE(db().syncQueue().syncHealth(), (SyncHealth{1, 1, 1, 2}));
    }

    void snapshotAndDiagnosticsAreCapped()
    {
        // One transaction around the loop spares a commit for each of the 510 rows.
        db().transaction([&] {
            for (int i = 0; i < 510; ++i) {
                // One second apart, so creation time gives the order w0 to w509. The snapshot is
                // cut at 500 from the oldest end, which keeps w0 to w499 and leaves out the ten
                // newest.
                setNow(kT0 + i);
                enqueueChange(db(),
                              {"swap", "create", QStringLiteral("w%1").arg(i), queuePayload({}), QueueRowKey::entity});
            }
        });
        db().syncQueue().recordSyncError("swap_w0", "timeout", 504);
        const auto snapshot = db().syncQueue().getSyncQueueSnapshot();
        QCOMPARE(snapshot.size(), 500);
        QCOMPARE(snapshot.first().id, QStringLiteral("swap_w0"));
        QCOMPARE(snapshot.last().id, QStringLiteral("swap_w499"));
        const auto diagnostics = db().syncQueue().getSyncQueueDiagnostics();
        QCOMPARE(diagnostics.size(), 50);
        // Comparing the whole key list also shows what is left out: diagnostics carry no payload
        // and no row id or local id. Adding a column to them has to be a deliberate change here as
        // well.
        QCOMPARE(diagnostics.first().keys(),
                 (QStringList{"attempts", "entity_type", "last_error", "last_status_code", "operation", "status"}));
        QCOMPARE(diagnostics.first()["last_error"].toString(), QStringLiteral("timeout"));
        QCOMPARE(diagnostics.first()["last_status_code"].toLongLong(), 504);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output is
// included below, after the full definition it refers to.
KIVO_TEST_MAIN(TestSyncQueue)
#include "tst_sync_queue.moc"
