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
    return m_listener != nullptr;
}

void DashboardCubit::dropWatches()
{
    delete m_listener.data();
    m_listener = nullptr;
    m_rows.invalidate();
    m_changedTables.clear();
    m_changedRows.clear();
}

void DashboardCubit::bindStore(const QString &storeId)
{
    if (m_closed || storeId.isEmpty())
        return;
    if (storeId == m_storeId && isWatching())
        return;
    m_storeId = storeId;
    ++m_generation;
    dropWatches();
    emitState(DashboardState::loading());
    if (!m_db)
        return;
    m_listener = new QObject(this);
    connect(m_db.get(), &AppDatabase::tablesChanged, m_listener.data(),
            [this](const QSet<QString> &tables) { changed(tables); });
    delivered();
}

void DashboardCubit::close()
{
    if (m_closed)
        return;
    dropWatches();
    m_closed = true;
    ++m_generation;
}

void DashboardCubit::changed(const QSet<QString> &tables)
{
    bool ours = false;
    const QHash<QString, QSet<qint64>> &rows = m_db->announcedRows();
    for (const QString &table : tables) {
        if (!FigureRows::tables().contains(table))
            continue;
        ours = true;
        const bool whole = m_changedTables.contains(table) && !m_changedRows.contains(table);
        m_changedTables.insert(table);
        const auto known = rows.constFind(table);
        if (whole || known == rows.cend())
            m_changedRows.remove(table); // changed throughout: read again
        else
            m_changedRows[table].unite(*known);
    }
    if (ours)
        delivered();
}

void DashboardCubit::delivered()
{
    Guarded::startDetached(recompute());
}

QCoro::Task<> DashboardCubit::recompute()
{
    if (m_closed || m_storeId.isEmpty())
        co_return;
    const quint64 ticket = ++m_generation;
    const QString store = m_storeId;
    QPointer<DashboardCubit> self = this;
    // The changes of one turn of the event loop give one count: only the last one goes on.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || self->m_closed || self->m_generation != ticket || self->m_storeId != store)
        co_return;
    DashboardState next;
    try {
        const QDateTime now = self->now();
        self->bringUpToDate(now);
        next = self->figures(now);
    } catch (...) {
        // Everything is read again at the next change.
        self->m_rows.invalidate();
        next = DashboardState::failed(ApiException::safeMessage(std::current_exception()));
    }
    if (self->m_generation == ticket && self->m_storeId == store && !self->m_closed)
        self->emitState(std::move(next));
}

void DashboardCubit::bringUpToDate(const QDateTime &now)
{
    const FigureWindow day = dayOf(now);
    const FigureWindow week = weekOf(now);
    const QSet<QString> tables = std::exchange(m_changedTables, {});
    const QHash<QString, QSet<qint64>> rows = std::exchange(m_changedRows, {});
    if (m_rows.covers(m_storeId, week, day))
        m_rows.apply(*m_db, tables, rows);
    else
        m_rows.load(*m_db, m_storeId, week, day);
    if (!(m_boundsWeek == week) || m_dayBounds.isEmpty()) {
        m_dayBounds.clear();
        const QDate monday = week.from.date();
        for (int i = 0; i <= 7; ++i)
            m_dayBounds << monday.addDays(i).startOfDay().toMSecsSinceEpoch();
        m_boundsWeek = week;
    }
}

DashboardState DashboardCubit::figures(const QDateTime &now)
{
    const FigureWindow day = dayOf(now);
    const qint64 dayFrom = day.from.toMSecsSinceEpoch();
    const qint64 dayTo = day.to.toMSecsSinceEpoch();
    using Sale = FigureRows::Sale;
    const QHash<QString, Sale> &sales = m_rows.sales();
    const QSet<QString> &refunded = m_rows.refundedIds();
    // Rows are met newest first, rows recorded at the same moment in the order they were written.
    const auto metFirst = [](const Sale *a, const Sale *b) {
        return a->ms != b->ms ? a->ms > b->ms : a->rowid < b->rowid;
    };

    // Each sale once: the preferred row of each key, then the rows without a key that are not
    // mirrors of a kept one; fully refunded ones left out.
    QList<const Sale *> kept;
    kept.reserve(m_rows.groups().size() + m_rows.keyless().size());
    for (auto group = m_rows.groups().cbegin(); group != m_rows.groups().cend(); ++group) {
        const QList<QString> &ids = group.value();
        if (ids.size() == 1) {
            kept << &sales.find(ids.first()).value();
            continue;
        }
        QList<const Sale *> rows;
        for (const QString &id : ids)
            rows << &sales.find(id).value();
        std::sort(rows.begin(), rows.end(), metFirst);
        const Sale *best = rows.first();
        for (const Sale *row : std::as_const(rows).sliced(1))
            if (SaleDedup::preferCandidate(row->row, best->row, group.key()))
                best = row;
        kept << best;
    }
    std::optional<QList<LocalSale>> keyedRows;
    QList<const Sale *> counted;
    counted.reserve(kept.size() + m_rows.keyless().size());
    for (const Sale *sale : std::as_const(kept))
        if (refunded.isEmpty() || !refunded.contains(sale->row.id))
            counted << sale;
    for (const QString &id : m_rows.keyless()) {
        const Sale &sale = sales.find(id).value();
        if (!sale.row.remoteId && sale.row.syncStatus != QLatin1String("synced") &&
            sale.row.id.startsWith(QLatin1String("sale_"))) {
            if (!keyedRows) {
                keyedRows.emplace();
                for (const Sale *k : std::as_const(kept))
                    keyedRows->append(k->row);
            }
            if (SaleDedup::looksLikeLegacyMirror(sale.row, *keyedRows))
                continue;
        }
        if (refunded.isEmpty() || !refunded.contains(id))
            counted << &sale;
    }

    QList<qint64> weekTotals(7, 0);
    QList<const Sale *> today;
    for (const Sale *sale : std::as_const(counted)) {
        if (sale->ms >= dayFrom && sale->ms < dayTo)
            today << sale;
        if (sale->ms < m_dayBounds.first() || sale->ms >= m_dayBounds.last())
            continue;
        int index = 0;
        while (sale->ms >= m_dayBounds.at(index + 1))
            ++index;
        weekTotals[index] += sale->row.grandTotal;
    }
    std::sort(today.begin(), today.end(), metFirst);

    qint64 revenue = 0;
    qint64 profit = 0;
    QStringList tallyOrder;
    QHash<QString, TopProduct> tally;
    const QHash<QString, QList<LocalSaleItem>> &lines = m_rows.dayLines();
    for (const Sale *sale : std::as_const(today)) {
        qint64 cost = 0;
        const auto saleLines = lines.constFind(sale->row.id);
        if (saleLines != lines.cend()) {
            for (const LocalSaleItem &line : *saleLines) {
                const qint64 unitCost = line.costPrice > 0 ? line.costPrice : m_rows.costPrice(line.productId);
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
        }
        revenue += sale->row.grandTotal;
        profit += sale->row.grandTotal - cost;
    }

    QList<TopProduct> top;
    for (const QString &id : std::as_const(tallyOrder))
        top << tally.value(id);
    std::stable_sort(top.begin(), top.end(),
                     [](const TopProduct &a, const TopProduct &b) { return a.revenue > b.revenue; });
    if (top.size() > kTopProducts)
        top.resize(kTopProducts);

    if (!m_hasLowStock || m_lowStockVersion != m_rows.lowStockVersion()) {
        m_lowStock.clear();
        for (const LocalProduct &p : m_rows.lowStock())
            if (isLowOnStock(p))
                m_lowStock << lowStockModel(p);
        m_lowStockVersion = m_rows.lowStockVersion();
        m_hasLowStock = true;
    }

    DashboardState s;
    s.isLoading = false;
    s.todayRevenue = revenue;
    s.todayProfit = profit;
    s.todayTransactions = today.size();
    for (const qint64 total : std::as_const(weekTotals))
        s.weeklyRevenue << double(total);
    s.lowStockProducts = m_lowStock;
    s.topProducts = top;
    return s;
}
