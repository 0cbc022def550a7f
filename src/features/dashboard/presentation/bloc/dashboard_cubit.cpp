#include "features/dashboard/presentation/bloc/dashboard_cubit.h"

#include "core/error/api_exception.h"
#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/utils/sale_deduplication.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

constexpr int kTopProducts = 5;

// The dashboard's copy of a product low on stock.
ProductModel lowStockModel(const LocalProduct &row)
{
    ProductModel p;
    p.id = row.id;
    p.storeId = row.storeId;
    p.customName = row.customName;
    p.globalNameEn = row.globalNameEn;
    p.globalNameFr = row.globalNameFr;
    p.costPrice = row.costPrice;
    p.sellingPrice = row.sellingPrice;
    p.quantity = row.quantity;
    p.lowStockThreshold = row.lowStockThreshold;
    p.tracksStock = row.tracksStock;
    p.category = row.category;
    p.unit = row.unit;
    p.deletedAt = row.deletedAt;
    p.bulkQuantity = 1;
    p.isActive = true;
    return p;
}

bool isLowOnStock(const LocalProduct &row)
{
    return row.isActive && !row.deletedAt && row.tracksStock && row.lowStockThreshold >= row.quantity;
}

} // namespace

DashboardState DashboardState::failed(const QString &message)
{
    DashboardState s;
    s.isLoading = false;
    s.error = message;
    return s;
}

int DashboardState::healthScore() const
{
    if (lowStockProducts.isEmpty() && todayTransactions == 0)
        return 0;
    const qint64 penalty = std::clamp<qint64>(5 * qint64(lowStockProducts.size()), 0, 40);
    const qint64 bonus = std::clamp<qint64>(2 * todayTransactions, 0, 20);
    return int(std::clamp<qint64>(80 - penalty + bonus, 0, 100));
}

DashboardCubit::DashboardCubit(std::shared_ptr<AppDatabase> database, QObject *parent)
    : StateHolder(DashboardState::loading(), parent), m_db(std::move(database))
{
}

DashboardCubit::~DashboardCubit()
{
    close();
}

void DashboardCubit::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime DashboardCubit::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

FigureWindow DashboardCubit::dayOf(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    return FigureWindow{today.startOfDay(), today.addDays(1).startOfDay()};
}

FigureWindow DashboardCubit::weekOf(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    return FigureWindow{monday.startOfDay(), monday.addDays(7).startOfDay()};
}

bool DashboardCubit::isWatching() const
{
    return m_products.object() && m_sales.object() && m_refunds.object();
}

void DashboardCubit::dropWatches()
{
    m_products.cancel();
    m_sales.cancel();
    m_refunds.cancel();
    m_products = {};
    m_sales = {};
    m_refunds = {};
}

void DashboardCubit::bindStore(const QString &storeId)
{
    if (m_closed || storeId.isEmpty())
        return;
    if (storeId == m_storeId && isWatching())
        return;
    m_storeId = storeId;
    m_latestProducts = {};
    m_latestSales.clear();
    m_refundedIds.clear();
    m_productsReady = m_salesReady = m_refundsReady = false;
    ++m_generation;
    dropWatches();
    emitState(DashboardState::loading());
    if (!m_db)
        return;

    QPointer<DashboardCubit> self = this;
    auto clock = [self] { return self ? self->now() : QDateTime::currentDateTime(); };
    m_products = m_db->watchFigureProducts(
        storeId, [clock] { return dayOf(clock()); }, this);
    m_sales = m_db->watchSalesAround(
        storeId, [clock] { return weekOf(clock()); }, this);
    m_refunds = m_db->watchRefundedSaleIds(storeId, this);

    m_products.onChange(this, [this](const FigureProducts &products) {
        m_latestProducts = products;
        m_productsReady = true;
        delivered();
    });
    m_sales.onChange(this, [this](const QList<LocalSale> &sales) {
        m_latestSales = sales;
        m_salesReady = true;
        delivered();
    });
    m_refunds.onChange(this, [this](const QSet<QString> &ids) {
        m_refundedIds = ids;
        m_refundsReady = true;
        delivered();
    });
    for (OpsWatchObject *watch : {m_products.object(), m_sales.object(), m_refunds.object()})
        connect(watch, &OpsWatchObject::failed, this, &DashboardCubit::failed);
}

void DashboardCubit::close()
{
    if (m_closed)
        return;
    dropWatches();
    m_closed = true;
    ++m_generation;
}

void DashboardCubit::failed(const QString &message)
{
    if (m_closed)
        return;
    // The watch stays open: its next delivery counts again and replaces the error.
    emitState(DashboardState::failed(ApiException::safeMessage(std::runtime_error(message.toStdString()))));
}

void DashboardCubit::delivered()
{
    Guarded::startDetached(recompute());
}

QCoro::Task<> DashboardCubit::recompute()
{
    if (m_closed)
        co_return;
    if (!(m_productsReady && m_salesReady && m_refundsReady)) {
        // A watch that failed has not delivered: its error stays until it does.
        if (!state().isLoading && !state().error)
            emitState(DashboardState::loading());
        co_return;
    }
    if (m_storeId.isEmpty())
        co_return;
    const quint64 ticket = ++m_generation;
    const QString store = m_storeId;
    QPointer<DashboardCubit> self = this;
    // The watches of one change deliver in the same turn of the event loop; each starts a
    // count and only the last one goes on.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || self->m_closed || self->m_generation != ticket || self->m_storeId != store)
        co_return;
    DashboardState next;
    try {
        next = self->figures();
    } catch (...) {
        next = DashboardState::failed(ApiException::safeMessage(std::current_exception()));
    }
    if (self->m_generation == ticket && self->m_storeId == store && !self->m_closed)
        self->emitState(std::move(next));
}

DashboardState DashboardCubit::figures() const
{
    const QDateTime now = this->now();
    const FigureWindow day = dayOf(now);
    const FigureWindow week = weekOf(now);

    // Each sale once, fully refunded ones left out; newest first.
    QList<LocalSale> counted = dedupeSalesForMetrics(m_latestSales);
    counted.removeIf([this](const LocalSale &s) { return m_refundedIds.contains(s.id); });

    QList<const LocalSale *> today;
    QStringList todayIds;
    for (const LocalSale &sale : std::as_const(counted)) {
        if (sale.recordedAt >= day.from && sale.recordedAt < day.to) {
            today << &sale;
            todayIds << sale.id;
        }
    }
    const QHash<QString, QList<LocalSaleItem>> lines = m_db->saleItemsOf(todayIds);

    qint64 revenue = 0;
    qint64 profit = 0;
    QStringList tallyOrder;
    QHash<QString, TopProduct> tally;
    for (const LocalSale *sale : std::as_const(today)) {
        qint64 cost = 0;
        for (const LocalSaleItem &line : lines.value(sale->id)) {
            const qint64 unitCost =
                line.costPrice > 0 ? line.costPrice : m_latestProducts.costPrices.value(line.productId, 0);
            cost += unitCost * line.quantity;
            auto it = tally.find(line.productId);
            if (it == tally.end()) {
                tallyOrder << line.productId;
                tally.insert(line.productId, TopProduct{line.productName, line.quantity, line.totalPrice});
            } else {
                it->quantity += line.quantity;
                it->revenue += line.totalPrice;
            }
        }
        revenue += sale->grandTotal;
        profit += sale->grandTotal - cost;
    }

    QList<double> weekly(7, 0.0);
    const QDate monday = week.from.date();
    for (const LocalSale &sale : std::as_const(counted)) {
        const qint64 index = monday.daysTo(sale.recordedAt.toLocalTime().date());
        if (index >= 0 && index <= 6)
            weekly[index] += double(sale.grandTotal);
    }

    QList<TopProduct> top;
    for (const QString &id : std::as_const(tallyOrder))
        top << tally.value(id);
    std::stable_sort(top.begin(), top.end(),
                     [](const TopProduct &a, const TopProduct &b) { return a.revenue > b.revenue; });
    if (top.size() > kTopProducts)
        top.resize(kTopProducts);

    DashboardState s;
    s.isLoading = false;
    s.todayRevenue = revenue;
    s.todayProfit = profit;
    s.todayTransactions = today.size();
    s.weeklyRevenue = weekly;
    for (const LocalProduct &p : m_latestProducts.lowStock)
        if (isLowOnStock(p))
            s.lowStockProducts << lowStockModel(p);
    s.topProducts = top;
    return s;
}
