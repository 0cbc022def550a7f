// Category templates, product attributes and the photo queue as stored rows.
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/raw_sql.h"
#include "support/test_main.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

// Each test works on a fresh database file and on a clock it moves by hand. Rows are written
// through categories() or, for states it would not produce, by direct SQL, and then read back raw,
// so that the column values themselves are checked.
class TestCategoryQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder, so it is destroyed before it and the file is closed by the time
    // the folder is removed.
    std::unique_ptr<AppDatabase> m_db;
    qint64 m_nowMs = 1'800'000'000'000;

    AppDatabase &db() { return *m_db; }

    // A missing row comes back as an empty map, so its values read as empty strings and zeros
    // instead of stopping the test. Queries without WHERE rely on the table holding a single row.
    QVariantMap row(const QString &sql, const QVariantList &args = {})
    {
        return RawSql(db()).selectOne(sql, args).value_or(QVariantMap());
    }
    // Counts instead of asking whether the id exists, so a test can tell one entry from none. The
    // ids are made of a kind and the row's own id, such as product_unit_u1.
    qint64 queued(const QString &id)
    {
        return row("SELECT COUNT(*) AS n FROM sync_queue WHERE id = ?", {id}).value("n").toLongLong();
    }
    // Goes around categories() so that a test can store broken JSON or start from a synced row.
    // The updated_at of 1 is far from the test clock, so any later write of the time shows.
    void addAttributes(const QString &productId, const QString &json, const QString &status = "synced")
    {
        RawSql(db()).execute(
            "INSERT INTO product_attributes (product_id, store_id, category_id, attributes_json, sync_status, "
            "updated_at) VALUES (?, 's1', 'phones', ?, ?, 1)",
            {productId, json, status});
    }
    // The unit counterpart, always for product p1 in store s1 and likewise stamped 1.
    void addUnit(const QString &id, const QString &json, const QString &status)
    {
        RawSql(db()).execute(
            "INSERT INTO product_units (id, product_id, store_id, attributes_json, sync_status, created_at, "
            "updated_at) VALUES (?, 'p1', 's1', ?, ?, 1, 1)",
            {id, json, status});
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_unique<AppDatabase>(QDir(m_dir->path()).filePath("kivo_app.sqlite"));
        // Qt Test runs all tests on one object, so the time moved by the previous test has to be
        // set back.
        m_nowMs = 1'800'000'000'000;
        // The clock reads m_nowMs at each call, so a test changes the database's time just by
        // assigning to the field.
        m_db->setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }
    void cleanup()
    {
        // The database goes first: on Windows a file that is still open cannot be deleted with its
        // folder.
        m_db.reset();
        m_dir.reset();
    }

    // ---- templates ----------------------------------------------------------------------------

    void savingATemplateTwiceKeepsItsStoreAndCreation()
    {
        db().categories().saveCategoryTemplate("t1", "Phones", QString("Téléphones"), 2, "s1", "{\"v\":1}");
        m_nowMs += 100;
        // Another store, no French name and a later time. Store and creation time must stay as
        // first saved; the rest is overwritten, and leaving out the French name clears it instead
        // of keeping the old one.
        db().categories().saveCategoryTemplate("t1", "Mobiles", std::nullopt, 3, "s2", "{\"v\":2}");
        const QVariantMap t = row("SELECT * FROM category_templates WHERE id = 't1'");
        QCOMPARE(t.value("store_id").toString(), QString("s1"));
        QCOMPARE(t.value("created_at").toLongLong(), m_nowMs - 100);
        QCOMPARE(t.value("updated_at").toLongLong(), m_nowMs);
        QCOMPARE(t.value("name_en").toString(), QString("Mobiles"));
        QVERIFY(t.value("name_fr").isNull());
        QCOMPARE(t.value("sort_order").toLongLong(), 3);
        QCOMPARE(t.value("is_built_in").toLongLong(), 0);
        QCOMPARE(t.value("sync_status").toString(), QString("pending_update"));
        // Loaded templates use camelCase keys such as templateJson, while the raw row above has
        // the column names.
        const auto loaded = db().categories().loadCategoryTemplate("t1").value();
        QCOMPARE(loaded.value("templateJson").toString(), QString("{\"v\":2}"));
        QCOMPARE(loaded.value("sortOrder").toInt(), 3);
        db().categories().deleteCategoryTemplate("t1");
        QVERIFY(!db().categories().loadCategoryTemplate("t1"));
    }

    void templatesOfEqualOrderShowTheNewestFirst()
    {
        db().categories().saveCategoryTemplate("older", "A", std::nullopt, 1, "s1", "{}");
        m_nowMs += 10;
        db().categories().saveCategoryTemplate("newer", "B", std::nullopt, 1, "s1", "{}");
        // Shares its time with "newer" but has order 0, so it comes ahead of both templates of
        // order 1; among those the later one leads. "elsewhere" belongs to s2 and must not appear.
        db().categories().saveCategoryTemplate("first", "C", std::nullopt, 0, "s1", "{}");
        db().categories().saveCategoryTemplate("elsewhere", "D", std::nullopt, 0, "s2", "{}");
        QStringList ids;
        for (const QVariantMap &t : db().categories().loadCategoryTemplates("s1"))
            ids << t.value("id").toString();
        QCOMPARE(ids, (QStringList{"first", "newer", "older"}));
        QCOMPARE(db().categories().loadCategoryTemplates("s1").first().value("updatedAt").toLongLong(), m_nowMs);
    }

    void usageCountsAndCategoryMapSkipRowsWithoutCategory()
    {
        db().categories().saveProductAttributes({{"a", 1}}, QString("phones"), "p1", "s1");
        db().categories().saveProductAttributes({{"a", 1}}, QString("phones"), "p2", "s1");
        db().categories().saveProductAttributes({{"a", 1}}, std::nullopt, "p3", "s1");
        db().categories().saveProductAttributes({{"a", 1}}, QString("laptops"), "p4", "s2");
        // p1 and p2 make phones 2; p3 has no category and p4 is in another store, so one key
        // remains here and two products in the map below.
        const auto counts = db().categories().countProductsByCategoryTemplate("s1");
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.value("phones"), 2);
        const auto ids = db().categories().loadCategoryIdsForStore("s1");
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.value("p2"), QString("phones"));
    }

    // ---- attributes ---------------------------------------------------------------------------

    void attributesAreSavedAndRead()
    {
        // With no row, loadProductAttributes has no value, whereas productAttributeValues gives an
        // empty map that callers can read directly.
        QVERIFY(!db().categories().loadProductAttributes("p1"));
        QCOMPARE(db().categories().productAttributeValues("p1"), QVariantMap());
        db().categories().saveProductAttributes({{"color", "Red"}}, QString("phones"), "p1", "s1");
        QCOMPARE(row("SELECT sync_status FROM product_attributes").value("sync_status").toString(),
                 QString("pending_create"));
        // Saving again under another store keeps s1, but leaving out the category clears it. The
        // status moves from pending_create to pending_update, unlike for a unit photo, where a
        // pending creation stays one.
        db().categories().saveProductAttributes({{"color", "Blue"}}, std::nullopt, "p1", "s9");
        const QVariantMap stored = db().categories().loadProductAttributes("p1").value();
        QVERIFY(stored.value("categoryId").isNull());
        QCOMPARE(stored.value("attributes").toMap().value("color").toString(), QString("Blue"));
        const QVariantMap r = row("SELECT * FROM product_attributes");
        QCOMPARE(r.value("store_id").toString(), QString("s1"));
        QCOMPARE(r.value("sync_status").toString(), QString("pending_update"));
    }

    void storedAttributesThatAreNotAnObject()
    {
        addAttributes("arr", "[1,2]");
        addAttributes("bad", "{oops");
        // An array is valid JSON but no object and reads as an empty map. Text that does not parse
        // makes loadProductAttributes throw, while productAttributeValues answers with an empty
        // map in both cases.
        QCOMPARE(db().categories().loadProductAttributes("arr")->value("attributes").toMap(), QVariantMap());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().categories().loadProductAttributes("bad"));
        QCOMPARE(db().categories().productAttributeValues("bad"), QVariantMap());
        QCOMPARE(db().categories().productAttributeValues("arr"), QVariantMap());
    }

    // ---- photo queue --------------------------------------------------------------------------

    void aNewPhotoForAWaitingSlotReplacesItAndKeepsItsPlace()
    {
        db().categories().queuePhotoUpload("photos", "/a.jpg", "p1", "front", "s1", QString("u1"));
        // Attempts are raised to 4, so the 0 expected below shows that a new photo starts its
        // tries afresh.
        for (int i = 0; i < 4; ++i)
            db().categories().markPhotoUploadAttempt("p1_photos_front");
        const qint64 created = m_nowMs;
        m_nowMs += 1000;
        // The id is built from product, field and slot, p1_photos_front, so this meets the waiting
        // row. The path is replaced and the unit cleared; creation time and store stay, so the
        // photo does not lose its turn.
        db().categories().queuePhotoUpload("photos", "/b.jpg", "p1", "front", "s2", std::nullopt);
        const QVariantMap r = row("SELECT * FROM pending_photo_uploads");
        QCOMPARE(r.value("id").toString(), QString("p1_photos_front"));
        QCOMPARE(r.value("local_path").toString(), QString("/b.jpg"));
        QCOMPARE(r.value("attempts").toLongLong(), 0);
        QCOMPARE(r.value("created_at").toLongLong(), created);
        QCOMPARE(r.value("store_id").toString(), QString("s1"));
        QVERIFY(r.value("unit_id").isNull());
        db().categories().clearPhotoUpload("p1_photos_front");
        QVERIFY(db().categories().pendingPhotoUploads().isEmpty());
    }

    void theQueueGivesTheTwentyOldest()
    {
        for (int i = 0; i < 25; ++i) {
            // p0 gets the base time plus 25 and p24 the base plus 1, so p24 is the oldest. The
            // twenty oldest run from p24 to p5, and p0 to p4 wait for a later batch.
            m_nowMs = 1'800'000'000'000 + (25 - i); // queued newest first
            db().categories().queuePhotoUpload("photos", "/x.jpg", QString("p%1").arg(i), "front", "s1", std::nullopt);
        }
        const auto batch = db().categories().pendingPhotoUploads();
        QCOMPARE(batch.size(), 20);
        QCOMPARE(batch.first().value("product_id").toString(), QString("p24"));
        QCOMPARE(batch.last().value("product_id").toString(), QString("p5"));
        // The key is present even when the upload has no unit, whereas the creation time serves
        // the ordering and is not handed out.
        QVERIFY(batch.first().contains("unit_id"));
        QVERIFY(!batch.first().contains("created_at"));
    }

    void theHostedUrlIsWrittenIntoTheSlotAndQueued_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("after");
        // The field must already hold an object for the address to go in: an existing slot is
        // replaced and a missing one added. A list, or no such field, is refused and the JSON
        // stays as it was.
        QTest::newRow("slot replaced") << R"({"photos":{"front":"/a.jpg"},"color":"Red"})" << true
                                       << "{\"color\":\"Red\",\"photos\":{\"front\":\"https://h/x.jpg\"}}";
        QTest::newRow("slot added") << R"({"photos":{"back":"/b.jpg"}})" << true
                                    << "{\"photos\":{\"back\":\"/b.jpg\",\"front\":\"https://h/x.jpg\"}}";
        QTest::newRow("field is a list") << R"({"photos":["/a.jpg"]})" << false << R"({"photos":["/a.jpg"]})";
        QTest::newRow("field missing") << R"({"color":"Red"})" << false << R"({"color":"Red"})";
    }
    void theHostedUrlIsWrittenIntoTheSlotAndQueued()
    {
        QFETCH(QString, stored);
        QFETCH(bool, written);
        QFETCH(QString, after);
        addAttributes("p1", stored);
        QCOMPARE(db().categories().replacePhotoPath("photos", "p1", "front", "https://h/x.jpg"), written);
        const QVariantMap r = row("SELECT * FROM product_attributes WHERE product_id = 'p1'");
        // Parsed documents are compared, so key order and spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(r.value("attributes_json").toString().toUtf8()),
                 QJsonDocument::fromJson(after.toUtf8()));
        QCOMPARE(r.value("sync_status").toString(), written ? QString("pending_update") : QString("synced"));
        // Even when the slot is written, updated_at stays at 1; the change shows in the status and
        // in the queue entry instead.
        QCOMPARE(r.value("updated_at").toLongLong(), 1);
        QCOMPARE(queued("product_attributes_p1"), written ? 1 : 0);
    }

    void withNoRowNothingIsWritten()
    {
        QVERIFY(!db().categories().replacePhotoPath("photos", "none", "front", "https://h/x.jpg"));
        // Mind the argument order: the unit variant takes the slot before the unit's id, the
        // product variant the product's id before the slot.
        QVERIFY(!db().categories().replaceUnitPhotoPath("photos", "front", "none", "https://h/x.jpg"));
        addAttributes("bad", "{oops");
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db().categories().replacePhotoPath("photos", "bad", "front", "https://h/x.jpg"));
        // The exception leaves nothing behind in the queue; a missing row, by contrast, just
        // returns false.
        QCOMPARE(queued("product_attributes_bad"), 0);
    }

    void aUnitPhotoKeepsACreationPending_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // A unit still waiting to be created stays that way, since the new photo can go along with
        // the creation; a synced one becomes an update.
        QTest::newRow("pending_create") << "pending_create"
                                        << "pending_create";
        QTest::newRow("synced") << "synced"
                                << "pending_update";
    }
    void aUnitPhotoKeepsACreationPending()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        addUnit("u1", R"({"photos":{"front":"/a.jpg"}})", before);
        QVERIFY(db().categories().replaceUnitPhotoPath("photos", "front", "u1", "https://h/u.jpg"));
        const QVariantMap u = row("SELECT * FROM product_units WHERE id = 'u1'");
        QCOMPARE(u.value("sync_status").toString(), after);
        // Here the time does move to the clock, unlike updated_at when a product's photo is
        // replaced.
        QCOMPARE(u.value("updated_at").toLongLong(), m_nowMs);
        // Compared as text, so this also fixes the compact form without spaces in which the JSON
        // is stored.
        QCOMPARE(u.value("attributes_json").toString(), QString("{\"photos\":{\"front\":\"https://h/u.jpg\"}}"));
        QCOMPARE(queued("product_unit_u1"), 1);
    }
};

KIVO_TEST_MAIN(TestCategoryQueries)
#include "tst_category_queries.moc"
