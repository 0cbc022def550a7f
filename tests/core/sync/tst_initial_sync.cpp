/*
 * Runs the download side of the sync end to end: a test backend holds a store's records, an
 * InitialSyncService pulls them over HTTP into a SQLite file, and the tests check the rows, the
 * cursor, the log lines and the requests sent. Every test starts with a fresh SyncEnv, which also
 * serves as device A with its upload worker, and a Device, called device B, with its own database
 * and client on the same session. Tests about two tills queue and drain on A, then pull on B.
 * Replies come from records seeded into the server, or from canned bodies and faults set on a
 * path. The cursor decides what the next pull asks for, so many tests check it together with the
 * rows: it may move only when what it stands for was dealt with.
 */
#include "core/storage/box_store.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/long_pull_settings.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/storage/hive_cache.h"
#include "support/test_main.h"
#include "sync_test_support.h"

#include "core/models/json_fields.h"
#include "core/session/session.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/pull/pull.h"
#include "core/sync/pull/pull_values.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/data/sale_refund_service.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/data/repositories/service_repository.h"
#include "sync_store.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <SQLiteCpp/SQLiteCpp.h>
#include <numeric>

namespace {

// Log lines of the process while a test runs.
QStringList g_logLines;
// The handler that was installed before, kept so that captured lines are still printed and so that
// cleanupTestCase can put it back.
QtMessageHandler g_previousHandler = nullptr;

// Keeps the text of each message and then hands it on, so the test output stays complete while the
// tests search the collected lines.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_logLines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Looks for the text anywhere in a line. The lines pile up over the whole test, so a test that
// pulls twice clears g_logLines in between; otherwise a line of the first pull would answer for
// the second.
bool logged(const QString &text)
{
    for (const QString &line : g_logLines)
        if (line.contains(text))
            return true;
    return false;
}

// An id in the form the app's own rows use here, without braces, so it can be part of a path or of
// a line id.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A server product whose cost is half its price in whole numbers: a price of 999 gives a cost of
// 499. The default stock of 3 matters to the ledger checks, which expect 3 for each product
// pulled.
QJsonObject productJson(const QString &id, qint64 price, qint64 quantity = 3)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("customName"), QStringLiteral("Item ") + id},
                       {QStringLiteral("costPrice"), price / 2},
                       {QStringLiteral("sellingPrice"), price},
                       {QStringLiteral("quantity"), quantity}};
}

// A text longer than a form's line takes.
constexpr int kLongText = 40000;

// Lists inside lists, `levels` deep, around one number.
QJsonValue nested(int levels)
{
    // Wraps the number once per level: 0 levels give 1, two levels give [[1]]. Values deeper than
    // 32 levels are what the pull is expected to refuse.
    QJsonValue value = 1;
    for (int i = 0; i < levels; ++i)
        value = QJsonArray{value};
    return value;
}

// Products srv-0, srv-1 and so on, priced 1000 plus their number, so a row can be checked by its
// id alone: srv-511 must cost 1511. A count of 0 gives an empty list.
QList<QJsonObject> numberedProducts(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(productJson(QStringLiteral("srv-%1").arg(i), 1000 + i));
    return out;
}

// One device: its own database file and REST client over the shared backend and session,
// with every request it sends (path and query) recorded.
struct Device {
    // Shared with the service below, and handed to repositories and cubits by the tests.
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    // Replaceable on its own: a test that plays a restart makes a new service over the same
    // database and client.
    std::unique_ptr<InitialSyncService> sync;
    // The requests in the order they left. The path is noted before an interceptor added later can
    // redirect it, so a page sent to a failing path still counts under its real one.
    QList<QPair<QString, QUrlQuery>> sent;

    // Opens the file of this name in the environment's directory. A name already in use there
    // opens the rows it holds, which is how the test of a killed pull gets a device over the
    // copied files.
    Device(SyncEnv &env, const QString &file)
    {
        db = std::make_shared<AppDatabase>(env.dir.filePath(file));
        api = std::make_shared<ApiClient>(env.storage, env.backend->baseUrl());
        const QString store = env.storeId();
        api->setCurrentStoreSource([store] { return store; });
        // The interceptor keeps a pointer to this object, so a Device has to stay where it was
        // built for as long as its client sends requests.
        api->client().addRequestInterceptor([this](ApiRequestOptions &request) -> QCoro::Task<> {
            QUrlQuery query;
            for (const auto &[key, value] : request.query)
                query.addQueryItem(key, value.toString());
            sent.append(qMakePair(request.pathText(), query));
            co_return;
        });
        sync = std::make_unique<InitialSyncService>(api, db);
    }

    // The queries sent to exactly this path, in order. The path has no query in it, so the pages
    // of one collection come back as one list, page 1 first.
    QList<QUrlQuery> sentTo(const QString &path) const
    {
        QList<QUrlQuery> out;
        for (const auto &[p, q] : sent)
            if (p == path)
                out.append(q);
        return out;
    }
    // Reads the first column of the first row as a number. It dereferences the row without a
    // check, so the query must give one; a COUNT or a SUM does so even over an empty table. More
    // than one column would make the answer depend on the order of the column names.
    int count(const QString &sql, const QVariantList &args = {})
    {
        return int(RawSql(*db).selectOne(sql, args)->first().toLongLong());
    }
};

// The list `name` of a reply as a device finds it (body[name], body.data, body.data[name]).
std::optional<QJsonArray> parsedList(const QByteArray &body, const QString &name)
{
    // Tries the three places in turn and takes the first that holds an array. No value means that
    // there is no list at all, which callers must tell apart from a list that is there but empty.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(name).isArray())
        return o.value(name).toArray();
    if (o.value(QStringLiteral("data")).isArray())
        return o.value(QStringLiteral("data")).toArray();
    const QJsonValue nestedList = o.value(QStringLiteral("data")).toObject().value(name);
    if (nestedList.isArray())
        return nestedList.toArray();
    return std::nullopt;
}
// The same search for callers to whom a missing list and an empty one are alike.
QJsonArray listIn(const QByteArray &body, const QString &name)
{
    return parsedList(body, name).value_or(QJsonArray());
}

// The reply `body` with the row `id` of its list `list` changed: the keys of `over` set on it
// (a null value takes the key away). With `added`, a copy of the list's first row so changed is
// added under `id` instead.
QByteArray withRow(const QByteArray &body, const QString &list, const QString &id, const QJsonObject &over,
                   bool added = false)
{
    // Works on replies of the form body.data[list] only. With `added` the list must already hold a
    // row, since its first row is the model for the copy.
    QJsonObject root = QJsonDocument::fromJson(body).object();
    QJsonObject data = root.value(QStringLiteral("data")).toObject();
    QJsonArray rows = data.value(list).toArray();
    // The overrides come last, so they win over the row's own values. Taking a key away for null
    // lets the table of a test describe a missing member, which the pull treats differently from a
    // value that is out of bounds.
    const auto change = [&](QJsonObject row) {
        for (auto it = over.begin(); it != over.end(); ++it) {
            if (it.value().isNull())
                row.remove(it.key());
            else
                row.insert(it.key(), it.value());
        }
        return row;
    };
    // The copy gets its own id and loses "localId". With the original's device id still on it, the
    // copy would claim the local row of the sale it was copied from instead of being new to the
    // device.
    if (added) {
        QJsonObject copy = rows.first().toObject();
        copy.insert(QStringLiteral("id"), id);
        copy.remove(QStringLiteral("localId"));
        rows.append(change(copy));
    } else {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows.at(i).toObject().value(QStringLiteral("id")).toString() == id)
                rows.replace(i, change(rows.at(i).toObject()));
    }
    data.insert(list, rows);
    root.insert(QStringLiteral("data"), data);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A changed reply and a few words on what was changed. The words go into failure messages only;
// they are empty when the list had no row to change.
struct Mutated {
    QByteArray body;
    QString what;
};

// Seeded mutations of a reply: most change one value of one row (or the row, or the list), the
// rest work on the bytes.
class Mutator {
public:
    // The same seed gives the same sequence of changes, so a round that fails fails again on the
    // next run with the same replies.
    explicit Mutator(quint32 seed) : m_random(seed) {}

    // Draws one of twenty kinds. 0 to 9 give a random key of a random row a value of that kind, 10
    // removes a key, 11 changes the id, 12 puts something else in a row's place, 13 repeats a row,
    // 14 drops "data", 15 replaces the list, and 16 to 19 become the byte changes 0 to 3. So four
    // draws in twenty may give something that is no JSON.
    Mutated operator()(const QByteArray &body, const QString &list)
    {
        const int kind = pick(20);
        if (kind >= 16)
            return bytes(body, kind - 16);
        QJsonObject root = QJsonDocument::fromJson(body).object();
        QJsonObject data = root.value(QStringLiteral("data")).toObject();
        QJsonArray rows = data.value(list).toArray();
        QString what;
        bool keepRows = true;
        // keepRows is turned off so that the odd list put in here is not overwritten by the
        // unchanged rows further down.
        if (kind == 15) {
            keepRows = false;
            const QJsonValue odd[] = {QJsonValue(QStringLiteral("rows")), QJsonObject{{QStringLiteral("a"), 1}}, 7,
                                      QJsonValue::Null};
            data.insert(list, odd[pick(4)]);
            what = QStringLiteral("the list replaced");
        } else if (kind == 14) {
            root.remove(QStringLiteral("data"));
            what = QStringLiteral("no data");
        } else if (!rows.isEmpty()) {
            const int at = pick(int(rows.size()));
            QJsonValue row = rows.at(at);
            // The copy goes to the end of the list, so the same id turns up twice in one reply,
            // once at its place and once as the last row.
            if (kind == 13) {
                rows.append(row);
                what = QStringLiteral("a row twice");
            } else if (kind == 12) {
                rows.replace(at, pick(2) ? QJsonValue(42) : QJsonValue(QStringLiteral("row")));
                what = QStringLiteral("a row that is no object");
            } else {
                QJsonObject o = row.toObject();
                const QStringList keys = o.keys();
                // A row without keys still gets a change: an "id" is made up for it.
                QString key = keys.isEmpty() ? QStringLiteral("id") : keys.at(pick(int(keys.size())));
                // Kind 11 aims at the id on purpose, since a random key seldom hits it. value()
                // takes the kind modulo ten, so 11 gives the same sort of value as 1, a short
                // random text.
                if (kind == 11)
                    key = QStringLiteral("id");
                if (kind == 10) {
                    o.remove(key);
                    what = QStringLiteral("without ") + key;
                } else {
                    // value() must run before m_lastValue is read on the next line, as it sets the
                    // description there.
                    o.insert(key, value(kind));
                    what = key + QStringLiteral(" as ") + m_lastValue;
                }
                rows.replace(at, o);
            }
        }
        if (keepRows)
            data.insert(list, rows);
        // Kind 14 has to leave the root without "data"; putting the object back would undo the
        // change.
        if (kind != 14)
            root.insert(QStringLiteral("data"), data);
        return {QJsonDocument(root).toJson(QJsonDocument::Compact), what};
    }

private:
    // A number from 0 to n - 1. n must be above 0, so callers check for empty lists first, and the
    // byte changes rely on a body that is not empty.
    int pick(int n) { return int(m_random.bounded(quint32(n))); }

    // Makes a value of one of ten kinds and leaves its description in m_lastValue. Some kinds are
    // valid for some fields, so a mutated row may also be accepted; the test checks that it is
    // then held.
    QJsonValue value(int kind)
    {
        switch (kind % 10) {
        case 0:
            m_lastValue = QStringLiteral("a number");
            // Either a whole number of up to 32 bits or one far below anything an amount can be.
            return pick(2) ? QJsonValue(double(m_random.generate())) : QJsonValue(-1e300);
        case 1:
            m_lastValue = QStringLiteral("a text");
            return QStringLiteral("x%1").arg(m_random.generate());
        case 2:
            m_lastValue = QStringLiteral("a long text");
            // At least 40,000 characters, more than the 32,767 the pull takes for a text of any
            // field.
            return QString(40000 + pick(1000), QLatin1Char('n'));
        case 3:
            m_lastValue = QStringLiteral("a boolean");
            return bool(pick(2));
        case 4:
            m_lastValue = QStringLiteral("null");
            return QJsonValue::Null;
        case 5:
            m_lastValue = QStringLiteral("a list");
            return QJsonArray{1, QStringLiteral("a"), QJsonObject{}};
        case 6:
            m_lastValue = QStringLiteral("an object");
            return QJsonObject{{QStringLiteral("k"), 1}};
        case 7:
            m_lastValue = QStringLiteral("nested deep");
            // Both depths are beyond the 32 levels a row may have: one just past the limit, one
            // about a thousand deep to try the recursion of whatever walks the value.
            return nested(pick(2) ? 40 : 1015);
        case 8:
            m_lastValue = QStringLiteral("an empty text");
            return QString();
        default:
            m_lastValue = QStringLiteral("a text with odd characters");
            // A zero character, a quote, a backslash, a character outside the 16-bit range, a mark
            // that reverses the reading direction, and angle brackets. QStringLiteral takes its
            // length from the literal, so the zero character does not end the text.
            return QStringLiteral("\u0000\"\\\U0001F600\u202E<>");
        }
    }

    // The body is passed by value, so the caller's real reply stays intact for later rounds.
    Mutated bytes(QByteArray body, int kind)
    {
        switch (kind) {
        case 0:
            body.truncate(pick(int(body.size())));
            return {body, QStringLiteral("cut off")};
        case 1:
            // The bound is drawn again on each pass, so between one and four bytes change: the
            // first pass is certain, and a fifth would need 4 to be below 4.
            for (int i = 0; i < 1 + pick(4); ++i)
                body[pick(int(body.size()))] = char(pick(256));
            return {body, QStringLiteral("bytes changed")};
        case 2:
            // Either nothing at all or the kind of page a gateway sends in place of the reply.
            return {pick(2) ? QByteArray() : QByteArray("<html><body>502 Bad Gateway</body></html>"),
                    QStringLiteral("not JSON")};
        default:
            // Brackets that open lists never closed, or a run that closes what was not opened, put
            // in at a random place.
            body.insert(pick(int(body.size())), QByteArray(pick(2) ? "[[[[" : "\"}]"));
            return {body, QStringLiteral("bytes inserted")};
        }
    }

    QRandomGenerator m_random;
    // What value() made last; read by the caller right after the call.
    QString m_lastValue;
};

} // namespace

// The tests share the two members set up for each of them and the helpers below. Device A's rows
// are in m_env->db, device B's in m_device->db, and the server's are reached through records().
// Names ending in _data fill the table of the test with the same name.
class TestInitialSync : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // Device B. Declared after the environment and released before it, since its client talks to
    // the environment's backend.
    std::unique_ptr<Device> m_device;

    QString store() const { return m_env->storeId(); }
    // From page `first` on, the products pull is answered with a server error, while `*on`
    // holds (always, without it).
    void failProductPagesFrom(int first, const bool *on = nullptr)
    {
        // A path that exists only as a fault. Redirecting single requests to it lets chosen pages
        // fail while the pages before them are still answered by the real collection.
        const QString failing = path("products") + QStringLiteral("-failing");
        BackendFault fault;
        fault.status = 500;
        fault.body = QByteArray("{\"message\":\"down\"}");
        // A count of -1 keeps the fault in place for as many requests as come, including ones sent
        // again.
        fault.remaining = -1;
        m_env->server().setFault(failing, fault);
        m_device->api->client().addRequestInterceptor(
            [failing, first, on](ApiRequestOptions &request) -> QCoro::Task<> {
                // `on` is read when each request leaves, not when the interceptor is added, so the
                // test can switch the failure off later. The variable it points to must live as
                // long as requests are sent.
                for (const auto &[key, value] : request.query)
                    if ((!on || *on) && key == QLatin1String("page") && value.toInt() >= first)
                        request.path = ApiPath(failing);
                co_return;
            });
    }
    // Collections under a store, such as /stores/<id>/products. Sales and expenses are not among
    // them: they have paths of their own and name the store in the query.
    QString path(const char *collection) const
    {
        return QStringLiteral("/stores/%1/%2").arg(store(), QLatin1String(collection));
    }
    // Direct access to the server's records. What is written here takes no HTTP request, so it
    // appears neither in the request counts nor in a device's `sent` list.
    BackendSync::SyncStore records() { return BackendSync::SyncStore(m_env->server().db()); }

    // The products the database file `path` holds without its log (read from a copy of the file
    // alone); -1 while the copy cannot be read (the file being written meanwhile).
    static qint64 productsInTheFileAlone(const QString &path)
    {
        // The -wal file is left behind on purpose: rows that are only in the log do not count, so
        // the figure shows what a checkpoint has moved into the database file.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("alone.sqlite"));
        if (!QFile::copy(path, copy))
            return -1;
        try {
            // Opened for writing although it only reads, because SQLite may have to make the side
            // files a database in log mode needs.
            SQLite::Database alone(copy.toStdString(), SQLite::OPEN_READWRITE);
            return alone.execAndGet("SELECT COUNT(*) FROM local_products").getInt64();
        } catch (const SQLite::Exception &) {
            // A copy taken while a checkpoint was writing may be unreadable. The caller polls, so
            // -1 just means another try.
            return -1;
        }
    }

    // Puts a product straight into device B's table. The fixed prices of 100 and 200 and the stock
    // of 4 differ from what the tests seed on the server, so a check can tell a kept local value
    // from a pulled one. No upload is queued; a test that needs one calls queueFor as well.
    void addLocalProduct(const QString &id, const QString &status, const std::optional<QString> &remoteId,
                         const QString &name, const QDateTime &updatedAt = QDateTime::currentDateTime().addDays(-1))
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = store();
        p.customName = std::optional<QString>(name);
        p.costPrice = 100;
        p.sellingPrice = 200;
        p.quantity = 4;
        p.syncStatus = status;
        p.remoteId = remoteId;
        p.updatedAt = updatedAt;
        localProducts(*m_device->db).insert(p);
    }
    // A sale row of the store with its amounts.
    LocalSalesCompanion saleRow(const QString &id, qint64 total, const QString &status = QStringLiteral("synced"))
    {
        // Subtotal and grand total are equal, so the sale has no discount to account for.
        LocalSalesCompanion s;
        s.id = id;
        s.storeId = store();
        s.subtotal = total;
        s.grandTotal = total;
        s.syncStatus = status;
        return s;
    }
    // A free-text line (no product) of a sale.
    static LocalSaleItemsCompanion freeLine(const QString &id, const QString &name, qint64 quantity, qint64 price)
    {
        // The line names no sale. recordLocalSale ties it to the sale it is given; a test that
        // inserts the line itself has to set saleId first. The missing product is an empty text,
        // not a null.
        LocalSaleItemsCompanion l;
        l.id = id;
        l.productId = QString();
        l.productName = name;
        l.quantity = quantity;
        l.unitPrice = price;
        l.totalPrice = quantity * price;
        l.itemType = QStringLiteral("custom");
        return l;
    }
    // A sale of 100 held by device B, sold to "Kofi" paid by Orange Money.
    void addHeldSale(const QString &id, const QString &status, const std::optional<QString> &remote)
    {
        // "Kofi" and orange_money are the marks of the local sale. The canned replies use other
        // names or none, so finding these afterwards proves that the device's own details were
        // kept.
        LocalSalesCompanion s = saleRow(id, 100, status);
        s.customerName = std::optional<QString>(QStringLiteral("Kofi"));
        s.paymentMethod = QStringLiteral("orange_money");
        s.remoteId = remote;
        localSales(*m_device->db).insert(s);
    }
    // A product of 10 made on device A (the upload environment) and uploaded; its id there.
    QString uploadedProductOnA()
    {
        // Also sets up A's worker, so tests that start here can call drainAll() later without
        // initializing it again. It returns the id of the first product on A, which is right only
        // while that is the only one.
        const QString product = uuid();
        m_env->addProduct(product, 10);
        m_env->queueProductCreate(product, 10);
        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        return localProducts(*m_env->db).all().first().id;
    }
    void queueFor(const QString &entity, const QString &localId)
    {
        // From here on the environment's queue helpers work on device B's database, for the rest
        // of the test. A test that still needs A's rows has to read them before or keep its own
        // pointer.
        m_env->db = m_device->db; // queue into the device's database
        m_env->queue(QStringLiteral("q_") + localId, entity, QStringLiteral("update"), localId);
    }
    // The home's figures of the store over `db` at the upload environment's clock, once counted.
    DashboardState homeFigures(const std::shared_ptr<AppDatabase> &db)
    {
        // Counts the home's figures the way the dashboard does, over either device's database,
        // with the clock set one minute ahead so that a sale recorded at the environment's current
        // time is already in the past.
        DashboardCubit cubit(shareGroup(db, &AppDatabase::dashboard));
        const QDateTime now = m_env->timers->clock.addSecs(60);
        cubit.setClock([now] { return now; });
        cubit.bindStore(store());
        // Gives up after ten seconds with a failed state, so the caller's comparison fails with
        // figures that do not match instead of hanging.
        if (!QTest::qWaitFor([&] { return cubit.state().hasFigures(); }, 10000))
            return DashboardState::failed(Failure::of(FailureKind::unknown, QStringLiteral("no figures")));
        return cubit.state();
    }

    // Rows of every collection on the server, of each kind a shop makes.
    void seedEveryCollection()
    {
        // The records refer to each other: the sale, the unit and the attributes to product srv-1,
        // the sale also to service svc-1, the credit to customer cus-1. Each of the pulls in
        // mutatedRepliesAreReadSafely therefore has at least one row to work on.
        seedCatalogProducts(m_env->server(), store(), numberedProducts(4));
        m_env->backend->seedSalesperson(store(), QStringLiteral("ama@example.com"), QStringLiteral("1234"));
        auto stored = records();
        // The last argument is the stock, which only products use; everything put here gets 0.
        const auto put = [&](const char *kind, const QString &id, const QJsonObject &body) {
            stored.putWithId(QLatin1String(kind), store(), id, body, 0);
        };
        put("service", QStringLiteral("svc-1"),
            {{"name", "Screen repair"}, {"price", 2500}, {"durationMinutes", 30}, {"category", "repair"}});
        put("job", QStringLiteral("job-1"),
            {{"customerName", "Awa"},
             {"status", "open"},
             {"items", QJsonArray{QJsonObject{{"id", "jl-1"}, {"itemName", "Screen"}, {"quantity", 1}}}},
             {"payments", QJsonArray{QJsonObject{{"id", "jp-1"}, {"amount", 500}, {"method", "cash"}}}}});
        // One line with a product and one with a service, so changes to this sale can hit both
        // kinds.
        put("sale", QStringLiteral("sale-1"),
            {{"discountAmount", 100},
             {"discountType", "amount"},
             {"customerName", "Kofi"},
             {"paymentMethod", "momo_mtn"},
             {"recordedAt", "2026-03-01T09:15:00.000Z"},
             {"items", QJsonArray{QJsonObject{{"storeProductId", "srv-1"},
                                              {"itemName", "Case"},
                                              {"quantity", 2},
                                              {"unitPrice", 500},
                                              {"costPrice", 300}},
                                  QJsonObject{{"storeServiceId", "svc-1"},
                                              {"itemName", "Screen repair"},
                                              {"quantity", 1},
                                              {"unitPrice", 2500}}}}});
        // A sale with nothing but a free-text line: no customer, no method and no time.
        put("sale", QStringLiteral("sale-2"),
            {{"items", QJsonArray{QJsonObject{{"itemName", "Delivery"}, {"quantity", 1}, {"unitPrice", 200}}}}});
        put("expense", QStringLiteral("exp-1"), {{"category", "rent"}, {"amount", 150}, {"description", "March"}});
        put("customer", QStringLiteral("cus-1"), {{"name", "Ama"}, {"phone", "0241234567"}, {"notes", "regular"}});
        put("credit", QStringLiteral("cr-1"), {{"customerId", "cus-1"}, {"amount", 900}});
        // A repayment is stored under its parent credit, cr-1, with pay-1 as the id the device
        // gave it, hence insert() instead of put().
        stored.insert(QStringLiteral("credit_payment"), store(), QStringLiteral("pay-1"), QStringLiteral("cr-1"),
                      {{"amountPaid", 300}, {"paymentMethod", "cash"}});
        put("change_iou", QStringLiteral("iou-1"), {{"code", "AB12"}, {"amount", 300}, {"customerName", "Ali"}});
        put("unit", QStringLiteral("unit-1"),
            {{"productId", "srv-1"}, {"imei", "353535353535353"}, {"attributes", QJsonObject{{"color", "red"}}}});
        put("passport", QStringLiteral("pp-1"),
            {{"imei", "353535353535353"}, {"model", "A12"}, {"history", QJsonArray{QJsonObject{{"at", 1}}}}});
        put("swap", QStringLiteral("swap-1"), {{"swapType", "trade_in"}, {"incomingImei", "353535353535354"}});
        put("invoice", QStringLiteral("inv-1"),
            {{"number", "INV-1"},
             {"grandTotal", 1000},
             {"items", QJsonArray{QJsonObject{{"id", "il-1"}, {"itemName", "Labour"}, {"quantity", 1}}}}});
        put("category_template", QStringLiteral("tpl-1"),
            {{"nameEn", "Phones"}, {"sortOrder", 1}, {"template", QJsonObject{{"fields", QJsonArray{}}}}});
        // Attributes have no id of their own: they are stored under the product's id.
        stored.insert(QStringLiteral("product_attributes"), store(), QStringLiteral("srv-1"), QStringLiteral("srv-1"),
                      {{"categoryId", "tpl-1"}, {"attributes", QJsonObject{{"ram", "8GB"}}}});
    }
    // The rows of a table as text, in stored order.
    QString tableText(const QString &table)
    {
        // The columns come out in the order of their names and the rows in rowid order, so two
        // texts are equal exactly when the visible contents are. Taken before and after a pull,
        // the text shows whether anything in the table changed.
        QStringList out;
        for (const QVariantMap &row :
             RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid")))
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                out.append(it.key() + QLatin1Char('=') + it.value().toString());
        return out.join(QLatin1Char('|'));
    }
    bool held(const QString &table, const QStringList &columns, const QString &id)
    {
        // A pulled row may be stored under the server's id or under a device id with the server's
        // in remote_id, so the row counts as held when any of the columns has the id.
        for (const QString &column : columns)
            if (m_device->count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {id}) > 0)
                return true;
        return false;
    }
    static QString cursorOf(const QString &pull)
    {
        // Pulls and cursors are not named alike: the pull "service jobs" keeps the cursor
        // "service_jobs". An unknown pull gives an empty name.
        const auto *what = SyncPull::findPull(pull);
        return what ? what->cursor.toString() : QString();
    }

private slots:
    // Installed once for the whole class; each test only clears the collected lines.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(captureMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        // The order matters: the environment has to stand before the device, which reads its
        // directory, its storage and the address of its backend.
        g_logLines.clear();
        m_env = std::make_unique<SyncEnv>(false);
        m_device = std::make_unique<Device>(*m_env, QStringLiteral("device_b.sqlite"));
    }
    void cleanup()
    {
        // The device goes first, while the backend its client is connected to still exists.
        m_device.reset();
        m_env.reset();
    }

    // ---- slices of a write ----

    // A slice is sized from how long the last write took per row, grows at most fourfold at a
    // time and never shrinks below the fewest rows that amortise a commit, however slow the
    // commit (a loaded machine), nor grows past the most allowed.
    void slicesFollowTheWritesWithinTheirBounds_data()
    {
        // Each row gives the most rows allowed, the size and duration of one write, and the size
        // expected next.
        QTest::addColumn<qsizetype>("most");
        QTest::addColumn<qsizetype>("rows");
        QTest::addColumn<qint64>("nanoseconds");
        QTest::addColumn<qsizetype>("next");
        // 200 rows in 1 ms would allow 1,600 in a budget of 8 ms; growth of at most fourfold stops
        // at 800.
        QTest::newRow("quick: grows fourfold")
            << qsizetype(25000) << qsizetype(200) << qint64(1'000'000) << qsizetype(800);
        // 4 ms is half of 8 ms, so 200 rows become 400. This row, below the fourfold limit, shows
        // the plain proportion.
        QTest::newRow("half the budget: doubles")
            << qsizetype(25000) << qsizetype(200) << qint64(4'000'000) << qsizetype(400);
        // By proportion 200 rows in 100 ms would shrink to 16. The floor is used instead, since
        // the time of a slow commit hardly depends on the number of rows.
        QTest::newRow("slow commit: keeps the fewest")
            << qsizetype(25000) << qsizetype(200) << qint64(100'000'000) << SyncPull::FrameSlices::kFewestRows;
        // Where the most allowed is below the floor, the most allowed wins.
        QTest::newRow("slow, fewer allowed: the most")
            << qsizetype(25) << qsizetype(25) << qint64(100'000'000) << qsizetype(25);
        // Fourfold growth would give 800, and the limit of 300 cuts it.
        QTest::newRow("quick, capped by the most")
            << qsizetype(300) << qsizetype(200) << qint64(1'000'000) << qsizetype(300);
    }
    void slicesFollowTheWritesWithinTheirBounds()
    {
        QFETCH(qsizetype, most);
        QFETCH(qsizetype, rows);
        QFETCH(qint64, nanoseconds);
        QFETCH(qsizetype, next);
        SyncPull::FrameSlices slices(most);
        // Before anything has been measured a slice takes 200 rows, or fewer where fewer are
        // allowed.
        QCOMPARE(slices.next(), std::min<qsizetype>(most, 200));
        slices.took(rows, nanoseconds);
        QCOMPARE(slices.next(), next);
        // Slow writes one after another never bring it below the floor.
        for (int i = 0; i < 5; ++i)
            slices.took(slices.next(), 100'000'000);
        // After five slow writes the size has settled on the floor, or on the limit if that is
        // smaller.
        QCOMPARE(slices.next(), std::min<qsizetype>(most, SyncPull::FrameSlices::kFewestRows));
    }

    // ---- paging, throttle, cursors ----

    void pagesCarryOneCursorAndTheFirstReplySetsTheNext()
    {
        // A cursor one second old: the products seeded after it count as changed since, so a delta
        // pull brings them all.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1000;
        m_device->db->deadLetters().writeCursor(store(), QStringLiteral("products"), QString::number(before));
        // 512 products need two pages of at most 500: one full, one with 12.
        seedCatalogProducts(m_env->server(), store(), numberedProducts(512));

        awaitTask(m_device->sync->syncProducts(store()));

        // The requests are read from the device's record, which keeps the query of each.
        const QList<QUrlQuery> pages = m_device->sentTo(path("products"));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(pages[1].queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("limit")), QStringLiteral("500"));
        QCOMPARE(pages[0].queryItemValue(QStringLiteral("updatedSince")), QString::number(before));
        // Page 2 must ask with the same cursor as page 1. With the new cursor from the first reply
        // it would ask a different question, and the rows left over from page 1 could be missed.
        QCOMPARE(pages[1].queryItemValue(QStringLiteral("updatedSince")), QString::number(before));
        QCOMPARE(m_env->server().hits(path("products"), "GET"), 2);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE store_id = ? AND "
                                                "sync_status = 'synced'"),
                                 {store()}),
                 512);
        // The stored cursor is the one the first reply brought, later than the one the pull
        // started with.
        const auto cursor = m_device->db->deadLetters().readCursor(store(), QStringLiteral("products"));
        QVERIFY(cursor && cursor->toLongLong() > before);
        // srv-511 is the last row of the second page, so finding it with its price of 1000 + 511
        // shows that the short page was written too.
        const auto row = localProducts(*m_device->db).getById(QStringLiteral("srv-511"));
        QVERIFY(row);
        QCOMPARE(row->sellingPrice, 1511);
        QCOMPARE(row->remoteId, std::optional<QString>(QStringLiteral("srv-511")));
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 512 products")));
    }

    // Products are written page by page, a few hundred rows per transaction, while later pages
    // are already asked for: the next one only, or up to eight ahead within the reply's total.
    // Page 5 fails after the first 2,000 rows were written: those stay, with their ledger, a
    // page asked for beyond the failed one is dropped, the cursor stays where it was, and the
    // next pull asks from that cursor again and ends with every row once.
    void aFailedPageAskedForAheadKeepsWhatWasWrittenAndTheCursor_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        // Three ways to fail for each of the two ways of asking ahead, six rows in all: an error
        // status, a reply of status 200 without a usable list, and a connection that breaks.
        for (const int ahead : {1, 8}) {
            const QByteArray tag = ahead == 1 ? "next page" : "eight ahead";
            QTest::newRow(tag + ", server error") << ahead << 500 << QByteArray("{\"message\":\"down\"}") << false;
            QTest::newRow(tag + ", malformed page")
                << ahead << 200 << QByteArray("{\"data\":{\"products\":\"x\"}}") << false;
            QTest::newRow(tag + ", connection dropped") << ahead << 0 << QByteArray() << true;
        }
    }
    void aFailedPageAskedForAheadKeepsWhatWasWrittenAndTheCursor()
    {
        QFETCH(int, ahead);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        constexpr int kProducts = 2600; // 5 full pages and one of 100
        // Pages hold 500 rows, so a page fits into one write of up to 1,000.
        m_device->sync->setProductRowsPerWrite(1000);
        m_device->sync->setPagesAhead(ahead);
        // Kept as a text, because the cursor is compared and sent as one.
        const QString before = QString::number(QDateTime::currentMSecsSinceEpoch() - 1000);
        m_device->db->deadLetters().writeCursor(store(), QStringLiteral("products"), before);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(kProducts));
        // Page 5 fails, and every page after it: they are sent where the server answers with the
        // fault. One ahead, page 5 is asked for while page 4, the one that fills the second
        // write, is merged and written; eight ahead, as soon as the first reply has come.
        const QString failing = path("products") + QStringLiteral("-failing");
        BackendFault fault;
        fault.status = status;
        fault.body = body;
        fault.drop = drop;
        fault.remaining = -1; // also what the network layer sends again after a drop
        m_env->server().setFault(failing, fault);
        int localRowsWhenPage5WasAsked = -1;
        bool failPages = true;
        // Added after the device's own recorder, so the redirected requests are still listed under
        // the real path. One interceptor both makes the pages fail and notes how far the local
        // table was at that moment.
        m_device->api->client().addRequestInterceptor([&](ApiRequestOptions &request) -> QCoro::Task<> {
            for (const auto &[key, value] : request.query)
                if (failPages && key == QLatin1String("page") && value.toInt() >= 5) {
                    // Counted over the device's own connection, which also sees rows that are
                    // written but not yet committed.
                    if (value.toInt() == 5)
                        localRowsWhenPage5WasAsked =
                            m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products"));
                    request.path = ApiPath(failing);
                }
            co_return;
        });

        awaitTask(m_device->sync->syncProducts(store()));

        // One ahead: asked for before page 4 was written; eight ahead: before any was.
        QCOMPARE(localRowsWhenPage5WasAsked, ahead == 1 ? 1500 : 0);
        QVERIFY2(logged(QStringLiteral("[InitialSync] products failed")), qPrintable(g_logLines.join('\n')));
        // Pages 1 to 4 of 500 rows each.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 2000);
        // Each product kept has its opening movement too, so the stock and its ledger agree even
        // after a pull that broke off.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE reason = 'opening'")),
                 2000);
        // The boundary lies exactly between page 4 and page 5: srv-1999 is the last row that
        // arrived, srv-2000 the first that did not.
        QVERIFY(localProducts(*m_device->db).getById(QStringLiteral("srv-1999")));
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("srv-2000")));
        // The first reply already brought the next cursor. Storing it now would make the next pull
        // skip the 600 products that never arrived.
        QCOMPARE(m_device->db->deadLetters().readCursor(store(), QStringLiteral("products")),
                 std::optional<QString>(before));
        // One ahead, no page after the failed one; eight ahead, page 6 went too and was dropped.
        QCOMPARE(m_device->sentTo(path("products")).size(), ahead == 1 ? 5 : 6);

        // The server answers properly again. The recorded requests and log lines are cleared so
        // that the checks below see the second pull only.
        failPages = false;
        m_device->sent.clear();
        g_logLines.clear();
        awaitTask(m_device->sync->syncProducts(store()));

        // With the cursor unmoved the whole pull repeats from page 1: 2,600 rows are six pages.
        const QList<QUrlQuery> again = m_device->sentTo(path("products"));
        QCOMPARE(again.size(), 6);
        QCOMPARE(again.first().queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(again.first().queryItemValue(QStringLiteral("updatedSince")), before);
        // 2,000 of these rows were already there. They are matched by id and updated, so the total
        // is the number of products, not more.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 kProducts);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(DISTINCT id) FROM local_products")), kProducts);
        // One movement for each product: the repeated rows got no second opening. With a stock of
        // 3 each the movements must add up to 7,800.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), kProducts);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COALESCE(SUM(delta), 0) FROM stock_movements")), 3 * kProducts);
        const auto cursor = m_device->db->deadLetters().readCursor(store(), QStringLiteral("products"));
        QVERIFY(cursor && cursor->toLongLong() > before.toLongLong());
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled %1 products").arg(kProducts)));
        QVERIFY(!logged(QStringLiteral("products failed")));
    }

    // The products pull's writes share commits: a commit every few writes (here 400 rows, four
    // writes of 100) and one at the end, whether the pull ended or a page failed; each commit
    // waits for the disk as any other does. Meanwhile the connection holds a larger page cache,
    // a higher log limit and keeps temporary records in memory; all are what they were after
    // the pull, and what the log holds reaches the database file itself (copied on a thread of
    // the pool).
    void productWritesShareCommitsAndTheSettingsComeBack_data()
    {
        QTest::addColumn<bool>("pageFails");
        QTest::addColumn<QList<qint64>>("committedRows");
        // The last number is the final commit: 100 rows are left after 1,200.
        QTest::newRow("the pull ends") << false << QList<qint64>{400, 800, 1200, 1300};
        // Pages 1 and 2 bring 1,000 rows. After the commits at 400 and 800, the remaining 200 are
        // committed when page 3 fails.
        QTest::newRow("page 3 fails") << true << QList<qint64>{400, 800, 1000};
    }
    void productWritesShareCommitsAndTheSettingsComeBack()
    {
        QFETCH(bool, pageFails);
        QFETCH(QList<qint64>, committedRows);
        AppDatabase &db = *m_device->db;
        // These settings belong to a connection, not to the file, so they have to be read over the
        // very connection the pull writes with.
        const auto pragma = [&db](const char *name) {
            return RawSql(db).selectOne(QStringLiteral("PRAGMA ") + QLatin1String(name))->first().toLongLong();
        };
        const qint64 flushBefore = pragma("synchronous");
        const qint64 logLimitBefore = pragma("wal_autocheckpoint");
        const qint64 cacheBefore = pragma("cache_size");
        const qint64 tempStoreBefore = pragma("temp_store");
        // In SQLite 1 stands for NORMAL and 2 for FULL. In log mode only FULL and above wait for
        // the disk at each commit.
        QVERIFY(flushBefore > 1); // a commit waits for the disk
        QCOMPARE(logLimitBefore, 1000);
        // 2 means that temporary records are kept in memory. The test needs another value to start
        // with, or the change back would not show.
        QVERIFY(tempStoreBefore != 2);

        m_device->sync->setProductRowsPerWrite(100); // five writes a page
        m_device->sync->setProductRowsPerCommit(400);
        const QString before = QString::number(QDateTime::currentMSecsSinceEpoch() - 1000);
        db.deadLetters().writeCursor(store(), QStringLiteral("products"), before);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(1300)); // pages of 500, 500, 300
        // In the row where the pull ends, the flag is false and the interceptor lets each page
        // through.
        failProductPagesFrom(3, &pageFails);
        // Each commit of products, as it is announced: the rows a second connection to the file
        // then sees, the flush level, whether the cursor went with it, the log limit, the page
        // cache and where temporary records are kept.
        AppDatabase other(db.filePath());
        // What was seen at one commit. The values are collected during the pull and compared after
        // it, since the settings are back to normal by then.
        struct Commit {
            qint64 rows;
            qint64 flush;
            bool withCursor;
            qint64 logLimit;
            qint64 cache;
            qint64 tempStore;
        };
        QList<Commit> commits;
        // Connected for the time of the pull only; the lambda uses variables of this function.
        const QMetaObject::Connection watching =
            connect(&db, &AppDatabase::tablesChanged, this, [&](const QSet<QString> &tables) {
                // Commits that touch other tables only are not part of the rhythm being measured.
                if (!tables.contains(QStringLiteral("local_products")))
                    return;
                // A second connection sees only what was committed, so this number grows in the
                // steps of the commits and not with each write of 100 rows.
                const qint64 seen = RawSql(other)
                                        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_products"))
                                        ->value(QStringLiteral("n"))
                                        .toLongLong();
                // Read over the pull's own connection. The cursor must appear with the last commit
                // and not before: otherwise a crash in between would leave a cursor ahead of the
                // rows.
                const bool withCursor = db.deadLetters().readCursor(store(), QStringLiteral("products")) != before;
                commits.append({seen, pragma("synchronous"), withCursor, pragma("wal_autocheckpoint"),
                                pragma("cache_size"), pragma("temp_store")});
            });

        awaitTask(m_device->sync->syncProducts(store()));
        disconnect(watching);

        QList<qint64> rows;
        for (const Commit &c : std::as_const(commits))
            rows.append(c.rows);
        // The whole list is compared, so an extra commit fails the test as much as a missing one.
        QCOMPARE(rows, committedRows);
        for (qsizetype i = 0; i < commits.size(); ++i) {
            const Commit &c = commits[i];
            // Only a pull that ended has a commit with the cursor, and it is the last one. A pull
            // whose page failed has none.
            const bool last = !pageFails && i == commits.size() - 1;
            QCOMPARE(c.withCursor, last);
            QCOMPARE(c.flush, flushBefore);
            QCOMPARE(c.logLimit, LongPullSettings::kLogPages);
            // A negative cache_size counts KiB, so -65536 means 64 MiB; the pull must have at
            // least that much.
            QVERIFY2(-c.cache >= 64 * 1024, qPrintable(QString::number(c.cache)));
            QCOMPARE(c.tempStore, 2);
        }
        QCOMPARE(db.deadLetters().readCursor(store(), QStringLiteral("products")) != before, !pageFails);
        // A failed page must not leave the shared transaction open, or the device's next writes
        // would hang on it.
        QVERIFY(!db.inTransaction());
        // The four settings have to come back after a failed pull as well as after a good one.
        QCOMPARE(pragma("synchronous"), flushBefore);
        QCOMPARE(pragma("wal_autocheckpoint"), logLimitBefore);
        QCOMPARE(pragma("cache_size"), cacheBefore);
        QCOMPARE(pragma("temp_store"), tempStoreBefore);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), pageFails ? 1000 : 1300);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), pageFails ? 1000 : 1300);
        // Polled, because the log is copied into the file on another thread and may finish after
        // the pull.
        QTRY_COMPARE(productsInTheFileAlone(db.filePath()), pageFails ? 1000 : 1300);
    }

    // The products pull killed outright part way through a page: what the files hold at that
    // moment (the committed writes, not those held since the last commit) is what another
    // device reopening them finds. It holds each product it holds once, without the cursor;
    // the next pull completes it, every product and its opening movement once, and only then
    // moves the cursor.
    void aPullKilledInTheMiddleOfAPageIsCompletedByTheNext_data()
    {
        QTest::addColumn<int>("killedAfterWrite");
        QTest::addColumn<int>("committedBefore");
        // Writes of 200 rows, pages of 500 (200, 200, 100), a commit after the write that reaches
        // 600 rows since the last: after the fourth (700 rows) and the eighth.
        QTest::newRow("in the first page, nothing committed") << 2 << 0;
        // The fourth write reaches 700 rows and is followed by a commit. The eighth brings the
        // total to 1,400, but the files are copied before the commit that follows it, so only the
        // first 700 are there.
        QTest::newRow("in the third page, after a commit") << 8 << 700;
    }
    void aPullKilledInTheMiddleOfAPageIsCompletedByTheNext()
    {
        QFETCH(int, killedAfterWrite);
        QFETCH(int, committedBefore);
        constexpr int kProducts = 2600;
        m_device->sync->setProductRowsPerWrite(200);
        m_device->sync->setProductRowsPerCommit(600);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(kProducts));
        const QString file = m_device->db->filePath();
        // A name in the environment's directory, so that a Device can open the copy by name.
        const QString killed = m_env->dir.filePath(QStringLiteral("killed.sqlite"));
        int writes = 0;
        bool copied = false;
        // The watcher runs after a write and before the commit it may cause, which is the moment
        // worth copying: rows written, but not yet safe on the disk.
        m_device->sync->watchWrites([&](QStringView pull, qsizetype) {
            if (pull != u"products" || ++writes != killedAfterWrite)
                return;
            // The files as the disk holds them when the process dies here (no close, no commit).
            copied = QFile::copy(file, killed);
            // Committed rows may still be only in the log, so the copy needs the -wal file as
            // well. It must carry the name of the copied database, or SQLite would not find it.
            if (QFile::exists(file + QStringLiteral("-wal")))
                copied = copied && QFile::copy(file + QStringLiteral("-wal"), killed + QStringLiteral("-wal"));
        });
        // The first device's pull runs to its end; it serves as the measure of the comparison at
        // the end.
        awaitTask(m_device->sync->syncProducts(store()));
        QVERIFY(copied);

        // On opening, SQLite takes the log up to its last commit and ignores what was written
        // after it, as it would after a real crash.
        Device reopened(*m_env, QStringLiteral("killed.sqlite"));
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(*) FROM local_products")), committedBefore);
        // The movements were committed in the same transactions as their products, so both counts
        // agree wherever the pull was cut.
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(DISTINCT product_id) FROM stock_movements")),
                 committedBefore);
        // No cursor, so the next pull starts from nothing and cannot miss the rows that were lost.
        QCOMPARE(reopened.db->deadLetters().readCursor(store(), QStringLiteral("products")), std::nullopt);

        awaitTask(reopened.sync->syncProducts(store()));
        // From here on the checks are those of a pull that was never interrupted: each product
        // once, with one movement.
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 kProducts);
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(DISTINCT id) FROM local_products")), kProducts);
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), kProducts);
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(DISTINCT product_id) FROM stock_movements")), kProducts);
        // Pulled rows must not be queued for upload back to the server.
        QCOMPARE(reopened.count(QStringLiteral("SELECT COUNT(*) FROM sync_queue")), 0);
        // Only now, with every product there, does the cursor exist.
        QVERIFY(reopened.db->deadLetters().readCursor(store(), QStringLiteral("products")));
        // The same as the device that was not killed.
        QCOMPARE(reopened.count(QStringLiteral("SELECT COALESCE(SUM(delta), 0) FROM stock_movements")),
                 m_device->count(QStringLiteral("SELECT COALESCE(SUM(delta), 0) FROM stock_movements")));
    }

    // A write of the device's own made while the products pull holds its writes (here a sale's
    // stock movement between two of the pull's writes) commits at once, on its own: the rows
    // the pull had written are committed before it, and it stays when a later page fails.
    void aWriteOfTheDevicesOwnDuringThePullCommitsAtOnce()
    {
        AppDatabase &db = *m_device->db;
        // Writes of 100 rows, and a commit only after 100,000: with 1,300 products the pull alone
        // would commit nothing before it ends or fails.
        m_device->sync->setProductRowsPerWrite(100);
        m_device->sync->setProductRowsPerCommit(100000);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(1300));
        failProductPagesFrom(3);
        AppDatabase other(db.filePath());
        // The second connection stands for what would survive a crash: it sees committed rows
        // only.
        const auto seenByOther = [&](const QString &sql) { return RawSql(other).selectOne(sql)->first().toLongLong(); };
        int writes = 0;
        qint64 productsSeenBefore = -1;
        qint64 productsSeenAfter = -1;
        qint64 ownSeenAfter = -1;
        m_device->sync->watchWrites([&](QStringView pull, qsizetype) {
            // Acts once, after the second write, when the pull holds 200 uncommitted rows.
            if (pull != u"products" || ++writes != 2)
                return;
            productsSeenBefore = seenByOther(QStringLiteral("SELECT COUNT(*) FROM local_products"));
            // Written over the same connection the pull uses. If it simply joined the pull's open
            // transaction, a sale made now could be lost together with the pull.
            RawSql(db).insertMap(QStringLiteral("stock_movements"),
                                 {{QStringLiteral("id"), QStringLiteral("own-move")},
                                  {QStringLiteral("store_id"), store()},
                                  {QStringLiteral("product_id"), QStringLiteral("srv-0")},
                                  {QStringLiteral("delta"), -1},
                                  {QStringLiteral("reason"), QStringLiteral("sale")},
                                  {QStringLiteral("created_at"), QDateTime::currentMSecsSinceEpoch()},
                                  {QStringLiteral("sync_status"), QStringLiteral("pending")}});
            // Measured right after the insert, still within the pull's own callback, so no later
            // commit of the pull can account for the rows.
            productsSeenAfter = seenByOther(QStringLiteral("SELECT COUNT(*) FROM local_products"));
            ownSeenAfter = seenByOther(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE id = 'own-move'"));
        });

        awaitTask(m_device->sync->syncProducts(store()));

        // Two pages of 500 rows in writes of 100; the third page failed and wrote nothing.
        QCOMPARE(writes, 10);
        QCOMPARE(productsSeenBefore, 0); // held
        QCOMPARE(productsSeenAfter, 200);
        QCOMPARE(ownSeenAfter, 1);
        // The 800 rows written after the own movement were committed when the page failed, and the
        // movement itself is still there once.
        QCOMPARE(seenByOther(QStringLiteral("SELECT COUNT(*) FROM local_products")), 1000);
        QCOMPARE(seenByOther(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE id = 'own-move'")), 1);
        QVERIFY(!db.inTransaction());
    }

    // A second run is held back for 300 seconds after the last one. With the test's clock: 299
    // seconds later nothing is sent, a forced run goes through and starts the window again, 200
    // seconds after that nothing is sent, and at 301 seconds the pull runs.
    void throttleHoldsBackASecondRunUnlessForced()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(3));
        QDateTime clock = QDateTime::currentDateTime();
        // The service reads the clock by reference, so adding seconds to the variable moves its
        // time.
        m_device->sync->setClock([&clock] { return clock; });

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store()))); // empty local copy
        QVERIFY(logged(QStringLiteral("[InitialSync] Refreshing cache for store ") + store()));
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
        // The number of requests is what shows whether a run really went out; the returned value
        // alone could be wrong.
        const qsizetype afterFirst = m_device->sent.size();
        // A full run asks for all collections, at least one request each.
        QVERIFY(afterFirst >= 15);

        clock = clock.addSecs(299);
        QCOMPARE(awaitTask(m_device->sync->runIfNeeded(store())), false);
        QCOMPARE(m_device->sent.size(), afterFirst);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store(), true)));
        QVERIFY(m_device->sent.size() > afterFirst);
        const qsizetype afterForced = m_device->sent.size();

        // The forced run started the window again.
        clock = clock.addSecs(200);
        QCOMPARE(awaitTask(m_device->sync->runIfNeeded(store())), false);
        QCOMPARE(m_device->sent.size(), afterForced);
        clock = clock.addSecs(101);
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        QVERIFY(m_device->sent.size() > afterForced);
    }

    // The window coming to the front pulls once the last good pull is more than half a minute
    // old, however long the throttle of the timer.
    void activationPullsOnceTheLastGoodPullIsHalfAMinuteOld_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("pulls");
        QTest::newRow("10 s later") << 10 << false;
        QTest::newRow("31 s later") << 31 << true;
        QTest::newRow("200 s later") << 200 << true;
    }
    void activationPullsOnceTheLastGoodPullIsHalfAMinuteOld()
    {
        QFETCH(int, secondsLater);
        QFETCH(bool, pulls);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));
        QDateTime clock = QDateTime::currentDateTime();
        // The schedule shares ownership of the service, so this test makes one of its own instead
        // of using the device's. Client and database are the device's, so `sent` still records the
        // requests.
        auto sync = std::make_shared<InitialSyncService>(m_device->api, m_device->db);
        sync->setClock([&clock] { return clock; });
        const QString storeId = store();
        StoreRefreshSchedule schedule(sync, [storeId] { return std::optional<QString>(storeId); });
        // The signal is also given for a run that was held back. Its second argument tells the two
        // apart.
        QSignalSpy finished(&schedule, &StoreRefreshSchedule::runFinished);
        schedule.storeChanged();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().size(), 2);
        // A product added after the first pull: whether it arrives is the proof, beside the flag
        // and the requests, that the activation pulled.
        seedCatalogProducts(m_env->server(), store(), {productJson(QStringLiteral("srv-new"), 900)});
        const qsizetype sentBefore = m_device->sent.size();

        // 31 and 200 seconds are both within the 300 of the timer's throttle, so the activation
        // must follow its own, shorter limit.
        clock = clock.addSecs(secondsLater);
        schedule.windowActivated();
        // Waits for the second signal in the rows without a pull too, so "nothing was sent" is
        // checked after the decision and not before it.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished.last().at(1).toBool(), pulls);
        QCOMPARE(m_device->sent.size() > sentBefore, pulls);
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("srv-new")).has_value(), pulls);
    }

    // A refresh that fell while the backend was away does not count as a pull: the timer tries
    // again half a minute later instead of after the throttle, and the window coming to the
    // front pulls at once; a good pull then holds the next one back for the throttle.
    void aRefreshWithoutTheBackendDoesNotUseUpTheThrottle()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));
        QDateTime clock = QDateTime::currentDateTime();
        auto sync = std::make_shared<InitialSyncService>(m_device->api, m_device->db);
        sync->setClock([&clock] { return clock; });
        const QString storeId = store();
        StoreRefreshSchedule schedule(sync, [storeId] { return std::optional<QString>(storeId); });
        QSignalSpy finished(&schedule, &StoreRefreshSchedule::runFinished);

        // Stopped before the first refresh, so each request of that run fails and nothing is
        // stored.
        m_env->backend->stop();
        schedule.storeChanged();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().size(), 0);
        QVERIFY(schedule.nextTick().has_value());
        // The next tick is due after the short retry time, not after the throttle. The 20 ms allow
        // for rounding of the timer.
        QVERIFY2(*schedule.nextTick() <=
                     std::chrono::seconds(InitialSyncService::retrySeconds) + std::chrono::milliseconds(20),
                 qPrintable(QString::number(schedule.nextTick()->count())));
        // A refresh that reached nobody leaves the data stale; counting it as fresh would hold
        // back the pull that could repair it.
        QVERIFY(!sync->isFresh(store(), std::chrono::seconds(InitialSyncService::throttleSeconds)));

        // The backend is back; the window comes to the front a few seconds later.
        QVERIFY(m_env->backend->start());
        // Five seconds are below every limit there is, so this pull can only come from the last
        // good pull not existing.
        clock = clock.addSecs(5);
        schedule.windowActivated();
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(finished.last().at(1).toBool());
        QCOMPARE(localProducts(*m_device->db).all().size(), 2);
        QVERIFY(sync->isFresh(store(), std::chrono::seconds(InitialSyncService::throttleSeconds)));
        // After the good pull the timer waits for about the full throttle again; ten seconds are
        // allowed for the time the test itself takes.
        QVERIFY(*schedule.nextTick() > std::chrono::seconds(InitialSyncService::throttleSeconds - 10));
    }

    // A cursor the server cannot use is answered with the rows all the same, and the device drops
    // the cursor. The pull after that sends none, gets everything, and stores a fresh cursor.
    void cursorExpiredClearsTheCursor()
    {
        m_device->db->deadLetters().writeCursor(store(), QStringLiteral("products"), QStringLiteral("not-a-cursor"));
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));

        awaitTask(m_device->sync->syncProducts(store()));
        QCOMPARE(m_device->sentTo(path("products")).first().queryItemValue(QStringLiteral("updatedSince")),
                 QStringLiteral("not-a-cursor"));
        // The rows of the expired reply are merged; the cursor is gone.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 2);
        // Not the old cursor and not a new one either: the next pull must be a full one.
        QCOMPARE(m_device->db->deadLetters().readCursor(store(), QStringLiteral("products")), std::optional<QString>());
        QVERIFY(logged(QStringLiteral("[DeltaSync] products cursor expired, full pull next")));

        m_device->sent.clear();
        awaitTask(m_device->sync->syncProducts(store()));
        // The parameter is missing altogether, not sent empty.
        QVERIFY(!m_device->sentTo(path("products")).first().hasQueryItem(QStringLiteral("updatedSince")));
        QVERIFY(m_device->db->deadLetters().readCursor(store(), QStringLiteral("products")).has_value());
    }

    // After a first full pull, a change to one of five products must be the only row the next
    // reply brings.
    void deltaRepliesBringOnlyChanges()
    {
        seedCatalogProducts(m_env->server(), store(), numberedProducts(5));
        awaitTask(m_device->sync->syncProducts(store()));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 5);
        // The change below is stamped after the sync: the clock has moved on a millisecond.
        const qint64 synced = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > synced);
        // Seeding an id that exists changes that product, so there are still five on the server.
        seedCatalogProducts(m_env->server(), store(), {productJson(QStringLiteral("srv-2"), 7777)});
        g_logLines.clear();
        awaitTask(m_device->sync->syncProducts(store()));
        // The count in the log is the number of rows received, which shows that the other four
        // were not sent again.
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 1 products")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("srv-2"))->sellingPrice, 7777);
    }

    // ---- merges ----

    // Pulled times in the server's own form are read without the general parser; every text
    // gives the same instant (or none) as the general parser gives it.
    void pulledTimesGiveTheInstantsOfTheGeneralParser_data()
    {
        // The rows cover the server's own form, forms near it that are valid but must take the
        // long way, and texts that look right but name no real time, such as 30 February.
        QTest::addColumn<QString>("text");
        QTest::newRow("whole seconds") << "2026-01-05T10:00:00Z";
        QTest::newRow("milliseconds") << "2026-01-05T10:00:00.123Z";
        QTest::newRow("microseconds cut") << "2026-12-31T23:59:59.987654Z";
        QTest::newRow("one digit of fraction") << "2026-01-05T10:00:00.5Z";
        QTest::newRow("an offset") << "2026-01-05T10:00:00+02:00";
        QTest::newRow("a date alone") << "2026-01-05";
        QTest::newRow("no such day") << "2026-02-30T10:00:00Z";
        QTest::newRow("hour 24") << "2026-01-05T24:00:00Z";
        QTest::newRow("minute 60") << "2026-01-05T10:60:00Z";
        QTest::newRow("letters in the fraction") << "2026-01-05T10:00:00.12aZ";
        QTest::newRow("leap day") << "2028-02-29T00:00:00.000Z";
        QTest::newRow("not a time") << "soon";
    }
    void pulledTimesGiveTheInstantsOfTheGeneralParser()
    {
        QFETCH(QString, text);
        // The general parser is the measure. No expected time is written down, so the two readers
        // are compared with each other for each text.
        const std::optional<QDateTime> general = parseIsoDateTime(text);
        const bool valid = general && general->isValid();
        const std::optional<QDateTime> read = PullValue::instant(QJsonValue(text));
        QCOMPARE(read.has_value(), valid);
        // time() gives the same instant as instant(), but as a local time, the form in which rows
        // hold it.
        const std::optional<QDateTime> local = PullValue::time(QJsonValue(text));
        QCOMPARE(local.has_value(), valid);
        // Both readers agreed that there is no time; there is nothing left to compare, and the
        // values must not be dereferenced.
        if (!valid)
            return;
        QCOMPARE(read->toMSecsSinceEpoch(), general->toMSecsSinceEpoch());
        QCOMPARE(local->toMSecsSinceEpoch(), general->toMSecsSinceEpoch());
        QCOMPARE(local->timeSpec(), Qt::LocalTime);
    }

    // A product edited on this device and not yet sent keeps all it holds, its active flag and
    // its time included (the upload sends them: taking the server's would undo the owner's
    // change), and no second row appears under the server's id.
    void productWaitingForUploadKeepsItsEdits_data()
    {
        // Both directions are needed: with one of them a merge that always took "active", or
        // always "inactive", would pass.
        QTest::addColumn<bool>("activeHere");
        QTest::addColumn<bool>("activeOnServer");
        QTest::newRow("deactivated here, active on the server") << false << true;
        QTest::newRow("active here, deactivated on the server") << true << false;
    }

    void productWaitingForUploadKeepsItsEdits()
    {
        QFETCH(bool, activeHere);
        QFETCH(bool, activeOnServer);
        // Cut to whole seconds so that it compares equal once it has been through the table, which
        // holds seconds.
        const QDateTime editedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600);
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("pending_update"), QStringLiteral("S1"),
                        QStringLiteral("My edit"), editedAt);
        // addLocalProduct does not set the flag, so it is written afterwards.
        LocalProductsCompanion flag;
        flag.isActive = activeHere;
        localProducts(*m_device->db).update(flag, QStringLiteral("id = ?"), {QStringLiteral("L1")});
        queueFor(QStringLiteral("product"), QStringLiteral("L1"));
        // Name, price and stock differ from the local row on purpose: 999 against 200 and 50
        // against 4. Whichever value is found later shows which side won.
        QJsonObject server = productJson(QStringLiteral("S1"), 999, 50);
        server.insert(QStringLiteral("isActive"), activeOnServer);
        // An update time other than the local one, so that a time taken over from the server would
        // show in the last comparison.
        server.insert(QStringLiteral("updatedAt"), QStringLiteral("2026-01-05T10:00:00Z"));
        seedCatalogProducts(m_env->server(), store(), {server});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto row = localProducts(*m_device->db).getById(QStringLiteral("L1"));
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>(QStringLiteral("My edit")));
        QCOMPARE(row->sellingPrice, 200);
        QCOMPARE(row->quantity, 4);
        // Still marked as waiting: marking it synced would mean that the edit is never sent.
        QCOMPARE(row->syncStatus, QStringLiteral("pending_update"));
        QCOMPARE(row->isActive, activeHere);
        QCOMPARE(row->remoteId, std::optional<QString>(QStringLiteral("S1")));
        QCOMPARE(row->updatedAt.toMSecsSinceEpoch(), editedAt.toMSecsSinceEpoch());
        // The server's row was recognised through remote_id. Without that match the product would
        // be listed twice.
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("S1")));
        // The queued upload must survive the pull as well, since it is what carries the edit to
        // the server.
        QVERIFY(syncQueue(*m_device->db).getById(QStringLiteral("q_L1")));
    }

    // A product taken from the shared catalogue has no name of its own, only the catalogue's in
    // two languages. The missing customName stays null and is not filled from them.
    void aCatalogueProductIsPulledWithItsNames()
    {
        QJsonObject server = productJson(QStringLiteral("srv-c"), 300);
        server.remove(QStringLiteral("customName"));
        server.insert(QStringLiteral("globalNameEn"), QStringLiteral("Rice 5 kg"));
        server.insert(QStringLiteral("globalNameFr"), QStringLiteral("Riz 5 kg"));
        seedCatalogProducts(m_env->server(), store(), {server});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto row = localProducts(*m_device->db).getById(QStringLiteral("srv-c"));
        QVERIFY(row);
        QCOMPARE(row->customName, std::optional<QString>());
        QCOMPARE(row->globalNameEn, std::optional<QString>(QStringLiteral("Rice 5 kg")));
        QCOMPARE(row->globalNameFr, std::optional<QString>(QStringLiteral("Riz 5 kg")));
    }

    // ---- one reading of a server product, whatever downloads it ----

    // The same server product, met by the same local row, leaves the same local row through
    // every download that writes products: the store pull from an empty cursor, a pull of the
    // changes since a cursor, and the screens' download (inventory, sale and import screens).
    void everyDownloadWritesTheSameProductRow_data()
    {
        // `local` is laid over a base row in the test, so it names only the columns that matter
        // for the case. `expected` likewise lists only what the case is about; the remaining
        // columns are compared between the downloads.
        QTest::addColumn<QJsonObject>("server");    // the product's body on the server (id S1)
        QTest::addColumn<QVariantMap>("local");     // the local row beforehand; empty for none
        QTest::addColumn<bool>("unsentStock");      // a stock change of it waits for upload
        QTest::addColumn<QVariantMap>("expected");  // columns of the row afterwards
        QTest::addColumn<QStringList>("pullOwned"); // columns only the pull writes (a pending row)

        // The smallest body with prices and times. The stock is not in it: it is given as 12 when
        // the record is stored.
        const QJsonObject plain{{"customName", "Rice"},
                                {"costPrice", 400},
                                {"sellingPrice", 600},
                                {"createdAt", "2026-01-05T08:00:00.000Z"},
                                {"updatedAt", "2026-01-06T09:00:00.000Z"}};
        // 2026-01-06T09:00:00Z in seconds, the unit of the updated_at column.
        const qint64 updatedSecs = QDateTime(QDate(2026, 1, 6), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
        const QVariantMap synced{{"id", "S1"}, {"remote_id", "S1"}, {"sync_status", "synced"}};

        QJsonObject full = plain;
        for (const auto &[key, value] :
             std::initializer_list<std::pair<const char *, QJsonValue>>{{"category", "food"},
                                                                        {"unit", "bag"},
                                                                        {"lowStockThreshold", 7},
                                                                        {"tracksStock", false},
                                                                        {"minPrice", 550},
                                                                        {"expiryDate", "2027-01-01"},
                                                                        {"globalProductId", "g-1"},
                                                                        {"globalNameEn", "Rice 5 kg"},
                                                                        {"globalNameFr", "Riz 5 kg"},
                                                                        {"imageUrl", "https://img.example/rice.png"},
                                                                        {"imagePublicId", "rice"}})
            full.insert(QLatin1String(key), value);
        QTest::newRow("a new product with every field")
            << full << QVariantMap() << false
            << QVariantMap{{"custom_name", "Rice"},      {"cost_price", 400},
                           {"selling_price", 600},       {"quantity", 12},
                           {"category", "food"},         {"unit", "bag"},
                           {"low_stock_threshold", 7},   {"tracks_stock", 0},
                           {"min_price", 550},           {"expiry_date", "2027-01-01"},
                           {"global_product_id", "g-1"}, {"global_name_en", "Rice 5 kg"},
                           {"image_public_id", "rice"},  {"remote_id", "S1"},
                           {"sync_status", "synced"},    {"updated_at", updatedSecs}}
            << QStringList();

        // With neither price in the reply, the expected 100 and 200 can only come from the local
        // base row, while the stock of 12 and the name are the server's.
        QJsonObject unpriced = plain;
        unpriced.remove(QStringLiteral("costPrice"));
        unpriced.remove(QStringLiteral("sellingPrice"));
        // A price the reply lacks is never stored as 0: the stored product keeps its own (a new
        // one, which has none, is left out: aFigureOutOfBoundsLeavesTheRowAsItWas).
        QTest::newRow("a stored product the server sends without prices")
            << unpriced << synced << false
            << QVariantMap{{"custom_name", "Rice"}, {"cost_price", 100}, {"selling_price", 200}, {"quantity", 12}}
            << QStringList();

        // A row deleted and inactive here, while the server sends it as an ordinary product: the
        // deletion time must go back to null and the flag to 1.
        QVariantMap deleted = synced;
        deleted.insert("deleted_at", 1767600000);
        deleted.insert("is_active", 0);
        QTest::newRow("a product restored on the server")
            << plain << deleted << false << QVariantMap{{"deleted_at", QVariant()}, {"is_active", 1}} << QStringList();

        // A local row with a value in each optional column, set against a reply that has none of
        // them.
        QVariantMap described = synced;
        for (const auto &[column, value] :
             std::initializer_list<std::pair<const char *, QVariant>>{{"category", "old"},
                                                                      {"unit", "box"},
                                                                      {"low_stock_threshold", 9},
                                                                      {"tracks_stock", 0},
                                                                      {"image_url", "https://img.example/old.png"},
                                                                      {"global_name_en", "Old name"},
                                                                      {"min_price", 700},
                                                                      {"expiry_date", "2027-02-02"},
                                                                      {"global_product_id", "g-old"},
                                                                      {"image_public_id", "old"}})
            described.insert(QLatin1String(column), value);
        // Columns left out of the reply fall into three groups: category, unit, image address and
        // catalogue name are cleared; the low-stock threshold and stock tracking go back to their
        // defaults, 5 and 1; and the minimum price, expiry date, catalogue id and image id keep
        // the local value.
        QTest::newRow("fields the server leaves out")
            << plain << described << false
            << QVariantMap{{"category", QVariant()},   {"unit", QVariant()},          {"low_stock_threshold", 5},
                           {"tracks_stock", 1},        {"image_url", QVariant()},     {"global_name_en", QVariant()},
                           {"min_price", 700},         {"expiry_date", "2027-02-02"}, {"global_product_id", "g-old"},
                           {"image_public_id", "old"}, {"selling_price", 600}}
            << QStringList();

        // The row keeps the id the device gave it and takes the values of S1, which it is linked
        // to by remote_id.
        QTest::newRow("a device row linked to the server product")
            << plain << QVariantMap{{"id", "L1"}, {"remote_id", "S1"}, {"sync_status", "synced"}} << false
            << QVariantMap{{"id", "L1"}, {"custom_name", "Rice"}, {"selling_price", 600}, {"quantity", 12}}
            << QStringList();

        // A write-off of one piece waits for upload: the base stock of 4 is 3 here, while the
        // server still says 12. Taking 12 would lose the write-off, so the stock stays and only
        // name and price are taken.
        QTest::newRow("a stock change waiting for upload")
            << plain << synced << true << QVariantMap{{"custom_name", "Rice"}, {"selling_price", 600}, {"quantity", 3}}
            << QStringList();

        // The pull takes the server's own fields onto a row waiting for upload (its active
        // flag, its remote id, its update time); the screens leave such a row alone.
        QTest::newRow("an edit waiting for upload") << plain
                                                    << QVariantMap{{"id", "L1"},
                                                                   {"remote_id", "S1"},
                                                                   {"sync_status", "pending_update"},
                                                                   {"custom_name", "My edit"}}
                                                    << false
                                                    << QVariantMap{{"custom_name", "My edit"},
                                                                   {"selling_price", 200},
                                                                   {"quantity", 4},
                                                                   {"sync_status", "pending_update"}}
                                                    << QStringList{QStringLiteral("updated_at")};
    }
    void everyDownloadWritesTheSameProductRow()
    {
        QFETCH(QJsonObject, server);
        QFETCH(QVariantMap, local);
        QFETCH(bool, unsentStock);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, pullOwned);
        // Stored once for all three downloads, so they read the same record with the same stock of
        // 12.
        records().putWithId(QStringLiteral("product"), store(), QStringLiteral("S1"), server, 12);
        // A minute back, so that the record just stored counts as a change since then.
        const QString cursor = QString::number(QDateTime::currentMSecsSinceEpoch() - 60000);
        const QString localId = local.value(QStringLiteral("id"), QStringLiteral("S1")).toString();

        // The first entry is also the reference the other two are compared with.
        enum class Path { pullFromScratch, pullOfChanges, screenDownload };
        const QList<std::pair<Path, QString>> paths{{Path::pullFromScratch, QStringLiteral("the pull from scratch")},
                                                    {Path::pullOfChanges, QStringLiteral("the pull of changes")},
                                                    {Path::screenDownload, QStringLiteral("the screens' download")}};
        std::optional<QVariantMap> first;
        for (const auto &[path, name] : paths) {
            // A file of its own for each download; rows left by one must not help or hinder the
            // next.
            Device device(*m_env, QStringLiteral("download_%1.sqlite").arg(int(path)));
            if (!local.isEmpty()) {
                // The base row. The columns of the case are inserted over it, so they replace the
                // values here.
                QVariantMap columns{{"store_id", store()},     {"custom_name", "Old"}, {"cost_price", 100},
                                    {"selling_price", 200},    {"quantity", 4},        {"created_at", 1767000000},
                                    {"updated_at", 1767000000}};
                for (auto it = local.cbegin(); it != local.cend(); ++it)
                    columns.insert(it.key(), it.value());
                // One mark per column. Keys and values of the map come in the same order, so each
                // value meets its column.
                QStringList marks;
                for (qsizetype i = 0; i < columns.size(); ++i)
                    marks.append(QStringLiteral("?"));
                // Written as plain SQL so that columns can be set to anything, including a
                // deletion time, without the rules of the app's own writers.
                RawSql(*device.db)
                    .execute(QStringLiteral("INSERT INTO local_products (%1) VALUES (%2)")
                                 .arg(columns.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                             columns.values());
            }
            if (unsentStock)
                QVERIFY(device.db->stockLedger().recordStockMovement(
                    -1, QStringLiteral("mv-1"), localId, QStringLiteral("write_off"), std::nullopt, store()));
            // The first two differ only in the cursor written beforehand; the third uses neither
            // the sync service nor a cursor.
            switch (path) {
            case Path::pullFromScratch:
                awaitTask(device.sync->syncProducts(store()));
                break;
            case Path::pullOfChanges:
                device.db->deadLetters().writeCursor(store(), QStringLiteral("products"), cursor);
                awaitTask(device.sync->syncProducts(store()));
                break;
            case Path::screenDownload: {
                InventoryRepository repository(device.api);
                const auto downloaded = awaitTask(repository.downloadProducts(store()));
                QVERIFY2(downloaded.has_value(), qPrintable(name));
                // The step that writes the download into the database; it must leave the same row
                // as the pull does.
                InventoryRepository::mergeIntoDatabase(device.db->merges(), *downloaded);
                break;
            }
            }
            // Looked up by the local id, so a row stored under the server's id instead of the
            // linked one is reported as missing.
            const auto found =
                RawSql(*device.db).selectOne(QStringLiteral("SELECT * FROM local_products WHERE id = ?"), {localId});
            QVERIFY2(found.has_value(), qPrintable(name + QStringLiteral(": no row")));
            QVariantMap row = *found;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                const QVariant held = row.value(it.key());
                const QString what = QStringLiteral("%1: %2 is %3, not %4")
                                         .arg(name, it.key(), held.isNull() ? QStringLiteral("NULL") : held.toString(),
                                              it->isNull() ? QStringLiteral("NULL") : it->toString());
                // Null and an empty text give the same string, so being null is compared
                // separately.
                QVERIFY2(held.isNull() == it->isNull() && held.toString() == it->toString(), qPrintable(what));
            }
            QCOMPARE(RawSql(*device.db).selectOne(QStringLiteral("SELECT COUNT(*) FROM local_products"))->first(),
                     QVariant(qint64(1)));
            // Columns that only the pull may write to a waiting row are taken out before the
            // comparison between the downloads.
            for (const QString &column : pullOwned)
                row.remove(column);
            if (!first) {
                first = row;
                continue;
            }
            // Each column the reference row has is compared, so a column no case thought of cannot
            // differ unnoticed.
            for (auto it = first->cbegin(); it != first->cend(); ++it)
                QVERIFY2(row.value(it.key()) == *it,
                         qPrintable(QStringLiteral("%1: %2 is %3 where the pull from scratch wrote %4")
                                        .arg(name, it.key(), row.value(it.key()).toString(), it->toString())));
        }
    }

    void duplicatesAreResolved()
    {
        // Synced copy under the server id beside the linked device row: the copy goes with
        // its queued uploads, the linked row takes the server's values.
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Old"));
        // The same server product held twice: once under the device's id L1, once under the
        // server's own id.
        addLocalProduct(QStringLiteral("S1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Copy"));
        // An upload queued for the copy that will go; it has to go too, or it would later look for
        // a row that no longer exists.
        queueFor(QStringLiteral("product"), QStringLiteral("S1"));
        // Two pending rows of one group: neither is lost.
        addLocalProduct(QStringLiteral("A"), QStringLiteral("pending_update"), QStringLiteral("S2"),
                        QStringLiteral("A edit"), QDateTime::currentDateTime().addDays(-2));
        // Newer than A by a day. Which of the two is newer must not matter: both hold unsent
        // edits.
        addLocalProduct(QStringLiteral("B"), QStringLiteral("pending_update"), QStringLiteral("S2"),
                        QStringLiteral("B edit"), QDateTime::currentDateTime().addDays(-1));
        queueFor(QStringLiteral("product"), QStringLiteral("A"));
        // A device-made row that shares its id with a server row: untouched.
        addLocalProduct(QStringLiteral("P9"), QStringLiteral("pending_create"), std::nullopt, QStringLiteral("Mine"));
        // One server row for each of the three situations above, all in one reply.
        seedCatalogProducts(m_env->server(), store(),
                            {productJson(QStringLiteral("S1"), 5000, 9), productJson(QStringLiteral("S2"), 10),
                             productJson(QStringLiteral("P9"), 1)});

        awaitTask(m_device->sync->syncProducts(store()));

        const auto l1 = localProducts(*m_device->db).getById(QStringLiteral("L1"));
        QCOMPARE(l1->sellingPrice, 5000);
        QCOMPARE(l1->quantity, 9);
        QCOMPARE(l1->syncStatus, QStringLiteral("synced"));
        // The copy under the server's id is the one removed: the sales and lines on this device
        // may refer to L1.
        QVERIFY(!localProducts(*m_device->db).getById(QStringLiteral("S1")));
        QVERIFY(!syncQueue(*m_device->db).getById(QStringLiteral("q_S1")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("A"))->customName,
                 std::optional<QString>(QStringLiteral("A edit")));
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("B"))->customName,
                 std::optional<QString>(QStringLiteral("B edit")));
        QVERIFY(syncQueue(*m_device->db).getById(QStringLiteral("q_A")));
        // P9 was made here and never uploaded, so the server row with the same id is not its
        // counterpart, and nothing of it may be taken over.
        const auto p9 = localProducts(*m_device->db).getById(QStringLiteral("P9"));
        QCOMPARE(p9->customName, std::optional<QString>(QStringLiteral("Mine")));
        QCOMPARE(p9->syncStatus, QStringLiteral("pending_create"));
        // The ledger follows the pulled quantity.
        QCOMPARE(RawSql(*m_device->db)
                     .selectOne(QStringLiteral("SELECT COALESCE(SUM(delta), 0) AS s FROM "
                                               "stock_movements WHERE product_id = 'L1'"))
                     ->value(QStringLiteral("s"))
                     .toLongLong(),
                 9);
    }

    // ---- two devices ----

    void saleOfOneDeviceReachesTheOther()
    {
        // Device A (the upload environment) creates a product, sells 2 and uploads both.
        const QString product = uploadedProductOnA();
        // The sale of two at 500 each comes to 1,000 and leaves 8 of the 10 in stock.
        const QString sale = uuid();
        m_env->recordSale(sale, {{product, 2}});
        m_env->drainAll();
        // An empty queue shows that the sale and its stock movement were both accepted before B
        // looks.
        QCOMPARE(m_env->queueSize(), 0);

        // Device B pulls: the product with its stock after the sale, the sale and its line.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<LocalProduct> products = localProducts(*m_device->db).all();
        QCOMPARE(products.size(), 1);
        // The stock after the sale comes with the product. The pulled sale must not take the two
        // pieces off a second time.
        QCOMPARE(products.first().quantity, 8);
        const QList<LocalSale> sales = localSales(*m_device->db).all();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().grandTotal, 1000);
        QCOMPARE(sales.first().syncStatus, QStringLiteral("synced"));
        // Under the id A gave it, so both tills show the same receipt number; linked to the
        // server's row.
        QCOMPARE(sales.first().id, sale);
        // The id is the till's, the link is the server's; later pulls and refunds find the sale by
        // the link.
        QCOMPARE(sales.first().remoteId, std::optional<QString>(m_env->stored(QStringLiteral("sale")).first().id));
        const QList<LocalSaleItem> lines = localSaleItems(*m_device->db).all();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().saleId, sale);
        // The line refers to the product as B holds it, so B can open the product from the sale.
        QCOMPARE(lines.first().productId, products.first().id);
        QCOMPARE(lines.first().quantity, 2);
        QCOMPARE(lines.first().totalPrice, 1000);

        // Again, forced: nothing doubles on B; A pulls its own sale back onto its row.
        awaitTask(m_device->sync->runIfNeeded(store(), true));
        QCOMPARE(localSales(*m_device->db).all().size(), 1);
        QCOMPARE(localSales(*m_device->db).all().first().id, sale);
        QCOMPARE(localSaleItems(*m_device->db).all().size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().size(), 1);
        QCOMPARE(localProducts(*m_device->db).all().first().quantity, 8);
        // A service over A's own database: A now meets its own product and sale coming back from
        // the server.
        InitialSyncService onA(m_env->api, m_env->db);
        awaitTask(onA.runIfNeeded(store()));
        QCOMPARE(localSales(*m_env->db).all().size(), 1);
        QCOMPARE(localSales(*m_env->db).all().first().id, sale);
        QCOMPARE(localSaleItems(*m_env->db).all().size(), 1);
        QCOMPARE(localProducts(*m_env->db).all().size(), 1);
        QCOMPARE(localProducts(*m_env->db).all().first().quantity, 8);
    }

    // A pulled sale new to this device keeps the id the till that made it gave it ("localId"),
    // its receipt number on every till; one whose id cannot be kept (none, not an id, held by a
    // sale of another store, another row's server id, or claimed by another row first) lands
    // under the server's id, and no local sale is written over. A second pull changes nothing.
    void aSaleMadeOnAnotherTillKeepsItsId_data()
    {
        // The members are pieces of JSON with their closing comma, set into the reply as they are.
        // An empty one leaves the member out, which the table needs as a case different from null.
        QTest::addColumn<QByteArray>("first");  // the first row's "localId" member, if any
        QTest::addColumn<QByteArray>("second"); // the second row's
        QTest::addColumn<QString>("firstId");
        QTest::addColumn<QString>("secondId");
        // Two usable ids, each free on this device: both sales are stored under them.
        QTest::newRow("each its till's id")
            << QByteArray("\"localId\":\"till-a-0001\",") << QByteArray("\"localId\":\"till-b-0002\",") << "till-a-0001"
            << "till-b-0002";
        QTest::newRow("none given") << QByteArray() << QByteArray("\"localId\":null,") << "S1"
                                    << "S2";
        QTest::newRow("not an id") << QByteArray("\"localId\":\"../a b\",") << QByteArray("\"localId\":{\"id\":\"x\"},")
                                   << "S1"
                                   << "S2";
        // 65 characters are already too many, so the sale falls back to the server's id.
        QTest::newRow("longer than an id")
            << QByteArray("\"localId\":\"" + QByteArray(65, 'x') + "\",") << QByteArray() << "S1"
            << "S2";
        QTest::newRow("held by a sale of another store")
            << QByteArray("\"localId\":\"elsewhere-1\",") << QByteArray() << "S1"
            << "S2";
        // S1 asks for the id S2, which is the server id of the next sale. Granting it would leave
        // no place for S2 itself.
        QTest::newRow("another row's server id") << QByteArray("\"localId\":\"S2\",") << QByteArray() << "S1"
                                                 << "S2";
        // Both rows claim one id. The first in the reply gets it, and the second lands under its
        // server id.
        QTest::newRow("claimed by the row before")
            << QByteArray("\"localId\":\"shared-1\",") << QByteArray("\"localId\":\"shared-1\",") << "shared-1"
            << "S2";
    }
    void aSaleMadeOnAnotherTillKeepsItsId()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, firstId);
        QFETCH(QString, secondId);
        // A sale of another store in the same file: its id is taken, but it does not belong to
        // this pull.
        LocalSalesCompanion other = saleRow(QStringLiteral("elsewhere-1"), 999);
        other.storeId = QStringLiteral("another-store");
        other.customerName = std::optional<QString>(QStringLiteral("Kofi"));
        localSales(*m_device->db).insert(other);
        // The reply stays in place for both pulls. The first row has one line, the second none.
        m_env->backend->failWith(QStringLiteral("/sales"), 200,
                                 "{\"data\":{\"sales\":[{\"id\":\"S1\"," + first +
                                     "\"totalAmount\":5000,\"items\":[{\"productId\":\"P1\",\"quantity\":1,"
                                     "\"unitPrice\":5000}]},{\"id\":\"S2\"," +
                                     second + "\"totalAmount\":700}]}}");
        // The second pass meets the rows the first one stored; the same checks must hold, so
        // nothing may be added or moved.
        for (int pull = 0; pull < 2; ++pull) {
            awaitTask(m_device->sync->syncSales(store(), false));
            const auto one = localSales(*m_device->db).getById(firstId);
            QVERIFY(one);
            QCOMPARE(one->remoteId, std::optional<QString>(QStringLiteral("S1")));
            QCOMPARE(one->grandTotal, 5000);
            QCOMPARE(one->storeId, store());
            const auto two = localSales(*m_device->db).getById(secondId);
            QVERIFY(two);
            QCOMPARE(two->remoteId, std::optional<QString>(QStringLiteral("S2")));
            QCOMPARE(two->grandTotal, 700);
            // The two pulled sales and the one of the other store.
            QCOMPARE(localSales(*m_device->db).all().size(), 3);
            const QList<LocalSaleItem> lines = localSaleItems(*m_device->db).all();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines.first().saleId, firstId);
            // Looked at in full, since in one of the cases the pulled sale asked for exactly this
            // id.
            const auto kept = localSales(*m_device->db).getById(QStringLiteral("elsewhere-1"));
            QVERIFY(kept);
            QCOMPARE(kept->storeId, QStringLiteral("another-store"));
            QCOMPARE(kept->grandTotal, 999);
            QCOMPARE(kept->customerName, std::optional<QString>(QStringLiteral("Kofi")));
            QCOMPARE(kept->remoteId, std::optional<QString>());
        }
    }

    // A sale the server stored but whose reply never arrived (an error after storing), pulled
    // back before its upload is tried again, or linked to the device's own id by an older reply
    // that held no id: the device that made it counts it once, before and after the retry.
    void aSaleStoredWithoutItsReplyIsCountedOnce_data()
    {
        // Two ways in which the link between the local sale and the server's is missing or
        // misleading.
        QTest::addColumn<bool>("ownIdAsRemote");
        QTest::newRow("error after storing, pulled before the retry") << false;
        QTest::newRow("an older reply without an id left the device's own id") << true;
    }
    void aSaleStoredWithoutItsReplyIsCountedOnce()
    {
        QFETCH(bool, ownIdAsRemote);
        const QString product = uploadedProductOnA();
        const QString sale = uuid();
        m_env->recordSale(sale, {{product, 2}});
        // The upload went well, then the link is set to the sale's own id, the state an older
        // reply would have left.
        if (ownIdAsRemote) {
            m_env->drainAll();
            RawSql(*m_env->db).execute(QStringLiteral("UPDATE local_sales SET remote_id = id WHERE id = ?"), {sale});
        } else {
            BackendFault lost;
            lost.status = 500;
            lost.body = "{\"error\":{\"code\":\"SERVER_ERROR\"}}";
            // The server stores the sale first and then answers 500, so it has the sale while the
            // device believes it failed. One such answer only; the retry is to succeed.
            lost.afterHandling = true;
            lost.remaining = 1;
            // Limited to POST, since the pulls read from the same path.
            m_env->server().setFault(QStringLiteral("/sales"), lost, "POST");
            m_env->pass();
            // The sale waits for its retry, and its stock movement waits for the sale.
            QCOMPARE(m_env->queueSize(), 2);
        }
        QCOMPARE(m_env->stored(QStringLiteral("sale")).size(), 1);
        // The server's own id for the sale, to be compared with the link at the end.
        const QString serverId = m_env->stored(QStringLiteral("sale")).first().id;

        InitialSyncService onA(m_env->api, m_env->db);
        // The critical moment: the pull brings a sale the device still has waiting in its queue,
        // and must recognise it as the same one.
        awaitTask(onA.runIfNeeded(store()));
        DashboardState figures = homeFigures(m_env->db);
        // Two pieces at 500 each, once. Counted twice, the home would show 2,000 and two
        // transactions.
        QCOMPARE(figures.todayRevenue, 1000);
        QCOMPARE(figures.todayTransactions, 1);
        QCOMPARE(localSales(*m_env->db).all().size(), 1);
        QCOMPARE(localSales(*m_env->db).all().first().id, sale);

        // The retry links the sale; a later pull still finds one.
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        // The second upload of the sale did not make a second record on the server.
        QCOMPARE(m_env->stored(QStringLiteral("sale")).size(), 1);
        awaitTask(onA.runIfNeeded(store(), true));
        const QList<LocalSale> sales = localSales(*m_env->db).all();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().id, sale);
        QCOMPARE(sales.first().remoteId, std::optional<QString>(serverId));
        QCOMPARE(sales.first().syncStatus, QStringLiteral("synced"));
        figures = homeFigures(m_env->db);
        QCOMPARE(figures.todayRevenue, 1000);
        QCOMPARE(figures.todayTransactions, 1);
    }

    // A sale refunded on one device: the other device's next pull marks it refunded, and its
    // home, takings and transactions leave it out; pulling again adds no second refund.
    void aRefundReachesTheOtherDevice()
    {
        // Ten pieces at 500: the sale that is kept takes one, the sale to be refunded two, so the
        // takings are 1,500 before the refund and 500 after.
        const QString product = uploadedProductOnA();
        const QString kept = uuid();
        const QString refunded = uuid();
        m_env->recordSale(kept, {{product, 1}});
        m_env->recordSale(refunded, {{product, 2}});
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        QCOMPARE(localSales(*m_device->db).all().size(), 2);
        QCOMPARE(homeFigures(m_device->db).todayRevenue, 1500);

        SaleRefundService refunds(m_env->db, nullptr);
        SaleRefundService::Request request;
        // Read again from the database, so the request carries the link to the server that the
        // upload wrote.
        request.sale = m_env->db->sales().getSale(refunded).value();
        request.storeId = store();
        request.reason = QStringLiteral("wrong size");
        QVERIFY(refunds.refund(request).refunded);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        QCOMPARE(m_env->stored(QStringLiteral("refund")).size(), 1);
        const QString serverSale = m_env->db->sales().getSale(refunded)->remoteId.value();
        // B knows the sale by the same id and the same link as A; the refund will find it by them.
        QCOMPARE(m_device->db->sales().getSale(refunded)->remoteId, std::optional<QString>(serverSale));

        // The second device pulls with its cursor: only what changed since.
        awaitTask(m_device->sync->runIfNeeded(store(), true));
        // The last request to /sales has a cursor, so the refund arrived as a change to a sale
        // that B already held, not through a full download.
        QVERIFY(m_device->sentTo(QStringLiteral("/sales")).last().hasQueryItem(QStringLiteral("updatedSince")));
        const QSet<QString> marked = m_device->db->sales().refundedSaleIds(store());
        QCOMPARE(marked, QSet<QString>{refunded});
        const auto refund =
            RawSql(*m_device->db)
                .selectOne(QStringLiteral("SELECT * FROM sale_refunds_table WHERE sale_id = ?"), {refunded})
                .value();
        // The whole amount of the sale, 1,000. The refund is marked synced, so B does not upload
        // it again.
        QCOMPARE(refund.value(QStringLiteral("amount")).toLongLong(), 1000);
        QCOMPARE(refund.value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));
        const DashboardState figures = homeFigures(m_device->db);
        QCOMPARE(figures.todayRevenue, 500);
        QCOMPARE(figures.todayTransactions, 1);
        const LocalSale pulled = m_device->db->sales().getSale(refunded).value();
        // A day on either side of the sale, so the time zone and the time of day do not matter.
        const QList<PaymentMethodTotal> takings = m_device->db->sales().salesByPaymentMethod(
            store(), pulled.recordedAt.addDays(-1), pulled.recordedAt.addDays(1));
        QCOMPARE(takings.size(), 1);
        QCOMPARE(takings.first().total, 500);

        // Again, and on the device that refunded it: still one refund each.
        awaitTask(m_device->sync->runIfNeeded(store(), true));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM sale_refunds_table")), 1);
        // A gets its own refund back from the server and must recognise it too.
        InitialSyncService onA(m_env->api, m_env->db);
        awaitTask(onA.runIfNeeded(store(), true));
        QCOMPARE(m_env->db->sales().refundedSaleIds(store()), QSet<QString>{refunded});
        QCOMPARE(RawSql(*m_env->db).select(QStringLiteral("SELECT id FROM sale_refunds_table")).size(), 1);
        QCOMPARE(homeFigures(m_env->db).todayRevenue, 500);
    }

    // A mobile-money sale with a product, a service and a free-text line, uploaded by device A:
    // device B pulls it with who bought and how they paid, and all three lines, which add up to
    // the sale's total; its receipt, refund, credit note, ledger and takings read it as it was.
    void aSaleKeepsItsPaymentAndEveryLineOnAnotherDevice()
    {
        const QString productId = uploadedProductOnA();

        const QString saleId = uuid();
        // Line ids are made of the sale's id and a part of their own, so they are unique without a
        // counter.
        auto line = [&](const QString &id, const QString &name, qint64 quantity, qint64 price) {
            return freeLine(saleId + QLatin1Char('_') + id, name, quantity, price);
        };
        // The amounts: two cases at 500, a repair at 2,500 and three mounts at 400 give 1,000 +
        // 2,500 + 1,200 = 4,700, the total of the sale.
        LocalSaleItemsCompanion sold = line(productId, QStringLiteral("Phone case"), 2, 500);
        sold.productId = productId;
        sold.itemType = QStringLiteral("product");
        sold.costPrice = 300;
        LocalSaleItemsCompanion repair = line(QStringLiteral("svc-screen"), QStringLiteral("Screen repair"), 1, 2500);
        repair.itemType = QStringLiteral("service");
        repair.storeServiceId = std::optional<QString>(QStringLiteral("svc-screen"));
        repair.performedBy = std::optional<QString>(QStringLiteral("tech-1"));
        LocalSaleItemsCompanion fitting = line(QStringLiteral("l3"), QStringLiteral("Wall mount"), 3, 400);
        LocalSalesCompanion sale = saleRow(saleId, 4700, QStringLiteral("pending_create"));
        sale.customerName = std::optional<QString>(QStringLiteral("Ama Mensah"));
        sale.paymentMethod = QStringLiteral("momo_mtn");
        sale.paymentNote = std::optional<QString>(QStringLiteral("ref 7781"));
        sale.belowMinAmount = 150;
        sale.recordedAt = QDateTime::currentDateTime().addSecs(-60);
        // Sale, stock and queued upload are written in one transaction, so no upload can be sent
        // for a sale that is only half there.
        m_env->db->transaction([&] {
            m_env->db->sales().recordLocalSale({sold, repair, fitting}, sale);
            // Only the product line takes stock; the service and the free text have none.
            m_env->db->stockLedger().decrementProductQuantities(store(), {{productId, 2}}, saleId);
            // The payload holds the payment details only. The lines are checked on the server
            // below, so they are taken from the stored sale.
            m_env->queue(QStringLiteral("sync_") + saleId, QStringLiteral("sale"), QStringLiteral("create"), saleId,
                         QJsonObject{{QStringLiteral("paymentMethod"), QStringLiteral("momo_mtn")},
                                     {QStringLiteral("customerName"), QStringLiteral("Ama Mensah")},
                                     {QStringLiteral("paymentNote"), QStringLiteral("ref 7781")},
                                     {QStringLiteral("belowMinAmount"), 150}});
        });
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        // The service line travels with its name.
        const QJsonArray sent =
            m_env->stored(QStringLiteral("sale")).first().body.value(QStringLiteral("items")).toArray();
        QCOMPARE(sent.at(1).toObject().value(QStringLiteral("itemName")).toString(), QStringLiteral("Screen repair"));

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<LocalSale> sales = localSales(*m_device->db).all();
        QCOMPARE(sales.size(), 1);
        const LocalSale pulled = sales.first();
        QCOMPARE(pulled.paymentMethod, QStringLiteral("momo_mtn"));
        QCOMPARE(pulled.customerName, std::optional<QString>(QStringLiteral("Ama Mensah")));
        QCOMPARE(pulled.paymentNote, std::optional<QString>(QStringLiteral("ref 7781")));
        QCOMPARE(pulled.belowMinAmount, 150);
        QCOMPARE(pulled.grandTotal, 4700);

        // Read by the sale's id; all three kinds of line must have come.
        const QList<LocalSaleItem> lines = m_device->db->sales().getSaleItems(pulled.id);
        QCOMPARE(lines.size(), 3);
        qint64 sum = 0;
        for (const LocalSaleItem &l : lines)
            sum += l.totalPrice;
        // With a line missing, the sale would show a total its lines do not explain.
        QCOMPARE(sum, pulled.grandTotal);
        // The id of a pulled line is made of the sale, the product and its place in the list, so
        // the product at place 0 ends in _0.
        const auto productLine = localSaleItems(*m_device->db).getById(pulled.id + QLatin1Char('_') + productId + "_0");
        QVERIFY(productLine);
        QCOMPARE(productLine->itemType, QStringLiteral("product"));
        QCOMPARE(productLine->productName, QStringLiteral("Phone case"));
        QCOMPARE(productLine->costPrice, 300);
        // A service line uses the service's id in the same way, with place 1.
        const auto serviceLine = localSaleItems(*m_device->db).getById(pulled.id + QStringLiteral("_svc-screen_1"));
        QVERIFY(serviceLine);
        QCOMPARE(serviceLine->itemType, QStringLiteral("service"));
        QCOMPARE(serviceLine->storeServiceId, std::optional<QString>(QStringLiteral("svc-screen")));
        QCOMPARE(serviceLine->performedBy, std::optional<QString>(QStringLiteral("tech-1")));
        QCOMPARE(serviceLine->productName, QStringLiteral("Screen repair"));
        // A service has no product: the field is empty rather than holding the service's id.
        QVERIFY(serviceLine->productId.isEmpty());
        QCOMPARE(serviceLine->totalPrice, 2500);
        // Without a product or service the id uses the word "custom", and place 2 keeps it unique
        // among several such lines.
        const auto customLine = localSaleItems(*m_device->db).getById(pulled.id + QStringLiteral("_custom_2"));
        QVERIFY(customLine);
        QCOMPARE(customLine->itemType, QStringLiteral("custom"));
        QVERIFY(customLine->productId.isEmpty());
        QCOMPARE(customLine->productName, QStringLiteral("Wall mount"));
        QCOMPARE(customLine->totalPrice, 1200);

        // The takings name the real method; the ledger lists the sale.
        const QList<PaymentMethodTotal> takings = m_device->db->sales().salesByPaymentMethod(
            store(), pulled.recordedAt.addDays(-1), pulled.recordedAt.addDays(1));
        QCOMPARE(takings.size(), 1);
        QCOMPARE(takings.first().method, QStringLiteral("momo_mtn"));
        QCOMPARE(takings.first().total, 4700);
        const QList<LedgerEntry> ledger = m_device->db->sales().ledgerForStore(store());
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(std::get<SaleEntry>(ledger.first()).sale.id, pulled.id);

        // Receipt, refund and credit note over lines without a product.
        BoxStore::open(CacheKeys::appCacheBox);
        BoxStore::open(CacheKeys::receiptsBox);
        // Just enough of a store for the receipt: name, town and currency are printed.
        StoreModel shop;
        shop.id = store();
        shop.name = QStringLiteral("Test store");
        shop.city = QStringLiteral("Accra");
        shop.currency = QStringLiteral("XAF");
        shop.role = QStringLiteral("owner");
        SaleReceiptService receipts({m_device->db, {}, {}, {}});
        const SaleReceiptService::Receipt receipt =
            awaitTask(receipts.buildReceipt(SaleReceiptService::Sale::of(pulled), shop, QStringLiteral("en")));
        QVERIFY(receipt.pdf.startsWith("%PDF"));
        // The printed text can be checked only where pdftotext is installed; elsewhere the start
        // of the file has to do.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QTemporaryFile pdf;
            QVERIFY(pdf.open());
            pdf.write(receipt.pdf);
            // The other program opens the file by name, so the bytes must have left this process's
            // buffer.
            pdf.flush();
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.fileName(), QStringLiteral("-")});
            QVERIFY(text.waitForFinished(20000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            // The method appears as its printed name, not as the stored momo_mtn.
            for (const char *name : {"Phone case", "Screen repair", "Wall mount", "MTN MOBILE MONEY", "Ama Mensah"})
                QVERIFY2(printed.contains(QLatin1String(name)), qPrintable(printed));
        }
        // Taken before the refund; the difference, not a fixed number, is compared afterwards.
        const qint64 before = m_device->db->stockLedger().getProduct(productId)->quantity;
        SaleRefundService refunds(m_device->db, nullptr);
        SaleRefundService::Request request;
        request.sale = pulled;
        request.storeId = store();
        const SaleRefundService::Result refund = refunds.refund(request);
        QVERIFY(refund.refunded);
        // Two cases come back into stock. The lines without a product must neither fail nor change
        // any stock.
        QCOMPARE(m_device->db->stockLedger().getProduct(productId)->quantity, before + 2);
        // The credit note is built from the pulled sale and the time the refund was made.
        const auto note =
            awaitTask(receipts.buildRefundReceipt(pulled, shop, std::nullopt, refund.refundedAt, QStringLiteral("en")));
        QVERIFY(note);
        QVERIFY(note->pdf.startsWith("%PDF"));
    }

    // Services, jobs, swaps and invoices keep the id the device gave them: after an upload,
    // the device that made them and another device each hold them once, under that id.
    void deviceMadeIdsSurviveTheRoundTrip()
    {
        AppDatabase &a = *m_env->db;
        // Each kind of record is written to A's tables and its upload queued by hand, with a fixed
        // id that can be recognised on the server and on B.
        LocalServicesCompanion service;
        service.id = QStringLiteral("svc-a1");
        service.storeId = store();
        service.name = QStringLiteral("Screen repair");
        service.price = 2500;
        a.jobService().upsertServices({service});
        m_env->queue(QStringLiteral("service_svc-a1"), QStringLiteral("service"), QStringLiteral("create"),
                     QStringLiteral("svc-a1"),
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("svc-a1")},
                                 {QStringLiteral("name"), QStringLiteral("Screen repair")},
                                 {QStringLiteral("price"), 2500},
                                 {QStringLiteral("isActive"), true}});

        LocalServiceJobsCompanion job;
        job.id = QStringLiteral("job-a1");
        job.storeId = store();
        job.customerName = std::optional<QString>(QStringLiteral("Awa"));
        job.status = QStringLiteral("open");
        a.jobService().upsertJob(job);
        LocalServiceJobItemsCompanion line;
        // The line has an id of its own as well; it has to survive the journey like the job's.
        line.id = QStringLiteral("job-a1-l1");
        line.jobId = QStringLiteral("job-a1");
        line.itemType = QStringLiteral("service");
        line.storeServiceId = std::optional<QString>(QStringLiteral("svc-a1"));
        line.itemName = QStringLiteral("Screen repair");
        line.quantity = 1;
        line.unitPrice = 2500;
        line.totalPrice = 2500;
        a.jobService().replaceJobItems(QStringLiteral("job-a1"), {line});
        // A job goes up whole, with its lines read from the tables, so the queue row carries no
        // payload.
        m_env->queue(QStringLiteral("syncjob_job-a1"), QStringLiteral("job"), QStringLiteral("upsert"),
                     QStringLiteral("job-a1"));

        a.units().insertSwap({{QStringLiteral("id"), QStringLiteral("swap-a1")},
                              {QStringLiteral("store_id"), store()},
                              {QStringLiteral("swap_type"), QStringLiteral("trade_in")},
                              {QStringLiteral("incoming_imei"), QStringLiteral("353535353535353")},
                              {QStringLiteral("incoming_value"), 40000},
                              {QStringLiteral("created_at"), QDateTime::currentMSecsSinceEpoch()}});
        // The swap is queued through the app's own queue call; the kind, the id and the store are
        // enough for its upload.
        a.syncQueue().enqueueEntity(QStringLiteral("swap"), QStringLiteral("swap-a1"), QStringLiteral("create"),
                                    {{QStringLiteral("storeId"), store()}});

        const qint64 issued = QDateTime::currentMSecsSinceEpoch();
        RawSql(a).insertMap(QStringLiteral("invoices"), {{QStringLiteral("id"), QStringLiteral("inv-a1")},
                                                         {QStringLiteral("store_id"), store()},
                                                         {QStringLiteral("number"), QStringLiteral("INV-2026-0001")},
                                                         {QStringLiteral("customer_name"), QStringLiteral("Ade")},
                                                         {QStringLiteral("subtotal"), 1000},
                                                         {QStringLiteral("grand_total"), 1000},
                                                         {QStringLiteral("status"), QStringLiteral("unpaid")},
                                                         {QStringLiteral("issued_at"), issued},
                                                         {QStringLiteral("updated_at"), issued}});
        RawSql(a).insertMap(QStringLiteral("invoice_items"), {{QStringLiteral("id"), QStringLiteral("inv-a1-l1")},
                                                              {QStringLiteral("invoice_id"), QStringLiteral("inv-a1")},
                                                              {QStringLiteral("item_name"), QStringLiteral("Labour")},
                                                              {QStringLiteral("quantity"), 1},
                                                              {QStringLiteral("unit_price"), 1000},
                                                              {QStringLiteral("total_price"), 1000}});
        // The number, INV-2026-0001, is A's. It has to be the same on B, since it is what the
        // customer holds on paper.
        m_env->queue(QStringLiteral("invoice_create_inv-a1"), QStringLiteral("invoice"), QStringLiteral("create"),
                     QStringLiteral("inv-a1"));

        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        // Calls the four pulls directly, so no throttle stands between the two runs.
        auto pullAll = [this](InitialSyncService &sync) {
            awaitTask(sync.syncServices(store()));
            awaitTask(sync.syncServiceJobs(store()));
            awaitTask(sync.syncSwaps(store()));
            awaitTask(sync.syncInvoices(store()));
        };
        // The ids in sorted order, so one comparison finds missing, extra and renamed rows.
        auto ids = [](AppDatabase &db, const char *table) {
            QStringList out;
            for (const QVariantMap &row :
                 RawSql(db).select(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(QLatin1String(table))))
                out.append(row.value(QStringLiteral("id")).toString());
            return out;
        };
        // A failed comparison inside a lambda leaves only the lambda. The callers therefore look
        // at currentTestFailed() and return, or the next pull would run on and blur the first
        // failure.
        auto holdsEachOnce = [&](AppDatabase &db) {
            QCOMPARE(ids(db, "local_services"), QStringList{QStringLiteral("svc-a1")});
            QCOMPARE(localServices(db).getById(QStringLiteral("svc-a1"))->name, QStringLiteral("Screen repair"));
            QCOMPARE(ids(db, "local_service_jobs"), QStringList{QStringLiteral("job-a1")});
            QCOMPARE(ids(db, "local_service_job_items"), QStringList{QStringLiteral("job-a1-l1")});
            QCOMPARE(ids(db, "swap_transactions"), QStringList{QStringLiteral("swap-a1")});
            QCOMPARE(ids(db, "invoices"), QStringList{QStringLiteral("inv-a1")});
            QCOMPARE(ids(db, "invoice_items"), QStringList{QStringLiteral("inv-a1-l1")});
            QCOMPARE(db.invoices().getInvoice(QStringLiteral("inv-a1"))->value(QStringLiteral("number")).toString(),
                     QStringLiteral("INV-2026-0001"));
        };

        // The device that made them pulls them back, twice.
        InitialSyncService onA(m_env->api, m_env->db);
        // The first run has no cursor and meets rows made here; the second goes on from the cursor
        // of the first.
        for (int run = 0; run < 2; ++run) {
            pullAll(onA);
            holdsEachOnce(a);
            if (QTest::currentTestFailed())
                return;
        }
        // Another device pulls them, twice.
        for (int run = 0; run < 2; ++run) {
            pullAll(*m_device->sync);
            holdsEachOnce(*m_device->db);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(localServiceJobs(*m_device->db).getById(QStringLiteral("job-a1"))->customerName,
                 std::optional<QString>(QStringLiteral("Awa")));
    }

    // ---- credits ----

    // A credit, its repayment, and a change note issued then settled, all written offline
    // through the credit book: each reaches the backend once, and another device sees what
    // the customer owes after its pull.
    void theCreditBookReachesTheOtherDevice()
    {
        CustomerRepository customers(m_env->db);
        ChangeIouRepository notes(m_env->db);
        const CustomerModel customer =
            customers.findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677000111"), store());
        // The credit names the sale it belongs to, which is checked on the server further down.
        CustomerRepository::NewCredit credit;
        credit.amount = 10000;
        credit.customerId = customer.id;
        credit.description = QStringLiteral("Rice");
        credit.saleId = QStringLiteral("S1");
        credit.storeId = store();
        const CreditTransactionModel given = customers.giveCreditToCustomer(credit);
        // The repayment is linked to the credit by the credit's device id, since the server has
        // not given it one yet; the upload has to translate it.
        customers.recordCreditPayment(
            {4000, std::nullopt, given.id, customer.id, std::nullopt, QStringLiteral("cash"), store()});
        const ChangeIouModel note =
            notes.issueChangeIou(700, QStringLiteral("Awa"), std::nullopt, std::nullopt, store());
        QVERIFY(notes.settleChangeIou(note.id, std::nullopt));
        // One each for the customer, the credit, the repayment, the change note and its
        // settlement.
        QCOMPARE(m_env->queueSize(), 5);

        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);
        // Counts what the server received, by method and by the end of the path, for this store
        // only. Pulls use GET and do not disturb the count.
        auto sent = [this](const QByteArray &method, const QString &suffix) {
            int n = 0;
            for (const auto &r : m_env->server().requests())
                if (r.method == method && r.path.startsWith(path("")) && r.path.endsWith(suffix))
                    ++n;
            return n;
        };
        // Kept as a lambda because the same five counts must hold both right after the upload and
        // after another pass.
        const auto once = [&] {
            QCOMPARE(sent("POST", QStringLiteral("/customers")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/credits")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/payments")), 1);
            QCOMPARE(sent("POST", QStringLiteral("/change-ious")), 1);
            QCOMPARE(sent("PATCH", QStringLiteral("/settle")), 1);
        };
        once();
        // Another pass sends nothing again.
        m_env->pass();
        once();
        // The stored credit still names its sale, so the link between them has reached the server.
        const auto credits = m_env->stored(QStringLiteral("credit"));
        QCOMPARE(credits.size(), 1);
        QCOMPARE(credits.first().body.value(QStringLiteral("saleId")).toString(), QStringLiteral("S1"));
        QCOMPARE(m_env->stored(QStringLiteral("credit_payment")).size(), 1);
        QCOMPARE(m_env->stored(QStringLiteral("change_iou")).first().body.value(QStringLiteral("status")).toString(),
                 QStringLiteral("settled"));
        // Each row of the four tables has to be marked synced; one left over would be uploaded
        // again or be treated as an unsent edit by a pull.
        for (const char *table :
             {"customers_table", "credit_transactions_table", "credit_payments_table", "change_ious_table"})
            QCOMPARE(RawSql(*m_env->db)
                         .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE sync_status <> 'synced'")
                                        .arg(QLatin1String(table)))
                         ->value(QStringLiteral("n"))
                         .toInt(),
                     0);

        // Device B pulls: the customer with the 6,000 still owed, the credit where it stands.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<CustomerModel> onB = m_device->db->creditBook().customersForStore(store());
        QCOMPARE(onB.size(), 1);
        QCOMPARE(onB.first().name, QStringLiteral("Awa"));
        // 10,000 given and 4,000 paid back leave 6,000.
        QCOMPARE(onB.first().totalDebt, 6000);
        const QList<CreditTransactionModel> creditsOnB = m_device->db->creditBook().creditsForCustomer(onB.first().id);
        QCOMPARE(creditsOnB.size(), 1);
        QCOMPARE(creditsOnB.first().originalAmount, 10000);
        // The amounts and the status of the credit itself agree with the customer's debt, which is
        // stored separately.
        QCOMPARE(creditsOnB.first().amountPaid, 4000);
        QCOMPARE(creditsOnB.first().remainingBalance, 6000);
        QCOMPARE(creditsOnB.first().status, QStringLiteral("partial"));
        // The settled note no longer counts as owed on B.
        QCOMPARE(m_device->db->creditBook().pendingChangeIous(store()).size(), 0);

        // A later repayment on A reaches B with its next (delta) pull.
        customers.recordCreditPayment(
            {1000, std::nullopt, given.id, customer.id, std::nullopt, QStringLiteral("cash"), store()});
        m_env->drainAll();
        // Forced, because B pulled a moment ago. The later 1,000 brings the debt to 5,000 in both
        // places.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store(), true)));
        QCOMPARE(m_device->db->creditBook().customersForStore(store()).first().totalDebt, 5000);
        QCOMPARE(m_device->db->creditBook().creditsForCustomer(onB.first().id).first().remainingBalance, 5000);
    }

    // A 403 for the credits means that this member may no longer see them. Rows the server also
    // has are removed from the device, while a credit that was never uploaded exists only here and
    // stays.
    void creditsForbiddenPurgesOnlySyncedCredits()
    {
        // Two credits that differ in their status only, so the status is what decides between
        // them.
        auto credit = [&](const QString &id, const QString &status) {
            CreditTransactionsTableCompanion c;
            c.id = id;
            c.storeId = store();
            c.customerId = QStringLiteral("cust");
            c.originalAmount = 1000;
            c.remainingBalance = 1000;
            c.syncStatus = status;
            c.creditDate = QDateTime::currentDateTime();
            c.updatedAt = QDateTime::currentDateTime();
            creditTransactionsTable(*m_device->db).insert(c);
        };
        credit(QStringLiteral("c-synced"), QStringLiteral("synced"));
        credit(QStringLiteral("c-unsent"), QStringLiteral("pending_create"));
        // A repayment of the synced credit; it has to go along, or it would refer to a credit that
        // is gone.
        CreditPaymentsTableCompanion pay;
        pay.id = QStringLiteral("pay-synced");
        pay.creditTransactionId = QStringLiteral("c-synced");
        pay.storeId = store();
        pay.customerId = QStringLiteral("cust");
        pay.amountPaid = 100;
        pay.syncStatus = QStringLiteral("synced");
        pay.paidAt = QDateTime::currentDateTime();
        creditPaymentsTable(*m_device->db).insert(pay);
        seedCatalogProducts(m_env->server(), store(), numberedProducts(2));
        // Stays in place for the whole run; the other collections are answered as usual.
        m_env->backend->failWith(path("credits"), 403, "{\"error\":{\"code\":\"FORBIDDEN\",\"message\":\"no\"}}");

        awaitTask(m_device->sync->runIfNeeded(store()));

        QVERIFY(!creditTransactionsTable(*m_device->db).getById(QStringLiteral("c-synced")));
        QVERIFY(!creditPaymentsTable(*m_device->db).getById(QStringLiteral("pay-synced")));
        QVERIFY(creditTransactionsTable(*m_device->db).getById(QStringLiteral("c-unsent")));
        QVERIFY(logged(QStringLiteral("[InitialSync] credits access revoked, purged locally")));
        // The refusal is reported as access withdrawn, not as a failed pull.
        QVERIFY(!logged(QStringLiteral("[InitialSync] credits failed")));
        // The other pulls ran.
        QCOMPARE(localProducts(*m_device->db).all().size(), 2);
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
    }

    void creditsAndPaymentsMatchDeviceRowsByServerId()
    {
        // A customer and a credit with a repayment stored on the server, and this device's
        // own uploaded copies linked by remote id.
        auto stored = records();
        // Server ids start with S, device ids with L, so each check shows which side an id came
        // from.
        stored.putWithId(QStringLiteral("customer"), store(), QStringLiteral("SC"),
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("Awa")}}, 0);
        stored.putWithId(QStringLiteral("credit"), store(), QStringLiteral("SCR"),
                         QJsonObject{{QStringLiteral("customerId"), QStringLiteral("SC")},
                                     {QStringLiteral("amount"), 5000},
                                     {QStringLiteral("amountPaid"), 1000},
                                     {QStringLiteral("remainingBalance"), 4000}},
                         0);
        // The server keeps the device's id, local-pay, and gives the repayment an id of its own,
        // which the local row is linked to below.
        const BackendSync::Record payment =
            stored.insert(QStringLiteral("credit_payment"), store(), QStringLiteral("local-pay"), QStringLiteral("SCR"),
                          QJsonObject{{QStringLiteral("amountPaid"), 1000}});

        // The local credit still shows 5,000 owed, the state before the repayment; the pull has to
        // bring it to 4,000.
        CreditTransactionsTableCompanion c;
        c.id = QStringLiteral("LCR");
        c.storeId = store();
        c.customerId = QStringLiteral("LC");
        c.originalAmount = 5000;
        c.remainingBalance = 5000;
        c.remoteId = std::optional<QString>(QStringLiteral("SCR"));
        c.syncStatus = QStringLiteral("synced");
        c.creditDate = QDateTime::currentDateTime();
        c.updatedAt = QDateTime::currentDateTime();
        creditTransactionsTable(*m_device->db).insert(c);
        // A note that the server's record does not have, to see whether a missing value wipes out
        // the local one.
        RawSql(*m_device->db)
            .execute(QStringLiteral("UPDATE credit_transactions_table SET description = 'phone on credit'"));
        CreditPaymentsTableCompanion p;
        p.id = QStringLiteral("local-pay");
        p.creditTransactionId = QStringLiteral("LCR");
        p.storeId = store();
        p.customerId = QStringLiteral("LC");
        p.amountPaid = 1000;
        p.remoteId = std::optional<QString>(payment.id);
        p.syncStatus = QStringLiteral("synced");
        p.paidAt = QDateTime::currentDateTime();
        creditPaymentsTable(*m_device->db).insert(p);

        // Pulled twice: a match that failed would show as a second credit or repayment after
        // either run.
        awaitTask(m_device->sync->syncCredits(store()));
        awaitTask(m_device->sync->syncCredits(store()));

        const auto credits = creditTransactionsTable(*m_device->db).all();
        QCOMPARE(credits.size(), 1);
        // The row keeps the device's id, so the repayments that refer to it stay attached.
        QCOMPARE(credits.first().id, QStringLiteral("LCR"));
        QCOMPARE(credits.first().remainingBalance, 4000);
        // The note is kept, because the server's row says nothing about one.
        QCOMPARE(credits.first().description, std::optional<QString>(QStringLiteral("phone on credit")));
        QCOMPARE(creditPaymentsTable(*m_device->db).all().size(), 1);
    }

    // Two members on one computer: the salesperson's pull brings the customers without their
    // debts (the backend keeps them from him); when the owner signs in on that computer the
    // customers are pulled again from the start and the home's credit figure shows what is owed.
    // The same member pulling again goes on from their own cursor.
    void anotherMemberOnTheComputerPullsWhatTheyMaySee()
    {
        CustomerRepository customers(m_env->db);
        const CustomerModel awa =
            customers.findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677000111"), store());
        CustomerRepository::NewCredit credit;
        credit.amount = 15000;
        credit.customerId = awa.id;
        credit.storeId = store();
        customers.giveCreditToCustomer(credit);
        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        // Device B, one database: Ama the salesperson signs in first.
        const QString ama =
            m_env->backend->seedSalesperson(store(), QStringLiteral("ama@example.com"), QStringLiteral("1234"));
        // A keyring for this computer, starting as a copy so that only the token has to change
        // when another member signs in.
        auto keyring = std::make_shared<MemoryStorage>();
        keyring->values = m_env->storage->values;
        keyring->values.insert(QStringLiteral("access_token"), m_env->server().db().issueTokens(ama).accessToken);
        // The device's own client signs in as the owner, so this test needs a client over the
        // other keyring. The database is still the device's, which is the point: one file, two
        // members.
        auto api = std::make_shared<ApiClient>(keyring, m_env->backend->baseUrl());
        const QString storeId = store();
        api->setCurrentStoreSource([storeId] { return storeId; });
        QList<QUrlQuery> customerQueries;
        const QString customersPath = path("customers");
        // The device's recorder is not on this client, so the customers' requests are noted here.
        api->client().addRequestInterceptor([&customerQueries, customersPath](ApiRequestOptions &r) -> QCoro::Task<> {
            if (r.pathText() == customersPath) {
                QUrlQuery query;
                for (const auto &[key, value] : r.query)
                    query.addQueryItem(key, value.toString());
                customerQueries.append(query);
            }
            co_return;
        });
        SessionValues signedIn;
        signedIn.userId = ama;
        signedIn.role = QStringLiteral("salesperson");
        auto session = std::make_shared<Session>(signedIn);
        InitialSyncService sync(api, m_device->db);
        // Lets the service see who is signed in, so a cursor can belong to a member and not only
        // to the store.
        sync.followSession(session);

        awaitTask(sync.runIfNeeded(store(), true));
        QCOMPARE(m_device->db->creditBook().customersForStore(store()).size(), 1);
        // The customer is there, but her view has no debt in it; this is what the owner would go
        // on seeing if the pull continued from her cursor.
        QCOMPARE(m_device->db->dashboard().customersDebtTotal(store()), 0);

        // Ama signs out; the owner signs in on the same computer.
        keyring->values.insert(QStringLiteral("access_token"), m_env->session.accessToken);
        SessionValues owner;
        owner.userId = m_env->session.userId;
        owner.role = QStringLiteral("owner");
        session->set(owner);
        awaitTask(sync.runIfNeeded(store(), true));
        // No cursor is sent, so the customer comes again although nothing about her has changed on
        // the server since.
        QVERIFY(!customerQueries.last().hasQueryItem(QStringLiteral("updatedSince")));
        QCOMPARE(m_device->db->dashboard().customersDebtTotal(store()), 15000);
        QCOMPARE(m_device->db->creditBook().customersForStore(store()).first().totalDebt, 15000);

        // The owner again: the pull goes on from the owner's cursor.
        awaitTask(sync.runIfNeeded(store(), true));
        // The owner's second pull has a cursor again: starting over happens once per change of
        // member, not on each run.
        QVERIFY(customerQueries.last().hasQueryItem(QStringLiteral("updatedSince")));
        QCOMPARE(m_device->db->dashboard().customersDebtTotal(store()), 15000);
    }

    // A credit recorded offline reaches another device with the time it was recorded at, not
    // the time its upload arrived (a day later here), and with its note.
    void aPulledCreditKeepsTheTimeAndNoteItWasRecordedWith()
    {
        CustomerRepository customers(m_env->db);
        const CustomerModel awa =
            customers.findOrCreateCustomer(QStringLiteral("Awa"), QStringLiteral("677000111"), store());
        // A fixed time on the environment's clock, which A's database uses for the credit.
        m_env->timers->clock = QDateTime(QDate(2026, 3, 1), QTime(18, 56, 12));
        CustomerRepository::NewCredit credit;
        credit.amount = 15000;
        credit.customerId = awa.id;
        credit.description = QStringLiteral("Tecno Spark 20 on credit");
        credit.storeId = store();
        const CreditTransactionModel given = customers.giveCreditToCustomer(credit);
        // A day offline, then the upload.
        m_env->timers->advance(24 * 3600);
        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const QList<CreditTransactionModel> onB = m_device->db->creditBook().creditsForStore(store());
        QCOMPARE(onB.size(), 1);
        // Compared in seconds, the precision the dates are stored with.
        QCOMPARE(onB.first().creditDate.toSecsSinceEpoch(), given.creditDate.toSecsSinceEpoch());
        QCOMPARE(onB.first().description, std::optional<QString>(QStringLiteral("Tecno Spark 20 on credit")));
        QCOMPARE(onB.first().originalAmount, 15000);
    }

    // ---- the other collections ----

    void servicesFollowTheDeltaBlock()
    {
        // A service the replies below do not mention. Whether it survives tells how each reply was
        // understood.
        LocalServicesCompanion old;
        old.id = QStringLiteral("svc-old");
        old.storeId = store();
        old.name = QStringLiteral("Old");
        localServices(*m_device->db).insert(old);
        // This reply says that it holds changes only, so the service it does not name stays and
        // there are two afterwards. The block stands beside "data" here, and the price is a text,
        // which has to be read as 2500.
        m_env->backend->failWith(path("services"), 200,
                                 "{\"delta\":{\"applied\":true},\"data\":{\"services\":[{\"id\":\"svc-1\",\"name\":"
                                 "\"Screen fix\",\"price\":\"2500\"}]}}",
                                 "application/json", 1);
        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(localServices(*m_device->db).all().size(), 2);
        QCOMPARE(localServices(*m_device->db).getById(QStringLiteral("svc-1"))->price, 2500);

        // "applied" is false, this time inside "data": the list is the whole catalogue. It is
        // empty, so both services are removed.
        m_env->backend->failWith(path("services"), 200, "{\"data\":{\"services\":[],\"delta\":{\"applied\":false}}}",
                                 "application/json", 1);
        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(localServices(*m_device->db).all().size(), 0);
    }

    // A service this device changed and has not uploaded yet keeps its local state whatever the
    // services pull brings, a delta as the whole catalogue; the others take the server's.
    void aServicesPullLeavesAnUnsentServiceAsItIs_data()
    {
        QTest::addColumn<bool>("delta");
        QTest::newRow("a delta") << true;
        QTest::newRow("the whole catalogue") << false;
    }
    void aServicesPullLeavesAnUnsentServiceAsItIs()
    {
        QFETCH(bool, delta);
        // Created through the repository, which also queues the upload for the drain below.
        ServiceRepository onA(m_env->api, m_env->db);
        const auto screen = onA.createService(
            store(), {{QStringLiteral("name"), QStringLiteral("Screen repair")}, {QStringLiteral("price"), 2500}});
        const auto battery = onA.createService(
            store(), {{QStringLiteral("name"), QStringLiteral("Battery change")}, {QStringLiteral("price"), 1500}});
        QVERIFY(screen && battery);
        m_env->worker->initialize(m_env->db, m_env->api, m_env->storage);
        m_env->drainAll();
        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(localServices(*m_device->db).getById(screen->id)->price, 2500);

        // B changes the screen repair while its upload waits; A changes both and uploads.
        ServiceRepository onB(m_device->api, m_device->db);
        // B's change stays on B: nothing drains its queue in this test.
        QVERIFY(onB.updateService(store(), screen->id, {{QStringLiteral("price"), 3000}}));
        QVERIFY(onA.updateService(store(), screen->id, {{QStringLiteral("price"), 4000}}));
        QVERIFY(onA.updateService(store(), battery->id, {{QStringLiteral("price"), 1800}}));
        m_env->drainAll();
        // Without a cursor the server sends the whole catalogue, the case in which rows that are
        // not mentioned would be removed.
        if (!delta)
            m_device->db->deadLetters().writeCursor(store(), cursorOf(QStringLiteral("services")), std::nullopt);
        // Cleared, so the first request looked at below belongs to the pull under test.
        m_device->sent.clear();

        awaitTask(m_device->sync->syncServices(store()));
        QCOMPARE(m_device->sentTo(path("services")).first().hasQueryItem(QStringLiteral("updatedSince")), delta);
        // B's own 3,000 stays against A's 4,000, while the battery change, untouched on B, takes
        // A's new price.
        QCOMPARE(localServices(*m_device->db).getById(screen->id)->price, 3000);
        QCOMPARE(localServices(*m_device->db).getById(battery->id)->price, 1800);
        // The change still waits in the queue, so the server will learn of it.
        QVERIFY(m_device->db->syncQueue().hasOtherSyncItem(QStringLiteral("service"), screen->id, QString()));
    }

    // A job line that takes a handset names it on every till: the job's upload carries the
    // piece and another device's pull writes it on the line.
    void aJobsHandsetReachesTheOtherTill()
    {
        const QString phone = uploadedProductOnA();
        // The repository queues the uploads itself; the worker was already set up when the product
        // was uploaded.
        JobRepository jobsOnA(m_env->db);
        const JobModel job =
            jobsOnA.createJob(store(), QStringLiteral("Awa"), QStringLiteral("677000111"), QStringLiteral("Unlock"));
        JobItemModel handset;
        handset.id = uuid();
        handset.itemType = QString::fromLatin1(JobItemModel::kProduct);
        handset.productId = phone;
        handset.itemName = QStringLiteral("Tecno Spark 20");
        handset.unitPrice = 90000;
        handset.totalPrice = 90000;
        // The piece that is taken, named by its unit id. The second line gets none, to see that a
        // line without one stays without.
        handset.unitId = QStringLiteral("unit-imei-353535353535353");
        JobItemModel labour;
        labour.id = uuid();
        labour.itemName = QStringLiteral("Unlocking");
        labour.unitPrice = 5000;
        labour.totalPrice = 5000;
        jobsOnA.saveItems(job.id, store(), {handset, labour});
        m_env->drainAll();
        QCOMPARE(m_env->queueSize(), 0);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));
        const std::optional<JobModel> onB = JobRepository(m_device->db).getJob(job.id);
        QVERIFY(onB);
        QCOMPARE(onB->items.size(), 2);
        // Lines are told apart by id, not by order: only the handset's line may have a unit.
        for (const JobItemModel &line : onB->items)
            QCOMPARE(line.unitId, line.id == handset.id ? handset.unitId : std::nullopt);
    }

    // A job the device already has is left alone, a new one is added with its lines and payments,
    // and values the reply lacks are filled with defaults.
    void jobsAreAddedOnceWithTheirLinesAndPayments()
    {
        LocalServiceJobsCompanion mine;
        mine.id = QStringLiteral("job-known");
        mine.storeId = store();
        mine.status = QStringLiteral("open");
        localServiceJobs(*m_device->db).insert(mine);
        // The known job comes as completed. The new one has two lines, of which the second has no
        // id.
        const QByteArray body =
            "{\"data\":{\"jobs\":[{\"id\":\"job-known\",\"status\":\"completed\"},"
            "{\"id\":\"job-new\",\"items\":[{\"id\":\"l1\",\"productId\":\"P1\"},{\"itemName\":\"no id\"}],"
            "\"payments\":[{\"id\":\"pay1\",\"amount\":500}]}]}}";
        m_env->backend->failWith(path("jobs"), 200, body);
        awaitTask(m_device->sync->syncServiceJobs(store()));
        // Still open: the reply did not touch it.
        QCOMPARE(localServiceJobs(*m_device->db).getById(QStringLiteral("job-known"))->status, QStringLiteral("open"));
        const auto job = localServiceJobs(*m_device->db).getById(QStringLiteral("job-new"));
        QVERIFY(job);
        // The new job came without a status and counts as open, with no time of completion.
        QCOMPARE(job->status, QStringLiteral("open"));
        QCOMPARE(job->completedAt, std::optional<QDateTime>());
        const auto lines = localServiceJobItems(*m_device->db).all();
        // The line without an id is left out, since nothing could match it at the next pull.
        QCOMPARE(lines.size(), 1);
        // Defaults for what the line does not say: it is a service named "Item", once. The product
        // id it does have is kept.
        QCOMPARE(lines.first().itemType, QStringLiteral("service"));
        QCOMPARE(lines.first().itemName, QStringLiteral("Item"));
        QCOMPARE(lines.first().quantity, 1);
        QCOMPARE(lines.first().productId, std::optional<QString>(QStringLiteral("P1")));
        const auto payments = localServiceJobPayments(*m_device->db).all();
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments.first().method, QStringLiteral("cash"));
        // One job is reported, not two: the known one was not written.
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 1 service job(s)")));
    }

    // An expense made here is found by its link and takes the server's amount under its own id; an
    // unknown one is added under the server's id.
    void expensesMatchDeviceRowsByServerId()
    {
        LocalExpensesCompanion mine;
        mine.id = QStringLiteral("exp_1700000000000");
        mine.storeId = store();
        mine.category = QStringLiteral("rent");
        mine.amount = 100;
        mine.remoteId = std::optional<QString>(QStringLiteral("SE1"));
        mine.syncStatus = QStringLiteral("synced");
        localExpenses(*m_device->db).insert(mine);
        auto stored = records();
        stored.putWithId(
            QStringLiteral("expense"), store(), QStringLiteral("SE1"),
            QJsonObject{{QStringLiteral("category"), QStringLiteral("rent")}, {QStringLiteral("amount"), 150}}, 0);
        // No category, and a date without a time.
        stored.putWithId(
            QStringLiteral("expense"), store(), QStringLiteral("SE2"),
            QJsonObject{{QStringLiteral("amount"), 70}, {QStringLiteral("date"), QStringLiteral("2026-02-01")}}, 0);
        awaitTask(m_device->sync->syncExpenses(store()));
        const auto all = localExpenses(*m_device->db).all();
        QCOMPARE(all.size(), 2);
        // 100 was the local amount. 150 on the device's own id shows an update rather than a
        // second row.
        QCOMPARE(localExpenses(*m_device->db).getById(QStringLiteral("exp_1700000000000"))->amount, 150);
        const auto pulled = localExpenses(*m_device->db).getById(QStringLiteral("SE2"));
        // A missing category is stored as "other".
        QCOMPARE(pulled->category, QStringLiteral("other"));
        QCOMPARE(pulled->expenseDate.date(), QDate(2026, 2, 1));
    }

    // Members and category templates are copied from the reply with their ids trimmed, and rows
    // without a usable id or name are left out.
    void membersAndTemplatesAreCached()
    {
        // An id with spaces around it and an empty one: the first is stored as m1, the second not
        // at all.
        m_env->backend->failWith(path("employees"), 200,
                                 "{\"data\":{\"employees\":[{\"id\":\" m1 \",\"fullName\":\"Ama\"},{\"id\":\"\"}]}}");
        // The sort order 2.9 is to be cut to 2; the second template has a blank name.
        m_env->backend->failWith(path("categories"), 200,
                                 "{\"data\":{\"categories\":[{\"id\":\"t1\",\"nameEn\":\"Phones\",\"sortOrder\":2.9,"
                                 "\"template\":{\"fields\":[]}},{\"id\":\"t2\",\"nameEn\":\"  \",\"template\":{}}]}}");
        awaitTask(m_device->sync->syncStoreMembers(store()));
        awaitTask(m_device->sync->syncCategoryTemplates(store()));
        const auto members = RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM store_members"));
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.first().value(QStringLiteral("id")).toString(), QStringLiteral("m1"));
        // The reply gives neither role nor status, so the cautious role and the usual status are
        // filled in.
        QCOMPARE(members.first().value(QStringLiteral("role")).toString(), QStringLiteral("salesperson"));
        QCOMPARE(members.first().value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        // The log counts the rows received, so it says 2 although one was stored.
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 2 member(s)")));
        const auto templates =
            RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM category_templates WHERE id IN ('t1', 't2')"));
        QCOMPARE(templates.size(), 1);
        QCOMPARE(templates.first().value(QStringLiteral("sort_order")).toInt(), 2);
        QCOMPARE(templates.first().value(QStringLiteral("sync_status")).toString(), QStringLiteral("synced"));

        // A reply without "data" changes nothing.
        m_env->backend->failWith(path("employees"), 200, "{}");
        awaitTask(m_device->sync->syncStoreMembers(store()));
        QCOMPARE(RawSql(*m_device->db).select(QStringLiteral("SELECT * FROM store_members")).size(), 1);
    }

    // The category values come by page, as the other collections do (not one request per
    // product), and are stored under the local product that stands for the server's.
    void attributesArePulledByPageUnderTheLocalId()
    {
        // Three kinds of product: one linked to a server product under another id, one made here
        // and not uploaded, and below 520 whose local and server ids are the same.
        addLocalProduct(QStringLiteral("L1"), QStringLiteral("synced"), QStringLiteral("S1"), QStringLiteral("Phone"));
        addLocalProduct(QStringLiteral("NEW"), QStringLiteral("pending_create"), std::nullopt, QStringLiteral("New"));
        auto stored = records();
        const QJsonObject phone{
            {QStringLiteral("categoryId"), QStringLiteral("t1")},
            {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("ram"), QStringLiteral("8GB")}}}};
        stored.insert(QStringLiteral("product_attributes"), store(), QStringLiteral("S1"), QStringLiteral("S1"), phone);
        // The server has attributes under the id NEW, but the local NEW is not known to the
        // server, so they belong to something else.
        stored.insert(QStringLiteral("product_attributes"), store(), QStringLiteral("NEW"), QStringLiteral("NEW"),
                      phone);
        // 522 records in all with the two above, so a page of 500 and one of 22.
        for (int i = 0; i < 520; ++i) {
            const QString id = QStringLiteral("P%1").arg(i);
            addLocalProduct(id, QStringLiteral("synced"), id, id);
            stored.insert(QStringLiteral("product_attributes"), store(), id, id,
                          QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("n"), i}}}});
        }

        awaitTask(m_device->sync->syncProductAttributes(store()));

        // Two requests for all products, and none to the path of a single product.
        QCOMPARE(m_env->server().hits(path("product-attributes"), "GET"), 2);
        QCOMPARE(m_env->server().hits(path("products/S1/product-attributes"), "GET"), 0);
        // Found under L1 although the server filed it under S1.
        const auto row =
            RawSql(*m_device->db).selectOne(QStringLiteral("SELECT * FROM product_attributes WHERE product_id = 'L1'"));
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("attributes_json")).toString(), QStringLiteral("{\"ram\":\"8GB\"}"));
        QCOMPARE(row->value(QStringLiteral("category_id")).toString(), QStringLiteral("t1"));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM product_attributes WHERE product_id = 'NEW'")),
                 0);
        // 522 records less the one for NEW.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM product_attributes")), 521);
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 521 product record(s)")));
    }

    // The pull reads the local catalogue before its first page; a product edited here after
    // that read, while the pages come, keeps its edit: whether a row waits for upload is read
    // again where the rows are written.
    void aProductEditedDuringThePullKeepsItsEdit()
    {
        // 600 products make two pages, so the pages are still coming when the edit is made.
        seedCatalogProducts(m_env->server(), store(), numberedProducts(600));
        addLocalProduct(QStringLiteral("srv-7"), QStringLiteral("synced"), QStringLiteral("srv-7"),
                        QStringLiteral("Before"));
        bool edited = false;
        // The edit is made when the first request for products leaves: after the catalogue was
        // read, and before any row is written.
        m_device->api->client().addRequestInterceptor([&](ApiRequestOptions &request) -> QCoro::Task<> {
            if (!edited && request.pathText() == path("products")) {
                edited = true;
                RawSql(*m_device->db)
                    .execute(QStringLiteral("UPDATE local_products SET custom_name = 'Edited here', sync_status = "
                                            "'pending_update' WHERE id = 'srv-7'"));
            }
            co_return;
        });

        awaitTask(m_device->sync->syncProducts(store()));

        QVERIFY(edited);
        const LocalProduct p = localProducts(*m_device->db).getById(QStringLiteral("srv-7")).value();
        QCOMPARE(p.customName, std::optional<QString>(QStringLiteral("Edited here")));
        QCOMPARE(p.syncStatus, QStringLiteral("pending_update"));
        // All but the edited product; the rest of its page was written as usual.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products WHERE sync_status = 'synced'")),
                 599);
        QCOMPARE(localProducts(*m_device->db).getById(QStringLiteral("srv-8"))->sellingPrice, 1008);
    }

    // A last page that is exactly full does not look like the last. 500 units fill the first page,
    // so a second request, which brings none, is needed to find the end.
    void unitsPageUntilAShortPage()
    {
        auto stored = records();
        for (int i = 0; i < 500; ++i)
            stored.putWithId(
                QStringLiteral("unit"), store(), QStringLiteral("u-%1").arg(i),
                QJsonObject{{QStringLiteral("productId"), QStringLiteral("P1")},
                            {QStringLiteral("imei"), QStringLiteral("35%1").arg(i, 13, 10, QLatin1Char('0'))}},
                0);
        awaitTask(m_device->sync->syncUnits(store()));
        QCOMPARE(m_device->sentTo(path("units")).size(), 2);
        // The records have no status and are stored as in stock.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM product_units WHERE status = 'in_stock'")), 500);
        QVERIFY(logged(QStringLiteral("[InitialSync] Pulled 500 unit(s)")));
        QVERIFY(m_device->db->deadLetters().readCursor(store(), QStringLiteral("units")).has_value());
    }

    // One server sale held twice, under its own id and under L1: the linked row stays and takes
    // the server's total. A sale unknown here is added with its lines.
    void salesPickOneRowPerServerSale()
    {
        addHeldSale(QStringLiteral("S1"), QStringLiteral("synced"), std::nullopt);
        addHeldSale(QStringLiteral("L1"), QStringLiteral("pending_update"), QStringLiteral("S1"));
        m_env->backend->failWith(
            QStringLiteral("/sales"), 200,
            "{\"data\":{\"sales\":[{\"id\":\"S1\",\"totalAmount\":5000},{\"id\":\"S7\",\"items\":["
            "{\"productId\":\"P1\",\"quantity\":3,\"unitPrice\":200},{\"storeProductId\":\"P2\"}]}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        // The unlinked copy goes, so the sale counts once.
        QVERIFY(!localSales(*m_device->db).getById(QStringLiteral("S1")));
        const auto l1 = localSales(*m_device->db).getById(QStringLiteral("L1"));
        // The reply has a grand total only, under the name totalAmount; it serves as the subtotal
        // too.
        QCOMPARE(l1->grandTotal, 5000);
        QCOMPARE(l1->subtotal, 5000);
        // The reply does not name a customer or a method, so the device's own stay.
        QCOMPARE(l1->customerName, std::optional<QString>(QStringLiteral("Kofi")));
        QCOMPARE(l1->paymentMethod, QStringLiteral("orange_money"));
        QCOMPARE(l1->syncStatus, QStringLiteral("synced"));
        const auto s7 = localSales(*m_device->db).getById(QStringLiteral("S7"));
        // Nobody says how S7 was paid, so it counts as cash.
        QCOMPARE(s7->paymentMethod, QStringLiteral("cash"));
        QVERIFY(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P1_0")));
        // Three at 200 each: the line's total is worked out, since the reply has none.
        QCOMPARE(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P1_0"))->totalPrice, 600);
        // The second line gives its product as storeProductId, which is read like productId. The 1
        // is its place in the list.
        QVERIFY(localSaleItems(*m_device->db).getById(QStringLiteral("S7_P2_1")));
    }

    // A pulled sale never lands on a local sale waiting for upload: one made here under the very
    // id the server gives the row (queued, or pending without its queue row), or one linked to
    // the row whose upload is queued again. The local sale keeps its amounts, status, lines and
    // refunds; the page's other rows are written.
    void aPulledSaleNeverLandsOnASaleWaitingForUpload_data()
    {
        // An empty `remote` stands for no link.
        QTest::addColumn<QString>("localId");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("queued");
        QTest::newRow("made here under the server's id, queued") << "S1"
                                                                 << "pending_create"
                                                                 << "" << true;
        QTest::newRow("made here under the server's id, queue row lost") << "S1"
                                                                         << "pending_create"
                                                                         << "" << false;
        // This sale counts as synced, and only its queue row shows that something still has to be
        // sent; the status alone is not enough to go by.
        QTest::newRow("linked to the server's row, upload queued again") << "L1"
                                                                         << "synced"
                                                                         << "S1" << true;
    }
    void aPulledSaleNeverLandsOnASaleWaitingForUpload()
    {
        QFETCH(QString, localId);
        QFETCH(QString, status);
        QFETCH(QString, remote);
        QFETCH(bool, queued);
        addHeldSale(localId, status, remote.isEmpty() ? std::nullopt : std::optional<QString>(remote));
        // A line with an id of its own, so that replaced lines would show at once.
        LocalSaleItemsCompanion mine = freeLine(localId + QStringLiteral("_mine"), QStringLiteral("Mine"), 1, 100);
        mine.saleId = localId;
        localSaleItems(*m_device->db).insert(mine);
        if (queued)
            queueFor(QStringLiteral("sale"), localId);
        // The row for S1 would change everything about the local sale: total, customer, lines and
        // a refund. S2 is an ordinary new sale.
        m_env->backend->failWith(QStringLiteral("/sales"), 200,
                                 "{\"data\":{\"sales\":[{\"id\":\"S1\",\"totalAmount\":5000,\"refunded\":true,"
                                 "\"customerName\":\"Efua\",\"items\":[{\"productId\":\"P1\",\"quantity\":3,"
                                 "\"unitPrice\":200}]},{\"id\":\"S2\",\"totalAmount\":700}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));

        // None of the server's values may be there: the waiting upload would otherwise send a
        // mixture of both.
        const auto kept = localSales(*m_device->db).getById(localId);
        QVERIFY(kept);
        QCOMPARE(kept->grandTotal, 100);
        QCOMPARE(kept->syncStatus, status);
        QCOMPARE(kept->customerName, std::optional<QString>(QStringLiteral("Kofi")));
        QCOMPARE(kept->remoteId.value_or(QString()), remote);
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_sale_items WHERE sale_id = ?"), {localId}),
                 1);
        // The count alone could be right with a different line, so the line itself is looked for.
        QVERIFY(localSaleItems(*m_device->db).getById(localId + QStringLiteral("_mine")));
        QCOMPARE(
            m_device->count(QStringLiteral("SELECT COUNT(*) FROM sale_refunds_table WHERE sale_id = ?"), {localId}), 0);
        // The local sale and S2; no extra row was made for S1.
        QCOMPARE(localSales(*m_device->db).all().size(), 2);
        QCOMPARE(localSales(*m_device->db).getById(QStringLiteral("S2"))->grandTotal, 700);
    }

    // A pulled job never lands on the device's own copy of it, whose change may wait for upload:
    // the job, its lines and its payments stay as they are.
    void aPulledJobNeverLandsOnTheDevicesOwnCopy_data()
    {
        // The synced row is there to show that even a copy with nothing to send is left as it is.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("queued");
        QTest::newRow("edited here, upload queued") << "pending_update" << true;
        QTest::newRow("made here, upload queued") << "pending_create" << true;
        QTest::newRow("synced") << "synced" << false;
    }
    void aPulledJobNeverLandsOnTheDevicesOwnCopy()
    {
        QFETCH(QString, status);
        QFETCH(bool, queued);
        // The status "open" and the customer Awa differ from the reply, which says completed and
        // Kwame.
        LocalServiceJobsCompanion mine;
        mine.id = QStringLiteral("job-1");
        mine.storeId = store();
        mine.status = QStringLiteral("open");
        mine.customerName = std::optional<QString>(QStringLiteral("Awa"));
        mine.syncStatus = status;
        localServiceJobs(*m_device->db).insert(mine);
        LocalServiceJobItemsCompanion line;
        line.id = QStringLiteral("jl-mine");
        line.jobId = QStringLiteral("job-1");
        line.itemName = QStringLiteral("Battery");
        line.quantity = 1;
        m_device->db->jobService().replaceJobItems(QStringLiteral("job-1"), {line});
        if (queued)
            queueFor(QStringLiteral("job"), QStringLiteral("job-1"));
        // The first job differs in each part, with another line and a payment; the second is new
        // to the device.
        m_env->backend->failWith(
            path("jobs"), 200,
            "{\"data\":{\"jobs\":[{\"id\":\"job-1\",\"status\":\"completed\",\"customerName\":\"Kwame\","
            "\"items\":[{\"id\":\"jl-srv\",\"itemName\":\"Screen\"}],\"payments\":[{\"id\":\"jp-srv\",\"amount\":500}]}"
            ","
            "{\"id\":\"job-2\",\"status\":\"open\"}]}}");
        awaitTask(m_device->sync->syncServiceJobs(store()));

        const auto kept = localServiceJobs(*m_device->db).getById(QStringLiteral("job-1"));
        QVERIFY(kept);
        QCOMPARE(kept->status, QStringLiteral("open"));
        QCOMPARE(kept->customerName, std::optional<QString>(QStringLiteral("Awa")));
        QCOMPARE(kept->syncStatus, status);
        const auto lines = localServiceJobItems(*m_device->db).all();
        // One line, and it is the device's own: the server's was neither added nor put in its
        // place.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().id, QStringLiteral("jl-mine"));
        QCOMPARE(localServiceJobPayments(*m_device->db).all().size(), 0);
        // The job after the refused one still arrived.
        QVERIFY(localServiceJobs(*m_device->db).getById(QStringLiteral("job-2")));
    }

    // What only the device that made a sale knows (customer, method, note, below-minimum
    // amount) fills a sale new to this device from the server's row; a sale this device holds
    // keeps its own; a row without those keys, or with a method this device does not know,
    // gives the defaults.
    void pulledSaleDetailsFillOnlyNewSales_data()
    {
        // The expected columns use an empty text for "no value", as the checks do.
        QTest::addColumn<bool>("heldLocally");
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("note");
        QTest::addColumn<qint64>("belowMin");
        // Starts with a comma, because it is set into the row right after the total.
        const QByteArray all = ",\"paymentMethod\":\"momo_orange\",\"customerName\":\"Efua\","
                               "\"paymentNote\":\"paid at 5pm\",\"belowMinAmount\":80";
        QTest::newRow("new sale takes the server's") << false << all << "momo_orange"
                                                     << "Efua"
                                                     << "paid at 5pm" << qint64(80);
        // The same reply as above, but the sale is already held: customer and method stay, and the
        // note and the amount remain empty although the server has both.
        QTest::newRow("held sale keeps its own") << true << all << "orange_money"
                                                 << "Kofi"
                                                 << "" << qint64(0);
        QTest::newRow("no keys: defaults") << false << QByteArray() << "cash"
                                           << ""
                                           << "" << qint64(0);
        // An unknown method becomes cash, and a customer given as null is no customer.
        QTest::newRow("unknown method: cash")
            << false << QByteArray(",\"paymentMethod\":\"bitcoin\",\"customerName\":null") << "cash"
            << ""
            << "" << qint64(0);
        // A second spelling of a known method is stored as it came and not turned into the other.
        QTest::newRow("invoice spelling kept") << false << QByteArray(",\"paymentMethod\":\"mtn_momo\"") << "mtn_momo"
                                               << ""
                                               << "" << qint64(0);
    }
    void pulledSaleDetailsFillOnlyNewSales()
    {
        QFETCH(bool, heldLocally);
        QFETCH(QByteArray, details);
        QFETCH(QString, method);
        QFETCH(QString, customer);
        QFETCH(QString, note);
        QFETCH(qint64, belowMin);
        QString localId = QStringLiteral("S1");
        if (heldLocally) {
            localId = QStringLiteral("L1");
            addHeldSale(localId, QStringLiteral("synced"), QStringLiteral("S1"));
        }
        m_env->backend->failWith(QStringLiteral("/sales"), 200,
                                 "{\"data\":{\"sales\":[{\"id\":\"S1\",\"totalAmount\":900" + details + "}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        QCOMPARE(localSales(*m_device->db).all().size(), 1);
        const auto sale = localSales(*m_device->db).getById(localId);
        QVERIFY(sale);
        // The total is the server's in all cases, also for the held sale, which was at 100.
        QCOMPARE(sale->grandTotal, 900);
        QCOMPARE(sale->paymentMethod, method);
        QCOMPARE(sale->customerName.value_or(QString()), customer);
        QCOMPARE(sale->paymentNote.value_or(QString()), note);
        QCOMPARE(sale->belowMinAmount, belowMin);
    }

    // The lines of a sale new to this device: a service line, a free-text line and a product
    // line each become a line; an element naming nothing gives none; a sale with local lines
    // keeps them.
    void pulledSaleLinesKeepServicesAndFreeTextLines()
    {
        // S2 is on the device with one line, while the reply has another for it.
        const LocalSalesCompanion held = saleRow(QStringLiteral("S2"), 100);
        const LocalSaleItemsCompanion heldLine = freeLine(QStringLiteral("S2_mine"), QStringLiteral("Mine"), 1, 100);
        m_device->db->sales().recordLocalSale({heldLine}, held);
        // Four elements for S9: a service, a free text, one with neither a name nor an id, and a
        // product.
        m_env->backend->failWith(
            QStringLiteral("/sales"), 200,
            "{\"data\":{\"sales\":[{\"id\":\"S9\",\"items\":["
            "{\"storeServiceId\":\"svc-1\",\"itemName\":\"Unlock\",\"quantity\":1,\"unitPrice\":3000,"
            "\"performedBy\":\"w1\"},"
            "{\"storeProductId\":null,\"productName\":\"Delivery\",\"quantity\":2,\"unitPrice\":250},"
            "{\"storeProductId\":null,\"quantity\":1,\"unitPrice\":5},"
            "{\"productId\":\"P1\",\"productName\":\"Charger\",\"quantity\":1,\"unitPrice\":700}]},"
            "{\"id\":\"S2\",\"items\":[{\"storeServiceId\":\"svc-1\",\"quantity\":1,\"unitPrice\":100}]}]}}");
        awaitTask(m_device->sync->syncSales(store(), false));
        const QList<LocalSaleItem> lines = m_device->db->sales().getSaleItems(QStringLiteral("S9"));
        QCOMPARE(lines.size(), 3);
        // The number at the end is the place in the reply, not among the lines kept: the product
        // after the unusable element ends in _3.
        const auto service = localSaleItems(*m_device->db).getById(QStringLiteral("S9_svc-1_0"));
        QVERIFY(service);
        QCOMPARE(service->itemType, QStringLiteral("service"));
        QCOMPARE(service->storeServiceId, std::optional<QString>(QStringLiteral("svc-1")));
        QCOMPARE(service->performedBy, std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(service->productName, QStringLiteral("Unlock"));
        // The reply gives no cost for the service, and it is stored as 0.
        QCOMPARE(service->costPrice, 0);
        const auto custom = localSaleItems(*m_device->db).getById(QStringLiteral("S9_custom_1"));
        QVERIFY(custom);
        QCOMPARE(custom->itemType, QStringLiteral("custom"));
        QVERIFY(custom->productId.isEmpty());
        QVERIFY(!custom->storeServiceId);
        QCOMPARE(custom->totalPrice, 500);
        const auto product = localSaleItems(*m_device->db).getById(QStringLiteral("S9_P1_3"));
        QVERIFY(product);
        QCOMPARE(product->itemType, QStringLiteral("product"));
        QCOMPARE(product->productName, QStringLiteral("Charger"));
        const QList<LocalSaleItem> kept = m_device->db->sales().getSaleItems(QStringLiteral("S2"));
        // S2 already had a line, so the one in the reply was not added; with both, the lines would
        // add up to twice the sale.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().id, QStringLiteral("S2_mine"));
    }

    // ---- bad input ----

    void badRepliesFailOnlyTheirCollection_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("rowsWritten");
        // The cursor after the run: "c0" as before, or "999" from the reply.
        QTest::addColumn<QString>("cursor");
        // The part of the reply that brings the next cursor. It shows whether a reply counted as
        // read: the cursor becomes "999", or stays at "c0".
        const QByteArray delta = "\"delta\":{\"applied\":true,\"cursor\":\"999\"}";
        // With the list missing there is nothing to read, so the cursor in the same reply must not
        // be believed either.
        QTest::newRow("products: list is not an array")
            << "products" << QByteArray("{\"data\":{\"products\":{\"id\":\"x\"}," + delta + "}}")
            << "[InitialSync] products failed: " << 0 << "c0";
        // One row of the wrong kind is left out and named; the rest of the page is written.
        QTest::newRow("products: a text-only value of another type")
            << "products"
            << QByteArray(
                   "{\"data\":{\"products\":[{\"id\":\"a\",\"customName\":\"ok\",\"costPrice\":1,\"sellingPrice\":2,"
                   "\"quantity\":3},{\"id\":\"b\",\"customName\":12}]," +
                   delta + "}}")
            << "[InitialSync] products row b skipped: \"customName\" is not a text" << 1 << "999";
        // The text ends in the middle of a value. The half of a product that did arrive must not
        // be written.
        QTest::newRow("products: reply cut off")
            << "products" << QByteArray("{\"data\":{\"products\":[{\"id\":\"a\",\"customName\":\"o")
            << "[InitialSync] products failed: " << 0 << "c0";
        // A cursor that is a number is not used, but the rows of the reply are good and are
        // written.
        QTest::newRow("products: cursor of the wrong type")
            << "products"
            << QByteArray("{\"data\":{\"products\":[{\"id\":\"a\",\"costPrice\":1,\"sellingPrice\":2,\"quantity\":3}],"
                          "\"delta\":{\"cursor\":42}}}")
            << QString() << 1 << "c0";
        QTest::newRow("customers: list is not an array")
            << "customers" << QByteArray("{\"data\":{\"customers\":\"x\"," + delta + "}}")
            << "[InitialSync] customers failed: " << 0 << "c0";
        // The only customer is unreadable: nothing is written, and the cursor stays.
        QTest::newRow("customers: a text-only value of another type")
            << "customers" << QByteArray("{\"data\":{\"customers\":[{\"id\":\"c\",\"name\":[\"x\"]}]," + delta + "}}")
            << "[InitialSync] customers row c skipped: \"name\" is not a text" << 0 << "c0";
        QTest::newRow("expenses: reply cut off")
            << "expenses" << QByteArray("{\"data\":{\"expenses\":[{\"id\":\"e\",\"amount\":")
            << "[InitialSync] expenses failed: " << 0 << "c0";
        // The sale is left out because of its lines, yet the reply as a whole was readable, so the
        // sales cursor moves.
        QTest::newRow("sales: items not a list")
            << "sales" << QByteArray("{\"data\":{\"sales\":[{\"id\":\"s\",\"items\":\"x\"}]," + delta + "}}")
            << "[InitialSync] sales row s skipped: \"items\" is not a list" << 0 << "999";
    }
    void badRepliesFailOnlyTheirCollection()
    {
        QFETCH(QString, collection);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(int, rowsWritten);
        QFETCH(QString, cursor);
        // Sales and expenses have paths of their own; the others are under the store.
        const QString requestPath = collection == QLatin1String("sales")      ? QStringLiteral("/sales")
                                    : collection == QLatin1String("expenses") ? QStringLiteral("/expenses")
                                                                              : path(collection.toUtf8().constData());
        const QString table = collection == QLatin1String("products")    ? QStringLiteral("local_products")
                              : collection == QLatin1String("customers") ? QStringLiteral("customers_table")
                              : collection == QLatin1String("sales")     ? QStringLiteral("local_sales")
                                                                         : QStringLiteral("local_expenses");
        // Each collection starts with the same recognisable cursor, so that both a move and a stay
        // can be seen.
        for (const QString &c : {QStringLiteral("products"), QStringLiteral("customers"), QStringLiteral("sales"),
                                 QStringLiteral("expenses"), QStringLiteral("change_ious")})
            m_device->db->deadLetters().writeCursor(store(), c, QStringLiteral("c0"));
        m_env->backend->failWith(requestPath, 200, body);
        // Good data in the other collections.
        records().putWithId(QStringLiteral("change_iou"), store(), QStringLiteral("N1"),
                            QJsonObject{{QStringLiteral("code"), QStringLiteral("AB12")},
                                        {QStringLiteral("amount"), 300},
                                        {QStringLiteral("customerName"), QStringLiteral("Ali")}},
                            0);
        // The products are seeded only when they are not the collection under test, since its
        // canned reply is used instead.
        if (collection != QLatin1String("products"))
            seedCatalogProducts(m_env->server(), store(), numberedProducts(2));

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));

        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM ") + table), rowsWritten);
        // The heart of the test: a cursor that moved past a reply that could not be read would
        // lose its rows for good.
        QCOMPARE(m_device->db->deadLetters().readCursor(store(), collection), std::optional<QString>(cursor));
        if (!failure.isEmpty())
            QVERIFY2(logged(failure), qPrintable(g_logLines.join('\n')));
        // The others went on.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM change_ious_table WHERE remote_id = 'N1'")), 1);
        // Change notes were pulled normally in the same run, so their cursor is no longer the
        // starting one.
        QVERIFY(m_device->db->deadLetters().readCursor(store(), QStringLiteral("change_ious")) != QStringLiteral("c0"));
        if (collection != QLatin1String("products"))
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_products")), 2);
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
    }

    // One row that this device cannot read, written straight into the server's records, is left
    // out, named with its id and why in the log, and the rest of its page is written; the
    // cursor moves on, so the collection does not stop there for good.
    void oneUnreadableRowIsLeftOutAndNamed_data()
    {
        // `kind` is the server's name for the record and `collection` the name of the cursor; they
        // differ, as in job and service_jobs.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QJsonObject>("good");
        QTest::addColumn<QJsonObject>("bad");
        QTest::addColumn<QString>("reason");
        const QString longText(kLongText, QLatin1Char('x'));
        // The attributes are a member the product row may not even use. The depth is checked for
        // the row as a whole, before its fields are read.
        QTest::newRow("product with attributes nested 1,023 deep")
            << "product"
            << "products"
            << "local_products" << productJson(QString(), 900)
            << QJsonObject{{QStringLiteral("customName"), QStringLiteral("Deep")},
                           {QStringLiteral("attributes"), nested(1023)}}
            << "nested more than 32 levels";
        QTest::newRow("product whose name is a number")
            << "product"
            << "products"
            << "local_products" << productJson(QString(), 900) << QJsonObject{{QStringLiteral("customName"), 12}}
            << "\"customName\" is not a text";
        // Five million characters run into the limit for any text, 32,767, which is the one named
        // in the log, not the smaller one for a name.
        QTest::newRow("product with a name of 5 MB")
            << "product"
            << "products"
            << "local_products" << productJson(QString(), 900)
            << QJsonObject{{QStringLiteral("customName"), QString(5 * 1024 * 1024, QLatin1Char('n'))}}
            << "characters (at most 32767)";
        QTest::newRow("customer whose name is a number")
            << "customer"
            << "customers"
            << "customers_table" << QJsonObject{{QStringLiteral("name"), QStringLiteral("Ama")}}
            << QJsonObject{{QStringLiteral("name"), 7}} << "\"name\" is not a text";
        // 40,000 characters are too many for any text, but the message names the limit of the
        // notes, 2,000.
        QTest::newRow("customer with a note longer than a form takes")
            << "customer"
            << "customers"
            << "customers_table" << QJsonObject{{QStringLiteral("name"), QStringLiteral("Ama")}}
            << QJsonObject{{QStringLiteral("name"), QStringLiteral("Kofi")}, {QStringLiteral("notes"), longText}}
            << "\"notes\": a text of 40000 characters (at most 2000)";
        QTest::newRow("sale whose discountType is a number")
            << "sale"
            << "sales"
            << "local_sales" << QJsonObject{{QStringLiteral("totalAmount"), 500}}
            << QJsonObject{{QStringLiteral("totalAmount"), 700}, {QStringLiteral("discountType"), 3}}
            << "\"discountType\" is not a text";
        QTest::newRow("expense whose category is a list")
            << "expense"
            << "expenses"
            << "local_expenses" << QJsonObject{{QStringLiteral("amount"), 100}}
            << QJsonObject{{QStringLiteral("amount"), 100}, {QStringLiteral("category"), QJsonArray{1}}}
            << "\"category\" is not a text";
        QTest::newRow("change note whose code is a number")
            << "change_iou"
            << "change_ious"
            << "change_ious_table"
            << QJsonObject{{QStringLiteral("code"), QStringLiteral("AB12")}, {QStringLiteral("amount"), 300}}
            << QJsonObject{{QStringLiteral("code"), 1234}} << "\"code\" is not a text";
        QTest::newRow("service job whose status is a number")
            << "job"
            << "service_jobs"
            << "local_service_jobs" << QJsonObject{{QStringLiteral("status"), QStringLiteral("open")}}
            << QJsonObject{{QStringLiteral("status"), 2}} << "\"status\" is not a text";
        QTest::newRow("unit with attributes nested 1,023 deep")
            << "unit"
            << "units"
            << "product_units" << QJsonObject{{QStringLiteral("productId"), QStringLiteral("P1")}}
            << QJsonObject{{QStringLiteral("productId"), QStringLiteral("P1")},
                           {QStringLiteral("attributes"), nested(1023)}}
            << "nested more than 32 levels";
    }
    void oneUnreadableRowIsLeftOutAndNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, collection);
        QFETCH(QString, table);
        QFETCH(QJsonObject, good);
        QFETCH(QJsonObject, bad);
        QFETCH(QString, reason);
        // The bad row stands between two good ones, so the test sees both that writing went on
        // after it and that what came before was not undone.
        auto stored = records();
        stored.putWithId(kind, store(), QStringLiteral("good-1"), good, 3);
        stored.putWithId(kind, store(), QStringLiteral("bad-1"), bad, 3);
        stored.putWithId(kind, store(), QStringLiteral("good-2"), good, 3);

        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));

        // Units and jobs are stored under the server's id; the other tables hold it in remote_id.
        const QString idColumn = table == QLatin1String("product_units") || table == QLatin1String("local_service_jobs")
                                     ? QStringLiteral("id")
                                     : QStringLiteral("remote_id");
        const auto held = [&](const char *id) {
            return m_device->count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, idColumn),
                                   {QString::fromLatin1(id)});
        };
        QCOMPARE(held("good-1"), 1);
        QCOMPARE(held("good-2"), 1);
        QCOMPARE(held("bad-1"), 0);
        // The id and the reason must be in the same line, or a reader could not tell which row was
        // refused for what.
        QVERIFY2(std::any_of(g_logLines.cbegin(), g_logLines.cend(),
                             [&](const QString &line) {
                                 return line.contains(QStringLiteral("row bad-1 skipped: ")) && line.contains(reason);
                             }),
                 qPrintable(g_logLines.filter(QStringLiteral("bad-1")).join('\n').left(2000)));
        // A row left out must not count as a failed pull.
        QVERIFY(!logged(QStringLiteral(" failed: ")));
        QVERIFY(m_device->db->deadLetters().readCursor(store(), collection).has_value());
        QVERIFY(logged(QStringLiteral("[InitialSync] Done.")));
    }

    // A text longer than the form of its field takes refuses its row as a bad row: left out,
    // named with its id and the field, while the rest of the page arrives; a text of exactly
    // the form's length still arrives (the good rows hold one).
    void aTextLongerThanItsFormTakesRefusesItsRow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pull");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("idColumn");
        QTest::addColumn<QJsonObject>("base");
        QTest::addColumn<QString>("field"); // "items.itemName": a field of the row's lines
        QTest::addColumn<int>("most");
        // Keeps the table below to a line or two for each case. The name is only the label of the
        // row; `field` decides what is tested.
        const auto row = [](const char *name, const char *kind, const char *pull, const char *table,
                            const char *idColumn, const QJsonObject &base, const char *field, int most) {
            QTest::newRow(name) << kind << pull << table << idColumn << base << field << most;
        };
        // Bodies that are valid without the field under test, shared by the rows of the same kind.
        const QJsonObject product{{QStringLiteral("costPrice"), 400}, {QStringLiteral("sellingPrice"), 900}};
        const QJsonObject customer{{QStringLiteral("name"), QStringLiteral("Ama")}};
        const QJsonObject sale{{QStringLiteral("totalAmount"), 500}};
        row("product name", "product", "products", "local_products", "remote_id", product, "customName", 200);
        row("product catalogue name", "product", "products", "local_products", "remote_id", product, "globalNameFr",
            200);
        row("product unit", "product", "products", "local_products", "remote_id", product, "unit", 128);
        row("service name", "service", "services", "local_services", "id",
            {{QStringLiteral("name"), QStringLiteral("Repair")}, {QStringLiteral("price"), 100}}, "description", 2000);
        row("customer name", "customer", "customers", "customers_table", "remote_id", customer, "name", 200);
        row("customer phone", "customer", "customers", "customers_table", "remote_id", customer, "phone", 40);
        row("customer email", "customer", "customers", "customers_table", "remote_id", customer, "email", 254);
        row("customer notes", "customer", "customers", "customers_table", "remote_id", customer, "notes", 2000);
        row("sale customer name", "sale", "sales", "local_sales", "remote_id", sale, "customerName", 200);
        row("sale payment note", "sale", "sales", "local_sales", "remote_id", sale, "paymentNote", 2000);
        // The part before the dot names the list and the part after it the field of its lines.
        row("sale line name", "sale", "sales", "local_sales", "remote_id", sale, "items.itemName", 200);
        row("expense description", "expense", "expenses", "local_expenses", "remote_id",
            {{QStringLiteral("amount"), 100}}, "description", 2000);
        row("change note code", "change_iou", "change-ious", "change_ious_table", "remote_id",
            {{QStringLiteral("amount"), 300}, {QStringLiteral("code"), QStringLiteral("AB12")}}, "customerName", 200);
        row("service job phone", "job", "service jobs", "local_service_jobs", "id",
            {{QStringLiteral("status"), QStringLiteral("open")}}, "customerPhone", 40);
        row("unit variant", "unit", "units", "product_units", "id",
            {{QStringLiteral("productId"), QStringLiteral("P1")}}, "variantLabel", 200);
        row("swap customer", "swap", "swaps", "swap_transactions", "id",
            {{QStringLiteral("swapType"), QStringLiteral("trade_in")}}, "customerName", 200);
        row("invoice notes", "invoice", "invoices", "invoices", "id", {{QStringLiteral("grandTotal"), 100}}, "notes",
            2000);
    }
    void aTextLongerThanItsFormTakesRefusesItsRow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, pull);
        QFETCH(QString, table);
        QFETCH(QString, idColumn);
        QFETCH(QJsonObject, base);
        QFETCH(QString, field);
        QFETCH(int, most);
        // The row with a text of `length` characters in the field (within the row's one line for
        // a field of the lines).
        const auto withText = [&](int length, const QString &id) {
            // The base is copied for each row, so the texts of different lengths do not affect
            // each other.
            QJsonObject o = base;
            const QString text(length, QLatin1Char('7'));
            // Invoice numbers must differ within a store. With one number for all three, the
            // second good row would be refused for that reason and not for its length.
            if (kind == QLatin1String("invoice"))
                o.insert(QStringLiteral("number"), QStringLiteral("N-") + id);
            // Two parts mean a field of a line: the row gets a single line with a quantity and a
            // price, so that only the name can be at fault.
            const QStringList path = field.split(QLatin1Char('.'));
            if (path.size() == 2)
                o.insert(path.first(), QJsonArray{QJsonObject{{path.last(), text},
                                                              {QStringLiteral("quantity"), 1},
                                                              {QStringLiteral("unitPrice"), 500}}});
            else
                o.insert(field, text);
            return o;
        };
        auto stored = records();
        // The good rows are exactly at the limit and the bad one is a single character over it,
        // which pins the limit from both sides.
        stored.putWithId(kind, store(), QStringLiteral("good-1"), withText(most, QStringLiteral("1")), 3);
        stored.putWithId(kind, store(), QStringLiteral("bad-1"), withText(most + 1, QStringLiteral("2")), 3);
        stored.putWithId(kind, store(), QStringLiteral("good-2"), withText(most, QStringLiteral("3")), 3);

        awaitTask(m_device->sync->pull(pull, store(), true));

        const auto held = [&](const char *id) {
            return m_device->count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, idColumn),
                                   {QString::fromLatin1(id)});
        };
        QCOMPARE(held("good-1"), 1);
        QCOMPARE(held("good-2"), 1);
        QCOMPARE(held("bad-1"), 0);
        // For a name that may have 200 characters this reads: "customerName": a text of 201
        // characters (at most 200).
        const QString reason =
            QStringLiteral("\"%1\": a text of %2 characters (at most %3)").arg(field).arg(most + 1).arg(most);
        QVERIFY2(std::any_of(g_logLines.cbegin(), g_logLines.cend(),
                             [&](const QString &line) {
                                 return line.contains(QStringLiteral("row bad-1 skipped: ")) && line.contains(reason);
                             }),
                 qPrintable(reason + QLatin1Char('\n') + g_logLines.join('\n').left(3000)));
        QVERIFY(!logged(QStringLiteral(" failed: ")));
    }

    // Every pull writes a large reply a frame's worth of rows per transaction, the event loop
    // running between two writes: with at most 5 rows a write, 23 rows take at least 5 writes of
    // at most 5 rows each, all rows arrive, and a timer of the window fires between two writes.
    void largeRepliesAreWrittenInSlices_data()
    {
        // `pull` is the name the service knows the pull by and `kind` the server's name for its
        // records.
        QTest::addColumn<QString>("pull");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("idColumn");
        QTest::addColumn<QJsonObject>("base");
        QTest::newRow("customers") << "customers"
                                   << "customer"
                                   << "customers_table"
                                   << "remote_id" << QJsonObject{{QStringLiteral("name"), QStringLiteral("Ama")}};
        QTest::newRow("expenses") << "expenses"
                                  << "expense"
                                  << "local_expenses"
                                  << "remote_id" << QJsonObject{{QStringLiteral("amount"), 100}};
        QTest::newRow("credits") << "credits"
                                 << "credit"
                                 << "credit_transactions_table"
                                 << "remote_id"
                                 << QJsonObject{{QStringLiteral("customerId"), QStringLiteral("cus-1")},
                                                {QStringLiteral("amount"), 900}};
        QTest::newRow("change notes") << "change-ious"
                                      << "change_iou"
                                      << "change_ious_table"
                                      << "remote_id" << QJsonObject{{QStringLiteral("amount"), 300}};
        QTest::newRow("swaps") << "swaps"
                               << "swap"
                               << "swap_transactions"
                               << "id" << QJsonObject{{QStringLiteral("swapType"), QStringLiteral("trade_in")}};
        QTest::newRow("invoices") << "invoices"
                                  << "invoice"
                                  << "invoices"
                                  << "id" << QJsonObject{{QStringLiteral("grandTotal"), 100}};
        QTest::newRow("sales") << "sales"
                               << "sale"
                               << "local_sales"
                               << "remote_id" << QJsonObject{{QStringLiteral("totalAmount"), 500}};
        QTest::newRow("units") << "units"
                               << "unit"
                               << "product_units"
                               << "id" << QJsonObject{{QStringLiteral("productId"), QStringLiteral("P1")}};
    }
    void largeRepliesAreWrittenInSlices()
    {
        QFETCH(QString, pull);
        QFETCH(QString, kind);
        QFETCH(QString, table);
        QFETCH(QString, idColumn);
        QFETCH(QJsonObject, base);
        // 23 rows in writes of at most 5 need five writes, the last with 3 if the others are full.
        constexpr int kRows = 23;
        constexpr int kMost = 5;
        auto stored = records();
        for (int i = 0; i < kRows; ++i) {
            QJsonObject row = base;
            // Codes and numbers are given to all kinds, needed or not, so that none is refused as
            // a duplicate.
            row.insert(QStringLiteral("code"), QStringLiteral("C%1").arg(i));
            row.insert(QStringLiteral("number"), QStringLiteral("N-%1").arg(i));
            const QString id = QStringLiteral("r-%1").arg(i);
            stored.putWithId(kind, store(), id, row, 0);
            // Each credit gets a repayment, so a write of credits also has rows of a second table
            // to put in place.
            if (kind == QLatin1String("credit"))
                stored.insert(QStringLiteral("credit_payment"), store(), QStringLiteral("pay-%1").arg(i), id,
                              {{QStringLiteral("amountPaid"), 100}, {QStringLiteral("paymentMethod"), "cash"}});
        }
        // A timer of the window: it fires whenever the event loop runs.
        int ticks = 0;
        QTimer tick;
        // With an interval of 0 the timer fires each time the event loop comes round, so its count
        // shows whether the loop ran.
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        QList<qsizetype> writes;
        QList<int> ticksAt;
        m_device->sync->setRowsPerWrite(kMost);
        // Notes the size of each write and the timer's count at that moment; writes of other pulls
        // are passed over.
        m_device->sync->watchWrites([&](QStringView name, qsizetype rows) {
            if (name == pull) {
                writes.append(rows);
                ticksAt.append(ticks);
            }
        });

        awaitTask(m_device->sync->pull(pull, store(), true));

        // The ids r-0 to r-22 are the rows made here.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 LIKE 'r-%'").arg(table, idColumn)),
                 kRows);
        if (kind == QLatin1String("credit"))
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM credit_payments_table")), kRows);
        // Rounded up: (23 + 4) / 5 is 5. More, smaller writes are allowed, since a slow machine
        // may shrink them.
        QVERIFY2(writes.size() >= (kRows + kMost - 1) / kMost, qPrintable(QString::number(writes.size())));
        // The sizes add up to the rows of the reply; repayments written along with their credits
        // are not counted.
        QCOMPARE(std::accumulate(writes.cbegin(), writes.cend(), qsizetype(0)), qsizetype(kRows));
        for (const qsizetype rows : std::as_const(writes))
            QVERIFY2(rows <= kMost, qPrintable(QString::number(rows)));
        // The count has to rise between any two writes. Equal numbers would mean that the window
        // stood still for both.
        for (qsizetype i = 1; i < ticksAt.size(); ++i)
            QVERIFY2(ticksAt[i] > ticksAt[i - 1], qPrintable(QStringLiteral("no event loop before write %1").arg(i)));
        QVERIFY(m_device->db->deadLetters().readCursor(store(), cursorOf(pull)).has_value());
    }

    // A sale this device cannot read stopped the sales pull at its cursor: with the row
    // deleted on the server (a later pull still hands it over, as deleted), the pull goes on.
    void aDeletedUnreadableSaleNoLongerHoldsTheSalesPull()
    {
        // The first pull stores good-1 and a cursor, so the second pull is one for changes, as on
        // a device in use.
        auto stored = records();
        stored.putWithId(QStringLiteral("sale"), store(), QStringLiteral("good-1"),
                         QJsonObject{{QStringLiteral("totalAmount"), 500}}, 0);
        awaitTask(m_device->sync->syncSales(store(), true));
        const QString first = m_device->db->deadLetters().readCursor(store(), QStringLiteral("sales")).value();
        // A discountType that is a number makes the sale unreadable for the device.
        const BackendSync::Record bad = stored.insert(QStringLiteral("sale"), store(), QStringLiteral("bad-local"), {},
                                                      QJsonObject{{QStringLiteral("discountType"), 9}});
        // The record is marked as deleted and stored again, so the server hands it over as a
        // change.
        BackendSync::Record deleted = bad;
        deleted.deleted = true;
        stored.update(deleted);
        stored.putWithId(QStringLiteral("sale"), store(), QStringLiteral("good-2"),
                         QJsonObject{{QStringLiteral("totalAmount"), 800}}, 0);

        // The reply now brings the deleted row and good-2 after it.
        awaitTask(m_device->sync->syncSales(store(), false));

        QVERIFY(!logged(QStringLiteral("[InitialSync] sales failed")));
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_sales WHERE remote_id = 'good-2'")), 1);
        // A cursor that differs from the first shows that the pull got past the deleted row.
        QVERIFY(m_device->db->deadLetters().readCursor(store(), QStringLiteral("sales")).value() != first);
    }

    // A reply of the wrong shape (empty, a web page, an object without the list) is a failure
    // that changes nothing: the services stay, the cursor stays.
    void aReplyOfTheWrongShapeChangesNothing_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("table");
        QTest::newRow("services: empty") << "services" << QByteArray() << QByteArray("application/json")
                                         << "local_services";
        QTest::newRow("services: a web page") << "services" << QByteArray("<html><body>Gateway</body></html>")
                                              << QByteArray("text/html") << "local_services";
        QTest::newRow("services: an empty object")
            << "services" << QByteArray("{}") << QByteArray("application/json") << "local_services";
        QTest::newRow("services: data without the list") << "services" << QByteArray("{\"data\":{\"items\":[]}}")
                                                         << QByteArray("application/json") << "local_services";
        QTest::newRow("products: a web page")
            << "products" << QByteArray("<html>maintenance</html>") << QByteArray("text/html") << "local_products";
        QTest::newRow("units: an empty object")
            << "units" << QByteArray("{}") << QByteArray("application/json") << "product_units";
        QTest::newRow("members: an empty object")
            << "employees" << QByteArray("{}") << QByteArray("application/json") << "store_members";
    }
    void aReplyOfTheWrongShapeChangesNothing()
    {
        QFETCH(QString, collection);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, table);
        // One row is put into each of the tables the cases look at, so "nothing changed" can be
        // checked as a count of 1.
        LocalServicesCompanion held;
        held.id = QStringLiteral("svc-1");
        held.storeId = store();
        held.name = QStringLiteral("Screen repair");
        localServices(*m_device->db).insert(held);
        addLocalProduct(QStringLiteral("P1"), QStringLiteral("synced"), QStringLiteral("P1"), QStringLiteral("Case"));
        m_device->db->merges().hydrateUnits(store(),
                                            {QVariantMap{{QStringLiteral("id"), QStringLiteral("u1")},
                                                         {QStringLiteral("productId"), QStringLiteral("P1")}}});
        m_device->db->merges().cacheStoreMembers(store(), {QVariantMap{{QStringLiteral("id"), QStringLiteral("m1")}}});
        // The members have no cursor, so there is nothing to set or compare for them.
        const QString cursor = collection == QLatin1String("employees") ? QString() : collection;
        if (!cursor.isEmpty())
            m_device->db->deadLetters().writeCursor(store(), cursor, QStringLiteral("c0"));
        m_env->backend->failWith(path(collection.toUtf8().constData()), 200, body, contentType);

        // The run as a whole still reports that it ran; one bad collection does not turn it into a
        // failure.
        QVERIFY(awaitTask(m_device->sync->runIfNeeded(store())));

        // The collection keeps what it held, and its cursor.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM ") + table), 1);
        if (!cursor.isEmpty())
            QCOMPARE(m_device->db->deadLetters().readCursor(store(), cursor),
                     std::optional<QString>(QStringLiteral("c0")));
        // The members are reported as skipped, the other collections as failed.
        const QString name = collection == QLatin1String("employees") ? QStringLiteral("members skipped: ")
                                                                      : collection + QStringLiteral(" failed: ");
        QVERIFY2(logged(QStringLiteral("[InitialSync] ") + name), qPrintable(g_logLines.join('\n')));
    }

    // Thousands of replies made from the server's real ones by seeded mutations (values of
    // another kind, texts far too long, values nested a thousand deep, rows duplicated or
    // broken, replies cut off or garbled), fed to the pulls. None crashes (the suite runs under
    // AddressSanitizer); a pull that fails leaves its tables and cursor as they were; no sale,
    // job, credit or invoice is left without what it is written with; and every row of a
    // reply that is not kept is named in the log with its id.
    void mutatedRepliesAreReadSafely()
    {
        seedEveryCollection();
        // What the test needs to know about one pull: where its reply comes from, where the list
        // is in it, and where its rows end up. `body` is filled in below.
        struct Target {
            QString pull;
            QString path;
            QString list;
            QString table;
            QString key; // the row's key ("id", "imei") and the columns that may hold it
            QStringList columns;
            QByteArray body;
        };
        // Attributes have no key: their rows have no id of their own to look for, so the check of
        // single rows passes over them.
        QList<Target> targets{
            {"products", path("products"), "products", "local_products", "id", {"id", "remote_id"}, {}},
            {"services", path("services"), "services", "local_services", "id", {"id"}, {}},
            {"service jobs", path("jobs"), "jobs", "local_service_jobs", "id", {"id"}, {}},
            {"sales", "/sales", "sales", "local_sales", "id", {"id", "remote_id"}, {}},
            {"expenses", "/expenses", "expenses", "local_expenses", "id", {"id", "remote_id"}, {}},
            {"customers", path("customers"), "customers", "customers_table", "id", {"id", "remote_id"}, {}},
            {"credits", path("credits"), "credits", "credit_transactions_table", "id", {"id", "remote_id"}, {}},
            {"change-ious", path("change-ious"), "changeIous", "change_ious_table", "id", {"id", "remote_id"}, {}},
            {"units", path("units"), "units", "product_units", "id", {"id"}, {}},
            {"passports", path("passports"), "passports", "device_passports", "imei", {"imei"}, {}},
            {"swaps", path("swaps"), "swaps", "swap_transactions", "id", {"id"}, {}},
            {"product attributes", path("product-attributes"), "productAttributes", "product_attributes", {}, {}, {}},
            {"invoices", path("invoices"), "invoices", "invoices", "id", {"id"}, {}},
            {"members", path("employees"), "employees", "store_members", "id", {"id"}, {}},
            {"categories", path("categories"), "categories", "category_templates", "id", {"id"}, {}},
        };
        // The real replies, as the server gives them to a device without cursors.
        for (Target &t : targets) {
            // Sales and expenses take the store from the query, the others from the path.
            ApiQuery query;
            if (t.path == QLatin1String("/sales") || t.path == QLatin1String("/expenses"))
                query.append({QStringLiteral("storeId"), store()});
            // The raw bytes, as the mutations need them. Each list must have a row, or the changes
            // to rows would do nothing.
            t.body = awaitTask(m_device->api->client().get(ApiPath(t.path), query)).rawBody;
            QVERIFY2(!listIn(t.body, t.list).isEmpty(), qPrintable(t.pull));
        }
        // A normal pull first, so that the mutated replies meet tables with rows and cursors that
        // could be damaged.
        awaitTask(m_device->sync->runIfNeeded(store()));

        // KIVO_MUTATION_ROUNDS sets another number of rounds for a longer run; without it, or with
        // something that is no number above 0, there are 2,500.
        const int rounds = qEnvironmentVariableIntValue("KIVO_MUTATION_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("KIVO_MUTATION_ROUNDS")
                               : 2500;
        QElapsedTimer took;
        took.start();
        // A fixed seed: each run of the suite tries the same replies, and the round in a failure
        // message can be found again.
        Mutator mutate(20260315);
        int failed = 0;
        int named = 0;
        for (int round = 0; round < rounds; ++round) {
            // The pulls take turns, so with 2,500 rounds each of the fifteen gets 166 or 167.
            const Target &t = targets[round % targets.size()];
            const Mutated m = mutate(t.body, t.list);
            // Table and cursor as they are before this round. The tables are not reset in between,
            // so later rounds work on what earlier ones left.
            const QString tables = tableText(t.table);
            const auto cursor = m_device->db->deadLetters().readCursor(store(), cursorOf(t.pull));
            // Good for one request only; further requests of the same pull get the server's real
            // answer.
            m_env->backend->failWith(t.path, 200, m.body, "application/json", 1);
            g_logLines.clear();
            awaitTask(m_device->sync->pull(t.pull, store(), false));
            const QString context = QStringLiteral("round %1 (%2, %3)").arg(round).arg(t.pull, m.what);

            // The two ways a whole pull is reported as not done. A single row that is left out has
            // the word "row" in between and does not match.
            const bool pullFailed = logged(QStringLiteral("[InitialSync] ") + t.pull + QStringLiteral(" failed: ")) ||
                                    logged(QStringLiteral("[InitialSync] ") + t.pull + QStringLiteral(" skipped: "));
            // Each such line must give a reason after its first colon; an empty one would help
            // nobody.
            for (const QString &line : std::as_const(g_logLines))
                if (line.contains(QStringLiteral(" failed: ")) || line.contains(QStringLiteral(" skipped: ")))
                    QVERIFY2(!line.section(QStringLiteral(": "), 1).trimmed().isEmpty(), qPrintable(context + line));
            if (pullFailed) {
                ++failed;
                // A failed pull must leave no trace: the table is the same text as before, and the
                // cursor has not moved.
                QVERIFY2(tableText(t.table) == tables, qPrintable(context));
                QVERIFY2(m_device->db->deadLetters().readCursor(store(), cursorOf(t.pull)) == cursor,
                         qPrintable(context));
            } else if (!t.key.isEmpty()) {
                // Every row of the reply is held, or named as left out.
                const std::optional<QJsonArray> rows = parsedList(m.body, t.list);
                // Without a list, and without the pull counting as failed, something must at least
                // have been reported as skipped.
                if (!rows) {
                    QVERIFY2(logged(QStringLiteral(" skipped: ")), qPrintable(context));
                    ++named;
                }
                for (const QJsonValue &row : rows.value_or(QJsonArray())) {
                    // A row whose key is no plain value is held under its text or left out.
                    const QJsonValue key = row.toObject().value(t.key);
                    if (key.isArray() || key.isObject())
                        continue;
                    // A number as the key is stored as its text, so it is looked for in that form.
                    QString id = PullValue::asText(key).value_or(QString());
                    // These two tables store their ids trimmed, as membersAndTemplatesAreCached
                    // shows, so the id of the reply is trimmed before the search.
                    if (t.table == QLatin1String("store_members") || t.table == QLatin1String("category_templates"))
                        id = id.trimmed();
                    // What is no object, or has no id, cannot be named by one, so nothing is asked
                    // of it here.
                    if (!row.isObject() || id.isEmpty())
                        continue;
                    if (held(t.table, t.columns, id))
                        continue;
                    // Named by its key, or by its id when that is another value (a passport's).
                    const QString rowId =
                        PullValue::asText(row.toObject().value(QStringLiteral("id"))).value_or(id).left(80);
                    // Ids are compared by their first 80 characters, so an overlong one still
                    // matches where the log shortens it.
                    const bool namedHere =
                        std::any_of(g_logLines.cbegin(), g_logLines.cend(), [&](const QString &line) {
                            return line.contains(QStringLiteral(" skipped")) &&
                                   (line.contains(id.left(80)) || (!rowId.isEmpty() && line.contains(rowId)));
                        });
                    QVERIFY2(namedHere, qPrintable(context + QStringLiteral(": row ") + id.left(80)));
                    ++named;
                }
            }
            // Nothing written half.
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_sale_items WHERE sale_id NOT IN "
                                                    "(SELECT id FROM local_sales)")),
                     0);
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM local_service_job_items WHERE job_id NOT IN "
                                                    "(SELECT id FROM local_service_jobs)")),
                     0);
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM credit_payments_table WHERE "
                                                    "credit_transaction_id NOT IN (SELECT id FROM "
                                                    "credit_transactions_table)")),
                     0);
            QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM invoice_items WHERE invoice_id NOT IN "
                                                    "(SELECT id FROM invoices)")),
                     0);
            // Stops at the first bad round, since the ones after it would work on tables that are
            // already wrong.
            if (QTest::currentTestFailed())
                return;
        }
        // Has SQLite check the whole file after all the rounds.
        const auto integrity = RawSql(*m_device->db).selectOne(QStringLiteral("PRAGMA integrity_check"));
        QCOMPARE(integrity->first().toString(), QStringLiteral("ok"));
        qInfo("%d mutated replies in %lld ms: %d pulls failed whole, %d rows left out and named", rounds,
              took.elapsed(), failed, named);
        // Guards the test itself: with no failed pull, or no row left out, the mutations would no
        // longer reach the code they are meant for.
        QVERIFY(failed > 0);
        QVERIFY(named > 0);
    }

    // ---- figures out of bounds, rows asked for again ----

    // A pulled figure no device could have sent (an amount, a price, a cost or a quantity outside
    // what the server takes from a device, as a number or as a text), or missing where the row
    // cannot stand without it (a product new to the device without its price), leaves its row
    // out, named in the log: the local rows stay as they were, and so do the home's figures. A
    // stored product or sale whose row comes without a price or a total, or with one that is no
    // number, keeps its own.
    void aFigureOutOfBoundsLeavesTheRowAsItWas_data()
    {
        QTest::addColumn<QString>("pull");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonObject>("over");
        QTest::addColumn<bool>("added");   // a row new to the device, copied from the first
        QTest::addColumn<bool>("leftOut"); // named in the log as left out
        // A sale with a single line of product srv-1, for the cases in which only the quantity or
        // the price of a line is out of bounds.
        const auto line = [](const QJsonValue &quantity, const QJsonValue &unitPrice) {
            return QJsonObject{{"items", QJsonArray{QJsonObject{{"storeProductId", "srv-1"},
                                                                {"itemName", "Case"},
                                                                {"quantity", quantity},
                                                                {"unitPrice", unitPrice}}}}};
        };
        // Far outside any amount, and also past the whole numbers a double can hold exactly.
        QTest::newRow("sale: grand total far below 0")
            << "sales"
            << "sale-1" << QJsonObject{{"grandTotal", -9007199254740993.0}} << false << true;
        QTest::newRow("sale: grand total 1e308") << "sales"
                                                 << "sale-1" << QJsonObject{{"grandTotal", 1e308}} << false << true;
        QTest::newRow("sale: subtotal below 0 as a text")
            << "sales"
            << "sale-1" << QJsonObject{{"subtotal", "-5"}} << false << true;
        // The sale itself is in order; the refunded amount alone is enough to refuse the row.
        QTest::newRow("sale: refunded for two billion")
            << "sales"
            << "sale-1" << QJsonObject{{"refunded", true}, {"refundedAmount", 2e9}} << false << true;
        // The sale must be new to the device, since a sale already held keeps its lines and would
        // not read these.
        QTest::newRow("new sale: a line of -3") << "sales"
                                                << "sale-9" << line(-3, 500) << true << true;
        QTest::newRow("new sale: a line priced 1e12") << "sales"
                                                      << "sale-9" << line(1, 1e12) << true << true;
        // Missing totals do not refuse the row: the stored 1,000 stays, and so nothing may change
        // either.
        QTest::newRow("sale: no totals, its own kept")
            << "sales"
            << "sale-1" << QJsonObject{{"subtotal", QJsonValue::Null}, {"grandTotal", QJsonValue::Null}} << false
            << false;
        // A text that is no number and a boolean are treated like a missing total, not like one
        // out of bounds.
        QTest::newRow("sale: totals that are no number, its own kept")
            << "sales"
            << "sale-1" << QJsonObject{{"subtotal", "many"}, {"grandTotal", true}} << false << false;
        QTest::newRow("product: price 1e308") << "products"
                                              << "srv-1" << QJsonObject{{"sellingPrice", 1e308}} << false << true;
        QTest::newRow("product: stock below 0") << "products"
                                                << "srv-1" << QJsonObject{{"quantity", -4}} << false << true;
        // Two billion is refused as a text just as it would be as a number.
        QTest::newRow("product: cost of two billion as a text")
            << "products"
            << "srv-1" << QJsonObject{{"costPrice", "2000000000"}} << false << true;
        QTest::newRow("product: no selling price, its own kept")
            << "products"
            << "srv-1" << QJsonObject{{"sellingPrice", QJsonValue::Null}} << false << false;
        QTest::newRow("product: a price that is no number, its own kept")
            << "products"
            << "srv-1" << QJsonObject{{"sellingPrice", "free"}} << false << false;
        // The same missing price as above, but a new product has no earlier one to keep, so the
        // row is left out.
        QTest::newRow("new product: no selling price")
            << "products"
            << "srv-9" << QJsonObject{{"sellingPrice", QJsonValue::Null}} << true << true;
        QTest::newRow("service: price below 0") << "services"
                                                << "svc-1" << QJsonObject{{"price", -1}} << false << true;
        QTest::newRow("expense: ten billion") << "expenses"
                                              << "exp-1" << QJsonObject{{"amount", 1e10}} << false << true;
    }
    void aFigureOutOfBoundsLeavesTheRowAsItWas()
    {
        QFETCH(QString, pull);
        QFETCH(QString, id);
        QFETCH(QJsonObject, over);
        QFETCH(bool, added);
        QFETCH(bool, leftOut);
        // A product at 202, and today a sale of two of it for 1,000.
        seedCatalogProducts(m_env->server(), store(), {productJson(QStringLiteral("srv-1"), 202, 5)});
        auto stored = records();
        // An hour before the environment's clock, in the server's form, so that the sale counts
        // for today.
        const QString today = m_env->timers->clock.addSecs(-3600).toUTC().toString(Qt::ISODateWithMs);
        stored.putWithId(QStringLiteral("sale"), store(), QStringLiteral("sale-1"),
                         {{"recordedAt", today},
                          {"items", QJsonArray{QJsonObject{{"storeProductId", "srv-1"},
                                                           {"itemName", "Case"},
                                                           {"quantity", 2},
                                                           {"unitPrice", 500},
                                                           {"costPrice", 100}}}}},
                         0);
        stored.putWithId(QStringLiteral("service"), store(), QStringLiteral("svc-1"),
                         {{"name", "Screen repair"}, {"price", 2500}}, 0);
        stored.putWithId(QStringLiteral("expense"), store(), QStringLiteral("exp-1"),
                         {{"category", "rent"}, {"amount", 150}}, 0);
        awaitTask(m_device->sync->runIfNeeded(store()));
        // The figures before the bad reply: two pieces at 500 each make 1,000 in one transaction.
        const DashboardState before = homeFigures(m_device->db);
        QCOMPARE(before.todayRevenue, 1000);
        QCOMPARE(before.todayTransactions, 1);

        const QHash<QString, QString> tables{{"sales", "local_sales"},
                                             {"products", "local_products"},
                                             {"services", "local_services"},
                                             {"expenses", "local_expenses"}};
        const QString table = tables.value(pull);
        // Lines and refunds are included, since a refused sale could still leave something there.
        const auto rowsNow = [&] {
            return tableText(table) + QLatin1Char('/') + tableText(QStringLiteral("local_sale_items")) +
                   QLatin1Char('/') + tableText(QStringLiteral("sale_refunds_table"));
        };
        const QString held = rowsNow();
        // `this->path` is needed because the local variable has the same name as the helper.
        const QString path = pull == QLatin1String("sales") || pull == QLatin1String("expenses")
                                 ? QLatin1Char('/') + pull
                                 : this->path(pull.toLatin1().constData());
        ApiQuery query;
        // One slash only means /sales or /expenses, which take the store in the query.
        if (path.count(QLatin1Char('/')) == 1)
            query.append({QStringLiteral("storeId"), store()});
        // The change is made to the server's own reply, so everything but the figure under test is
        // what the device normally gets.
        const QByteArray real = awaitTask(m_device->api->client().get(ApiPath(path), query)).rawBody;
        m_env->backend->failWith(path, 200, withRow(real, pull, id, over, added), "application/json", 1);
        g_logLines.clear();
        awaitTask(m_device->sync->pull(pull, store(), false));

        QVERIFY2(!logged(QStringLiteral(" failed: ")), qPrintable(g_logLines.join('\n')));
        // Both directions matter: the cases without a usable figure that keep the local one must
        // not be reported as left out.
        QCOMPARE(logged(QStringLiteral(" row ") + id + QStringLiteral(" skipped: ")), leftOut);
        QCOMPARE(rowsNow(), held);
        const DashboardState after = homeFigures(m_device->db);
        QCOMPARE(after.todayRevenue, 1000);
        QCOMPARE(after.todayProfit, before.todayProfit);
        QCOMPARE(after.todayTransactions, 1);
        // The whole state is compared, so any other figure of the home counts as well.
        QVERIFY(after == before);
    }

    // A row a pull could not read is asked for again by the next one, though the cursor moved
    // past it and the server's row did not change: a fresh device that got one unreadable sale,
    // service or customer has it once it reads well (after a restart here), and stops asking.
    void aRowLeftOutArrivesOnTheNextPull_data()
    {
        QTest::addColumn<QString>("pull");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QJsonObject>("over"); // what makes the third row unreadable
        // A sale with one free-text line of 200. Its grandTotal of -200, in the first case, is
        // below what is allowed.
        const QJsonObject sale{
            {"items", QJsonArray{QJsonObject{{"itemName", "Delivery"}, {"quantity", 1}, {"unitPrice", 200}}}}};
        QTest::newRow("sale, a total out of bounds") << "sales"
                                                     << "sale"
                                                     << "sales"
                                                     << "local_sales" << sale << QJsonObject{{"grandTotal", -200}};
        QTest::newRow("sale, a value of the wrong kind") << "sales"
                                                         << "sale"
                                                         << "sales"
                                                         << "local_sales" << sale << QJsonObject{{"items", "two"}};
        QTest::newRow("service, a name of the wrong kind")
            << "services"
            << "service"
            << "services"
            << "local_services" << QJsonObject{{"name", "Screen repair"}, {"price", 2500}} << QJsonObject{{"name", 7}};
        // 500 characters, where a customer's name may have 200.
        QTest::newRow("customer, a name far too long")
            << "customers"
            << "customer"
            << "customers"
            << "customers_table" << QJsonObject{{"name", "Ama"}, {"phone", "0241234567"}}
            << QJsonObject{{"name", QString(500, 'a')}};
    }
    void aRowLeftOutArrivesOnTheNextPull()
    {
        QFETCH(QString, pull);
        QFETCH(QString, kind);
        QFETCH(QString, list);
        QFETCH(QString, table);
        QFETCH(QJsonObject, row);
        QFETCH(QJsonObject, over);
        auto stored = records();
        QStringList ids;
        for (int i = 1; i <= 4; ++i) {
            ids.append(kind + QStringLiteral("-%1").arg(i));
            stored.putWithId(kind, store(), ids.last(), row, 0);
        }
        // The third of four rows, so there are good ones before and after it.
        const QString unreadable = ids.at(2);
        const QString path =
            pull == QLatin1String("sales") ? QStringLiteral("/sales") : this->path(pull.toLatin1().constData());
        ApiQuery query;
        if (pull == QLatin1String("sales"))
            query.append({QStringLiteral("storeId"), store()});
        const QByteArray real = awaitTask(m_device->api->client().get(ApiPath(path), query)).rawBody;
        // Only the first reply is changed. The record on the server stays good and unchanged, so
        // its time of change gives no reason to send it again.
        m_env->backend->failWith(path, 200, withRow(real, list, unreadable, over), "application/json", 1);
        const QString countSql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE store_id = ?").arg(table);

        awaitTask(m_device->sync->pull(pull, store(), true));
        QVERIFY2(logged(QStringLiteral(" row ") + unreadable + QStringLiteral(" skipped: ")),
                 qPrintable(g_logLines.join('\n')));
        // The three readable rows were written, and the cursor moved past the fourth as well.
        QCOMPARE(m_device->count(countSql, {store()}), 3);
        QVERIFY(m_device->db->deadLetters().readCursor(store(), cursorOf(pull)).has_value());

        // A restart: the same file, the server's rows as they were. The cursor brings nothing new;
        // the row left out is asked for by its id.
        m_device->sync = std::make_unique<InitialSyncService>(m_device->api, m_device->db);
        qsizetype sent = m_device->sentTo(path).size();
        awaitTask(m_device->sync->pull(pull, store(), false));
        const QList<QUrlQuery> again = m_device->sentTo(path).mid(sent);
        // One request goes on from the cursor as usual; the next check finds another one that asks
        // for the missing row by id.
        QVERIFY(std::any_of(again.cbegin(), again.cend(),
                            [](const QUrlQuery &q) { return q.hasQueryItem(QStringLiteral("updatedSince")); }));
        QVERIFY(std::any_of(again.cbegin(), again.cend(),
                            [&](const QUrlQuery &q) { return q.queryItemValue(QStringLiteral("ids")) == unreadable; }));
        QCOMPARE(m_device->count(countSql, {store()}), 4);
        // Services are stored under the server's id alone; the other tables may have it in either
        // column.
        const QStringList columns = table == QLatin1String("local_services")
                                        ? QStringList{QStringLiteral("id")}
                                        : QStringList{QStringLiteral("id"), QStringLiteral("remote_id")};
        QVERIFY(held(table, columns, unreadable));

        // Once it came, it is asked for no more.
        sent = m_device->sentTo(path).size();
        awaitTask(m_device->sync->pull(pull, store(), false));
        const QList<QUrlQuery> after = m_device->sentTo(path).mid(sent);
        QVERIFY(!after.isEmpty());
        // No request may name the row any more, or the device would go on asking for it at each
        // pull.
        for (const QUrlQuery &q : after)
            QVERIFY(!q.hasQueryItem(QStringLiteral("ids")));
        QCOMPARE(m_device->count(countSql, {store()}), 4);
    }

    // A row the database refuses is skipped like one that cannot be read: the rows after it are
    // written and the cursor moves on.
    void oneBadRowDoesNotHoldBackTheCollection()
    {
        // Two invoices with one number: the second is refused by the database and skipped.
        auto stored = records();
        // I1 and I2 share the number N-1, while I3 has N-2 and comes after the refused one.
        for (const QString &id : {QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")})
            stored.putWithId(QStringLiteral("invoice"), store(), id,
                             QJsonObject{{QStringLiteral("number"),
                                          id == QLatin1String("I3") ? QStringLiteral("N-2") : QStringLiteral("N-1")},
                                         {QStringLiteral("grandTotal"), 100}},
                             0);
        awaitTask(m_device->sync->syncInvoices(store()));
        // I3 is the second of the two, so the pull did not stop at the invoice in the middle.
        QCOMPARE(m_device->count(QStringLiteral("SELECT COUNT(*) FROM invoices")), 2);
        QVERIFY(m_device->db->deadLetters().readCursor(store(), QStringLiteral("invoices")).has_value());
    }
};

KIVO_TEST_MAIN(TestInitialSync)
#include "tst_initial_sync.moc"
