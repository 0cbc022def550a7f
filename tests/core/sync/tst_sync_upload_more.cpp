/*
 * Drives the upload side of the sync from a real local database to a local backend. A typical test
 * writes local records, puts the matching rows in sync_queue, runs one or more passes, then
 * compares four places: the backend's request log, the records it stored, the rows left in the
 * queue and the dead letters. Tests that touch the database build their own SyncEnv, so nothing
 * carries over from one test to the next. Inside a test the order matters: a record must exist
 * before the pass that sends it, and rows are often queued in the wrong order on purpose to make
 * one wait for another. Time moves through the environment's clock, which the tests advance to
 * bring held rows due.
 */
#include "core/storage/database/category_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/unit_ops.h"
#include "support/test_main.h"
#include "sync_store.h"
#include "sync_test_support.h"

#include "core/sync/upload/upload.h"
#include "features/catalogue/data/product_save.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"

#include <QUuid>

namespace {

QString uuid()
{
    // The default text form of a QUuid has braces around it. These ids are joined into request
    // paths and queue row ids, so the bare form is needed.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The body of the last request the backend received on a path (and method).
QJsonObject lastBody(BackendServer &server, const QString &path, const QByteArray &method)
{
    // The log is walked from the newest entry backwards, so a path that was requested several
    // times gives the latest body. The path must match exactly, so an id that is off by one
    // character finds nothing.
    const auto &log = server.requests();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->path == path && it->method == method)
            return QJsonDocument::fromJson(it->body).object();
    // No matching request gives an empty object, as does a body that is not a JSON object. Reading
    // a key from it yields an undefined value, and isNull() is false for undefined. That is why
    // the isNull() checks in the tests prove that the key was sent with an explicit null, and fail
    // when the request was not made.
    return {};
}

// A product that the server has: created locally, then uploaded; returns its server id.
QString serverProduct(SyncEnv &env)
{
    const QString local = uuid();
    env.addProduct(local, 5);
    env.queueProductCreate(local, 5);
    env.pass();
    const auto products = env.stored(QStringLiteral("product"));
    // Callers use this helper straight after creating their SyncEnv, so the one product stored at
    // this point is the one queued above.
    const QString id = products.last().id;
    // Looking the product up locally by the server's id succeeds once the upload has moved the
    // local row from the id it was created with to the server's. The local id must not be used
    // after this. qFatal is used because QVERIFY leaves with a plain return, which a function
    // returning a QString cannot contain.
    if (!localProducts(*env.db).getById(id))
        qFatal("the product did not reach the server");
    return id;
}

// Writes a unit to the local table and queues it. The queued payload holds the store id alone, so
// the IMEI, prices and attributes that reach the server have to be read from the local row when
// the upload runs. The record is therefore written first.
void addUnit(SyncEnv &env, const QString &id, const QString &productId, const QString &imei)
{
    env.db->units().upsertUnit({{QStringLiteral("id"), id},
                                {QStringLiteral("product_id"), productId},
                                {QStringLiteral("store_id"), env.storeId()},
                                {QStringLiteral("imei"), imei},
                                {QStringLiteral("variant_label"), QStringLiteral("128 GB")},
                                {QStringLiteral("cost_price"), 90000},
                                {QStringLiteral("selling_price"), 120000},
                                {QStringLiteral("attributes_json"), QStringLiteral("{\"color\":\"blue\"}")}});
    // With QueueRowKey::entity the row id is made of the type and the entity id: a unit "u1" is
    // queued as "product_unit_u1". Tests rely on this form to find the row again. The operation is
    // "update" for a unit the server has not seen as well.
    enqueueChange(*env.db, {QStringLiteral("product_unit"), QStringLiteral("update"), id,
                            queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
}

// The error recorded on a queue row ("" when none), and its HTTP status (invalid when none).
QString lastError(SyncEnv &env, const QString &rowId)
{
    const auto r = RawSql(*env.db).selectOne(QStringLiteral("SELECT last_error FROM sync_queue WHERE id = ?"), {rowId});
    // A row that has left the queue also gives an empty string, so an empty result does not show
    // that the upload succeeded. Tests check that the row is still there, or read the dead letter
    // as well.
    return r ? r->value(QStringLiteral("last_error")).toString() : QString();
}
QVariant lastStatus(SyncEnv &env, const QString &rowId)
{
    const auto r =
        RawSql(*env.db).selectOne(QStringLiteral("SELECT last_status_code FROM sync_queue WHERE id = ?"), {rowId});
    // A missing row gives an invalid QVariant, while a row whose column is NULL can give a valid
    // variant that is null. Callers have to accept both as "no status recorded".
    return r ? r->value(QStringLiteral("last_status_code")) : QVariant();
}

qint64 ms(const QDateTime &t)
{
    // Milliseconds since the epoch do not depend on the time zone of the QDateTime, so a local
    // time and the same moment in UTC give the same stored number.
    return t.toMSecsSinceEpoch();
}

} // namespace

// The uploads of store configuration, service jobs and services, serialised devices and
// invoices, end to end: SyncWorker over a real database file and kivo-backend on 127.0.0.1.
class TestSyncUploadMore : public QObject {
    Q_OBJECT
private slots:
    // ---- store settings, receipt layout, category templates, product values ----

    void storeSettingsAndReceiptLayout_data()
    {
        // Qt Test runs this slot first and then calls the test of the same name once per row. The
        // types given here must match the QFETCH types, and Qt Test stores the plain string
        // literals streamed below as QString.
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QJsonObject>("expected"); // empty: no request
        const QJsonObject layout{{QStringLiteral("header"), QStringLiteral("Thanks")}};
        QTest::newRow("currency only") << "store_settings" << QJsonObject{{"currency", "NGN"}}
                                       << QJsonObject{{"currency", "NGN"}};
        QTest::newRow("both keys in one request")
            << "store_settings" << QJsonObject{{"currency", "GHS"}, {"businessType", "hybrid"}}
            << QJsonObject{{"currency", "GHS"}, {"businessType", "hybrid"}};
        // The key is present but null, which is a different case from a missing key. Both this row
        // and "layout lost", whose payload has no "receiptTemplate" at all, must finish without a
        // request.
        QTest::newRow("null currency sends nothing")
            << "store_settings" << QJsonObject{{"currency", QJsonValue()}} << QJsonObject();
        QTest::newRow("receipt layout") << "receipt_template" << QJsonObject{{"receiptTemplate", layout}}
                                        << QJsonObject{{"receiptTemplate", layout}};
        QTest::newRow("layout lost") << "receipt_template" << QJsonObject{{"other", 1}} << QJsonObject();
    }
    void storeSettingsAndReceiptLayout()
    {
        QFETCH(QString, entityType);
        QFETCH(QJsonObject, payload);
        QFETCH(QJsonObject, expected);
        SyncEnv env;
        // The entity here is the store itself, so the local id of the row is the store's id, the
        // same one the PATCH path ends with.
        env.queue(QStringLiteral("row"), entityType, QStringLiteral("update"), env.storeId(), payload);
        env.pass();
        // The row leaves the queue in the cases with nothing to send too: a payload that holds no
        // usable value counts as finished and is not retried.
        QVERIFY(!env.row(QStringLiteral("row")));
        const QString path = QStringLiteral("/stores/") + env.storeId();
        // The count of one is what proves that currency and businessType travel together; two
        // separate requests would give two. It is also the real check for the empty cases, since
        // lastBody returns an empty object when there was no request.
        QCOMPARE(env.server().hits(path, "PATCH"), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(lastBody(env.server(), path, "PATCH"), expected);
    }

    void categoryTemplates()
    {
        SyncEnv env;
        // The number 3 is the sort order that the body is checked for below. The template is
        // stored as JSON text, and the queue row that follows names the store alone, so the upload
        // has to load this record to build its body.
        env.db->categories().saveCategoryTemplate(QStringLiteral("tpl-1"), QStringLiteral("Phones"), std::nullopt, 3,
                                                  env.storeId(), QStringLiteral("{\"fields\":[{\"key\":\"imei\"}]}"));
        enqueueChange(*env.db, {QStringLiteral("category_template"), QStringLiteral("create"), QStringLiteral("tpl-1"),
                                queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        env.pass();
        const QString path = QStringLiteral("/stores/%1/categories/tpl-1").arg(env.storeId());
        const QJsonObject sent = lastBody(env.server(), path, "PUT");
        QCOMPARE(sent.value(QStringLiteral("id")).toString(), QStringLiteral("tpl-1"));
        QCOMPARE(sent.value(QStringLiteral("sortOrder")).toInt(), 3);
        // toObject() on a string value gives an empty object, so a size of 1 shows that the stored
        // text was decoded and sent as a nested object, not as a quoted string.
        QCOMPARE(sent.value(QStringLiteral("template")).toObject().value(QStringLiteral("fields")).toArray().size(), 1);
        QCOMPARE(env.stored(QStringLiteral("category_template")).size(), 1);
        QCOMPARE(env.queueSize(), 0);

        // Deleted locally: the server forgets it by id; a second deletion of the same id is
        // answered 404, which holds the row for six hours.
        env.db->categories().deleteCategoryTemplate(QStringLiteral("tpl-1"));
        env.queue(QStringLiteral("del1"), QStringLiteral("category_template"), QStringLiteral("delete"),
                  QStringLiteral("tpl-1"));
        env.pass();
        // The deletion works although the local template is already gone, because it needs nothing
        // more than the id and store carried by the queue row.
        QVERIFY(!env.row(QStringLiteral("del1")));
        env.queue(QStringLiteral("del2"), QStringLiteral("category_template"), QStringLiteral("delete"),
                  QStringLiteral("tpl-1"));
        env.pass();
        const auto held = env.row(QStringLiteral("del2"));
        QVERIFY(held);
        // 21600 seconds are 6 × 3600. The hold is a wait and not a failed try, so the attempt
        // count checked next stays at 0 and the row does not come closer to being given up.
        QCOMPARE(env.waitOf(*held), 21600);
        QCOMPARE(held->attempts, 0);

        // A template whose JSON is broken fails as an ordinary error, without a request.
        RawSql(*env.db).execute(QStringLiteral("INSERT INTO category_templates (id, store_id, name_en, template_json, "
                                               "created_at, updated_at) VALUES ('tpl-2', ?, 'X', '{broken', 0, 0)"),
                                {env.storeId()});
        env.queue(QStringLiteral("bad"), QStringLiteral("category_template"), QStringLiteral("update"),
                  QStringLiteral("tpl-2"));
        env.pass();
        const auto bad = env.row(QStringLiteral("bad"));
        QVERIFY(bad);
        // Unlike the 404 above, broken JSON is counted as an attempt. The error arises while the
        // body is being built, which is why the request count for tpl-2 is 0.
        QCOMPARE(bad->attempts, 1);
        QVERIFY(lastError(env, QStringLiteral("bad")).contains(QStringLiteral("not valid JSON")));
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/categories/tpl-2").arg(env.storeId())), 0);
    }

    void productValuesWaitForTheirProductAndFollowItsNewId()
    {
        SyncEnv env;
        // Until the product is uploaded, the product, its values and both queue rows share this
        // locally made id. The test follows how the values are carried over to the id that the
        // server assigns.
        const QString product = uuid();
        env.addProduct(product, 3);
        env.db->categories().saveProductAttributes({{QStringLiteral("color"), QStringLiteral("red")}},
                                                   QStringLiteral("cat-1"), product, env.storeId());
        // The values are queued before the product itself.
        enqueueChange(*env.db, {QStringLiteral("product_attributes"), QStringLiteral("update"), product,
                                queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        // Because the values were queued first, the pass reaches them while the product is still
        // unknown to the server. Queued the other way round, they could go up in the same pass and
        // the wait would not be exercised.
        env.queueProductCreate(product, 3);
        env.pass();
        const auto waiting = env.row(QStringLiteral("product_attributes_") + product);
        QVERIFY(waiting);
        // Waiting for another record does not use up an attempt. The row is put off for 20 seconds
        // with the reason in last_error, so a slow product cannot push its values into the dead
        // letters by waiting alone.
        QCOMPARE(waiting->attempts, 0);
        QCOMPARE(env.waitOf(*waiting), 20);
        QVERIFY(lastError(env, waiting->id).contains(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_ATTRIBUTES")));

        // The product went up and took the server's id; the values follow under it.
        const QString serverId = env.stored(QStringLiteral("product")).first().id;
        // The row is still found under its old row id, which was built from the local product id,
        // while its localId column already holds the server's id. Row ids stay fixed when an
        // entity changes its id, so code must read localId to learn which record a row is about.
        QCOMPARE(env.row(QStringLiteral("product_attributes_") + product)->localId, serverId);
        env.drainAll();
        // The path is built with the server's id. If the values had been sent under the local id,
        // no request would match and the body would be empty, failing the checks that follow.
        const QJsonObject sent =
            lastBody(env.server(),
                     QStringLiteral("/stores/%1/products/%2/product-attributes").arg(env.storeId(), serverId), "PUT");
        QCOMPARE(sent.value(QStringLiteral("categoryId")).toString(), QStringLiteral("cat-1"));
        const QJsonObject expected{{QStringLiteral("color"), QStringLiteral("red")}};
        QCOMPARE(sent.value(QStringLiteral("attributes")).toObject(), expected);
        const auto row = RawSql(*env.db).selectOne(
            QStringLiteral("SELECT sync_status FROM product_attributes WHERE product_id = ?"), {serverId});
        // Finding the record by the server's id shows that the local product_attributes row was
        // moved along with the product. The status then shows that the upload marked the moved row
        // and not one under the old id.
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));
    }

    // A phone added through the built-in phones template, as the add-product form saves it:
    // the product, its category details and its first handset go up, and the details reach
    // the server under the product's new server id. When the server refused the creation
    // once, the product and its details are given up together; retried from the rejected
    // items, each is sent (the details under the id the product got meanwhile), never dropped
    // as if it had gone.
    void phoneAddedThroughItsTemplateUploadsWithItsDetails_data()
    {
        QTest::addColumn<bool>("refusedOnce");
        QTest::newRow("straight through") << false;
        QTest::newRow("refused once, then retried") << true;
    }
    // Saves through ProductSave and not by inserting rows, so the queue holds what the form's own
    // save path puts there. The two data rows differ in whether the first creation is refused, and
    // both must end in the same state.
    void phoneAddedThroughItsTemplateUploadsWithItsDetails()
    {
        QFETCH(bool, refusedOnce);
        SyncEnv env;
        auto attributes = std::make_shared<ProductAttributesRepository>(*env.db);
        auto units =
            std::make_shared<ProductUnitRepository>(env.db, std::make_shared<DevicePassportRepository>(env.db));
        ProductSave save(ProductSave::Dependencies{env.db, attributes, units, {}});
        NewProduct phone;
        phone.id = uuid();
        phone.storeId = env.storeId();
        phone.storeName = QStringLiteral("Test store");
        phone.name = QStringLiteral("Galaxy A15");
        phone.costPerUnit = 90000;
        phone.sellingPrice = 120000;
        phone.quantity = 1;
        phone.categoryTemplate = *builtInCategoryById(QLatin1String(BuiltInCategoryIds::phones));
        // Unit tracking is taken from the template. Together with a quantity of 1 it leads to the
        // one unit that is expected on the server at the end.
        phone.willTrackUnits = phone.categoryTemplate->tracksUnits;
        phone.attributes = {{QStringLiteral("imei"), QStringLiteral("490154203237518")},
                            {QStringLiteral("model"), QStringLiteral("A15")},
                            {QStringLiteral("color"), QStringLiteral("blue")}};
        QCOMPARE(save.save(phone, env.timers->clock).outcome, ProductSave::Outcome::saved);
        const QString detailsRow = QStringLiteral("product_attributes_") + phone.id;
        // The row id of the creation is looked up and not built from the product id. This has to
        // happen before the first drain, since the row cannot be found in the queue once it has
        // been sent or given up.
        const QString productRow = queuedRowId(*env.db, QStringLiteral("product"), QStringLiteral("create"), phone.id);
        QVERIFY(!productRow.isEmpty());

        if (refusedOnce) {
            // The last argument limits the refusal to one request, so the retried creation gets
            // through. The path is the product collection, so requests for the details or the
            // unit, which go to other paths, do not use up the refusal.
            env.backend->failWith(QStringLiteral("/stores/%1/products").arg(env.storeId()), 400,
                                  R"({"error":{"code":"VALIDATION_ERROR","message":"try later"}})", "application/json",
                                  1);
            env.drainAll();
            // Dead letters keep the id of the queue row they came from, so the ids read earlier
            // find them. The details are given up as well, since the product they wait for is no
            // longer on its way.
            QVERIFY(env.deadLetter(productRow));
            QVERIFY(env.deadLetter(detailsRow));
            // The owner retries the product, then what was given up with it.
            QCOMPARE(env.db->deadLetters().retryDeadLetter(productRow), DeadLetterRetry::requeued);
            // The product is drained before the rest is retried, so it has its server id by the
            // time the details come back. The stored id of the details must have followed it even
            // though they were sitting in the dead letters.
            env.drainAll();
            QCOMPARE(env.stored(QStringLiteral("product")).size(), 1);
            // The list is loaded once before the loop starts, so putting letters back in the queue
            // while going through it does not disturb the iteration.
            for (const QVariantMap &letter : env.db->deadLetters().loadDeadLetters(std::nullopt))
                QCOMPARE(env.db->deadLetters().retryDeadLetter(letter.value(QStringLiteral("id")).toString()),
                         DeadLetterRetry::requeued);
        }

        env.drainAll();
        // An empty queue alone would not be enough, as a row also leaves the queue when it is
        // given up. Taken with the count of dead letters, it shows that everything was sent.
        QCOMPARE(env.queueSize(), 0);
        QCOMPARE(env.db->deadLetters().countDeadLetters(std::nullopt), 0);
        const auto products = env.stored(QStringLiteral("product"));
        QCOMPARE(products.size(), 1);
        const QString serverId = products.first().id;
        // The checks on the details mean something only if the two ids differ; with equal ids, a
        // missed change of id would go unnoticed.
        QVERIFY(serverId != phone.id);
        // The details are on the server under the server's id, with their values.
        const auto details = env.stored(QStringLiteral("product_attributes"));
        QCOMPARE(details.size(), 1);
        QCOMPARE(details.first().localId, serverId);
        QCOMPARE(details.first().body.value(QStringLiteral("categoryId")).toString(),
                 QLatin1String(BuiltInCategoryIds::phones));
        const QJsonObject values = details.first().body.value(QStringLiteral("attributes")).toObject();
        QCOMPARE(values.value(QStringLiteral("model")).toString(), QStringLiteral("A15"));
        QCOMPARE(values.value(QStringLiteral("color")).toString(), QStringLiteral("blue"));
        // Locally too: the details follow the product and are marked sent.
        const auto row = RawSql(*env.db).selectOne(
            QStringLiteral("SELECT sync_status FROM product_attributes WHERE product_id = ?"), {serverId});
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));
        // One handset was added, so one unit is expected. In the retried case this also shows that
        // the second round did not create a second one.
        QCOMPARE(env.stored(QStringLiteral("unit")).size(), 1);
    }

    // ---- services and jobs ----

    void jobGoesUpWhole()
    {
        SyncEnv env;
        const QString product = serverProduct(env);
        LocalServiceJobsCompanion job;
        job.id = QStringLiteral("job-1");
        job.storeId = env.storeId();
        // No customer with this id is created here. The body is expected to carry the id as it is
        // stored, so a customer the device does not know does not hold the job back.
        job.customerId = std::optional<QString>(QStringLiteral("cust-local"));
        job.customerName = std::optional<QString>(QStringLiteral("Awa"));
        job.label = std::optional<QString>(QStringLiteral("Screen"));
        job.status = QStringLiteral("open");
        job.discountAmount = 100;
        env.db->jobService().upsertJob(job);
        QList<LocalServiceJobItemsCompanion> lines;
        // The four product ids cover an exact id, the same id with two leading spaces, blanks
        // alone, and no id. The first two must resolve to the same product, and the last two must
        // be sent as null.
        for (const auto &[id, productId] :
             QList<QPair<QString, QString>>{{QStringLiteral("l1"), product},
                                            {QStringLiteral("l2"), QStringLiteral("  ") + product},
                                            {QStringLiteral("l3"), QStringLiteral("   ")},
                                            {QStringLiteral("l4"), QString()}}) {
            LocalServiceJobItemsCompanion line;
            line.id = id;
            line.jobId = QStringLiteral("job-1");
            // isEmpty() does not trim, so l3 with its three spaces becomes a "product" line with a
            // blank id, while l4 becomes a "service" line whose productId is left unset. The
            // upload has to treat both as having no product.
            line.itemType = productId.isEmpty() ? QStringLiteral("service") : QStringLiteral("product");
            if (!productId.isEmpty())
                line.productId = std::optional<QString>(productId);
            line.itemName = QStringLiteral("Line ") + id;
            line.quantity = 1;
            line.unitPrice = 1000;
            line.totalPrice = 1000;
            lines.append(line);
        }
        // The lines are written before the job is queued and sent. The queue row names the job
        // alone, so the body is put together from the job, item and payment tables at the time of
        // the pass.
        env.db->jobService().replaceJobItems(QStringLiteral("job-1"), lines);
        env.queue(QStringLiteral("syncjob_job-1"), QStringLiteral("job"), QStringLiteral("upsert"),
                  QStringLiteral("job-1"));
        env.pass();

        QVERIFY(!env.row(QStringLiteral("syncjob_job-1")));
        QCOMPARE(env.db->jobService().getJob(QStringLiteral("job-1"))->syncStatus, QStringLiteral("synced"));
        const QJsonObject sent = lastBody(env.server(), QStringLiteral("/stores/%1/jobs").arg(env.storeId()), "POST");
        QCOMPARE(sent.value(QStringLiteral("id")).toString(), QStringLiteral("job-1"));
        QCOMPARE(sent.value(QStringLiteral("customerId")).toString(), QStringLiteral("cust-local"));
        QVERIFY(sent.value(QStringLiteral("completedAt")).isNull());
        QCOMPARE(sent.value(QStringLiteral("payments")).toArray(), QJsonArray());
        // Lines are collected by their id so that the checks do not depend on the order of the
        // items in the body. The size of 4 shows that no line was lost and that no two share an
        // id.
        QHash<QString, QJsonValue> byLine;
        for (const QJsonValue &v : sent.value(QStringLiteral("items")).toArray())
            byLine.insert(v.toObject().value(QStringLiteral("id")).toString(),
                          v.toObject().value(QStringLiteral("storeProductId")));
        QCOMPARE(byLine.size(), 4);
        // Two lines of the same product carry the same server id; blank products are null.
        QCOMPARE(byLine.value(QStringLiteral("l1")).toString(), product);
        // The stored value was two spaces followed by the id; the body must hold the id alone.
        // Without trimming, the lookup would miss the product and the line would be tied to
        // nothing.
        QCOMPARE(byLine.value(QStringLiteral("l2")).toString(), product);
        QVERIFY(byLine.value(QStringLiteral("l3")).isNull());
        QVERIFY(byLine.value(QStringLiteral("l4")).isNull());

        // Completed later with a payment: sent again whole, with UTC times.
        LocalServiceJobPaymentsCompanion pay;
        pay.id = QStringLiteral("pay-1");
        pay.jobId = QStringLiteral("job-1");
        pay.amount = 3000;
        pay.paidAt = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
        env.db->jobService().insertJobPayment(pay);
        LocalServiceJobsCompanion done;
        done.id = QStringLiteral("job-1");
        done.storeId = env.storeId();
        done.status = QStringLiteral("completed");
        done.completedAt = std::optional<QDateTime>(QDateTime(QDate(2026, 3, 2), QTime(9, 45), Qt::UTC));
        env.db->jobService().upsertJob(done);
        // The same row id can be used again because the first row has left the queue, as checked
        // earlier. The payment and the completed job are in the database before this, so one
        // upsert carries both.
        env.queue(QStringLiteral("syncjob_job-1"), QStringLiteral("job"), QStringLiteral("upsert"),
                  QStringLiteral("job-1"));
        env.pass();
        const QJsonObject again = lastBody(env.server(), QStringLiteral("/stores/%1/jobs").arg(env.storeId()), "POST");
        // The time was stored in UTC as 09:45, so the text is the same hour with milliseconds and
        // a "Z". A body without the "Z" would leave the reader to guess the zone.
        QCOMPARE(again.value(QStringLiteral("completedAt")).toString(), QStringLiteral("2026-03-02T09:45:00.000Z"));
        QCOMPARE(again.value(QStringLiteral("payments")).toArray().first().toObject().value(QStringLiteral("paidAt")),
                 QJsonValue(QStringLiteral("2026-03-02T09:30:00.000Z")));
        // The second POST goes to the same path with the same job id, and the server still holds
        // one job: sending a job again replaces it and does not add another. This is what makes a
        // repeated upload of the whole job harmless.
        QCOMPARE(env.stored(QStringLiteral("job")).size(), 1);
    }

    // A job with a line for a product that is still unsent must be held back as a whole. The job
    // is queued ahead of the product, so the first pass meets it too early and the following drain
    // sends it.
    void jobWaitsForItsProduct()
    {
        SyncEnv env;
        const QString product = uuid();
        env.addProduct(product, 1);
        LocalServiceJobsCompanion job;
        job.id = QStringLiteral("job-2");
        job.storeId = env.storeId();
        env.db->jobService().upsertJob(job);
        LocalServiceJobItemsCompanion line;
        line.id = QStringLiteral("l1");
        line.jobId = QStringLiteral("job-2");
        line.itemType = QStringLiteral("product");
        line.productId = std::optional<QString>(product);
        line.itemName = QStringLiteral("Cable");
        env.db->jobService().replaceJobItems(QStringLiteral("job-2"), {line});
        env.queue(QStringLiteral("syncjob_job-2"), QStringLiteral("job"), QStringLiteral("upsert"),
                  QStringLiteral("job-2"));
        env.queueProductCreate(product, 1);
        env.pass();
        const auto waiting = env.row(QStringLiteral("syncjob_job-2"));
        QVERIFY(waiting);
        QCOMPARE(waiting->attempts, 0);
        QVERIFY(lastError(env, waiting->id).contains(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_JOB")));
        env.drainAll();
        const QString serverId = env.stored(QStringLiteral("product")).first().id;
        const QJsonObject sent = lastBody(env.server(), QStringLiteral("/stores/%1/jobs").arg(env.storeId()), "POST");
        // The line was saved with the local id. The body has to carry the server's id, so the line
        // either follows the product's change of id or is translated when the body is built.
        QCOMPARE(
            sent.value(QStringLiteral("items")).toArray().first().toObject().value(QStringLiteral("storeProductId")),
            QJsonValue(serverId));
    }

    void services()
    {
        SyncEnv env;
        const QString path = QStringLiteral("/stores/%1/services").arg(env.storeId());
        // No local service record is written in this test: the values come from the payload
        // itself. This differs from jobs and units, where the row is a pointer to a local record.
        env.queue(QStringLiteral("service_s1"), QStringLiteral("service"), QStringLiteral("update"),
                  QStringLiteral("s1"),
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                              {QStringLiteral("name"), QStringLiteral("Repair")},
                              {QStringLiteral("price"), 2500},
                              {QStringLiteral("isActive"), true}});
        env.pass();
        const QJsonObject sent = lastBody(env.server(), path, "POST");
        // Four keys were queued and seven are sent. Values that were not given, such as
        // description and durationMinutes, go as explicit nulls, so the body has the same shape
        // whether or not they were filled in.
        QCOMPARE(sent.size(), 7);
        QCOMPARE(sent.value(QStringLiteral("id")).toString(), QStringLiteral("s1"));
        QCOMPARE(sent.value(QStringLiteral("price")).toInt(), 2500);
        QVERIFY(sent.value(QStringLiteral("description")).isNull());
        QVERIFY(sent.value(QStringLiteral("durationMinutes")).isNull());

        // Deleted: once on the server, then again when the server no longer has it (404),
        // which counts as done.
        for (const QString &row : {QStringLiteral("del_a"), QStringLiteral("del_b")}) {
            env.queue(row, QStringLiteral("service"), QStringLiteral("delete"), QStringLiteral("s1"));
            env.pass();
            QVERIFY2(!env.row(row), qPrintable(row));
            // Leaving the queue is not proof of success, as a row that is given up leaves it too.
            // Counting the dead letters after both rounds separates the two outcomes.
            QCOMPARE(RawSql(*env.db)
                         .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_dead_letter"))
                         ->value(QStringLiteral("n"))
                         .toInt(),
                     0);
        }
        // Two requests show that the second deletion did reach the server and was settled by its
        // answer, and was not skipped locally.
        QCOMPARE(env.server().hits(path + QStringLiteral("/s1"), "DELETE"), 2);

        // Any other failure of a deletion stays a failure.
        env.backend->failWith(path + QStringLiteral("/s9"), 500, "{}");
        env.queue(QStringLiteral("del_c"), QStringLiteral("service"), QStringLiteral("delete"), QStringLiteral("s9"));
        env.pass();
        // A 500 says nothing about whether the service still exists, so the row has to stay queued
        // for another try. Treating it like the 404 would leave the service on the server with
        // nothing left to remove it.
        QVERIFY(env.row(QStringLiteral("del_c")));

        // A blank service id finishes without a request.
        env.server().clearLog();
        // (The queue refuses such an id; an older build may have left one, written directly here.)
        RawSql(*env.db).execute(
            QStringLiteral("INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, created_at) "
                           "VALUES ('blank', 'service', 'create', '  ', ?, ?)"),
            {QStringLiteral("{\"storeId\":\"%1\"}").arg(env.storeId()), env.timers->clock.toSecsSinceEpoch()});
        env.timers->advance(3600);
        env.pass();
        QVERIFY(!env.row(QStringLiteral("blank")));
        // The failed deletion of s9 is still in the queue during this pass, but it sends DELETE to
        // its own path. Counting POSTs on the collection path therefore looks at the blank row
        // alone.
        QCOMPARE(env.server().hits(path, "POST"), 0);
    }

    // ---- serialised units, passports, swaps ----

    void unitTakesItsServerIdEverywhere()
    {
        // The server answers a unit's first upload with an id of its own, and local data that
        // names the unit has to switch to it. The test sets up references in several tables and in
        // a queue payload, uploads the unit, and checks each of them. A second unit acts as the
        // control that must stay as it was.
        SyncEnv env;
        const QString product = serverProduct(env);
        const QString unit = uuid();
        const QString other = uuid();
        addUnit(env, unit, product, QStringLiteral("356789012345678"));
        addUnit(env, other, product, QStringLiteral("356789012345679"));
        env.db->units().upsertPassport({{QStringLiteral("imei"), QStringLiteral("356789012345678")},
                                        {QStringLiteral("store_id"), env.storeId()},
                                        {QStringLiteral("unit_id"), unit},
                                        {QStringLiteral("product_id"), product}});
        // The same unit is used on both sides of the swap, so one row checks both columns. No
        // queue row is added for the swap, so the change to it must come from the unit's upload.
        env.db->units().insertSwap({{QStringLiteral("id"), QStringLiteral("swap-1")},
                                    {QStringLiteral("store_id"), env.storeId()},
                                    {QStringLiteral("swap_type"), QStringLiteral("swap")},
                                    {QStringLiteral("incoming_unit_id"), unit},
                                    {QStringLiteral("outgoing_unit_id"), unit}});
        // The movement is inserted directly and already marked "synced". A record that has been
        // sent still has to have its unit_id moved, or it would point to a unit that no longer
        // exists locally.
        RawSql(*env.db).insertMap(QStringLiteral("stock_movements"),
                                  {{QStringLiteral("id"), QStringLiteral("mv-1")},
                                   {QStringLiteral("store_id"), env.storeId()},
                                   {QStringLiteral("product_id"), product},
                                   {QStringLiteral("unit_id"), unit},
                                   {QStringLiteral("delta"), 1},
                                   {QStringLiteral("reason"), QStringLiteral("intake")},
                                   {QStringLiteral("created_at"), 1},
                                   {QStringLiteral("sync_status"), QStringLiteral("synced")}});
        RawSql(*env.db).insertMap(QStringLiteral("invoices"),
                                  {{QStringLiteral("id"), QStringLiteral("inv-u")},
                                   {QStringLiteral("store_id"), env.storeId()},
                                   {QStringLiteral("number"), QStringLiteral("INV-2026-0001")},
                                   {QStringLiteral("issued_at"), 1},
                                   {QStringLiteral("updated_at"), 1},
                                   {QStringLiteral("sync_status"), QStringLiteral("synced")}});
        RawSql(*env.db).insertMap(QStringLiteral("invoice_items"),
                                  {{QStringLiteral("id"), QStringLiteral("ii-1")},
                                   {QStringLiteral("invoice_id"), QStringLiteral("inv-u")},
                                   {QStringLiteral("item_name"), QStringLiteral("Phone")},
                                   {QStringLiteral("unit_id"), unit}});
        env.db->categories().queuePhotoUpload(QStringLiteral("photos"), QStringLiteral("/tmp/p.jpg"), product,
                                              QStringLiteral("front"), env.storeId(), unit);
        // Queued rows that name the unit: the passport row keyed by IMEI mentions it in its
        // payload; the swap row carries the store only.
        env.queue(QStringLiteral("note"), QStringLiteral("device_passport"), QStringLiteral("update"),
                  QStringLiteral("356789012345678"), QJsonObject{{QStringLiteral("unitHint"), unit}});

        // The first unit only: the queue holds the other unit's row too.
        RawSql(*env.db).execute(
            QStringLiteral("UPDATE sync_queue SET next_retry_at = ? WHERE local_id = ? OR id = 'note'"),
            {env.timers->clock.addSecs(3600).toSecsSinceEpoch(), other});
        // The statement above puts the other unit and the note off by 3600 seconds, so the first
        // unit's row is the one that is due here. The note can then be inspected with its payload
        // changed but not yet sent.
        env.pass();

        const auto units = env.stored(QStringLiteral("unit"));
        QCOMPARE(units.size(), 1);
        const QString serverId = units.first().id;
        QVERIFY(serverId != unit);
        // The server keeps the id the unit was sent under as localId next to the one it assigned.
        // Checking both shows which unit was uploaded.
        QCOMPARE(units.first().localId, unit);
        // The old id must be gone and not merely joined by a new row; otherwise the same handset
        // would be counted twice on the device.
        QVERIFY(!env.db->units().loadUnit(unit));
        const auto moved = env.db->units().loadUnit(serverId);
        QVERIFY(moved);
        QCOMPARE(moved->value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));
        QCOMPARE(env.db->units()
                     .loadPassport(QStringLiteral("356789012345678"))
                     ->value(QStringLiteral("unit_id"))
                     .toString(),
                 serverId);
        const auto swap = env.db->units().loadSwap(QStringLiteral("swap-1"));
        QCOMPARE(swap->value(QStringLiteral("incoming_unit_id")).toString(), serverId);
        QCOMPARE(swap->value(QStringLiteral("outgoing_unit_id")).toString(), serverId);
        // Reads a single unit_id. The query must find a row, since the result is used without a
        // check, and the column must be called unit_id.
        auto one = [&](const char *sql) {
            return RawSql(*env.db).selectOne(QString::fromLatin1(sql))->value(QStringLiteral("unit_id")).toString();
        };
        QCOMPARE(one("SELECT unit_id FROM stock_movements WHERE id = 'mv-1'"), serverId);
        QCOMPARE(one("SELECT unit_id FROM invoice_items WHERE id = 'ii-1'"), serverId);
        QCOMPARE(one("SELECT unit_id FROM pending_photo_uploads"), serverId);
        const auto note = env.row(QStringLiteral("note"));
        QVERIFY(note->payload.contains(serverId));
        // The payload is compared as text, so this catches the old id anywhere in it. A payload
        // left with the old id would name a unit that can no longer be looked up.
        QVERIFY(!note->payload.contains(unit));
        QCOMPARE(RawSql(*env.db).select(QStringLiteral("SELECT id FROM sync_queue WHERE local_id = ?"), {unit}).size(),
                 0);
        // The other unit kept its id and its queued row.
        QVERIFY(env.db->units().loadUnit(other));
        // The row is still here because it was put off, and its id still contains the unit's local
        // id. This shows that the replacement was limited to the uploaded unit.
        QVERIFY(env.row(QStringLiteral("product_unit_") + other));

        // The body carried the unit whole, attributes decoded.
        const QJsonObject sent = units.first().body;
        QCOMPARE(sent.value(QStringLiteral("imei")).toString(), QStringLiteral("356789012345678"));
        QCOMPARE(sent.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("color")).toString(),
                 QStringLiteral("blue"));
        // The attributes were stored as JSON text but are read here as a nested object, and the
        // price has to arrive as the integer 120000 that was stored.
        QCOMPARE(sent.value(QStringLiteral("sellingPrice")).toInteger(), 120000);

        // A later change of the unit goes to the server's id and keeps it.
        env.db->units().setUnitStatus(serverId, QStringLiteral("sold"));
        // The change is queued under the server's id, since the old id no longer finds a unit. Its
        // row id is built from the new id as well, so it does not collide with the row of the
        // first upload.
        enqueueChange(*env.db, {QStringLiteral("product_unit"), QStringLiteral("update"), serverId,
                                queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        // 3700 seconds exceed the 3600 the other rows were put off by, so they become due along
        // with this change. The server then holds 2 units, the changed one and the other: the
        // second upload of the first unit did not add a third.
        env.timers->advance(3700);
        env.drainAll();
        QCOMPARE(env.stored(QStringLiteral("unit")).size(), 2);
        QCOMPARE(env.stored(QStringLiteral("unit")).first().body.value(QStringLiteral("status")).toString(),
                 QStringLiteral("sold"));
        QVERIFY(env.db->units().loadUnit(serverId));
    }

    // Covers two separate rules: a unit is held back while its product has no place on the server,
    // and a successful reply that brings no id must not cost the unit the id it has.
    void unitWaitsForItsProductAndKeepsItsIdWithoutOne()
    {
        SyncEnv env;
        const QString product = uuid();
        env.addProduct(product, 1);
        const QString unit = uuid();
        // The unit is queued before the creation of its product, so the pass reaches it too early.
        // Its request path contains the product's id, which is not final until the product has
        // been uploaded.
        addUnit(env, unit, product, QStringLiteral("111111111111111"));
        env.queueProductCreate(product, 1);
        env.pass();
        const auto waiting = env.row(QStringLiteral("product_unit_") + unit);
        QVERIFY(waiting);
        QCOMPARE(waiting->attempts, 0);
        QVERIFY(lastError(env, waiting->id).contains(QStringLiteral("DEPENDENCY_NOT_READY_PRODUCT_FOR_UNIT")));

        // A reply without a unit id leaves the unit under its own id, "synced".
        const QString serverId = env.stored(QStringLiteral("product")).first().id;
        // Although it is called failWith, the helper is used here to answer with status 200 and an
        // empty "data" object. The path mixes the server's product id with the unit's own local
        // id, which is how the request looks once the product has moved.
        env.backend->failWith(QStringLiteral("/stores/%1/products/%2/units/%3").arg(env.storeId(), serverId, unit), 200,
                              "{\"data\":{}}");
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto kept = env.db->units().loadUnit(unit);
        QVERIFY(kept);
        // The unit keeps its own id, but its product_id has followed the product. The two changes
        // of id are independent of each other.
        QCOMPARE(kept->value(QStringLiteral("product_id")).toString(), serverId);
        QCOMPARE(kept->value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));
    }

    void swapWaitsForItsIncomingUnit()
    {
        SyncEnv env;
        const QString product = serverProduct(env);
        const QString incoming = uuid();
        // The three references differ on purpose: the incoming unit will exist shortly, the
        // outgoing one has no local record, and neither does the customer. The first must hold the
        // swap back; the other two must not, as nothing would ever end such a wait.
        env.db->units().insertSwap({{QStringLiteral("id"), QStringLiteral("swap-2")},
                                    {QStringLiteral("store_id"), env.storeId()},
                                    {QStringLiteral("swap_type"), QStringLiteral("swap")},
                                    {QStringLiteral("incoming_imei"), QStringLiteral("222222222222222")},
                                    {QStringLiteral("incoming_unit_id"), incoming},
                                    {QStringLiteral("incoming_value"), 80000},
                                    {QStringLiteral("outgoing_unit_id"), QStringLiteral("gone-unit")},
                                    {QStringLiteral("customer_id"), QStringLiteral("server-only-customer")},
                                    {QStringLiteral("created_at"), qint64(1772445600123)}});
        enqueueChange(*env.db, {QStringLiteral("swap"), QStringLiteral("create"), QStringLiteral("swap-2"),
                                queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        // The incoming phone's unit is written and queued after the swap's row.
        addUnit(env, incoming, product, QStringLiteral("222222222222222"));
        env.pass();

        const auto waiting = env.row(QStringLiteral("swap_swap-2"));
        QVERIFY(waiting);
        QCOMPARE(waiting->attempts, 0);
        QCOMPARE(env.waitOf(*waiting), 20);
        // The whole text is compared here, with its "Exception: " prefix, where other tests look
        // for a part of it. A change of the recorded wording shows up in this test first.
        QCOMPARE(lastError(env, waiting->id), QStringLiteral("Exception: DEPENDENCY_NOT_READY_UNIT_FOR_SWAP"));
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/swaps").arg(env.storeId())), 0);

        // The unit landed meanwhile (same pass, after the swap): the swap now goes with its id.
        const QString serverUnit = env.stored(QStringLiteral("unit")).first().id;
        // The swap was put off, not frozen: uploading the unit later in the same pass changed the
        // incoming_unit_id of the stored swap. The retry can then read the record afresh and find
        // the right id.
        QCOMPARE(
            env.db->units().loadSwap(QStringLiteral("swap-2"))->value(QStringLiteral("incoming_unit_id")).toString(),
            serverUnit);
        env.drainAll();
        const auto swaps = env.stored(QStringLiteral("swap"));
        QCOMPARE(swaps.size(), 1);
        const QJsonObject sent = swaps.first().body;
        QCOMPARE(sent.value(QStringLiteral("incomingUnitId")).toString(), serverUnit);
        // A unit the device does not hold is sent as stored; so is a customer only the server has.
        QCOMPARE(sent.value(QStringLiteral("outgoingUnitId")).toString(), QStringLiteral("gone-unit"));
        QCOMPARE(sent.value(QStringLiteral("customerId")).toString(), QStringLiteral("server-only-customer"));
        // "createdAt" is the stored number of milliseconds.
        QVERIFY(sent.value(QStringLiteral("createdAt")).isDouble());
        // The value ends in 123 so that a conversion to whole seconds would be noticed. It is well
        // below 2 to the power of 53, so a JSON number holds it exactly.
        QCOMPARE(sent.value(QStringLiteral("createdAt")).toInteger(), qint64(1772445600123));
        QCOMPARE(sent.value(QStringLiteral("valuation")).toObject(), QJsonObject());
        QCOMPARE(env.db->units().loadSwap(QStringLiteral("swap-2"))->value(QStringLiteral("sync_status")).toString(),
                 QStringLiteral("synced"));
    }

    // Here the awaited unit is already marked as failed and nothing is queued that could still
    // send it. Waiting would have no end, so the swap must be given up in the first pass instead
    // of being put off like swap-2.
    void swapOfARejectedUnitIsRejected()
    {
        SyncEnv env;
        const QString product = serverProduct(env);
        const QString incoming = uuid();
        addUnit(env, incoming, product, QStringLiteral("333333333333333"));
        RawSql(*env.db).execute(QStringLiteral("DELETE FROM sync_queue"));
        // Two steps are needed to reach this state: removing the queue row leaves no pending
        // upload, and setting the status records the refusal. With the queue row still there, the
        // pass could send the unit and the swap after it.
        RawSql(*env.db).execute(QStringLiteral("UPDATE product_units SET sync_status = 'sync_failed'"));
        env.db->units().insertSwap({{QStringLiteral("id"), QStringLiteral("swap-3")},
                                    {QStringLiteral("store_id"), env.storeId()},
                                    {QStringLiteral("swap_type"), QStringLiteral("swap")},
                                    {QStringLiteral("incoming_unit_id"), incoming}});
        enqueueChange(*env.db, {QStringLiteral("swap"), QStringLiteral("create"), QStringLiteral("swap-3"),
                                queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        env.pass();
        QVERIFY(!env.row(QStringLiteral("swap_swap-3")));
        QVERIFY(env.deadLetter(QStringLiteral("swap_swap-3")));
        // Giving a row up also marks the local record it stands for. Without this the swap would
        // look as if it were still on its way.
        QCOMPARE(env.db->units().loadSwap(QStringLiteral("swap-3"))->value(QStringLiteral("sync_status")).toString(),
                 QStringLiteral("sync_failed"));
    }

    // A passport is identified by its IMEI and not by a generated id, so the IMEI is the local id
    // of the queue row and the last part of the request path. That is why its characters are
    // checked before a path is built.
    void passports()
    {
        SyncEnv env;
        env.db->units().upsertPassport({{QStringLiteral("imei"), QStringLiteral("444444444444444")},
                                        {QStringLiteral("store_id"), env.storeId()},
                                        {QStringLiteral("model"), QStringLiteral("Pixel")},
                                        {QStringLiteral("sale_date"), qint64(1772445600000)},
                                        {QStringLiteral("history_json"), QStringLiteral("[{\"event\":\"intake\"}]")}});
        enqueueChange(*env.db,
                      {QStringLiteral("device_passport"), QStringLiteral("update"), QStringLiteral("444444444444444"),
                       queuePayload({{QStringLiteral("storeId"), env.storeId()}}), QueueRowKey::entity});
        env.pass();
        QCOMPARE(env.queueSize(), 0);
        const QJsonObject sent =
            lastBody(env.server(), QStringLiteral("/stores/%1/passports/444444444444444").arg(env.storeId()), "PUT");
        // The passport was saved without a product, and the key is still sent, as null. The body
        // has 20 keys even though few columns were filled, so a missing value can be told from a
        // key that was left out.
        QVERIFY(sent.value(QStringLiteral("productId")).isNull());
        QCOMPARE(sent.value(QStringLiteral("saleDate")).toInteger(), qint64(1772445600000));
        QCOMPARE(sent.value(QStringLiteral("condition")).toObject(), QJsonObject());
        // history_json is stored as text; a size of 1 shows that it was decoded into an array. A
        // quoted string would give an empty array here.
        QCOMPARE(sent.value(QStringLiteral("history")).toArray().size(), 1);
        QCOMPARE(sent.size(), 20);
        QCOMPARE(env.db->units()
                     .loadPassport(QStringLiteral("444444444444444"))
                     ->value(QStringLiteral("sync_status"))
                     .toString(),
                 QStringLiteral("synced"));

        // An IMEI that is not all digits never reaches a path: the row fails before sending.
        env.db->units().upsertPassport(
            {{QStringLiteral("imei"), QStringLiteral("35678ABC")}, {QStringLiteral("store_id"), env.storeId()}});
        env.queue(QStringLiteral("bad"), QStringLiteral("device_passport"), QStringLiteral("update"),
                  QStringLiteral("35678ABC"));
        // The log still holds the upload of the first passport. Clearing it makes the count of 0
        // below speak for the bad row alone.
        env.server().clearLog();
        env.pass();
        // The row counts an attempt, like the template with broken JSON: this is an error in the
        // record itself and not a wait for something else.
        QCOMPARE(env.row(QStringLiteral("bad"))->attempts, 1);
        QCOMPARE(env.server().requests().size(), 0);
    }

    // ---- invoices ----

    void invoiceCreationCarriesItsBodyInUtc()
    {
        SyncEnv env;
        const QString product = serverProduct(env);
        // The time is given in the zone of the machine, with 250 milliseconds, to test the
        // conversion. In a zone one hour ahead of UTC, 11:15:30.250 has to be sent as
        // "2026-03-02T10:15:30.250Z".
        const QDateTime issued(QDate(2026, 3, 2), QTime(11, 15, 30, 250), Qt::LocalTime);
        RawSql(*env.db).insertMap(QStringLiteral("invoices"),
                                  {{QStringLiteral("id"), QStringLiteral("inv-1")},
                                   {QStringLiteral("store_id"), env.storeId()},
                                   {QStringLiteral("number"), QStringLiteral("INV-2026-0001")},
                                   {QStringLiteral("customer_name"), QStringLiteral("Ade")},
                                   {QStringLiteral("subtotal"), 5000},
                                   {QStringLiteral("grand_total"), 5000},
                                   {QStringLiteral("status"), QStringLiteral("unpaid")},
                                   {QStringLiteral("issued_at"), ms(issued)},
                                   {QStringLiteral("updated_at"), ms(issued)}});
        RawSql(*env.db).insertMap(QStringLiteral("invoice_items"),
                                  {{QStringLiteral("id"), QStringLiteral("it-1")},
                                   {QStringLiteral("invoice_id"), QStringLiteral("inv-1")},
                                   {QStringLiteral("product_id"), product},
                                   {QStringLiteral("item_name"), QStringLiteral("Case")},
                                   {QStringLiteral("quantity"), 2},
                                   {QStringLiteral("unit_price"), 2000},
                                   {QStringLiteral("total_price"), 4000}});
        RawSql(*env.db).insertMap(QStringLiteral("invoice_items"),
                                  {{QStringLiteral("id"), QStringLiteral("it-2")},
                                   {QStringLiteral("invoice_id"), QStringLiteral("inv-1")},
                                   {QStringLiteral("item_name"), QStringLiteral("Labour")},
                                   {QStringLiteral("quantity"), 1},
                                   {QStringLiteral("unit_price"), 1000},
                                   {QStringLiteral("total_price"), 1000}});
        // The items add up to the invoice: 2 × 2000 for the case plus 1 × 1000 for the labour
        // gives the 5000 in subtotal and grand_total. Invoice and items are in place before the
        // creation is queued.
        env.queue(QStringLiteral("invoice_create_inv-1"), QStringLiteral("invoice"), QStringLiteral("create"),
                  QStringLiteral("inv-1"));
        env.pass();

        const auto invoices = env.stored(QStringLiteral("invoice"));
        QCOMPARE(invoices.size(), 1);
        const QJsonObject sent = invoices.first().body;
        QCOMPARE(sent.size(), 19);
        QCOMPARE(sent.value(QStringLiteral("id")).toString(), QStringLiteral("inv-1"));
        QCOMPARE(sent.value(QStringLiteral("issuedAt")).toString(), issued.toUTC().toString(Qt::ISODateWithMs));
        // On a machine running in UTC the hour would be right even without a conversion. The check
        // for the "Z" makes sure that the zone is stated in the text as well.
        QVERIFY(sent.value(QStringLiteral("issuedAt")).toString().endsWith(QLatin1Char('Z')));
        QVERIFY(sent.value(QStringLiteral("dueDate")).isNull());
        QVERIFY(sent.value(QStringLiteral("settledAt")).isNull());
        QVERIFY(sent.value(QStringLiteral("customerId")).isNull());
        QVERIFY(sent.value(QStringLiteral("saleId")).isNull());
        QCOMPARE(sent.value(QStringLiteral("grandTotal")).toInteger(), 5000);
        const QJsonArray items = sent.value(QStringLiteral("items")).toArray();
        // The items are compared by position, the case first and the labour second. The second has
        // no product_id, so its productId has to be null and not an empty string.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("productId")).toString(), product);
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("quantity")).toInteger(), 2);
        QVERIFY(items.at(1).toObject().value(QStringLiteral("productId")).isNull());
        QCOMPARE(
            env.db->invoices().getInvoice(QStringLiteral("inv-1"))->value(QStringLiteral("sync_status")).toString(),
            QStringLiteral("synced"));
    }

    // Goes through the three ways in which the wait of a change for its invoice can end: the
    // creation succeeds later, the creation is refused, or there is no creation left to wait for.
    // The first leads to an upload, the other two to a dead letter.
    void settlementWaitsForTheCreationAndTheWaitEnds()
    {
        SyncEnv env;
        const QDateTime issued(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
        // Sets settled_at to one minute after the issue, 08:01 UTC. The queued settlement of inv-2
        // carries 09:01 instead, so the later check can tell which of the two was sent.
        auto addInvoice = [&](const QString &id, const QString &status) {
            RawSql(*env.db).insertMap(QStringLiteral("invoices"),
                                      {{QStringLiteral("id"), id},
                                       {QStringLiteral("store_id"), env.storeId()},
                                       {QStringLiteral("number"), QStringLiteral("N-") + id},
                                       {QStringLiteral("status"), status},
                                       {QStringLiteral("issued_at"), ms(issued)},
                                       {QStringLiteral("settled_at"), ms(issued.addSecs(60))},
                                       {QStringLiteral("updated_at"), ms(issued)}});
        };
        const QString settledAt = QStringLiteral("2026-03-02T09:01:00");
        // The settlement is queued ahead of the creation, whose first try fails: the
        // settlement is answered 404 and waits, without an attempt, for the creation.
        addInvoice(QStringLiteral("inv-2"), QStringLiteral("paid"));
        env.queue(QStringLiteral("invoice_settle_inv-2"), QStringLiteral("invoice"), QStringLiteral("settle"),
                  QStringLiteral("inv-2"), QJsonObject{{QStringLiteral("settledAt"), settledAt}});
        env.queue(QStringLiteral("invoice_create_inv-2"), QStringLiteral("invoice"), QStringLiteral("create"),
                  QStringLiteral("inv-2"));
        // The 503 applies to one request on the collection path, so the creation fails in the
        // first pass and succeeds in a later one. Without it the creation would go up in the same
        // pass as the waiting settlement.
        env.backend->failWith(QStringLiteral("/stores/%1/invoices").arg(env.storeId()), 503, "{}", "application/json",
                              1);
        env.pass();
        const auto waiting = env.row(QStringLiteral("invoice_settle_inv-2"));
        QVERIFY(waiting);
        QCOMPARE(waiting->attempts, 0);
        QCOMPARE(env.waitOf(*waiting), 20);
        QVERIFY(lastError(env, waiting->id).contains(QStringLiteral("DEPENDENCY_NOT_READY_INVOICE_NOT_ON_SERVER")));
        // The server did answer the settlement with a 404, but no status is recorded on the row,
        // since the answer is taken as a sign to wait and not as a failure. Both forms of "no
        // value" that lastStatus can return are accepted.
        QVERIFY(lastStatus(env, waiting->id).isNull() || !lastStatus(env, waiting->id).isValid());

        // Once the creation is up, the settlement goes with its queued time.
        env.drainAll();
        QCOMPARE(env.queueSize(), 0);
        const auto invoices = env.stored(QStringLiteral("invoice"));
        QCOMPARE(invoices.size(), 1);
        QCOMPARE(invoices.first().body.value(QStringLiteral("status")).toString(), QStringLiteral("paid"));
        // The text is the queued 09:01:00, exactly as it was written and without a "Z". The
        // column's 08:01 has not replaced it, so the time in the payload has priority for a
        // settlement.
        QCOMPARE(invoices.first().body.value(QStringLiteral("settledAt")).toString(), settledAt);
        const QJsonObject patch =
            lastBody(env.server(), QStringLiteral("/stores/%1/invoices/inv-2").arg(env.storeId()), "PATCH");
        QCOMPARE(patch.value(QStringLiteral("action")).toString(), QStringLiteral("settle"));
        QVERIFY(patch.value(QStringLiteral("saleId")).isNull());

        // A creation the server rejects: the waiting cancellation joins it in the dead
        // letters at once rather than waiting for ever.
        addInvoice(QStringLiteral("inv-3"), QStringLiteral("cancelled"));
        // The cancellation is queued before the creation again, so it is handled while the
        // creation is still pending and is put off.
        env.queue(QStringLiteral("invoice_cancel_inv-3"), QStringLiteral("invoice"), QStringLiteral("cancel"),
                  QStringLiteral("inv-3"));
        env.queue(QStringLiteral("invoice_create_inv-3"), QStringLiteral("invoice"), QStringLiteral("create"),
                  QStringLiteral("inv-3"));
        env.backend->failWith(QStringLiteral("/stores/%1/invoices").arg(env.storeId()), 400,
                              "{\"error\":{\"code\":\"VALIDATION_ERROR\",\"message\":\"no\"}}", "application/json", 1);
        env.pass();
        QVERIFY(env.deadLetter(QStringLiteral("invoice_create_inv-3")));
        QCOMPARE(
            env.db->invoices().getInvoice(QStringLiteral("inv-3"))->value(QStringLiteral("sync_status")).toString(),
            QStringLiteral("sync_failed"));
        // The creation was refused after the cancellation had been looked at in this pass, so the
        // cancellation is still queued. It is given up when it is next due and finds that the
        // creation has failed.
        QVERIFY(env.row(QStringLiteral("invoice_cancel_inv-3")));
        // The argument keeps the drain short. The cancellation has to be resolved within it; one
        // that kept being put off would still be in the queue and fail the next check.
        env.drainAll(3);
        QVERIFY(!env.row(QStringLiteral("invoice_cancel_inv-3")));
        const auto dead = env.deadLetter(QStringLiteral("invoice_cancel_inv-3"));
        QVERIFY(dead);
        // The recorded reason names the invoice, so a person reading the dead letters can tell
        // which creation the cancellation depended on.
        QVERIFY(dead->value(QStringLiteral("error")).toString().contains(QStringLiteral("inv-3")));

        // A settlement of an invoice the server does not know and whose creation is not
        // queued will never go: dead letter at once.
        addInvoice(QStringLiteral("inv-4"), QStringLiteral("paid"));
        env.queue(QStringLiteral("invoice_settle_inv-4"), QStringLiteral("invoice"), QStringLiteral("settle"),
                  QStringLiteral("inv-4"));
        env.pass();
        QVERIFY(!env.row(QStringLiteral("invoice_settle_inv-4")));
        QVERIFY(env.deadLetter(QStringLiteral("invoice_settle_inv-4")));
    }

    // A settlement may name the sale that paid the invoice, and the server needs its own id for
    // that sale. The test makes sure that the invoice is known to the server, so the missing sale
    // is the one reason left for waiting.
    void settlementWaitsForItsSale()
    {
        SyncEnv env;
        const QString sale = uuid();
        env.recordSale(sale, {{QString(), 1}}, false);
        RawSql(*env.db).insertMap(QStringLiteral("invoices"),
                                  {{QStringLiteral("id"), QStringLiteral("inv-5")},
                                   {QStringLiteral("store_id"), env.storeId()},
                                   {QStringLiteral("number"), QStringLiteral("N-5")},
                                   {QStringLiteral("status"), QStringLiteral("paid")},
                                   {QStringLiteral("sale_id"), sale},
                                   {QStringLiteral("issued_at"), 1},
                                   {QStringLiteral("updated_at"), 1},
                                   {QStringLiteral("sync_status"), QStringLiteral("synced")}});
        env.queue(QStringLiteral("invoice_settle_inv-5"), QStringLiteral("invoice"), QStringLiteral("settle"),
                  QStringLiteral("inv-5"));
        // The settlement is older than the sale's row, and the server knows the invoice.
        RawSql(*env.db).execute(QStringLiteral("UPDATE sync_queue SET created_at = created_at - 10 WHERE id = ?"),
                                {QStringLiteral("invoice_settle_inv-5")});
        // Places the invoice directly in the backend's database, without an upload. The settlement
        // would otherwise run into the 404 case of the previous test and not reach the question of
        // the sale.
        BackendSync::SyncStore store(env.server().db());
        store.insert(QStringLiteral("invoice"), env.storeId(), QStringLiteral("inv-5"), {},
                     QJsonObject{{QStringLiteral("number"), QStringLiteral("N-5")}});
        env.pass();
        // The settlement waited for the sale, which then went up in the same pass.
        QCOMPARE(env.server().hits(QStringLiteral("/stores/%1/invoices/inv-5").arg(env.storeId()), "PATCH"), 0);
        const auto waiting = env.row(QStringLiteral("invoice_settle_inv-5"));
        QVERIFY(waiting);
        QVERIFY(lastError(env, waiting->id).contains(QStringLiteral("DEPENDENCY_NOT_READY_SALE_FOR_INVOICE")));
        env.drainAll();
        // A sale keeps its local id and stores the server's id beside it in remoteId, unlike
        // products and units, whose local rows move to the new id. The sale is therefore still
        // looked up by its first id.
        const QString saleServerId = env.db->sales().getSale(sale)->remoteId.value_or(QString());
        QVERIFY(!saleServerId.isEmpty());
        const QJsonObject patch =
            lastBody(env.server(), QStringLiteral("/stores/%1/invoices/inv-5").arg(env.storeId()), "PATCH");
        // The invoice row refers to the sale by its local id, so the upload has to translate it to
        // the remoteId. Sending the local id would name a sale the server does not have under that
        // id.
        QCOMPARE(patch.value(QStringLiteral("saleId")).toString(), saleServerId);
        // A row re-queued with the store only sends a null time.
        QVERIFY(patch.value(QStringLiteral("settledAt")).isNull());
    }

    // ---- every entity type has its upload ----

    void everyEntityTypeIsDispatched_data()
    {
        // The list is written out by hand and not taken from the upload table, so a type missing
        // from the table is noticed. A new entity type has to be added here and to the data of
        // aRowNeverLeavesUnsent.
        QTest::addColumn<QString>("entityType");
        for (const char *type : {"sale",
                                 "expense",
                                 "product",
                                 "restock",
                                 "customer",
                                 "credit",
                                 "credit_payment",
                                 "change_iou",
                                 "refund",
                                 "job",
                                 "service",
                                 "store_settings",
                                 "category_template",
                                 "product_attributes",
                                 "product_unit",
                                 "device_passport",
                                 "swap",
                                 "invoice",
                                 "receipt_template",
                                 "stock_movement"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }
    void everyEntityTypeIsDispatched()
    {
        QFETCH(QString, entityType);
        SyncEnv env;
        // No record called "x-1" exists for these types, so many of the rows cannot be completed.
        // That does not matter here, as the test looks at the kind of error and not at success.
        env.queue(QStringLiteral("row"), entityType, QStringLiteral("create"), QStringLiteral("x-1"));
        env.pass();
        // Whatever each upload makes of this row, no type is unknown or unsupported.
        QString error = lastError(env, QStringLiteral("row"));
        // The row may still be queued, with its error in last_error, or may have been given up,
        // with its error in the dead letter. The texts are joined so that one check covers both
        // places.
        if (const auto dead = env.deadLetter(QStringLiteral("row")))
            error += dead->value(QStringLiteral("error")).toString();
        // Both checks depend on the wording of the messages. If the wording changes in the upload
        // code, these strings have to change with it, or the checks no longer test anything.
        QVERIFY2(!error.contains(QStringLiteral("unknown sync entity type")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("not yet supported")), qPrintable(error));
    }

    // A row whose upload finds nothing to send (its local record is gone) never counts as
    // sent: either a request went to the server, or the row stays queued or is given up
    // with its reason.
    void aRowNeverLeavesUnsent_data()
    {
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonObject>("payload");
        for (const char *type : {"sale", "expense", "product", "restock", "customer", "credit", "credit_payment",
                                 "change_iou", "refund", "job", "service", "category_template", "product_attributes",
                                 "product_unit", "device_passport", "swap", "invoice", "stock_movement"})
            QTest::newRow(type) << QString::fromLatin1(type) << QStringLiteral("create") << QJsonObject();
        // The two settings types get a payload with a real value. With an empty one they finish
        // without a request and without a reason, which is correct for them but would break the
        // rule tested here.
        QTest::newRow("store_settings") << "store_settings"
                                        << "create" << QJsonObject{{"currency", "NGN"}};
        QTest::newRow("receipt_template")
            << "receipt_template"
            << "create" << QJsonObject{{"receiptTemplate", QJsonObject{{"header", "Hi"}}}};
    }
    void aRowNeverLeavesUnsent()
    {
        QFETCH(QString, entityType);
        QFETCH(QString, operation);
        QFETCH(QJsonObject, payload);
        SyncEnv env;
        // A product the server has, so that rows naming "x-1" as a product find one there.
        const QString product = serverProduct(env);
        // Counted after serverProduct, so the request that created the product is not mistaken for
        // one made for the row under test.
        const qsizetype before = env.server().requests().size();
        env.queue(QStringLiteral("row"), entityType, operation, QStringLiteral("x-1"), payload);
        env.pass();
        const bool sent = env.server().requests().size() > before;
        const auto queued = env.row(QStringLiteral("row"));
        const auto dead = env.deadLetter(QStringLiteral("row"));
        // The reason is read from where the row ended up: from last_error while it is queued, from
        // the dead letter once it is given up. If it is in neither place the reason is empty, and
        // the check then passes only when a request was made.
        const QString reason = queued ? lastError(env, QStringLiteral("row"))
                                      : (dead ? dead->value(QStringLiteral("error")).toString() : QString());
        QVERIFY2(sent || !reason.isEmpty(), "the row left the queue without a request and without a reason");
        Q_UNUSED(product);
    }

    // A change of an expense that has no server id, and whose creation is no longer queued,
    // can never go: it is given up with its reason rather than dropped as if it had gone.
    void anExpenseChangeThatCanNeverGoIsNotDropped()
    {
        SyncEnv env;
        LocalExpensesCompanion e;
        e.id = QStringLiteral("exp_lone");
        e.storeId = env.storeId();
        e.category = QStringLiteral("rent");
        e.amount = 900;
        // The expense is stored without a server id, and no creation is queued for it. The update
        // below therefore has no address on the server, and nothing pending could give it one.
        localExpenses(*env.db).insert(e);
        env.queue(QStringLiteral("sync_update_exp_lone"), QStringLiteral("expense"), QStringLiteral("update"),
                  QStringLiteral("exp_lone"), QJsonObject{{QStringLiteral("amount"), 950}});
        env.pass();
        QVERIFY(!env.row(QStringLiteral("sync_update_exp_lone")));
        const auto dead = env.deadLetter(QStringLiteral("sync_update_exp_lone"));
        QVERIFY(dead);
        QVERIFY(dead->value(QStringLiteral("error")).toString().contains(QStringLiteral("no server id")));
    }

    // ---- a given-up row marks its local row: the upload table names real rows ----

    // Every row of the upload table: the queue takes its type, a type is listed once, and its
    // local table (when it has one) is a table of the schema with its key and a sync status, so
    // a given-up row marks a real local row.
    void givenUpRowsMarkARealLocalRow()
    {
        SyncEnv env;
        QSet<QString> seen;
        // An empty table would let the loop pass without checking anything.
        QVERIFY(!SyncUpload::uploadEntities().empty());
        for (const SyncUpload::UploadEntity &entity : SyncUpload::uploadEntities()) {
            const QString type = QString::fromLatin1(entity.entityType);
            QVERIFY2(!seen.contains(type), qPrintable(type));
            seen.insert(type);
            // The addresses are compared, so the lookup has to return the entry of the table
            // itself and not a copy. It also fails if an earlier entry would answer for the same
            // type.
            QCOMPARE(SyncUpload::findUploadEntity(type), &entity);
            QVERIFY2(SyncQueueOps::isKnownEntityType(type), qPrintable(type));
            QVERIFY2(entity.send, qPrintable(type));
            // The table and its key column are given together or both left out: a table without a
            // key could not single out a row to mark, and a key without a table has no use.
            QCOMPARE(!entity.localTable, !entity.localKey);
            if (!entity.localTable)
                continue;
            const QString table = QString::fromLatin1(entity.localTable);
            // The names are checked against the schema of the open database. A column renamed in
            // the schema but not in the upload table is caught here, before a refused row tries to
            // set a status that is not there.
            const QStringList columns = env.db->columnsOf(table);
            QVERIFY2(columns.contains(QString::fromLatin1(entity.localKey)), qPrintable(table));
            QVERIFY2(columns.contains(QStringLiteral("sync_status")), qPrintable(table));
        }
    }
    // Type names are matched exactly: a different case or a trailing space is an unknown type, and
    // the lookup answers with a null pointer. Code that calls it with free text has to be ready
    // for that.
    void noUploadForAnUnknownType()
    {
        QVERIFY(!SyncQueueOps::isKnownEntityType(QStringLiteral("SALE")));
        QVERIFY(!SyncQueueOps::isKnownEntityType(QStringLiteral("widget")));
        QVERIFY(!SyncUpload::findUploadEntity(QStringLiteral("SALE")));
        QVERIFY(!SyncUpload::findUploadEntity(QStringLiteral("sale ")));
        QVERIFY(!SyncUpload::findUploadEntity(QString()));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it for the test slots to be found.
KIVO_TEST_MAIN(TestSyncUploadMore)
#include "tst_sync_upload_more.moc"
