/*
 * Keeps one store's dashboard figures current by adjusting running totals instead of adding
 * everything up at each change. Binding a store subscribes to table changes; these are gathered
 * until a detached recompute, started for each relevant notice, gets past its wait. It brings the
 * kept rows in m_rows up to date, has the touched sales uncounted and counted again, and emits a
 * new state. Each sale's contribution is remembered in m_counted, so it can be taken back exactly.
 * m_generation ties a waiting recompute to the binding and the changes it was started for, so an
 * outdated one stops without emitting.
 */
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"

#include "core/error/guarded.h"
#include "core/storage/database/dashboard_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/utils/sale_deduplication.h"
#include "core/utils/startup_mark.h"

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
// Where a line of the day is counted: its product, else its service, else its name.
QString bestSellerKey(const LocalSaleItem &line)
{
    // The prefixes keep the three kinds of key apart: a product with id "7" and a line merely
    // named "7" become "product:7" and "name:7", not one tally.
    if (!line.productId.isEmpty())
        return QStringLiteral("product:") + line.productId;
    if (line.storeServiceId && !line.storeServiceId->isEmpty())
        return QStringLiteral("service:") + *line.storeServiceId;
    return QStringLiteral("name:") + line.productName;
}

// The name a best seller goes by: the product's own name, else its catalogue name in the
// language its first line of the day was written in (English when neither matches); the
// first line's name when the product has none.
QString bestSellerName(const FigureRows::ProductNames &names, const QString &firstLine)
{
    const auto given = [](const std::optional<QString> &name) { return name && !name->trimmed().isEmpty(); };
    if (given(names.customName))
        return *names.customName;
    // French wins only if the line starts with the French name and not also with the English one.
    // With "Riz" and "Rice", the line "Riz 5 kg" gives "Riz"; with "Coca" and "Coca Cola", the
    // line "Coca Cola 1 L" matches both and gives the English name.
    if (given(names.globalNameFr) && firstLine.startsWith(*names.globalNameFr) &&
        !(given(names.globalNameEn) && firstLine.startsWith(*names.globalNameEn)))
        return *names.globalNameFr;
    if (given(names.globalNameEn))
        return *names.globalNameEn;
    if (given(names.globalNameFr))
        return *names.globalNameFr;
    return firstLine;
}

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
    // Holds because figures() passes on only rows that isLowOnStock() accepted, and those are
    // active.
    p.isActive = true;
    return p;
}

bool isLowOnStock(const LocalProduct &row)
{
    // The threshold itself counts as low: with a threshold of 5, a quantity of 5 is low and 6 is
    // not.
    return row.isActive && !row.deletedAt && row.tracksStock && row.lowStockThreshold >= row.quantity;
}

} // namespace

DashboardState DashboardState::failed(Failure failure)
{
    DashboardState s;
    s.isLoading = false;
    s.error = std::move(failure);
    return s;
}

int DashboardState::healthScore() const
{
    return storeHealthScore(health);
}

DashboardCubit::DashboardCubit(std::shared_ptr<DashboardOps> figures, QObject *parent)
    : StateHolder(DashboardState::loading(), parent), m_figures(std::move(figures))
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
    // The end is the start of the next date, not 24 hours later, so a day on which the clocks
    // change keeps its real length. The end is exclusive in count().
    return FigureWindow{today.startOfDay(), today.addDays(1).startOfDay()};
}

FigureWindow DashboardCubit::weekOf(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 1 - 3 = -2 days, a
    // Sunday 1 - 7 = -6.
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
    // The kept rows and the gathered changes are dropped together, since those changes only make
    // sense against the rows they were gathered for.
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
    // A recompute still waiting for the earlier binding finds its ticket outdated and stops.
    ++m_generation;
    dropWatches();
    emitState(DashboardState::loading());
    // Without a source of figures the state stays at loading.
    if (!m_figures)
        return;
    m_listener = new QObject(this);
    m_figures->followChanges(
        m_listener.data(),
        [this](const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows) { changed(tables, rows); });
    // No change has been reported yet, so the first count is started by hand, after subscribing so
    // that changes from here on are noticed.
    delivered();
}

// Final: bindStore() and recompute() do nothing once m_closed is set. Calling it again is
// harmless, which lets the destructor call it regardless.
void DashboardCubit::close()
{
    if (m_closed)
        return;
    dropWatches();
    m_closed = true;
    ++m_generation;
}

void DashboardCubit::changed(const QSet<QString> &tables, const QHash<QString, QSet<qint64>> &rows)
{
    bool ours = false;
    for (const QString &table : tables) {
        if (!FigureRows::tables().contains(table))
            continue;
        ours = true;
        // A table listed in m_changedTables without an entry in m_changedRows stands for "changed
        // throughout", and stays so until the changes are taken. Rows {3} then {5} gather to {3,
        // 5}; a notice without rows then removes the entry, and a later {8} does not bring it
        // back. This must be worked out before the insert below, or a table's first notice would
        // already look like a whole change.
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
    // Three changes in one turn might take tickets 5, 6 and 7; after the wait only 7 still equals
    // m_generation. The others return before touching the gathered changes, so the last one
    // handles them all.
    const quint64 ticket = ++m_generation;
    const QString store = m_storeId;
    // The cubit may be destroyed during the wait, so after it members are reached only through
    // this pointer, once it has been checked.
    QPointer<DashboardCubit> self = this;
    // The changes of one turn of the event loop give one count: only the last one goes on.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || self->m_closed || self->m_generation != ticket || self->m_storeId != store)
        co_return;
    DashboardState next;
    try {
        const QDateTime now = self->now();
        self->bringUpToDate(now);
        next = self->figures();
    } catch (...) {
        // Everything is read again at the next change.
        self->m_rows.invalidate();
        next = DashboardState::failed(Failure::fromCurrent());
    }
    if (self->m_generation == ticket && self->m_storeId == store && !self->m_closed) {
        if (next.hasFigures())
            StartupMark::reach("figures-counted");
        self->emitState(std::move(next));
    }
}

void DashboardCubit::bringUpToDate(const QDateTime &now)
{
    // The calendar is asked again only once the day is over (or before it began).
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (m_dayBounds.isEmpty() || nowMs < m_dayFrom || nowMs >= m_dayTo) {
        m_day = dayOf(now);
        m_week = weekOf(now);
        m_dayFrom = m_day.from.toMSecsSinceEpoch();
        m_dayTo = m_day.to.toMSecsSinceEpoch();
        m_dayBounds.clear();
        const QDate monday = m_week.from.date();
        // Eight bounds enclose seven days: day i runs from bound i up to, but not including, bound
        // i + 1. Each is asked of the calendar, as days can differ in length.
        for (int i = 0; i <= 7; ++i)
            m_dayBounds << monday.addDays(i).startOfDay().toMSecsSinceEpoch();
    }
    const FigureWindow &day = m_day;
    const FigureWindow &week = m_week;
    // Taken and emptied before the reading starts. If the reading throws, these changes are lost,
    // which is why recompute() then invalidates the kept rows rather than carrying on from them.
    const QSet<QString> tables = std::exchange(m_changedTables, {});
    const QHash<QString, QSet<qint64>> rows = std::exchange(m_changedRows, {});
    const bool loaded = m_rows.covers(m_storeId, week, day);
    if (loaded)
        m_rows.apply(*m_figures, tables, rows);
    else
        m_rows.load(*m_figures, m_storeId, week, day);
    // The health: the days with a sale of the last eight (a week's streak ends today or
    // yesterday), read again only when the sales or the day changed, and the stock the kept
    // rows follow product by product.
    const QDate today = day.from.date();
    if (!loaded || m_healthDay != today || tables.contains(QStringLiteral("local_sales"))) {
        m_saleDays = m_figures->saleDays(m_storeId, FigureWindow{today.addDays(-7).startOfDay(), day.to});
        m_healthDay = today;
    }
}

// Chooses again which sale stands for all those sharing a key, and keeps m_preferred (by key) and
// m_preferredByTime (by moment) in step. A key whose group is gone or empty ends up in neither.
void DashboardCubit::placePreferred(const QString &key)
{
    const auto old = m_preferred.constFind(key);
    if (old != m_preferred.cend()) {
        for (auto [it, end] = m_preferredByTime.equal_range(old->ms); it != end; ++it) {
            // Several preferred sales can share a millisecond, so the id decides which entry goes.
            if (it->second == old->id) {
                m_preferredByTime.erase(it);
                break;
            }
        }
        m_preferred.erase(old);
    }
    const auto group = m_rows.groups().constFind(key);
    if (group == m_rows.groups().cend() || group->isEmpty())
        return;
    // Rows are met newest first, rows recorded at the same moment in the order they were written;
    // on a full tie the row met first stays.
    const QHash<QString, FigureRows::Sale> &sales = m_rows.sales();
    const FigureRows::Sale *best = nullptr;
    QList<const FigureRows::Sale *> rows;
    // Relies on groups() naming only ids that sales() holds. The pointers are good until the end
    // of the method because m_rows is not changed meanwhile.
    for (const QString &id : *group)
        rows << &sales.find(id).value();
    std::sort(rows.begin(), rows.end(), [](const FigureRows::Sale *a, const FigureRows::Sale *b) {
        return a->ms != b->ms ? a->ms > b->ms : a->rowid < b->rowid;
    });
    for (const FigureRows::Sale *row : std::as_const(rows))
        if (!best || SaleDedup::preferCandidate(row->row, best->row, key))
            best = row;
    m_preferred.insert(key, Preferred{best->row.id, best->ms});
    m_preferredByTime.emplace(best->ms, best->row.id);
}

// Tells whether a local sale, neither synced nor given a remote id, repeats a preferred one. It
// searches m_preferredByTime, so the preferred sales must be placed before anything is counted.
bool DashboardCubit::isMirror(const LocalSale &row) const
{
    if (row.remoteId || row.syncStatus == QLatin1String("synced") || !row.id.startsWith(QLatin1String("sale_")))
        return false;
    // Only kept rows within 30 whole seconds can be the sale it repeats.
    const qint64 ms = row.recordedAt.toMSecsSinceEpoch();
    QList<LocalSale> near;
    // The window is 31 seconds because a gap of 30.9 seconds is still 30 whole seconds;
    // looksLikeLegacyMirror() makes the final decision.
    for (auto it = m_preferredByTime.lower_bound(ms - 31000); it != m_preferredByTime.end() && it->first <= ms + 31000;
         ++it)
        near << m_rows.sales().value(it->second).row;
    return SaleDedup::looksLikeLegacyMirror(row, near);
}

// Takes a sale out of the totals using the share stored by count(), not the row, which may have
// changed or vanished since. An id that was not counted is left alone.
void DashboardCubit::uncount(const QString &id)
{
    const auto it = m_counted.find(id);
    if (it == m_counted.end())
        return;
    const Share &share = *it;
    if (share.day >= 0)
        m_weekTotals[share.day] -= share.total;
    if (share.today) {
        m_todayRevenue -= share.total;
        m_todayProfit -= share.profit;
        --m_todayCount;
        for (const LineShare &line : share.lines) {
            auto tally = m_tally.find(line.key);
            if (tally == m_tally.end())
                continue;
            tally->quantity -= line.quantity;
            tally->revenue -= line.revenue;
            tally->names.erase(line.met);
            // A tally without lines has to go: figures() reads the first entry of names unchecked,
            // and a product no longer sold today should not be ranked.
            if (tally->names.empty())
                m_tally.erase(tally);
        }
    }
    m_counted.erase(it);
}

// Adds a sale to the totals and stores its share. The id must not be counted already, or its
// amounts would be added twice; recount() calls uncount() first and recountAll() starts from zero.
void DashboardCubit::count(const QString &id)
{
    const auto found = m_rows.sales().constFind(id);
    if (found == m_rows.sales().cend())
        return;
    const FigureRows::Sale &sale = *found;
    if (m_rows.refundedIds().contains(id))
        return;
    // Of the sales sharing a key only the preferred one counts; a sale without a key counts unless
    // it is a mirror.
    if (sale.key ? m_preferred.value(*sale.key).id != id : isMirror(sale.row))
        return;
    Share share;
    share.total = sale.row.grandTotal;
    if (sale.ms >= m_dayBounds.first() && sale.ms < m_dayBounds.last()) {
        share.day = 0;
        // Ends in time because the sale lies before the last bound. A Wednesday sale passes two
        // bounds and gets day 2, Monday being 0.
        while (sale.ms >= m_dayBounds.at(share.day + 1))
            ++share.day;
        m_weekTotals[share.day] += share.total;
    }
    share.today = sale.ms >= m_dayFrom && sale.ms < m_dayTo;
    if (share.today) {
        qint64 cost = 0;
        const auto lines = m_rows.dayLines().constFind(id);
        if (lines != m_rows.dayLines().cend()) {
            int index = 0;
            for (const LocalSaleItem &line : *lines) {
                // A line without a cost of its own falls back on the product's. Two units at a
                // fallback cost of 300 add 600, so a sale of 1000 leaves a profit of 400.
                const qint64 unitCost = line.costPrice > 0 ? line.costPrice : m_rows.costPrice(line.productId);
                cost += unitCost * line.quantity;
                // The negated time makes newer sales sort first, and the index keeps two lines of
                // one sale apart, so both stay in names.
                LineShare part{bestSellerKey(line), line.quantity, line.totalPrice,
                               MetKey{-sale.ms, sale.rowid, index++}};
                ProductTally &tally = m_tally[part.key];
                // Overwriting is harmless: lines under one key have the same product id, which is
                // empty for service and name keys.
                tally.productId = line.productId;
                tally.quantity += part.quantity;
                tally.revenue += part.revenue;
                tally.names.emplace(part.met, line.productName);
                share.lines << std::move(part);
            }
        }
        share.profit = share.total - cost;
        m_todayRevenue += share.total;
        m_todayProfit += share.profit;
        ++m_todayCount;
    }
    m_counted.insert(id, std::move(share));
}

void DashboardCubit::recountAll()
{
    m_counted.clear();
    m_keyOf.clear();
    m_preferred.clear();
    m_preferredByTime.clear();
    std::fill(std::begin(m_weekTotals), std::end(m_weekTotals), 0);
    m_todayRevenue = m_todayProfit = m_todayCount = 0;
    m_tally.clear();
    // All groups are settled before the first sale is counted, since count() consults the
    // preferred sales, including those of other groups.
    for (auto it = m_rows.groups().cbegin(); it != m_rows.groups().cend(); ++it)
        placePreferred(it.key());
    for (auto it = m_rows.sales().cbegin(); it != m_rows.sales().cend(); ++it) {
        m_keyOf.insert(it.key(), it->key);
        count(it.key());
    }
}

void DashboardCubit::recount(const QSet<QString> &touched)
{
    QSet<QString> keys;
    QSet<QString> again = touched;
    for (const QString &id : touched) {
        // m_keyOf still holds the key from the last count. A sale that moved from key A to key B,
        // or vanished, therefore has its old group settled again too.
        const auto old = m_keyOf.constFind(id);
        if (old != m_keyOf.cend() && *old)
            keys.insert(**old);
        const auto now = m_rows.sales().constFind(id);
        if (now == m_rows.sales().cend()) {
            m_keyOf.remove(id);
            continue;
        }
        if (now->key)
            keys.insert(*now->key);
        m_keyOf.insert(id, now->key);
    }
    bool preferredMoved = false;
    for (const QString &key : std::as_const(keys)) {
        const QString before = m_preferred.value(key).id;
        placePreferred(key);
        const QString after = m_preferred.value(key).id;
        // The same id may stay preferred while its row changed, for example its time, and that
        // also affects which sales look like its mirrors.
        if (before != after || touched.contains(before))
            preferredMoved = true;
        // Both are counted again: the sale that lost its place must leave the totals and the one
        // that took it must enter them.
        if (!before.isEmpty())
            again.insert(before);
        if (!after.isEmpty())
            again.insert(after);
    }
    // Rows that may be mirrors of a kept row: the kept rows they depend on may have moved.
    if (preferredMoved) {
        for (const QString &id : m_rows.keyless())
            if (id.startsWith(QLatin1String("sale_")))
                again.insert(id);
    }
    for (const QString &id : std::as_const(again)) {
        uncount(id);
        count(id);
    }
}

DashboardState DashboardCubit::figures()
{
    const FigureRows::Touched touched = m_rows.takeTouched();
    if (touched.all)
        recountAll();
    else if (!touched.sales.isEmpty())
        recount(touched.sales);

    // The five best sellers: most revenue first, ties in the order the products were first met.
    struct Ranked {
        const MetKey *first;
        const ProductTally *tally;
    };
    QList<Ranked> ranked;
    ranked.reserve(m_tally.size());
    for (const ProductTally &tally : std::as_const(m_tally))
        ranked << Ranked{&tally.names.begin()->first, &tally};
    const auto better = [](const Ranked &a, const Ranked &b) {
        return a.tally->revenue != b.tally->revenue ? a.tally->revenue > b.tally->revenue : *a.first < *b.first;
    };
    const qsizetype shown = std::min<qsizetype>(kTopProducts, ranked.size());
    // Only the places shown are put in order; with 40 products the other 35 stay unsorted.
    std::partial_sort(ranked.begin(), ranked.begin() + shown, ranked.end(), better);
    QList<TopProduct> top;
    for (qsizetype i = 0; i < shown; ++i) {
        const ProductTally &t = *ranked.at(i).tally;
        const QString &firstLine = t.names.begin()->second;
        // Services and lines known only by name have no product to look up, so they go by their
        // first line's name.
        const FigureRows::ProductNames *names = t.productId.isEmpty() ? nullptr : m_rows.productNames(t.productId);
        top << TopProduct{names ? bestSellerName(*names, firstLine) : firstLine, t.quantity, t.revenue};
    }

    // The list is rebuilt only when the version of the kept rows moves; the flag forces the first
    // build, when there is no earlier version to compare with.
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
    s.todayRevenue = m_todayRevenue;
    s.todayProfit = m_todayProfit;
    s.todayTransactions = m_todayCount;
    for (const qint64 total : m_weekTotals)
        s.weeklyRevenue << double(total);
    s.lowStockProducts = m_lowStock;
    s.lowStockCount = m_rows.lowStockCount();
    s.topProducts = top;
    s.health = StoreHealthInputs::fromSaleDays(m_saleDays, m_healthDay, m_rows.stocked(), m_rows.inStock());
    return s;
}
