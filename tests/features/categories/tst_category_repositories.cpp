/*
 * Tests the two repositories that keep category templates and product attributes in a local SQLite
 * database and queue each change for upload. Every test gets its own database file in a temporary
 * directory, with both repositories working on the same AppDatabase and sharing one counter for
 * sync requests. Rows written through writeRow or RawSql bypass the repositories, which is how the
 * tests reveal caching, broken data and column precedence. A repository write changes its own
 * table and sync_queue together, then requests a sync; the tests check all three effects, and that
 * a failure leaves none of them.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The order matters: the lists are compared item by item, and the built-ins must come in this
// sequence ahead of a store's own templates.
const QStringList kBuiltInIds{u"kivo.builtin.phones"_s, u"kivo.builtin.accessories"_s, u"kivo.builtin.computers"_s,
                              u"kivo.builtin.groceries"_s, u"kivo.builtin.fashion"_s};

// Keeps the list order, so one comparison covers both which templates are there and how they are
// sorted.
QStringList idsOf(const QList<CategoryTemplate> &list)
{
    QStringList ids;
    for (const CategoryTemplate &t : list)
        ids << t.id;
    return ids;
}

// The English name is derived from the id ("t1" gives "Custom t1"), which lets a test tell where a
// loaded name came from. The French name stays unset.
CategoryTemplate custom(const QString &id, const QString &store, int sortOrder = 0)
{
    CategoryTemplate t;
    t.id = id;
    t.nameEn = u"Custom "_s + id;
    t.storeId = store;
    t.sortOrder = sortOrder;
    CategoryField f;
    f.key = u"k"_s;
    f.labelEn = u"K"_s;
    t.fields = {f};
    return t;
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class TestCategoryRepositories : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Both repositories are built on this database, so it has to outlive them; cleanup() releases
    // them first.
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<CategoryTemplateRepository> m_templates;
    std::unique_ptr<ProductAttributesRepository> m_attributes;
    // Counts the calls of the callback given to both repositories, so a test sees the sum of their
    // sync requests.
    int m_syncRequests = 0;

    // A row as the store download (or another device) would write it.
    void writeRow(const QString &id, const QString &store, const QString &json, int sortOrder, qint64 updatedAt)
    {
        // Goes past the repository: no queue entry, no sync request, and a list already cached is
        // not dropped. The name_en value "n" differs from the names inside the JSON on purpose of
        // comparison, and both timestamps get the same value.
        RawSql(*m_db).insertMap(u"category_templates"_s, {{u"id"_s, id},
                                                          {u"store_id"_s, store},
                                                          {u"name_en"_s, u"n"_s},
                                                          {u"template_json"_s, json},
                                                          {u"sort_order"_s, sortOrder},
                                                          {u"sync_status"_s, u"synced"_s},
                                                          {u"created_at"_s, updatedAt},
                                                          {u"updated_at"_s, updatedAt}});
    }

    QList<QVariantMap> queue()
    {
        // Queue times are in seconds, so entries written in one test easily share a created_at;
        // rowid settles the order between them.
        return RawSql(*m_db).select(u"SELECT * FROM sync_queue ORDER BY created_at, rowid"_s);
    }

    qint64 count(const QString &table)
    {
        // A count query returns one row even for an empty table, so the result can be
        // dereferenced. The table name is joined into the text because SQL can't bind an
        // identifier as a parameter.
        return RawSql(*m_db).selectOne(u"SELECT count(*) AS n FROM "_s + table)->value(u"n"_s).toLongLong();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath(u"kivo_app.sqlite"_s));
        // Qt Test runs all test functions on one object, so the counter would otherwise carry over
        // from the test before.
        m_syncRequests = 0;
        m_templates = std::make_unique<CategoryTemplateRepository>(*m_db, [this] { ++m_syncRequests; });
        m_attributes = std::make_unique<ProductAttributesRepository>(*m_db, [this] { ++m_syncRequests; });
    }

    void cleanup()
    {
        // Reverse order of creation: the repositories go before the database they use, and the
        // database closes its file before the directory is deleted.
        m_attributes.reset();
        m_templates.reset();
        m_db.reset();
        m_dir.reset();
    }

    // ---- all / cache ---------------------------------------------------------

    void builtInsComeFirstAndTheListIsCached()
    {
        // The first call loads and caches the list for s1; the table is still empty, so it holds
        // just the built-ins.
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)), kBuiltInIds);
        // A row written behind the repository's back stays out of the cached list...
        writeRow(u"late"_s, u"s1"_s, jsonText(custom(u"late"_s, u"s1"_s).toJson()), 0, 10);
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)), kBuiltInIds);
        // ... until the store's entry is dropped.
        m_templates->invalidate(u"s1"_s);
        // The same row becomes visible once the entry is dropped and the table is read again.
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)), kBuiltInIds + QStringList({u"late"_s}));
        m_templates->invalidate(u"never-loaded"_s); // nothing to drop: no harm
    }

    void storesOwnTemplatesFollowInTableOrder()
    {
        // Rows are written in an order other than the expected one. Sorting goes by sort order
        // first, so "a" with 1 leads; "b-new" and "b-old" tie at 5, and the later time, 200
        // against 100, wins. The s2 row must not appear at all.
        writeRow(u"b-old"_s, u"s1"_s, jsonText(custom(u"b-old"_s, u"s1"_s).toJson()), 5, 100);
        writeRow(u"b-new"_s, u"s1"_s, jsonText(custom(u"b-new"_s, u"s1"_s).toJson()), 5, 200);
        writeRow(u"a"_s, u"s1"_s, jsonText(custom(u"a"_s, u"s1"_s).toJson()), 1, 50);
        writeRow(u"other-store"_s, u"s2"_s, jsonText(custom(u"x"_s, u"s2"_s).toJson()), 0, 1);
        const QList<CategoryTemplate> list = m_templates->all(u"s1"_s);
        QCOMPARE(idsOf(list), kBuiltInIds + QStringList({u"a"_s, u"b-new"_s, u"b-old"_s}));
        // Index 5 is the first entry after the five built-ins, here "a".
        QCOMPARE(list.at(5).sortOrder, 1);
        QCOMPARE(list.at(5).fields.size(), 1);
    }

    void badRowsAreSkipped()
    {
        // Three ways for a row to be unusable: text that isn't JSON, JSON that isn't an object,
        // and an object whose name has the wrong type. One bad row must not cost the store its
        // good ones.
        writeRow(u"broken"_s, u"s1"_s, u"{not json"_s, 0, 1);
        writeRow(u"list"_s, u"s1"_s, u"[1,2]"_s, 0, 2);
        writeRow(u"wrong-type"_s, u"s1"_s, uR"({"nameEn":5})"_s, 0, 3);
        writeRow(u"good"_s, u"s1"_s, jsonText(custom(u"good"_s, u"s1"_s).toJson()), 0, 4);
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)), kBuiltInIds + QStringList({u"good"_s}));
    }

    void rowValuesWinOverTheJson()
    {
        // Id, store, sort order and built-in flag inside the JSON all contradict the row.
        CategoryTemplate inside = custom(u"json-id"_s, u"someone-else"_s, 42);
        inside.isBuiltIn = true;
        writeRow(u"row-id"_s, u"s1"_s, jsonText(inside.toJson()), 7, 1);
        const CategoryTemplate t = m_templates->all(u"s1"_s).last();
        QCOMPARE(t.id, u"row-id"_s);
        QCOMPARE(t.storeId, std::optional<QString>(u"s1"_s));
        QCOMPARE(t.isBuiltIn, false);
        QCOMPARE(t.sortOrder, 7);
        // The name is the opposite case: it comes from the JSON, although the row's name_en column
        // holds "n".
        QCOMPARE(t.nameEn, u"Custom json-id"_s);
    }

    void aFailedLoadCachesNothing()
    {
        RawSql(*m_db).execute(u"DROP TABLE category_templates"_s);
        // The exception must reach the caller without leaving a list in the cache; a cached list
        // of built-ins alone would hide the store's templates after the table is back.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_templates->all(u"s1"_s));
        RawSql(*m_db).execute(u"CREATE TABLE category_templates (id TEXT PRIMARY KEY NOT NULL, store_id TEXT, "
                              "name_en TEXT NOT NULL, name_fr TEXT, template_json TEXT NOT NULL, "
                              "is_built_in INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, "
                              "sync_status TEXT NOT NULL DEFAULT 'pending_create', created_at INTEGER NOT NULL, "
                              "updated_at INTEGER NOT NULL)"_s);
        // If the failed call had cached anything, this row would not show up in the next line.
        writeRow(u"t"_s, u"s1"_s, jsonText(custom(u"t"_s, u"s1"_s).toJson()), 0, 1);
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)).last(), u"t"_s);
    }

    // ---- byId ----------------------------------------------------------------

    void byIdFindsBuiltInsWithoutTheTable()
    {
        RawSql(*m_db).execute(u"DROP TABLE category_templates"_s); // any read would now fail
        // Built-ins are found without any store, so even an empty store id works.
        QCOMPARE(m_templates->byId(u""_s, u"kivo.builtin.phones"_s)->nameEn, u"Phones & Electronics"_s);
        QCOMPARE(m_templates->byId(u"s9"_s, u"kivo.builtin.fashion"_s)->id, u"kivo.builtin.fashion"_s);
        // A null id and an empty id both give no result, and do so before the table is touched,
        // since a read would throw here.
        QVERIFY(!m_templates->byId(u"s9"_s, QString()));
        QVERIFY(!m_templates->byId(u"s9"_s, u""_s));
    }

    void byIdFindsTheStoresOwn()
    {
        m_templates->save(custom(u"mine"_s, u"s1"_s));
        QCOMPARE(m_templates->byId(u"s1"_s, u"mine"_s)->nameEn, u"Custom mine"_s);
        // A template is visible to its own store alone; asking for it through another store finds
        // nothing.
        QVERIFY(!m_templates->byId(u"s2"_s, u"mine"_s));
        QVERIFY(!m_templates->byId(u"s1"_s, u"nope"_s));
    }

    // ---- save / remove -------------------------------------------------------

    void saveWritesTheRowAndQueuesItsUpload()
    {
        // Taken before the save, as the lower bound for the timestamps checked below.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        CategoryTemplate t = custom(u"t1"_s, u"s1"_s, 3);
        t.nameFr = u"Perso"_s;
        m_templates->save(t);
        auto row = RawSql(*m_db).selectOne(u"SELECT * FROM category_templates WHERE id = 't1'"_s);
        QVERIFY(row);
        QCOMPARE(row->value(u"store_id"_s), QVariant(u"s1"_s));
        QCOMPARE(row->value(u"name_en"_s), QVariant(u"Custom t1"_s));
        QCOMPARE(row->value(u"name_fr"_s), QVariant(u"Perso"_s));
        QCOMPARE(row->value(u"is_built_in"_s).toInt(), 0);
        QCOMPARE(row->value(u"sort_order"_s).toInt(), 3);
        QCOMPARE(row->value(u"sync_status"_s), QVariant(u"pending_create"_s));
        QVERIFY(row->value(u"created_at"_s).toLongLong() >= before); // milliseconds
        const QJsonObject stored = QJsonDocument::fromJson(row->value(u"template_json"_s).toString().toUtf8()).object();
        // The whole template is kept as JSON beside the columns, so fields without a column of
        // their own survive as well.
        QCOMPARE(stored, t.toJson());

        QList<QVariantMap> q = queue();
        QCOMPARE(q.size(), 1);
        // The queue id is built from the entity type and the template id. Since it is the same for
        // each save of t1, a later change replaces the entry and doesn't add a second one.
        QCOMPARE(q.at(0).value(u"id"_s), QVariant(u"category_template_t1"_s));
        QCOMPARE(q.at(0).value(u"entity_type"_s), QVariant(u"category_template"_s));
        QCOMPARE(q.at(0).value(u"local_id"_s), QVariant(u"t1"_s));
        // The operation is "update" even for a new template; the difference between new and
        // changed is kept in the row's sync_status.
        QCOMPARE(q.at(0).value(u"operation"_s), QVariant(u"update"_s));
        QCOMPARE(q.at(0).value(u"status"_s), QVariant(u"pending"_s));
        QCOMPARE(q.at(0).value(u"attempts"_s).toInt(), 0);
        QCOMPARE(q.at(0).value(u"max_attempts"_s).toInt(), 5);
        QVERIFY(!q.at(0).value(u"next_retry_at"_s).isValid());
        const qint64 createdSeconds = q.at(0).value(u"created_at"_s).toLongLong();
        // The row above stores milliseconds and the queue stores seconds, so the start time is
        // divided by 1000. Five seconds of slack absorb rounding and a slow run.
        QVERIFY(qAbs(createdSeconds - before / 1000) <= 5); // seconds, not milliseconds
        // The payload names the store and carries none of the template's content.
        QCOMPARE(QJsonDocument::fromJson(q.at(0).value(u"payload"_s).toString().toUtf8()).object(),
                 QJsonObject({{u"storeId"_s, u"s1"_s}}));
        QCOMPARE(m_syncRequests, 1);

        // A second save updates the row and replaces the queued entry.
        RawSql(*m_db).execute(u"UPDATE sync_queue SET attempts = 3, status = 'failed', next_retry_at = 99"_s);
        // The queued entry now looks like one that failed three times and waits for a retry. The
        // save below has to give it a fresh start, or the new change would inherit the old
        // failures.
        t.nameEn = u"Renamed"_s;
        t.nameFr.reset();
        t.sortOrder = 9;
        m_templates->save(t);
        row = RawSql(*m_db).selectOne(u"SELECT * FROM category_templates WHERE id = 't1'"_s);
        QCOMPARE(row->value(u"name_en"_s), QVariant(u"Renamed"_s));
        // Resetting the optional name must write NULL over "Perso", which reads back as an invalid
        // variant.
        QVERIFY(!row->value(u"name_fr"_s).isValid());
        QCOMPARE(row->value(u"sort_order"_s).toInt(), 9);
        // Saving over an existing row marks it pending_update, whereas the first save left
        // pending_create.
        QCOMPARE(row->value(u"sync_status"_s), QVariant(u"pending_update"_s));
        q = queue();
        QCOMPARE(q.size(), 1);
        QCOMPARE(q.at(0).value(u"attempts"_s).toInt(), 0);
        QCOMPARE(q.at(0).value(u"status"_s), QVariant(u"pending"_s));
        QVERIFY(!q.at(0).value(u"next_retry_at"_s).isValid());
        QCOMPARE(m_syncRequests, 2);
    }

    void saveDropsOnlyThatStoresCache()
    {
        // Loads both stores, so that each has a cached list before the save.
        QCOMPARE(m_templates->all(u"s1"_s).size(), 5);
        QCOMPARE(m_templates->all(u"s2"_s).size(), 5);
        // Hidden behind the cached s2 list: if saving for s1 dropped that cache too, s2 would have
        // six templates below.
        writeRow(u"s2-row"_s, u"s2"_s, jsonText(custom(u"s2-row"_s, u"s2"_s).toJson()), 0, 1);
        m_templates->save(custom(u"t1"_s, u"s1"_s));
        QCOMPARE(idsOf(m_templates->all(u"s1"_s)).last(), u"t1"_s);
        QCOMPARE(m_templates->all(u"s2"_s).size(), 5); // still the cached list
        // The list for s1 is cached again by now, so this checks that changing an existing
        // template drops the cache just as adding one does.
        CategoryTemplate changed = custom(u"t1"_s, u"s1"_s);
        changed.nameEn = u"Changed"_s;
        m_templates->save(changed);
        QCOMPARE(m_templates->all(u"s1"_s).last().nameEn, u"Changed"_s);
    }

    void saveRefusals_data()
    {
        // "-" stands for an unset store id, which a plain QString column can't tell apart from an
        // empty one.
        QTest::addColumn<QString>("storeId"); // "-": none
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("no store") << u"-"_s << false << u"Custom templates must belong to a store"_s;
        QTest::newRow("empty store") << u""_s << false << u"Custom templates must belong to a store"_s;
        // Both refusals apply to an untouched built-in; the message shows that the store is
        // checked before the read-only flag.
        QTest::newRow("built-in as it is (no store comes first)")
            << u"-"_s << true << u"Custom templates must belong to a store"_s;
        QTest::newRow("built-in with a store")
            << u"s1"_s << true << u"Built-in templates are read-only, clone instead"_s;
    }

    void saveRefusals()
    {
        QFETCH(QString, storeId);
        QFETCH(bool, builtIn);
        QFETCH(QString, message);
        CategoryTemplate t = builtIn ? *builtInCategoryById(u"kivo.builtin.phones"_s) : custom(u"t"_s, u"x"_s);
        // Overrides the store of either template, so a built-in can be tried with one and a custom
        // template without one.
        t.storeId = storeId == u"-"_s ? std::nullopt : std::optional<QString>(storeId);
        try {
            m_templates->save(t);
            QFAIL("save did not fail");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The refusal comes before any write: no row, no queue entry, no sync request.
        QCOMPARE(count(u"category_templates"_s), 0);
        QCOMPARE(count(u"sync_queue"_s), 0);
        QCOMPARE(m_syncRequests, 0);
    }

    void saveThenRemoveLeavesOneDeleteInTheQueue()
    {
        m_templates->save(custom(u"t1"_s, u"s1"_s));
        m_templates->remove(u"s1"_s, u"t1"_s);
        QCOMPARE(count(u"category_templates"_s), 0);
        const QList<QVariantMap> q = queue();
        // Save and remove share the queue id, so the delete takes the place of the waiting update
        // and the upload sees just the final state.
        QCOMPARE(q.size(), 1);
        QCOMPARE(q.at(0).value(u"id"_s), QVariant(u"category_template_t1"_s));
        QCOMPARE(q.at(0).value(u"operation"_s), QVariant(u"delete"_s));
        QCOMPARE(q.at(0).value(u"payload"_s), QVariant(uR"({"storeId":"s1"})"_s));
        // Replacing a queue entry still asks for a sync, so the two calls give two requests.
        QCOMPARE(m_syncRequests, 2);
        QCOMPARE(m_templates->all(u"s1"_s).size(), 5);
    }

    void removeOfABuiltInDoesNothing()
    {
        // Built-ins have no row to delete, so removing one returns without queueing anything or
        // throwing.
        m_templates->remove(u"s1"_s, u"kivo.builtin.groceries"_s);
        QCOMPARE(count(u"sync_queue"_s), 0);
        QCOMPARE(m_syncRequests, 0);
    }

    void removedTemplateStaysNamedByProducts()
    {
        m_templates->save(custom(u"t1"_s, u"s1"_s));
        m_attributes->save(u"t1"_s, u"p1"_s, u"s1"_s, {{u"k"_s, u"v"_s}});
        m_templates->remove(u"s1"_s, u"t1"_s);
        // Removing a template doesn't touch the products that use it. They keep an id that byId()
        // can no longer resolve, so whoever reads it has to expect an empty result.
        QCOMPARE(m_attributes->forProduct(u"p1"_s)->categoryId, std::optional<QString>(u"t1"_s));
        QVERIFY(!m_templates->byId(u"s1"_s, u"t1"_s));
    }

    // ---- cloneOf, usage --------------------------------------------------------

    void cloneOfMakesAnUnsavedCopy()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // The copy takes its new id and store from the caller; the suffix is joined to each name
        // with a space.
        const CategoryTemplate copy =
            m_templates->cloneOf(*builtInCategoryById(u"kivo.builtin.phones"_s), u"(copy)"_s, u"new-id"_s, u"s1"_s);
        QCOMPARE(copy.id, u"new-id"_s);
        QCOMPARE(copy.nameEn, u"Phones & Electronics (copy)"_s);
        QCOMPARE(copy.nameFr, std::optional<QString>(u"Téléphones et électronique (copy)"_s));
        QCOMPARE(copy.sortOrder, 100);
        QCOMPARE(copy.isBuiltIn, false);
        QCOMPARE(copy.clonedFromId, std::optional<QString>(u"kivo.builtin.phones"_s));
        QCOMPARE(copy.storeId, std::optional<QString>(u"s1"_s));
        // The creation time is that of the copy, not one taken over from the source.
        QVERIFY(copy.createdAt && copy.createdAt->toMSecsSinceEpoch() >= before);
        QCOMPARE(copy.fields.size(), 21);
        QCOMPARE(copy.taglineEn, builtInCategoryById(u"kivo.builtin.phones"_s)->taglineEn);
        // Cloning writes nothing; the copy reaches the table and the queue when it is passed to
        // save().
        QCOMPARE(count(u"category_templates"_s), 0);
        QCOMPARE(count(u"sync_queue"_s), 0);

        const CategoryTemplate second =
            m_templates->cloneOf(custom(u"c"_s, u"s1"_s, 4), u"(copie)"_s, u"id2"_s, u"s1"_s);
        // A source without a French name gives a copy without one, not a name made of the suffix
        // alone.
        QVERIFY(!second.nameFr);
        QCOMPARE(second.nameEn, u"Custom c (copie)"_s);
        // Cloning adds 100 to the source's sort order: 4 becomes 104, which places the copy behind
        // templates with low numbers.
        QCOMPARE(second.sortOrder, 104);
    }

    void usageCountsPerTemplate()
    {
        m_attributes->save(u"kivo.builtin.phones"_s, u"p1"_s, u"s1"_s, {});
        m_attributes->save(u"kivo.builtin.phones"_s, u"p2"_s, u"s1"_s, {});
        m_attributes->save(u"t1"_s, u"p3"_s, u"s1"_s, {});
        // A product without a category is saved but belongs to no template, so it must not create
        // a key of its own in the counts.
        m_attributes->save(std::nullopt, u"p4"_s, u"s1"_s, {});
        m_attributes->save(u"t1"_s, u"p5"_s, u"s2"_s, {});
        const QHash<QString, int> counts = m_templates->usageCounts(u"s1"_s);
        // Two keys for s1: phones with p1 and p2, and t1 with p3. The t1 product of s2 is left
        // out, so t1 counts 1 and not 2.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.value(u"kivo.builtin.phones"_s), 2);
        QCOMPARE(counts.value(u"t1"_s), 1);
        QVERIFY(m_templates->usageCounts(u"s3"_s).isEmpty());
    }

    // ---- product attributes ----------------------------------------------------

    void attributesSavedAndReadBack()
    {
        // A product that was never saved gives an empty optional, unlike one saved with an empty
        // map.
        QVERIFY(!m_attributes->forProduct(u"p1"_s));
        // Text, bool, list and nested map in one go, because each has to survive the way through
        // JSON with its type.
        const QVariantMap values{{u"imei"_s, u"352766390132371"_s},
                                 {u"water_damage"_s, false},
                                 {u"accessories"_s, QStringList{u"box"_s, u"charger"_s}},
                                 {u"photos"_s, QVariantMap{{u"front"_s, u"https://img/f.jpg"_s}}}};
        m_attributes->save(u"kivo.builtin.phones"_s, u"p1"_s, u"s1"_s, values);
        const auto read = m_attributes->forProduct(u"p1"_s);
        QVERIFY(read);
        QCOMPARE(read->categoryId, std::optional<QString>(u"kivo.builtin.phones"_s));
        QCOMPARE(read->attributes.value(u"imei"_s), QVariant(u"352766390132371"_s));
        QCOMPARE(read->attributes.value(u"water_damage"_s), QVariant(false));
        // Read through toStringList(), so the check doesn't depend on which list type the decoded
        // JSON gives.
        QCOMPARE(read->attributes.value(u"accessories"_s).toStringList(), (QStringList{u"box"_s, u"charger"_s}));
        QCOMPARE(read->attributes.value(u"photos"_s).toMap().value(u"front"_s), QVariant(u"https://img/f.jpg"_s));

        auto row = RawSql(*m_db).selectOne(u"SELECT * FROM product_attributes WHERE product_id = 'p1'"_s);
        QCOMPARE(row->value(u"store_id"_s), QVariant(u"s1"_s));
        QCOMPARE(row->value(u"sync_status"_s), QVariant(u"pending_create"_s));

        const QList<QVariantMap> q = queue();
        QCOMPARE(q.size(), 1);
        // Built like the template's queue id, from the entity type and the product id, so a
        // product has one waiting entry at most.
        QCOMPARE(q.at(0).value(u"id"_s), QVariant(u"product_attributes_p1"_s));
        QCOMPARE(q.at(0).value(u"entity_type"_s), QVariant(u"product_attributes"_s));
        QCOMPARE(q.at(0).value(u"local_id"_s), QVariant(u"p1"_s));
        QCOMPARE(q.at(0).value(u"operation"_s), QVariant(u"update"_s));
        QCOMPARE(q.at(0).value(u"payload"_s), QVariant(uR"({"storeId":"s1"})"_s));
        QCOMPARE(m_syncRequests, 1);
    }

    void aLaterSaveReplacesTheWholeMap()
    {
        m_attributes->save(u"c1"_s, u"p1"_s, u"s1"_s, {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}});
        // The second save differs in all but the product id: no category, another store and fewer
        // values.
        m_attributes->save(std::nullopt, u"p1"_s, u"s-other"_s, {{u"b"_s, u"3"_s}});
        const auto read = m_attributes->forProduct(u"p1"_s);
        // Passing no category clears the stored one; it doesn't mean "leave as it is".
        QVERIFY(!read->categoryId);
        // Values are replaced, not merged: "a" is gone. A caller that wants to keep old values has
        // to pass them again.
        QCOMPARE(read->attributes, (QVariantMap{{u"b"_s, u"3"_s}}));
        auto row = RawSql(*m_db).selectOne(u"SELECT * FROM product_attributes WHERE product_id = 'p1'"_s);
        QCOMPARE(row->value(u"store_id"_s), QVariant(u"s1"_s)); // the store stays
        QCOMPARE(row->value(u"sync_status"_s), QVariant(u"pending_update"_s));
        QCOMPARE(count(u"sync_queue"_s), 1);
        // The queue entry is rewritten with the store given in the latest save, while the row
        // above keeps the store it was created with.
        QCOMPARE(queue().at(0).value(u"payload"_s), QVariant(uR"({"storeId":"s-other"})"_s));
    }

    void storedJsonThatIsNotAnObject()
    {
        RawSql(*m_db).insertMap(u"product_attributes"_s, {{u"product_id"_s, u"p-list"_s},
                                                          {u"store_id"_s, u"s1"_s},
                                                          {u"attributes_json"_s, u"[1,2]"_s},
                                                          {u"updated_at"_s, 1}});
        const auto read = m_attributes->forProduct(u"p-list"_s);
        // Valid JSON of the wrong kind still counts as a saved product, just with no attributes.
        QVERIFY(read);
        QVERIFY(read->attributes.isEmpty());
        QVERIFY(!read->categoryId);

        RawSql(*m_db).insertMap(u"product_attributes"_s, {{u"product_id"_s, u"p-bad"_s},
                                                          {u"store_id"_s, u"s1"_s},
                                                          {u"attributes_json"_s, u"{oops"_s},
                                                          {u"updated_at"_s, 1}});
        // Text that can't be parsed throws instead, other than in the template list, where a
        // broken row is skipped.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_attributes->forProduct(u"p-bad"_s));
    }

    void aFailedQueueWriteLeavesNothingHalfDone()
    {
        // Without the queue table the second half of each save fails. The empty tables below show
        // that the first half is rolled back with it; otherwise a change could sit in its table
        // and never be uploaded.
        RawSql(*m_db).execute(u"DROP TABLE sync_queue"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_templates->save(custom(u"t1"_s, u"s1"_s)));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_attributes->save(u"c"_s, u"p1"_s, u"s1"_s, {{u"a"_s, u"1"_s}}));
        QCOMPARE(count(u"category_templates"_s), 0);
        QCOMPARE(count(u"product_attributes"_s), 0);
        // The sync request comes after a successful write, so a failed one must not trigger it.
        QCOMPARE(m_syncRequests, 0);
    }

    void writesAnnounceTheirTables()
    {
        QSignalSpy spy(m_db.get(), &AppDatabase::tablesChanged);
        m_attributes->save(u"c"_s, u"p1"_s, u"s1"_s, {});
        // One save gives one signal naming both tables, not one per statement, so listeners
        // refresh once and see the row and its queue entry together.
        QCOMPARE(spy.count(), 1);
        // The signal's argument is compared as a set, since the order of the table names carries
        // no meaning.
        QCOMPARE(spy.at(0).at(0).value<QSet<QString>>(), (QSet<QString>{u"product_attributes"_s, u"sync_queue"_s}));
        m_templates->save(custom(u"t"_s, u"s1"_s));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<QSet<QString>>(), (QSet<QString>{u"category_templates"_s, u"sync_queue"_s}));
    }
};

KIVO_TEST_MAIN(TestCategoryRepositories)
#include "tst_category_repositories.moc"
