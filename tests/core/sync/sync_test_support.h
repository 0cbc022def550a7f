#pragma once

// Shared pieces of the upload tests: an in-memory secure store, hand-driven timers and clock,
// and an environment that wires a SyncWorker to a real database file and kivo-backend.

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/sync_timers.h"
#include "core/sync/sync_worker.h"
#include "support/backend_fixture.h"
#include "support/listed_stores.h"
#include "support/memory_storage.h"
#include "support/queued_rows.h"
#include "support/temp_env.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

// A clock that moves only when told, and timers that fire only when told.
class FakeTimers : public SyncTimers {
public:
    struct Timer {
        TimerId id;
        QDateTime due;
        std::chrono::milliseconds interval;
        bool periodic;
        Callback fn;
    };
    QDateTime clock = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0));
    QList<Timer> timers;
    TimerId next = 0;

    QDateTime now() const override { return clock; }
    TimerId startOneShot(std::chrono::milliseconds delay, Callback fn) override
    {
        timers.append({++next, clock.addMSecs(delay.count()), delay, false, std::move(fn)});
        return next;
    }
    TimerId startPeriodic(std::chrono::milliseconds interval, Callback fn) override
    {
        timers.append({++next, clock.addMSecs(interval.count()), interval, true, std::move(fn)});
        return next;
    }
    void cancel(TimerId id) override
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer &t) { return t.id == id; }),
                     timers.end());
    }

    // The delays of the pending one-shot timers (the follow-ups).
    QList<qint64> pendingOneShots() const
    {
        QList<qint64> out;
        for (const Timer &t : timers)
            if (!t.periodic)
                out.append(t.interval.count());
        return out;
    }
    // Fires every pending one-shot (follow-ups), as if its delay had passed.
    int fireOneShots()
    {
        QList<Timer> due;
        for (const Timer &t : timers)
            if (!t.periodic)
                due.append(t);
        for (const Timer &t : due) {
            cancel(t.id);
            clock = std::max(clock, t.due);
            t.fn();
        }
        return due.size();
    }
    void firePeriodic()
    {
        for (const Timer &t : timers)
            if (t.periodic)
                t.fn();
    }
    void advance(qint64 seconds) { clock = clock.addSecs(seconds); }
};

// Real timers, and a clock that runs with the system's but can be moved ahead by hand (to
// bring a back-off to its end without waiting for it).
class ShiftedTimers : public SyncTimers {
public:
    qint64 offsetSeconds = 0;

    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(offsetSeconds); }
    TimerId startOneShot(std::chrono::milliseconds delay, Callback fn) override
    {
        return m_real->startOneShot(delay, std::move(fn));
    }
    TimerId startPeriodic(std::chrono::milliseconds interval, Callback fn) override
    {
        return m_real->startPeriodic(interval, std::move(fn));
    }
    void cancel(TimerId id) override { m_real->cancel(id); }
    // Moves the clock to `t` when it lies ahead.
    void reach(const QDateTime &t)
    {
        if (t > now())
            offsetSeconds += now().secsTo(t) + 1;
    }

private:
    std::shared_ptr<SyncTimers> m_real = makeSystemSyncTimers();
};

// A signed-in user with one store, a database file, a REST client and a worker on a fake clock.
struct SyncEnv {
    std::unique_ptr<TempBoxes> boxes = std::make_unique<TempBoxes>();
    std::unique_ptr<BackendFixture> backend = std::make_unique<BackendFixture>();
    BackendFixture::Session session = backend->createSession();
    QTemporaryDir dir;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    // The signed-in user's store list, as the application's StoreBloc would hold it.
    std::shared_ptr<ListedStores> stores =
        std::make_shared<ListedStores>(QSet<QString>{session.storeId}, session.storeId);
    std::unique_ptr<SyncWorker> worker;

    explicit SyncEnv(bool initialize = true)
    {
        signIn();
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("kivo_app.sqlite")));
        auto t = timers;
        db->setClock([t] { return t->clock; });
        api = std::make_shared<ApiClient>(storage, backend->baseUrl());
        const QString store = session.storeId;
        api->setCurrentStoreSource([store] { return store; });
        worker = std::make_unique<SyncWorker>();
        worker->setTimers(timers);
        worker->setUserStores(stores);
        if (initialize)
            worker->initialize(db, api, storage);
    }
    ~SyncEnv()
    {
        // A recovery copy started without waiting, and a pass the worker started on its own
        // timers, end before the worker and backend go.
        if (worker &&
            !QTest::qWaitFor([this] { return worker->recoveryCopiesInFlight() == 0 && !worker->isRunning(); }, 20000))
            qWarning("the sync worker did not come to rest");
        worker.reset();
        api.reset();
        db.reset();
    }

    void signIn()
    {
        storage->values.insert(QStringLiteral("access_token"), session.accessToken);
        storage->values.insert(QStringLiteral("refresh_token"), session.refreshToken);
        storage->values.insert(QStringLiteral("current_store_id"), session.storeId);
        const QJsonArray stores{QJsonObject{{QStringLiteral("id"), session.storeId},
                                            {QStringLiteral("name"), QStringLiteral("Test store")},
                                            {QStringLiteral("role"), QStringLiteral("owner")}}};
        storage->values.insert(QStringLiteral("stores_data"),
                               QString::fromUtf8(QJsonDocument(stores).toJson(QJsonDocument::Compact)));
    }

    BackendServer &server() { return backend->server(); }
    QString storeId() const { return session.storeId; }

    // The worker (not set up yet) and the database on real timers and a movable clock.
    std::shared_ptr<ShiftedTimers> useRealTimers()
    {
        auto real = std::make_shared<ShiftedTimers>();
        worker->setTimers(real);
        db->setClock([real] { return real->now(); });
        return real;
    }

    // ---- local rows and queue rows ----
    void queue(const QString &id, const QString &type, const QString &op, const QString &localId,
               QJsonObject payload = {})
    {
        if (!payload.contains(QStringLiteral("storeId")))
            payload.insert(QStringLiteral("storeId"), session.storeId);
        SyncQueueCompanion row;
        row.id = id;
        row.entityType = type;
        row.operation = op;
        row.localId = localId;
        row.payload = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        db->syncQueue().enqueueSync(row);
    }

    void addProduct(const QString &id, qint64 quantity, const QString &status = QStringLiteral("pending_create"),
                    const std::optional<QString> &remoteId = std::nullopt)
    {
        LocalProductsCompanion p;
        p.id = id;
        p.storeId = session.storeId;
        p.customName = std::optional<QString>(QStringLiteral("Product ") + id.left(4));
        p.costPrice = 300;
        p.sellingPrice = 500;
        p.quantity = quantity;
        p.syncStatus = status;
        p.remoteId = remoteId;
        localProducts(*db).insert(p);
        db->stockLedger().seedOpeningBalance(id, quantity, session.storeId);
    }

    void queueProductCreate(const QString &id, qint64 quantity)
    {
        queue(QStringLiteral("sync_") + id, QStringLiteral("product"), QStringLiteral("create"), id,
              QJsonObject{{QStringLiteral("customName"), QStringLiteral("Product ") + id.left(4)},
                          {QStringLiteral("costPrice"), 300},
                          {QStringLiteral("sellingPrice"), 500},
                          {QStringLiteral("quantity"), quantity},
                          {QStringLiteral("lowStockThreshold"), 5},
                          {QStringLiteral("tracksStock"), true}});
    }

    // A sale of the given products (one unit price of 500 each), written as the counter does:
    // the sale and its lines, the stock movements, and the queue row "sync_<sale id>".
    void recordSale(const QString &saleId, const QList<QPair<QString, qint64>> &lines, bool withMovements = true)
    {
        QList<LocalSaleItemsCompanion> items;
        qint64 total = 0;
        int n = 0;
        for (const auto &[productId, qty] : lines) {
            LocalSaleItemsCompanion item;
            item.id = saleId + QStringLiteral("_l") + QString::number(++n);
            item.productId = productId;
            item.productName = QStringLiteral("Item ") + QString::number(n);
            item.quantity = qty;
            item.unitPrice = 500;
            item.costPrice = 300;
            item.totalPrice = 500 * qty;
            total += 500 * qty;
            items.append(item);
        }
        LocalSalesCompanion sale;
        sale.id = saleId;
        sale.storeId = session.storeId;
        sale.subtotal = total;
        sale.grandTotal = total;
        sale.recordedAt = timers->clock;
        db->transaction([&] {
            db->sales().recordLocalSale(items, sale);
            if (withMovements) {
                QList<QPair<QString, qint64>> quantities;
                for (const auto &[productId, qty] : lines)
                    if (!productId.trimmed().isEmpty())
                        quantities.append({productId, qty});
                db->stockLedger().decrementProductQuantities(session.storeId, quantities, saleId);
            }
            queue(QStringLiteral("sync_") + saleId, QStringLiteral("sale"), QStringLiteral("create"), saleId,
                  QJsonObject{{QStringLiteral("paymentMethod"), QStringLiteral("cash")}});
        });
    }

    // ---- reading back ----
    std::optional<SyncQueueData> row(const QString &id) { return syncQueue(*db).getById(id); }
    // The queued row of one change of an entity, whatever id the queue gave it.
    std::optional<SyncQueueData> rowOf(const QString &type, const QString &operation, const QString &localId)
    {
        return row(queuedRowId(*db, type, operation, localId));
    }
    int queueSize() { return RawSql(*db).select(QStringLiteral("SELECT id FROM sync_queue")).size(); }
    qint64 waitOf(const SyncQueueData &r) const { return r.nextRetryAt ? timers->clock.secsTo(*r.nextRetryAt) : -1; }
    std::optional<QVariantMap> deadLetter(const QString &id)
    {
        return RawSql(*db).selectOne(QStringLiteral("SELECT * FROM sync_dead_letter WHERE id = ?"), {id});
    }

    // Backend records of a kind (body and server id), from its own database.
    struct Stored {
        QString id;
        QString localId;
        QJsonObject body;
        qint64 quantity = 0;
    };
    QList<Stored> stored(const QString &kind)
    {
        QList<Stored> out;
        SQLite::Statement st(server().db().sql(),
                             "SELECT id, local_id, body, quantity FROM sync_records WHERE kind = ? "
                             "ORDER BY created_at, rowid");
        st.bind(1, kind.toStdString());
        while (st.executeStep())
            out.append({QString::fromStdString(st.getColumn(0).getString()),
                        QString::fromStdString(st.getColumn(1).getString()),
                        QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(2).getString())).object(),
                        st.getColumn(3).getInt64()});
        return out;
    }
    int recoveryCopies()
    {
        SQLite::Statement st(server().db().sql(), "SELECT COUNT(*) FROM sync_recovery");
        st.executeStep();
        return st.getColumn(0).getInt();
    }

    // ---- running ----
    void pass() { awaitTask(worker->triggerSync(true)); }
    // Moves the clock to the earliest retry time and runs a forced pass, until the queue is
    // empty or `limit` passes ran; returns the passes run.
    int drainAll(int limit = 60)
    {
        int passes = 0;
        while (queueSize() > 0 && passes < limit) {
            const auto t = db->syncQueue().earliestPendingRetryAt();
            if (t && *t > timers->clock)
                timers->clock = *t;
            pass();
            ++passes;
        }
        return passes;
    }
};
