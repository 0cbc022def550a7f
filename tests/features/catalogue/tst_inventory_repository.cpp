// The product download against kivo-backend over real HTTP, and its merge into a real
// local database file.
#include "core/error/bootstrap_strings.h"
#include "core/error/failure.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/secure_storage_service.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/photo_upload_queue.h"
#include "routes/image_host.h"
#include "support/backend_fixture.h"
#include "support/temp_env.h"
#include "support/test_main.h"
#include "sync_store.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// A product as the server sends it. The store id is deliberately a foreign one, which lets a test
// prove that the repository puts the requested store in its place. The cost is half the price in
// whole numbers: 1000 gives 500. "minPrice", "isActive" and "createdAt" are left out, and the
// merge tests add them where they matter.
QJsonObject productJson(const QString &id, qint64 price = 1000, qint64 quantity = 5)
{
    return QJsonObject{{"id", id},
                       {"storeId", "someone-else"},
                       {"customName", "Product " + id},
                       {"sellingPrice", price},
                       {"costPrice", price / 2},
                       {"quantity", quantity},
                       {"tracksStock", true}};
}

// Ids run from "<prefix>-0" to "<prefix>-<count - 1>", so a test can name the first and last row
// of a list. A different prefix keeps two lists from sharing ids; a count of 0 gives an empty
// list.
QList<QJsonObject> numbered(int count, const QString &prefix = QStringLiteral("p"))
{
    QList<QJsonObject> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(productJson(QStringLiteral("%1-%2").arg(prefix).arg(i)));
    return out;
}

// The envelope the repository unwraps: the rows sit under "data" and then "products". It serves
// for replies injected with failWith(), which bypass the seeded catalogue.
QByteArray pageBody(const QList<QJsonObject> &rows)
{
    QJsonArray list;
    for (const QJsonObject &r : rows)
        list.append(r);
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"products", list}}}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Two groups of tests share one backend, session and API client, made anew by init(). The first
// group downloads products and merges them into a database of its own; the second calls
// startPhotoQueue() for a queue with a database and picture folder, fills it with queuePhoto() and
// runs it with drain(). Faults are set on the backend, so the client code under test runs
// unchanged.
class TestInventoryRepository : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    std::unique_ptr<BackendFixture> m_backend;
    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<ApiClient> m_api;
    std::unique_ptr<InventoryRepository> m_repo;
    BackendFixture::Session m_session;

    // Used both to inject replies and to count requests. It names no page, so the count covers the
    // requests for all pages of a pull.
    QString productsPath() const { return QStringLiteral("/stores/%1/products").arg(m_session.storeId); }
    int pulls() const { return m_backend->server().hits(productsPath(), "GET"); }

    // (Two hundred full pages take a while under the sanitizers on a busy machine.)
    std::expected<QList<ProductModel>, Failure> pull()
    {
        return awaitTask(m_repo->getProducts(m_session.storeId), std::chrono::minutes(5));
    }

private slots:
    // Has to happen before init() creates the first secure storage.
    void initTestCase() { ensureTestKeyring(); }

    void init()
    {
        // Pins the language, so that wordings do not depend on the desktop the test runs on. The
        // source is global, which is why cleanup() clears it again.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
        m_boxes = std::make_unique<TempBoxes>();
        m_backend = std::make_unique<BackendFixture>();
        // A random name gives each test its own entries, so tokens left by an aborted run, or used
        // by another one at the same time, cannot be picked up.
        m_storage = std::make_shared<SecureStorageService>(QStringLiteral("kivo-test-") +
                                                           QUuid::createUuid().toString(QUuid::Id128));
        m_api = std::make_shared<ApiClient>(m_storage, m_backend->baseUrl());
        m_session = m_backend->createSession();
        // Both tokens are stored before the first request, in the same storage the API client was
        // built with, so requests go out already signed in.
        awaitTask(m_storage->write(QStringLiteral("access_token"), m_session.accessToken));
        awaitTask(m_storage->write(QStringLiteral("refresh_token"), m_session.refreshToken));
        // The id is captured by value: the client keeps its own copy and does not reach back into
        // this object.
        m_api->setCurrentStoreSource([id = m_session.storeId] { return id; });
        m_repo = std::make_unique<InventoryRepository>(m_api);
    }

    void cleanup()
    {
        // The queue goes before its database, and the database before the folder that holds its
        // file. In a test that started no photo queue all three are null, and resetting them does
        // nothing.
        m_photos.reset();
        m_photoDb.reset();
        m_photoDir.reset();
        m_repo.reset();
        m_api.reset();
        // The storage is null if init() stopped before making it. The entries are cleared before
        // the object goes, since they would otherwise stay in the keyring under a name nobody will
        // use again.
        if (m_storage)
            awaitTask(m_storage->clearAll());
        m_storage.reset();
        m_backend.reset();
        m_boxes.reset();
        setDesktopLanguageSource({});
    }

    // A page holds 500 products, and a page with fewer ends the pull. So 499 takes one request;
    // 500 fills the first page, and only an empty second one shows the end; 1,000 takes two full
    // pages and an empty third. An empty catalogue still costs the one request that finds it
    // empty.
    void pagesUntilAShortOne_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requests");
        QTest::newRow("499: one request") << 499 << 1;
        QTest::newRow("500: a second, empty page") << 500 << 2;
        QTest::newRow("1,000: three") << 1000 << 3;
        QTest::newRow("none: one") << 0 << 1;
    }
    void pagesUntilAShortOne()
    {
        QFETCH(int, count);
        QFETCH(int, requests);
        seedCatalogProducts(m_backend->server(), m_session.storeId, numbered(count));
        const auto result = pull();
        // The message argument may be evaluated even when the check passes, and error() must not
        // be called on a result that holds a value, hence the second has_value().
        QVERIFY2(result.has_value(), result.has_value() ? "" : qPrintable(result.error().toString()));
        QCOMPARE(result->size(), count);
        QCOMPARE(pulls(), requests);
        if (count > 0) {
            // First and last together show that the order of the server survives being put
            // together from several pages.
            QCOMPARE(result->first().id, QStringLiteral("p-0"));
            QCOMPARE(result->last().id, QStringLiteral("p-%1").arg(count - 1));
            // The store asked for replaces whatever the row named.
            QCOMPARE(result->first().storeId, m_session.storeId);
            QCOMPARE(result->first().sellingPrice, 1000);
        }
    }

    void stopsAfterTwoHundredPages()
    {
        // Every page full: the pull ends at page 200 (the same 500 ids come back each time).
        m_backend->failWith(productsPath(), 200, pageBody(numbered(500)));
        const auto result = pull();
        QVERIFY(result.has_value());
        QCOMPARE(pulls(), 200);
        // 200 pages of 500 make 100,000 rows, but they repeat the same 500 ids, and a repeated id
        // replaces its row instead of adding one.
        QCOMPARE(result->size(), 500);
    }

    void laterCopyOfAnIdReplacesTheEarlierInPlace()
    {
        // Page 1 (500 rows, "dup" first at 100) comes from a one-shot reply; page 2 from the route.
        QList<QJsonObject> page1 = numbered(500);
        // Replaces "p-0" instead of adding a row: the page has to stay at exactly 500, or the pull
        // would end after it.
        page1[0] = productJson(QStringLiteral("dup"), 100);
        // The last argument limits the reply to one request, so the second request falls through
        // to the seeded catalogue.
        m_backend->failWith(productsPath(), 200, pageBody(page1), "application/json", 1);
        // The 500 "x" rows only fill the catalogue's first page, which is never asked for because
        // the injected reply took its place. The second page therefore starts at row 500 and holds
        // just "dup" and "last".
        QList<QJsonObject> seeded = numbered(500, QStringLiteral("x"));
        seeded.append(productJson(QStringLiteral("dup"), 250));
        seeded.append(productJson(QStringLiteral("last"), 10));
        seedCatalogProducts(m_backend->server(), m_session.storeId, seeded);
        const auto result = pull();
        QVERIFY(result.has_value());
        QCOMPARE(pulls(), 2);
        // 500 rows from the first page and one new id from the second. "dup" keeps its first place
        // but carries the later price, 250 instead of 100.
        QCOMPARE(result->size(), 501);
        QCOMPARE(result->first().id, QStringLiteral("dup"));
        QCOMPARE(result->first().sellingPrice, 250);
        QCOMPARE(result->last().id, QStringLiteral("last"));
    }

    // An absent list counts as an empty catalogue, while a single malformed row fails the whole
    // pull rather than being skipped. An empty "failure" means that the wording is not pinned,
    // only that there is one.
    void replyShapes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no data: empty success") << 200 << QByteArray("{}") << true << QString();
        QTest::newRow("no products: empty success") << 200 << QByteArray(R"({"data":{}})") << true << QString();
        QTest::newRow("a row that is no object")
            << 200 << QByteArray(R"({"data":{"products":[1]}})") << false << QStringLiteral("Something went wrong.");
        QTest::newRow("a price of the wrong type")
            << 200 << QByteArray(R"({"data":{"products":[{"id":"a","sellingPrice":"x"}]}})") << false
            << QStringLiteral("Something went wrong.");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":{"code":"SERVER_ERROR","message":"boom"}})")
                                      << false << QString();
    }
    void replyShapes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        QFETCH(QString, failure);
        m_backend->failWith(productsPath(), status, body);
        const auto result = pull();
        QCOMPARE(result.has_value(), succeeds);
        if (succeeds) {
            QVERIFY(result->isEmpty());
            return;
        }
        const QString text = result.error().wording(BootstrapStrings{false});
        QVERIFY(!text.isEmpty());
        // Only the beginning is compared, so the wording may go on with further detail.
        if (!failure.isEmpty())
            QVERIFY2(text.startsWith(failure), qPrintable(text));
    }

    void badStoreIdFailsBeforeSending()
    {
        const auto result = awaitTask(m_repo->getProducts(QStringLiteral("../other")));
        QVERIFY(!result.has_value());
        // Looks at the whole request log, not just the products route: an id with "../" in it
        // could have led to another path, and such a request would show up here too.
        QCOMPARE(m_backend->server().requests().size(), 0);
    }

    void mergeKeepsUnsentChangesAndMissingFields()
    {
        // Declared before the database, so it is destroyed after it and the file is closed before
        // its folder is removed.
        QTemporaryDir dir;
        AppDatabase db(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        // A synced row with a floor price, and a row edited here and not sent yet.
        LocalProductsCompanion synced;
        synced.id = QStringLiteral("a");
        synced.storeId = m_session.storeId;
        synced.costPrice = 1;
        synced.sellingPrice = 1;
        synced.quantity = 1;
        synced.minPrice = std::optional<qint64>(700);
        synced.syncStatus = QStringLiteral("synced");
        db.stockLedger().insertProduct(synced);
        // Starts as a copy, so the two rows differ only in id, price and sync status, and the
        // different outcome of the merge comes from the status.
        LocalProductsCompanion pending = synced;
        pending.id = QStringLiteral("b");
        pending.sellingPrice = 42;
        pending.syncStatus = QStringLiteral("pending_update");
        db.stockLedger().insertProduct(pending);

        QJsonObject a = productJson(QStringLiteral("a"), 900, 7); // no "minPrice" in the reply
        QJsonObject b = productJson(QStringLiteral("b"), 5000, 3);
        QJsonObject c = productJson(QStringLiteral("c"), 300, 2);
        // The new product does send a floor price and an inactive flag, which shows that fields
        // present in the reply are taken over and not replaced by defaults.
        c.insert(QStringLiteral("minPrice"), 250);
        c.insert(QStringLiteral("isActive"), false);
        seedCatalogProducts(m_backend->server(), m_session.storeId, {a, b, c});
        // Unlike getProducts(), this keeps each product's raw JSON next to the model. The model
        // alone could not tell a field that was not sent from one sent empty, and the merge
        // depends on that difference.
        const auto downloaded = awaitTask(m_repo->downloadProducts(m_session.storeId));
        QVERIFY(downloaded.has_value());
        // Counts the rows written: "a" is updated and "c" inserted, while "b" is passed over
        // because its local edit has not been sent.
        QCOMPARE(InventoryRepository::mergeIntoDatabase(db.merges(), *downloaded), 2);

        const auto rowA = db.stockLedger().getProduct(QStringLiteral("a"));
        QVERIFY(rowA);
        QCOMPARE(rowA->sellingPrice, 900);
        QCOMPARE(rowA->quantity, 7);
        // The reply had no "minPrice", so the stored 700 stays, although price and quantity in the
        // same row were overwritten.
        QCOMPARE(rowA->minPrice, std::optional<qint64>(700));
        QCOMPARE(rowA->syncStatus, QStringLiteral("synced"));
        const auto rowB = db.stockLedger().getProduct(QStringLiteral("b"));
        QCOMPARE(rowB->sellingPrice, 42);
        QCOMPARE(rowB->syncStatus, QStringLiteral("pending_update"));
        const auto rowC = db.stockLedger().getProduct(QStringLiteral("c"));
        QVERIFY(rowC);
        QCOMPARE(rowC->minPrice, std::optional<qint64>(250));
        QCOMPARE(rowC->isActive, false);
        // A product first seen in a download takes the server's id as its remote id as well as its
        // own.
        QCOMPARE(rowC->remoteId, std::optional<QString>(QStringLiteral("c")));
        // The rows were sent as belonging to "someone-else"; what is stored is the store that was
        // asked for.
        QCOMPARE(rowC->storeId, m_session.storeId);
    }

    // A reply without a creation time gives the time it is stored, to a known product as to a
    // new one, as the store pull reads it; a reply with one sets it.
    void creationTimesComeOnlyFromTheReply()
    {
        QTemporaryDir dir;
        AppDatabase db(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        // Far enough in the past that the 60-second checks below cannot mistake it for the time of
        // the merge.
        const QDateTime created(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
        LocalProductsCompanion known;
        known.id = QStringLiteral("a");
        known.storeId = m_session.storeId;
        known.costPrice = 1;
        known.sellingPrice = 1;
        known.quantity = 1;
        known.syncStatus = QStringLiteral("synced");
        known.createdAt = created;
        db.stockLedger().insertProduct(known);
        // Builds a downloaded product by hand, because these merges skip the repository's
        // download. That is also why the store id is set here: nothing else would replace the
        // foreign one from productJson(). A key in `extra` overrides the same key in the base
        // product.
        auto downloaded = [this](const QString &id, const QJsonObject &extra = {}) {
            QJsonObject json = productJson(id);
            json.insert(QStringLiteral("storeId"), m_session.storeId);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                json.insert(it.key(), it.value());
            return InventoryRepository::DownloadedProduct{ProductModel::fromJson(json), json};
        };
        const QDateTime now = QDateTime::currentDateTime();

        // `now` is passed in as the time of storing, so the test knows what to expect. Both rows
        // count as written, the known "a" and the new "n".
        QCOMPARE(InventoryRepository::mergeIntoDatabase(db.merges(), {downloaded("a"), downloaded("n")}, now), 2);
        QVERIFY(qAbs(db.stockLedger().getProduct(QStringLiteral("a"))->createdAt.secsTo(now)) < 60);
        QCOMPARE(db.stockLedger().getProduct(QStringLiteral("a"))->sellingPrice, 1000); // the rest was written
        QVERIFY(qAbs(db.stockLedger().getProduct(QStringLiteral("n"))->createdAt.secsTo(now)) < 60);

        // Whole seconds in UTC, so writing it as ISO text without milliseconds and reading it back
        // loses nothing, and the comparison below can be exact.
        const QDateTime sent(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC);
        QCOMPARE(InventoryRepository::mergeIntoDatabase(
                     db.merges(), {downloaded("a", {{QStringLiteral("createdAt"), sent.toString(Qt::ISODate)}})}, now),
                 1);
        QCOMPARE(db.stockLedger().getProduct(QStringLiteral("a"))->createdAt.toUTC(), sent);
    }

    // ---- the photo upload queue ------------------------------------------------------------------

private:
    std::unique_ptr<QTemporaryDir> m_photoDir;
    std::shared_ptr<AppDatabase> m_photoDb;
    std::unique_ptr<PhotoUploadQueue> m_photos;

    // Called by the queue tests themselves and not by init(), so the download tests do without the
    // extra database. The order follows the dependencies: the folder, the database file inside it,
    // then the queue. The queue gets a repository of its own over the shared API client.
    void startPhotoQueue()
    {
        m_photoDir = std::make_unique<QTemporaryDir>();
        m_photoDb = std::make_shared<AppDatabase>(m_photoDir->filePath("kivo_app.sqlite"));
        m_photos = std::make_unique<PhotoUploadQueue>(m_photoDb, std::make_shared<InventoryRepository>(m_api),
                                                      QUrl(m_backend->baseUrl()));
    }

    // A real picture on disk, queued for slot `slot` of the product's "photos" field.
    QString queuePhoto(const QString &slot, const QString &productId = QStringLiteral("prod-1"),
                       const std::optional<QString> &unitId = std::nullopt, bool withFile = true)
    {
        // The slot doubles as the file name, so pictures for different slots do not overwrite each
        // other. Without `withFile` the path is queued all the same but leads to no file.
        const QString path = m_photoDir->filePath(slot + QStringLiteral(".png"));
        if (withFile) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.save(path, "PNG");
        }
        // The photos already stored are read first and saved back with the new one, because
        // "photos" is saved as one map; a map holding only this slot would drop the slots queued
        // before.
        QVariantMap photos = m_photoDb->categories().productAttributeValues(productId).value("photos").toMap();
        photos.insert(slot, path);
        m_photoDb->categories().saveProductAttributes({{"photos", photos}}, std::nullopt, productId, m_session.storeId);
        m_photoDb->categories().queuePhotoUpload("photos", path, productId, slot, m_session.storeId, unitId);
        // The id the database gives the queued row, made of product, field and slot:
        // "prod-1_photos_front" for the slot "front". The tests use it to find the row again.
        return productId + "_photos_" + slot;
    }

    // Keeps the order the database returns, which the tests rely on to see which photo is next.
    QStringList queuedIds()
    {
        QStringList ids;
        for (const QVariantMap &row : m_photoDb->categories().pendingPhotoUploads())
            ids.append(row.value("id").toString());
        return ids;
    }

    // Returns -1 when the row is no longer queued, which keeps that apart from a row with 0
    // attempts.
    int attemptsOf(const QString &id)
    {
        for (const QVariantMap &row : m_photoDb->categories().pendingPhotoUploads())
            if (row.value("id").toString() == id)
                return row.value("attempts").toInt();
        return -1;
    }

    // One run of the queue. The result is the number of photos uploaded; rows dropped or failed
    // are not in it.
    int drain() { return awaitTask(m_photos->drain()); }

private slots:
    void photoQueueDrainsTwentyAtATime()
    {
        startPhotoQueue();
        // The numbers are padded to two digits, "s00" to "s24", so their order as text is the same
        // as the order they were queued in. After the first 20 the next in line is "s20".
        for (int i = 0; i < 25; ++i)
            queuePhoto(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(drain(), 20);
        QCOMPARE(queuedIds().size(), 5);
        QCOMPARE(queuedIds().first(), QStringLiteral("prod-1_photos_s20"));
        QCOMPARE(drain(), 5);
        QVERIFY(queuedIds().isEmpty());
        // every slot now holds the hosted address in place of its local path
        const QVariantMap photos = m_photoDb->categories().productAttributeValues("prod-1").value("photos").toMap();
        // All 25 slots are still there, so writing one address back does not lose the other photos
        // of the product.
        QCOMPARE(photos.size(), 25);
        for (const QVariant &url : photos)
            QVERIFY2(url.toString().contains("/image-host/images/"), qPrintable(url.toString()));
    }

    void photoQueueGivesUpAfterSixAttempts()
    {
        startPhotoQueue();
        const QString first = queuePhoto("front");
        const QString second = queuePhoto("back");
        // Five attempts are recorded by hand, so the next failure is the sixth and last one
        // allowed.
        for (int i = 0; i < 5; ++i)
            m_photoDb->categories().markPhotoUploadAttempt(first);
        setImageHostFault(m_backend->server(), ImageHostFault::NoAddress);
        QCOMPARE(drain(), 0);
        QCOMPARE(attemptsOf(first), 6); // tried once more, then the run stopped
        // The run ended at the first photo's failure, so the second was not tried and has lost
        // nothing.
        QCOMPARE(attemptsOf(second), 0);
        setImageHostFault(m_backend->server(), ImageHostFault::None);
        QCOMPARE(drain(), 1); // the first is dropped untried, the second uploads
        QVERIFY(queuedIds().isEmpty());
        const QVariantMap photos = m_photoDb->categories().productAttributeValues("prod-1").value("photos").toMap();
        QVERIFY(!photos.value("front").toString().contains("/image-host/images/")); // keeps its local path
        QVERIFY(photos.value("back").toString().contains("/image-host/images/"));
    }

    void photoQueueDropsAMissingFile()
    {
        startPhotoQueue();
        // A photo without its file can never be uploaded, so its row is dropped without ending the
        // run: the second photo still goes in the same drain, and only that one is counted.
        queuePhoto("gone", "prod-1", std::nullopt, false);
        queuePhoto("kept");
        QCOMPARE(drain(), 1);
        QVERIFY(queuedIds().isEmpty());
    }

    void photoQueueStopsAtAReplyWithoutAddress_data()
    {
        QTest::addColumn<int>("fault");
        // Carried as int, so the enum need not be registered as a metatype for the data column;
        // the test casts it back.
        QTest::newRow("200 without secure_url") << int(ImageHostFault::NoAddress);
        QTest::newRow("a ticket with a parameter that is not a text") << int(ImageHostFault::NonTextParameter);
    }
    void photoQueueStopsAtAReplyWithoutAddress()
    {
        QFETCH(int, fault);
        startPhotoQueue();
        const QString first = queuePhoto("front");
        const QString second = queuePhoto("back");
        setImageHostFault(m_backend->server(), static_cast<ImageHostFault>(fault));
        QCOMPARE(drain(), 0);
        QCOMPARE(attemptsOf(first), 1);
        QCOMPARE(attemptsOf(second), 0);
        // Both rows stay, in the same order, so the next run starts again with the photo that
        // failed.
        QCOMPARE(queuedIds(), (QStringList{first, second}));
    }

    // The host's success is any status from 200 to 299.
    void photoQueueTakesAnySuccessStatus_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("200") << int(ImageHostFault::None);
        QTest::newRow("201") << int(ImageHostFault::Created);
    }
    void photoQueueTakesAnySuccessStatus()
    {
        QFETCH(int, fault);
        startPhotoQueue();
        const QString first = queuePhoto("front");
        setImageHostFault(m_backend->server(), static_cast<ImageHostFault>(fault));
        QCOMPARE(drain(), 1);
        setImageHostFault(m_backend->server(), ImageHostFault::None);
        QVERIFY(queuedIds().isEmpty());
        QVERIFY(m_photoDb->categories()
                    .productAttributeValues("prod-1")
                    .value("photos")
                    .toMap()
                    .value("front")
                    .toString()
                    .contains("/image-host/images/"));
    }

    // Runs made while the backend cannot be reached spend no attempt: however long the spell
    // offline, the photo is still queued when the backend is back, and then goes.
    void photoQueueSpendsNoAttemptOffline()
    {
        startPhotoQueue();
        const QString first = queuePhoto("front");
        const QString second = queuePhoto("back");
        m_backend->stop();
        // Two runs more than the limit: if a run without a connection cost an attempt, the photos
        // would have been dropped before the loop ended.
        for (int run = 0; run < PhotoUploadQueue::kMaxAttempts + 2; ++run)
            QCOMPARE(drain(), 0);
        QCOMPARE(queuedIds(), (QStringList{first, second}));
        QCOMPARE(attemptsOf(first), 0);
        QCOMPARE(attemptsOf(second), 0);
        // The client and the queue keep the address they were built with, so the backend has to
        // come back at that same address for the next run to succeed.
        QVERIFY(m_backend->start());
        QCOMPARE(drain(), 2);
        QVERIFY(queuedIds().isEmpty());
        const QVariantMap photos = m_photoDb->categories().productAttributeValues("prod-1").value("photos").toMap();
        QVERIFY(photos.value("front").toString().contains("/image-host/images/"));
        QVERIFY(photos.value("back").toString().contains("/image-host/images/"));
    }

    // A handset's photo is queued under its storage slot ("u<unit>_front") and comes back into
    // the slot it belongs to ("front") of that unit, also after the unit took the server's id.
    void photoQueueWritesAUnitPhotoIntoItsSlot_data()
    {
        // The first column is the unit id known when the photo is queued, the second the id the
        // unit has when the queue runs.
        QTest::addColumn<QString>("queuedUnit");
        QTest::addColumn<QString>("storedUnit");
        QTest::newRow("the unit's own id") << "3f2a-77"
                                           << "3f2a-77";
        QTest::newRow("the unit moved to the server's id") << "3f2a-77"
                                                           << "9c41e2d0-5b7a-4f3e-8a21-0d6c5e9b7f10";
    }
    void photoQueueWritesAUnitPhotoIntoItsSlot()
    {
        QFETCH(QString, queuedUnit);
        QFETCH(QString, storedUnit);
        startPhotoQueue();
        // queuePhoto() is not used here, because it writes the local path into the product's
        // attributes, and this photo belongs in those of the unit.
        const QString path = m_photoDir->filePath(QStringLiteral("handset.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(path, "PNG"));
        const QString local =
            QJsonDocument(QJsonObject{{"photos", QJsonObject{{"front", path}}}}).toJson(QJsonDocument::Compact);
        // The unit already shows the local path under "front"; the upload has to replace that very
        // entry.
        RawSql(*m_photoDb)
            .execute("INSERT INTO product_units (id, product_id, store_id, attributes_json, sync_status, "
                     "created_at, updated_at) VALUES (?, 'prod-1', ?, ?, 'synced', 1, 1)",
                     {queuedUnit, m_session.storeId, local});
        // The storage slot is "u", the unit id without its dash, and the plain slot: "3f2a-77" and
        // "front" give "u3f2a77_front". It keeps the old id when the unit is renamed, so in the
        // second row the slot no longer matches the unit's id.
        m_photoDb->categories().queuePhotoUpload("photos", path, "prod-1", "u3f2a77_front", m_session.storeId,
                                                 queuedUnit);
        if (storedUnit != queuedUnit) {
            // Both steps are needed: the first renames the unit itself, the second carries the new
            // id over to what refers to the unit, the queued photo included. With the first alone
            // the upload would look for a unit that is gone.
            RawSql(*m_photoDb).execute("UPDATE product_units SET id = ? WHERE id = ?", {storedUnit, queuedUnit});
            m_photoDb->deadLetters().remapUnitId(queuedUnit, storedUnit);
        }
        QCOMPARE(drain(), 1);
        QVERIFY(queuedIds().isEmpty());
        const auto unit =
            RawSql(*m_photoDb).selectOne("SELECT attributes_json FROM product_units WHERE id = ?", {storedUnit});
        QVERIFY(unit);
        const QJsonObject photos = QJsonDocument::fromJson(unit->value("attributes_json").toString().toUtf8())
                                       .object()
                                       .value("photos")
                                       .toObject();
        // Exactly one key: the address replaced the entry under "front" and did not land beside it
        // as "u3f2a77_front".
        QCOMPARE(photos.keys(), QStringList{QStringLiteral("front")});
        QVERIFY2(photos.value("front").toString().contains("/image-host/images/"),
                 qPrintable(photos.value("front").toString()));
    }

    void photoQueueRefusedTicketCountsAnAttempt()
    {
        startPhotoQueue();
        const QString first = queuePhoto("front");
        // The refusal comes from the backend route that signs an upload, so the image host is not
        // reached. Unlike a backend that cannot be reached, one that answers with a refusal costs
        // the photo an attempt.
        m_backend->failWith(QStringLiteral("/stores/%1/products/prod-1/image").arg(m_session.storeId), 403,
                            R"({"message":"no"})");
        QCOMPARE(drain(), 0);
        QCOMPARE(attemptsOf(first), 1);
    }

    // An upload that went through but has no attributes to write its address into is a failed
    // attempt: the row stays (the photo is not forgotten), and the other rows still go.
    void photoQueueKeepsAPhotoWithNowhereToGo_data()
    {
        QTest::addColumn<bool>("ofUnit");
        QTest::newRow("product without attributes") << false;
        QTest::newRow("unit that is not stored") << true;
    }
    void photoQueueKeepsAPhotoWithNowhereToGo()
    {
        QFETCH(bool, ofUnit);
        startPhotoQueue();
        const QString path = m_photoDir->filePath(QStringLiteral("lost.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path, "PNG"));
        // Nothing was saved for "prod-2" and there is no unit "unit-9", so in both rows the upload
        // itself succeeds and only the writing of the address finds no place.
        m_photoDb->categories().queuePhotoUpload("photos", path, "prod-2", "front", m_session.storeId,
                                                 ofUnit ? std::optional<QString>(QStringLiteral("unit-9"))
                                                        : std::nullopt);
        // The unit is not part of a queued row's id, so the same id holds for both data rows.
        const QString waiting = QStringLiteral("prod-2_photos_front");
        const QString other = queuePhoto("back");
        // This failure does not end the run, unlike a bad reply from the host: the lost photo was
        // queued first, and the one after it still goes.
        QCOMPARE(drain(), 1); // only the photo that had somewhere to go
        QCOMPARE(queuedIds(), QStringList{waiting});
        QCOMPARE(attemptsOf(waiting), 1);
        QVERIFY(!queuedIds().contains(other));
        // attempts run out as for any failure, then the row goes
        for (int i = 1; i < PhotoUploadQueue::kMaxAttempts; ++i)
            QCOMPARE(drain(), 0);
        QCOMPARE(attemptsOf(waiting), PhotoUploadQueue::kMaxAttempts);
        // The row is dropped by the run after the one that reached the limit, and a dropped row
        // does not count as uploaded.
        QCOMPARE(drain(), 0);
        QVERIFY(queuedIds().isEmpty());
    }

    void photoQueueBlankUnitIdWritesToTheProduct()
    {
        startPhotoQueue();
        // A unit id of spaces counts as no unit at all. Taken literally it would name a unit that
        // is not stored, and the photo would stay in the queue.
        queuePhoto("front", "prod-1", QStringLiteral("   "));
        QCOMPARE(drain(), 1);
        QVERIFY(m_photoDb->categories()
                    .productAttributeValues("prod-1")
                    .value("photos")
                    .toMap()
                    .value("front")
                    .toString()
                    .contains("/image-host/images/"));
    }

    // Three outcomes in two optional fields: parameters when the backend signs, a refusal when it
    // says no, and neither when it merely failed, so a caller can tell a firm no from a fault that
    // may pass.
    void signedPhotoParamsTellARefusalFromAFailure_data()
    {
        QTest::addColumn<int>("status"); // 0: no fault
        QTest::addColumn<bool>("params");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("answered") << 0 << true << false;
        QTest::newRow("403: refused") << 403 << false << true;
        QTest::newRow("500: neither") << 500 << false << false;
    }
    void signedPhotoParamsTellARefusalFromAFailure()
    {
        QFETCH(int, status);
        QFETCH(bool, params);
        QFETCH(bool, refusal);
        // Without a fault the backend's own route answers, so the first row checks a real signed
        // reply.
        if (status)
            m_backend->failWith(QStringLiteral("/stores/%1/products/prod-1/image").arg(m_session.storeId), status,
                                R"({"message":"Not allowed"})");
        const SignedPhotoParams result = awaitTask(m_repo->signedPhotoParams(m_session.storeId, "prod-1", "front"));
        QCOMPARE(result.params.has_value(), params);
        QCOMPARE(result.refusal.has_value(), refusal);
        if (params)
            QVERIFY(result.params->value("uploadUrl").isString());
        // The kind is looked at only when a refusal is expected, since the field is empty in the
        // other rows.
        if (refusal)
            QVERIFY(result.refusal->kind == FailureKind::forbidden);
    }
};

KIVO_TEST_MAIN(TestInventoryRepository)
#include "tst_inventory_repository.moc"
