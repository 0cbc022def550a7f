// Service jobs, the service catalogue, expenses, the advisor chat and the member list.
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/typed_table.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {

// Sets just the four columns the tests vary and leaves the others unset, so an upsert does not
// carry them. createdAt is in seconds and decides the order of the active list.
LocalServiceJobsCompanion job(const QString &id, const QString &status, qint64 createdAt, const QString &store = "s1")
{
    LocalServiceJobsCompanion j;
    j.id = id;
    j.storeId = store;
    j.status = status;
    j.createdAt = QDateTime::fromSecsSinceEpoch(createdAt);
    return j;
}

// Leaves jobId unset, since replaceJobItems fills in the job it is called for.
LocalServiceJobItemsCompanion item(const QString &id, const QString &name)
{
    LocalServiceJobItemsCompanion i;
    i.id = id;
    i.itemName = name;
    return i;
}

// Ties each payment to job j1, so a test using it has to work with a job of that id.
LocalServiceJobPaymentsCompanion payment(const QString &id, qint64 amount)
{
    LocalServiceJobPaymentsCompanion p;
    p.id = id;
    p.jobId = QString("j1");
    p.amount = amount;
    return p;
}

LocalServicesCompanion service(const QString &id, const QString &store, bool active = true)
{
    LocalServicesCompanion s;
    s.id = id;
    s.storeId = store;
    s.name = "Service " + id;
    s.isActive = active;
    return s;
}

// Built as a row the server already knows, synced and with a remote id, so that a local edit can
// be seen to change the status while keeping the remote id.
LocalExpensesCompanion expense(const QString &id, qint64 amount, qint64 date)
{
    LocalExpensesCompanion e;
    e.id = id;
    e.storeId = QString("s1");
    e.category = QString("rent");
    e.amount = amount;
    e.expenseDate = QDateTime::fromSecsSinceEpoch(date);
    e.remoteId = std::optional<QString>("srv-" + id);
    e.syncStatus = QString("synced");
    return e;
}

// Keeps the order of the rows, so comparing its result checks the sorting as well as the content.
// It takes any list whose elements have an id.
QStringList idsOf(const auto &rows)
{
    QStringList ids;
    for (const auto &r : rows)
        ids << r.id;
    return ids;
}

} // namespace

// Exercises the job service operations on a fresh database file for each test. Rows go in through
// the operations themselves where possible; raw SQL is used for stored content that saving would
// not produce, and the member list is filled through merges().
class TestJobServiceQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Comes after m_dir so that destruction closes the database before the directory holding it is
    // deleted.
    std::unique_ptr<AppDatabase> m_db;

    AppDatabase &db() { return *m_db; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
    }
    void cleanup()
    {
        m_db.reset();
        m_dir.reset();
    }

    // ---- jobs ---------------------------------------------------------------------------------

    void upsertJobOverwritesOnlyTheColumnsItCarries()
    {
        LocalServiceJobsCompanion first = job("j1", "open", 100);
        first.label = std::optional<QString>("Screen");
        first.customerName = std::optional<QString>("Ama");
        db().jobService().upsertJob(first);
        // Carries neither label nor customerName. An upsert that wrote unset columns as null would
        // wipe "Screen" and "Ama", which the checks below expect to find unchanged.
        LocalServiceJobsCompanion change;
        change.id = QString("j1");
        change.storeId = QString("s1");
        change.status = QString("ready");
        db().jobService().upsertJob(change);
        const LocalServiceJob j = db().jobService().getJob("j1").value();
        QCOMPARE(j.status, QString("ready"));
        QCOMPARE(j.label, std::optional<QString>("Screen"));
        QCOMPARE(j.customerName, std::optional<QString>("Ama"));
        QVERIFY(!db().jobService().getJob("none"));
    }

    void replaceJobItemsReplacesTheWholeList()
    {
        db().jobService().upsertJob(job("j1", "open", 1));
        db().jobService().upsertJob(job("j2", "open", 1));
        db().jobService().replaceJobItems("j1", {item("a", "Screen"), item("b", "Glass")});
        // A second job with its own line, there to show that replacing or emptying the list of j1
        // does not reach beyond that job.
        db().jobService().replaceJobItems("j2", {item("c", "Battery")});
        db().jobService().replaceJobItems("j1", {item("d", "Case")});
        QCOMPARE(idsOf(db().jobService().getJobItems("j1")), QStringList{"d"});
        // The item was built without a job id, so finding j1 here shows that replaceJobItems
        // supplied it.
        QCOMPARE(db().jobService().getJobItems("j1").first().jobId, QString("j1"));
        // An empty list is a valid replacement and clears the job's lines; it is not treated as
        // nothing to do.
        db().jobService().replaceJobItems("j1", {});
        QVERIFY(db().jobService().getJobItems("j1").isEmpty());
        QCOMPARE(db().jobService().getJobItems("j2").size(), 1);
    }

    void aFailingLineRollsBackTheWholeReplacement()
    {
        db().jobService().upsertJob(job("j1", "open", 1));
        db().jobService().upsertJob(job("j2", "open", 1));
        db().jobService().replaceJobItems("j1", {item("a", "Screen")});
        db().jobService().replaceJobItems("j2", {item("taken", "Other")});
        // The id "taken" already belongs to a line of j2, so the second insert fails after "b" was
        // accepted. Finding just "a" afterwards shows that both the removal of the old lines and
        // the insert of "b" were undone.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db().jobService().replaceJobItems("j1", {item("b", "New"), item("taken", "Clash")}));
        QCOMPARE(idsOf(db().jobService().getJobItems("j1")), QStringList{"a"});
        // A line that names another job is refused with InvalidDataError instead of being moved to
        // j1 or written under j2, and the old list stays.
        LocalServiceJobItemsCompanion foreign = item("f", "Foreign");
        foreign.jobId = QString("j2");
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, db().jobService().replaceJobItems("j1", {foreign}));
        QCOMPARE(idsOf(db().jobService().getJobItems("j1")), QStringList{"a"});
    }

    void amountPaidIsTheSumOfThePayments()
    {
        db().jobService().upsertJob(job("j1", "open", 1));
        // With no payments the sum is 0, not null or an error.
        QCOMPARE(db().jobService().recomputeJobAmountPaid("j1"), 0);
        db().jobService().insertJobPayment(payment("p1", 2000));
        db().jobService().insertJobPayment(payment("p2", 3500));
        // Reusing a payment id must throw. If it overwrote p2 instead, the total below would be
        // 2001 rather than 2000 + 3500 = 5500.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().jobService().insertJobPayment(payment("p2", 1)));
        QCOMPARE(db().jobService().recomputeJobAmountPaid("j1"), 5500);
        // The recomputed total is also stored on the job, not just returned to the caller.
        QCOMPARE(db().jobService().getJob("j1")->amountPaid, 5500);
        QCOMPARE(db().jobService().getJobPayments("j1").size(), 2);
    }

    void theActiveListLeavesOutFinishedAndDeletedJobs()
    {
        db().jobService().upsertJob(job("open", "open", 10));
        db().jobService().upsertJob(job("ready", "ready", 30));
        db().jobService().upsertJob(job("done", "completed", 40));
        db().jobService().upsertJob(job("void", "cancelled", 50));
        LocalServiceJobsCompanion deleted = job("gone", "in_progress", 60);
        // The status in_progress alone would keep this job in the list, so its absence can come
        // only from the pending_delete mark.
        deleted.syncStatus = QString("pending_delete");
        db().jobService().upsertJob(deleted);
        db().jobService().upsertJob(job("other", "open", 70, "s2"));

        auto watch = db().jobService().watchActiveJobsForStore("s1", this);
        // The watch delivers its value through the event loop, so the test has to keep events
        // running until the first result arrives.
        QTRY_VERIFY(watch.hasValue());
        // Newest first by creation time: ready at 30 comes before open at 10. The completed,
        // cancelled, deleted and s2 jobs are all newer, so a missed filter would show at the
        // front.
        QCOMPARE(idsOf(watch.value()), (QStringList{"ready", "open"}));

        // Written after the watch began. The same watch has to pick up the change by itself and
        // put the job, created at 80, first.
        db().jobService().upsertJob(job("late", "in_progress", 80));
        QTRY_COMPARE(idsOf(watch.value()), (QStringList{"late", "ready", "open"}));
    }

    // ---- services -----------------------------------------------------------------------------

    void servicesAreReplacedPerStoreAndDeactivatedOnesHidden()
    {
        // b is stored as inactive, so reading the store back gives just a.
        db().jobService().replaceServicesForStore("s1", {service("a", "s1"), service("b", "s1", false)});
        db().jobService().replaceServicesForStore("s2", {service("x", "s2")});
        QCOMPARE(idsOf(db().jobService().getServicesForStore("s1")), QStringList{"a"});
        // Replacing the services of s1 drops a but must leave x in s2, since the replacement is
        // limited to the store it is given.
        db().jobService().replaceServicesForStore("s1", {service("c", "s1")});
        QCOMPARE(idsOf(db().jobService().getServicesForStore("s1")), QStringList{"c"});
        QCOMPARE(idsOf(db().jobService().getServicesForStore("s2")), QStringList{"x"});

        // An empty batch must be accepted without an error and, unlike an empty replacement,
        // removes nothing.
        db().jobService().upsertServices({});
        // Carries no isActive, so c has to keep its stored value: were it reset to inactive, c
        // would vanish from the list read below.
        LocalServicesCompanion rename;
        rename.id = QString("c");
        rename.storeId = QString("s1");
        rename.name = QString("Renamed");
        // One batch does both kinds of work: c exists and is renamed, d is new and is inserted.
        // That gives the two services counted next.
        db().jobService().upsertServices({rename, service("d", "s1")});
        const auto services = db().jobService().getServicesForStore("s1");
        QCOMPARE(services.size(), 2);
        db().jobService().deleteServiceLocally("d");
        QCOMPARE(db().jobService().getServicesForStore("s1").first().name, QString("Renamed"));
        QCOMPARE(db().jobService().getServicesForStore("s1").size(), 1);
    }

    // ---- expenses -----------------------------------------------------------------------------

    void expensesAreListedNewestFirstAndEditedLocally()
    {
        db().jobService().insertExpense(expense("old", 100, 1000));
        db().jobService().insertExpense(expense("new", 200, 2000));
        auto watch = db().jobService().watchExpensesForStore("s1", this);
        QTRY_COMPARE(idsOf(watch.value()), (QStringList{"new", "old"}));

        // The missing description is written as null. Remote id and date are not among the
        // arguments, so they must come through the edit unchanged, while the status turns from
        // synced to pending_update.
        db().jobService().updateExpenseLocal(150, "transport", std::nullopt, "old");
        const LocalExpense e = localExpenses(db()).getById("old").value();
        QCOMPARE(e.amount, 150);
        QCOMPARE(e.category, QString("transport"));
        QCOMPARE(e.description, std::nullopt);
        QCOMPARE(e.syncStatus, QString("pending_update"));
        QCOMPARE(e.remoteId, std::optional<QString>("srv-old"));
        QCOMPARE(e.expenseDate, QDateTime::fromSecsSinceEpoch(1000));
        // The edit left the date alone, so "old" is still the last entry, and the running watch
        // must show its new amount.
        QTRY_COMPARE(watch.value().last().amount, 150);

        db().jobService().deleteExpenseLocal("new");
        QCOMPARE(idsOf(db().jobService().getExpensesForStore("s1")), QStringList{"old"});
    }

    // ---- advisor chat -------------------------------------------------------------------------

    void conversationsRoundTripWithoutNonObjects()
    {
        QVERIFY(db().jobService().loadAiConversation("s1").isEmpty());
        // The plain string in the middle is not a message object and is dropped, which leaves two
        // of the three entries in their original order.
        db().jobService().saveAiConversation("s1", {QVariantMap{{"text", "Hi"}, {"isUser", true}}, QVariant("stray"),
                                                    QVariantMap{{"text", "Hello"}, {"isUser", false}}});
        const auto messages = db().jobService().loadAiConversation("s1");
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].value("text").toString(), QString("Hello"));
        QCOMPARE(messages[0].value("isUser").toBool(), true);
        // Saving replaces the whole conversation. Appending would make the count 3.
        db().jobService().saveAiConversation("s1", {QVariantMap{{"text", "Again"}, {"isUser", true}}});
        QCOMPARE(db().jobService().loadAiConversation("s1").size(), 1);
        db().jobService().clearAiConversation("s1");
        QVERIFY(db().jobService().loadAiConversation("s1").isEmpty());

        // Planted directly: an object where a list is expected reads as an empty conversation,
        // whereas text that is not JSON raises DatabaseError.
        RawSql(db()).execute("INSERT INTO ai_conversations_cache (store_id, messages_json, updated_at) VALUES "
                             "('obj', '{\"a\":1}', 1), ('bad', 'nope', 1)");
        QVERIFY(db().jobService().loadAiConversation("obj").isEmpty());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().jobService().loadAiConversation("bad"));
    }

    // ---- members ------------------------------------------------------------------------------

    void namedMembersComeFirstSortedWithoutRegardToCase()
    {
        // Chosen so that a case-sensitive sort fails: it would put Ben and Zoe before adam,
        // because capitals sort ahead of small letters. m2 has no name at all and must come last.
        db().merges().cacheStoreMembers(
            "s1", {QVariantMap{{"id", "m1"}, {"fullName", "Zoe"}}, QVariantMap{{"id", "m2"}},
                   QVariantMap{{"id", "m3"}, {"fullName", "adam"}}, QVariantMap{{"id", "m4"}, {"fullName", "Ben"}}});
        QStringList order;
        for (const QVariantMap &m : db().jobService().storeMembers("s1"))
            order << m.value("id").toString();
        QCOMPARE(order, (QStringList{"m3", "m4", "m1", "m2"}));
    }
};

KIVO_TEST_MAIN(TestJobServiceQueries)
#include "tst_job_service_queries.moc"
