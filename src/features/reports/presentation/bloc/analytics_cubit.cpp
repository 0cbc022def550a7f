/*
 * Produces the sales figures of a day, month and year, from backend reports when they can be
 * believed and from the local database otherwise. loadReports() fetches the three reports in turn,
 * reads the local book and lets plausible() compare the two; a failed fetch, an unreadable figure
 * or a contradiction leads to loadOffline(), which counts everything anew. selectDay() and
 * selectMonth() refresh only their own part of the state and have no local fallback. After each
 * wait the coroutines check that the object still exists and is open before touching it.
 */
#include "features/reports/presentation/bloc/analytics_cubit.h"

#include "core/error/guarded.h"
#include "core/models/json_fields.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/utils/sale_deduplication.h"
#include "features/reports/data/repositories/report_repository.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// The exception decides the fallback: in loadReports() it leads to the offline count, in
// selectDay() and selectMonth() to keeping the earlier figures.
[[noreturn]] void wrongType(const char *key)
{
    throw JsonTypeError(std::string("analytics report: wrong type at ") + key);
}

// A figure of a report as a whole number (truncated toward zero); `fallback` when missing.
qint64 whole(const QJsonObject &report, const char *key, qint64 fallback = 0)
{
    const QJsonValue v = report.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    // Holds for every JSON number, whole or not. A number sent as text, such as "12", is rejected,
    // not converted.
    if (!v.isDouble())
        wrongType(key);
    return qint64(std::trunc(v.toDouble()));
}

// A list of figures; `missing` entries of 0 when the key is absent.
QList<qint64> wholeList(const QJsonObject &report, const char *key, qsizetype missing)
{
    const QJsonValue v = report.value(QLatin1String(key));
    // Zeros stand in only for an absent or null list. One that is present keeps its own length, so
    // salesByHour can differ from 24 entries.
    if (v.isUndefined() || v.isNull())
        return QList<qint64>(missing, 0);
    if (!v.isArray())
        wrongType(key);
    QList<qint64> out;
    for (const QJsonValue &entry : v.toArray()) {
        if (!entry.isDouble())
            wrongType(key);
        out.append(qint64(std::trunc(entry.toDouble())));
    }
    return out;
}

// Checks only that each entry is an object; its keys are passed on as they came. An absent list
// gives an empty one.
QList<QVariantMap> products(const QJsonObject &report)
{
    const QJsonValue v = report.value(QLatin1String("topProducts"));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        wrongType("topProducts");
    QList<QVariantMap> out;
    for (const QJsonValue &entry : v.toArray()) {
        if (!entry.isObject())
            wrongType("topProducts");
        out.append(entry.toObject().toVariantMap());
    }
    return out;
}

QString dayText(QDate day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Without a time zone argument the result is in local time, so the day limits follow the clock of
// the device.
QDateTime midnight(QDate day)
{
    return QDateTime(day, QTime(0, 0));
}

// The range is half open: `to` is the first day outside it. A sale at 00:00 on the next day
// belongs to that day, so neighbouring ranges never count it twice. The comparison is between
// instants, so `at` may be in another time zone.
bool within(const QDateTime &at, QDate from, QDate to)
{
    return at >= midnight(from) && at < midnight(to);
}

// Writes field by field and can throw halfway, so callers pass a state they can discard.
void readDaily(AnalyticsState &s, const QJsonObject &day)
{
    s.dailyRevenue = whole(day, "totalRevenue");
    s.dailyProfit = whole(day, "totalProfit");
    s.dailyTransactions = whole(day, "transactionCount");
    s.dailyExpenses = whole(day, "totalExpenses");
    s.dailyRefunds = whole(day, "totalRefunds");
    s.dailyRefundCount = whole(day, "refundCount");
    s.salesByHour = wholeList(day, "salesByHour", 24);
    s.dailyTopProducts = products(day);
}

// Can throw halfway like readDaily(). The daily list has no fixed length here, as an absent one
// becomes empty.
void readMonthly(AnalyticsState &s, const QJsonObject &month)
{
    s.monthlyRevenue = whole(month, "totalRevenue");
    s.monthlyProfit = whole(month, "totalProfit");
    s.monthlyExpenses = whole(month, "totalExpenses");
    s.monthlyNetProfit = whole(month, "netProfit");
    s.monthlyRefunds = whole(month, "totalRefunds");
    s.monthlyRefundCount = whole(month, "refundCount");
    s.dailyRevenueBreakdown = wholeList(month, "dailyRevenue", 0);
    s.monthlyTopProducts = products(month);
}

struct Tally {
    qint64 revenue = 0;
    qint64 profit = 0;
    qint64 count = 0;
};

} // namespace

struct AnalyticsCubit::LocalBook {
    QList<LocalSale> sales; // each sale once, fully refunded ones left out
    // Present cost price by product id, used for sale lines that carry no cost of their own.
    QHash<QString, qint64> costs;
    QList<LocalExpense> expenses;
};

AnalyticsCubit::AnalyticsCubit(LocalData local, std::shared_ptr<ReportRepository> reports, QObject *parent)
    : StateHolder<AnalyticsState>(AnalyticsState{}, parent), m_local(std::move(local)), m_reports(std::move(reports))
{
}

// Requests under way are not cancelled; they run to their end and their results are dropped at the
// next check of the flag.
void AnalyticsCubit::close()
{
    m_closed = true;
}

void AnalyticsCubit::emitIfOpen(AnalyticsState next)
{
    if (!m_closed)
        emitState(std::move(next));
}

// Change in percent, rounded to the nearest whole number: 200 to 250 gives 25, 200 to 150 gives
// -25. With no revenue in the previous year there is nothing to divide by, so the answer is 100 if
// there is revenue now and 0 if not.
qint64 AnalyticsCubit::yearOverYear(qint64 previous, qint64 current)
{
    if (previous < 1)
        return current < 1 ? 0 : 100;
    return qint64(std::round(double(current - previous) / double(previous) * 100.0));
}

// Counts months from 1. The strict comparison gives a tie to the earlier month: 0, 500, 500 yields
// 2. A year without revenue yields 1.
int AnalyticsCubit::bestMonth(const QList<qint64> &months)
{
    qint64 best = 0;
    int month = 1;
    for (qsizetype i = 0; i < months.size() && i < 12; ++i) {
        if (months[i] > best) {
            best = months[i];
            month = int(i) + 1;
        }
    }
    return month;
}

AnalyticsCubit::LocalBook AnalyticsCubit::readBook(const QString &storeId) const
{
    LocalBook book;
    const QSet<QString> refunded = m_local.sales->refundedSaleIds(storeId);
    book.sales = dedupeSalesForMetrics(m_local.sales->getSalesForStore(storeId));
    // Taken out here, once, so that plausible() and loadOffline() count the same set of sales.
    book.sales.removeIf([&](const LocalSale &s) { return refunded.contains(s.id); });
    for (const LocalProduct &p : m_local.stock->getProductsForStore(storeId))
        book.costs.insert(p.id, p.costPrice);
    book.expenses = m_local.expenses->getExpensesForStore(storeId);
    return book;
}

// Cost of the goods in one sale. A line with a recorded cost below 1 uses the present cost of the
// product: 3 pieces with no cost of their own and a product cost of 40 make 120. A product missing
// from the book costs 0, so its whole price counts as profit.
qint64 AnalyticsCubit::saleCost(const LocalBook &book, const QString &saleId) const
{
    qint64 cost = 0;
    for (const LocalSaleItem &line : m_local.sales->getSaleItems(saleId)) {
        const qint64 unit = line.costPrice >= 1 ? line.costPrice : book.costs.value(line.productId, 0);
        cost += unit * line.quantity;
    }
    return cost;
}

// Looks for contradictions within the reports and between them and the local book; it does not ask
// for equal figures. A figure of the wrong type makes whole() throw, which leads loadReports() to
// the offline count just as a false result does.
bool AnalyticsCubit::plausible(const LocalBook &book, const QJsonObject &day, const QJsonObject &month,
                               const QJsonObject &year, const QDateTime &now) const
{
    const qint64 sd = whole(day, "totalRevenue");
    const qint64 sdp = whole(day, "totalProfit");
    const qint64 sdc = whole(day, "transactionCount");
    const qint64 sm = whole(month, "totalRevenue");
    const qint64 smp = whole(month, "totalProfit");
    const qint64 sy = whole(year, "totalRevenue");
    const qint64 syp = whole(year, "totalProfit");
    const QDate today = now.date();

    // Reads the items of every sale in the range from the database, so a tally over a year costs
    // far more than one over a day.
    auto tally = [&](QDate from, QDate to) {
        Tally t;
        for (const LocalSale &sale : book.sales) {
            if (!within(sale.recordedAt, from, to))
                continue;
            t.revenue += sale.grandTotal;
            t.profit += sale.grandTotal - saleCost(book, sale.id);
            ++t.count;
        }
        return t;
    };
    const Tally d = tally(today, today.addDays(1));
    // The backend reports an empty day although sales were recorded here.
    if (sd == 0 && sdc == 0 && (d.revenue > 0 || d.count > 0))
        return false;
    // A reported loss is doubted only if the local sales of the day show none; when both show a
    // loss, the report stands.
    if (sdp < 0 && d.revenue > 0 && d.profit >= 0)
        return false;
    // The day lies within the month and the month within the year, so revenue may not shrink as
    // the period grows. A day of 300 in a month of 250 is rejected.
    if (sm < sd || sy < sm)
        return false;
    // The two long tallies run only when a reported figure is zero or negative, as none of the
    // checks inside can fail otherwise.
    if (smp < 0 || syp < 0 || sm == 0 || sy == 0) {
        const QDate firstOfMonth(today.year(), today.month(), 1);
        const Tally m = tally(firstOfMonth, firstOfMonth.addMonths(1));
        const Tally y = tally(QDate(today.year(), 1, 1), QDate(today.year() + 1, 1, 1));
        if (sm > 0 && smp < 0 && m.revenue > 0 && m.profit >= 0)
            return false;
        if (sy > 0 && syp < 0 && y.revenue > 0 && y.profit >= 0)
            return false;
        if (sm == 0 && m.revenue > 0)
            return false;
        if (sy == 0 && y.revenue > 0)
            return false;
    }
    return true;
}

QCoro::Task<> AnalyticsCubit::loadReports(QString storeId)
{
    if (storeId.isEmpty() || m_closed)
        co_return;
    QPointer<AnalyticsCubit> self(this);
    // Starts from the current state, so the earlier figures stay in place while the new ones are
    // fetched.
    AnalyticsState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    emitIfOpen(loading);

    // Read once, so that all three requests and the plausibility check refer to the same day even
    // if midnight passes during a wait.
    const QDateTime now = m_local.now().toLocalTime();
    const QDate today = now.date();
    const auto day = co_await m_reports->getDailyReport(storeId, dayText(today));
    // The pointer has to be tested first, because m_closed is itself read from the object that may
    // be gone.
    if (!self || m_closed)
        co_return;
    const auto month = co_await m_reports->getMonthlyReport(storeId, today.year(), today.month());
    if (!self || m_closed)
        co_return;
    const auto year = co_await m_reports->getYearlyReport(storeId, today.year());
    if (!self || m_closed)
        co_return;

    try {
        // The reports are used together or not at all, since plausible() compares them with each
        // other. An early failure does not stop the later requests, so the log can show the
        // outcome of each.
        if (!day || !month || !year) {
            auto text = [](const ReportRepository::Result &r) {
                return r ? QStringLiteral("OK") : r.error().toString();
            };
            qInfo().noquote() << "Backend fetch failed. Daily: " + text(day) + ", Monthly: " + text(month) +
                                     ", Yearly: " + text(year);
            // Jumps to the handler below, so that failed fetches and unreadable figures share one
            // route to the offline count.
            throw std::runtime_error("Backend fetch failed");
        }
        const LocalBook book = readBook(storeId);
        if (!plausible(book, *day, *month, *year, now)) {
            loadOffline(storeId);
            co_return;
        }
        // A fresh state and not a copy: the selected day, the selected month and any earlier error
        // return to their defaults. Nothing is emitted until every figure has been read, so an
        // exception cannot leave a mixture on display.
        AnalyticsState next;
        next.isLoading = false;
        next.isOffline = false;
        readDaily(next, *day);
        readMonthly(next, *month);
        next.monthlyRevenueBreakdown = wholeList(*year, "monthlyRevenue", 12);
        next.yearlyRevenue = whole(*year, "totalRevenue");
        next.yearlyProfit = whole(*year, "totalProfit");
        next.yearlyExpenses = whole(*year, "totalExpenses");
        next.yearlyNetProfit = whole(*year, "netProfit");
        next.yearOverYear = whole(*year, "yearOverYear");
        // The default of 1 matches what bestMonth() gives for a year without revenue.
        next.bestMonth = int(whole(*year, "bestMonth", 1));
        emitIfOpen(std::move(next));
        co_return;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Analytics Fallback Triggered: ") + QString::fromUtf8(e.what()) +
                                 QLatin1Char('\n') + Guarded::currentTrace();
    }
    // Only the handler leads here; the other branches have already returned.
    loadOffline(storeId);
}

// Counts all figures in one pass over the sales and one over the expenses. It runs without
// waiting, so no check for a deleted object is needed inside.
void AnalyticsCubit::loadOffline(const QString &storeId)
{
    if (m_closed)
        return;
    try {
        const QDateTime now = m_local.now().toLocalTime();
        const QDate today = now.date();
        const LocalBook book = readBook(storeId);
        const QDate firstOfMonth(today.year(), today.month(), 1);
        const QDate nextMonth = firstOfMonth.addMonths(1);
        const QDate firstOfYear(today.year(), 1, 1);
        const QDate nextYear = firstOfYear.addYears(1);

        // Fields not set below, such as the refund figures, keep their defaults.
        AnalyticsState next;
        next.isLoading = false;
        next.isOffline = true;
        next.salesByHour = QList<qint64>(24, 0);
        // One slot for each day of the current month, so the day number minus 1 is always a valid
        // index.
        next.dailyRevenueBreakdown = QList<qint64>(today.daysInMonth(), 0);
        next.monthlyRevenueBreakdown = QList<qint64>(12, 0);

        struct Entry {
            QVariantMap map;
            qint64 revenue = 0;
        };
        QList<Entry> dayProducts, monthProducts;
        // Map a product id to its position in the matching list, which spares a search for each
        // sale line.
        QHash<QString, qsizetype> dayIndex, monthIndex;
        // Adds up quantity and revenue by product. The first line of a product creates the entry
        // and fixes its name; later ones only add to it. The revenue is held both in the map,
        // which is handed out, and as a plain number for sorting, so both must change together.
        auto addLines = [](const QList<LocalSaleItem> &lines, QList<Entry> &list, QHash<QString, qsizetype> &index) {
            for (const LocalSaleItem &line : lines) {
                auto it = index.find(line.productId);
                if (it == index.end()) {
                    index.insert(line.productId, list.size());
                    Entry entry;
                    entry.map.insert(QStringLiteral("name"), line.productName);
                    entry.map.insert(QStringLiteral("quantity"), line.quantity);
                    entry.map.insert(QStringLiteral("revenue"), line.totalPrice);
                    entry.revenue = line.totalPrice;
                    list.append(entry);
                    continue;
                }
                Entry &e = list[*it];
                e.map[QStringLiteral("quantity")] =
                    e.map.value(QStringLiteral("quantity")).toLongLong() + line.quantity;
                e.revenue += line.totalPrice;
                e.map[QStringLiteral("revenue")] = e.revenue;
            }
        };
        // Sorts its own copy, since sorting the original would invalidate the positions in the
        // index. The stable sort leaves products of equal revenue in the order in which they were
        // first met.
        auto topFive = [](QList<Entry> list) {
            std::stable_sort(list.begin(), list.end(),
                             [](const Entry &a, const Entry &b) { return a.revenue > b.revenue; });
            QList<QVariantMap> out;
            for (qsizetype i = 0; i < list.size() && i < 5; ++i)
                out.append(list[i].map);
            return out;
        };

        qint64 previousYear = 0;
        for (const LocalSale &sale : book.sales) {
            const QDateTime at = sale.recordedAt.toLocalTime();
            // Last year matters only as a total for yearOverYear(), so its items are not read.
            if (within(at, firstOfYear.addYears(-1), firstOfYear)) {
                previousYear += sale.grandTotal;
                continue;
            }
            if (!within(at, firstOfYear, nextYear))
                continue;
            const QList<LocalSaleItem> lines = m_local.sales->getSaleItems(sale.id);
            qint64 cost = 0;
            // Same cost rule as saleCost(), applied to the lines already loaded for the product
            // lists. The two must stay in step, or plausible() would judge the reports by another
            // profit than the one counted here.
            for (const LocalSaleItem &line : lines)
                cost += (line.costPrice >= 1 ? line.costPrice : book.costs.value(line.productId, 0)) * line.quantity;
            const qint64 profit = sale.grandTotal - cost;
            next.yearlyRevenue += sale.grandTotal;
            next.yearlyProfit += profit;
            // Months count from 1 and the list from 0: March adds to index 2.
            next.monthlyRevenueBreakdown[at.date().month() - 1] += sale.grandTotal;
            if (within(at, firstOfMonth, nextMonth)) {
                next.monthlyRevenue += sale.grandTotal;
                next.monthlyProfit += profit;
                const int index = at.date().day() - 1;
                if (index >= 0 && index < next.dailyRevenueBreakdown.size())
                    next.dailyRevenueBreakdown[index] += sale.grandTotal;
                addLines(lines, monthProducts, monthIndex);
            }
            // Today lies within this month and year, so a sale of today is added to all three
            // periods.
            if (within(at, today, today.addDays(1))) {
                next.dailyRevenue += sale.grandTotal;
                next.dailyProfit += profit;
                ++next.dailyTransactions;
                next.salesByHour[at.time().hour()] += sale.grandTotal;
                addLines(lines, dayProducts, dayIndex);
            }
        }
        // Each expense is tested against the three periods separately, so one of today counts in
        // all of them.
        for (const LocalExpense &e : book.expenses) {
            const QDateTime at = e.expenseDate.toLocalTime();
            if (within(at, firstOfYear, nextYear))
                next.yearlyExpenses += e.amount;
            if (within(at, firstOfMonth, nextMonth))
                next.monthlyExpenses += e.amount;
            if (within(at, today, today.addDays(1)))
                next.dailyExpenses += e.amount;
        }
        next.dailyTopProducts = topFive(dayProducts);
        next.monthlyTopProducts = topFive(monthProducts);
        // Needs both loops finished: a profit of 900 with expenses of 250 leaves 650.
        next.monthlyNetProfit = next.monthlyProfit - next.monthlyExpenses;
        next.yearlyNetProfit = next.yearlyProfit - next.yearlyExpenses;
        next.bestMonth = bestMonth(next.monthlyRevenueBreakdown);
        next.yearOverYear = yearOverYear(previousYear, next.yearlyRevenue);
        emitIfOpen(std::move(next));
    } catch (const std::exception &e) {
        // A copy of the current state, so a failed count keeps the figures already there and
        // changes only the loading flag and the error.
        AnalyticsState failed = state();
        failed.isLoading = false;
        qInfo().noquote() << "[AnalyticsCubit] figures not counted:" << e.what();
        failed.error = Failure::fromCurrent();
        emitIfOpen(std::move(failed));
    }
}

QCoro::Task<> AnalyticsCubit::selectDay(QString storeId, QDate day)
{
    if (storeId.isEmpty() || m_closed)
        co_return;
    QPointer<AnalyticsCubit> self(this);
    AnalyticsState picking = state();
    picking.error.reset();
    picking.selectedDay = day;
    picking.isDayLoading = true;
    emitIfOpen(picking);
    const auto report = co_await m_reports->getDailyReport(storeId, dayText(day));
    if (!self || m_closed)
        co_return;
    // Read again after the wait, because another load may have changed the state meanwhile;
    // emitting the copy made before it would undo that.
    AnalyticsState next = state();
    next.error.reset();
    next.isDayLoading = false;
    if (report) {
        try {
            // Filled apart from `next`, so a report that turns out unreadable halfway leaves the
            // earlier figures whole while the loading flag is still cleared.
            AnalyticsState read = next;
            readDaily(read, *report);
            next = std::move(read);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[AnalyticsCubit] day report unreadable:" << e.what();
        }
    }
    emitIfOpen(std::move(next));
}

QCoro::Task<> AnalyticsCubit::selectMonth(QString storeId, int year, int month)
{
    if (storeId.isEmpty() || m_closed)
        co_return;
    QPointer<AnalyticsCubit> self(this);
    AnalyticsState picking = state();
    picking.error.reset();
    // A month is stored as its first day; a month number outside 1 to 12 would give an invalid
    // date.
    picking.selectedMonth = QDate(year, month, 1);
    picking.isMonthLoading = true;
    emitIfOpen(picking);
    const auto report = co_await m_reports->getMonthlyReport(storeId, year, month);
    if (!self || m_closed)
        co_return;
    // Taken anew for the same reason as in selectDay(): the state from before the wait may be
    // outdated.
    AnalyticsState next = state();
    next.error.reset();
    next.isMonthLoading = false;
    if (report) {
        try {
            // Replaces only the monthly fields, and only once all of them could be read; day and
            // year figures stay as they are.
            AnalyticsState read = next;
            readMonthly(read, *report);
            next = std::move(read);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[AnalyticsCubit] month report unreadable:" << e.what();
        }
    }
    emitIfOpen(std::move(next));
}
