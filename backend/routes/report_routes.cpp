// A store's reports, computed from what its devices uploaded: the sales report of a day, a
// calendar month and a calendar year ("/reports/daily", "/reports/monthly",
// "/reports/yearly", the store named by the query's "storeId"). Days, months and years are
// calendar periods in this machine's local time. A refunded sale is left out of revenue,
// profit, counts and best products, and its refund is counted on the day it was made; a
// sale's profit is its grand total less its goods at cost. The store's owner or an admin
// only.
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "routes/sale_figures.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace BackendSync;

namespace {

struct ProductTally {
    QString name;
    qint64 quantity = 0;
    qint64 revenue = 0;
};

struct PeriodFigures {
    qint64 revenue = 0;
    qint64 profit = 0;
    qint64 transactions = 0;
    qint64 expenses = 0;
    qint64 refunds = 0;
    qint64 refundCount = 0;
    QList<ProductTally> products; // in order of first sale
};

using SaleVisitor = std::function<void(const SaleFigures &, const QDateTime &local)>;

// The line's product: its product, else its service, else its name.
QString tallyKey(const QJsonObject &line)
{
    for (const char *key : {"storeProductId", "storeServiceId"}) {
        const QString id = line.value(QLatin1String(key)).toString();
        if (!id.isEmpty())
            return QLatin1String(key) + QLatin1Char(':') + id;
    }
    return QStringLiteral("name:") + line.value(QStringLiteral("productName")).toString();
}

// The figures of the book whose local date lies from `from` up to, not including, `to`;
// `visit` also sees each sale counted, with its local time.
PeriodFigures figuresBetween(const StoreBook &book, QDate from, QDate to, const SaleVisitor &visit = {})
{
    auto inside = [&](const QDateTime &local) { return local.date() >= from && local.date() < to; };
    PeriodFigures f;
    QHash<QString, qsizetype> index;
    for (const SaleFigures &sale : book.sales) {
        const QDateTime local = sale.at.toLocalTime();
        if (sale.refunded || !inside(local))
            continue;
        f.revenue += sale.grandTotal;
        f.profit += sale.grandTotal - sale.cost;
        ++f.transactions;
        for (const QJsonValue &v : sale.lines) {
            const QJsonObject line = v.toObject();
            const QString key = tallyKey(line);
            if (!index.contains(key)) {
                index.insert(key, f.products.size());
                f.products.append({line.value(QStringLiteral("productName")).toString(), 0, 0});
            }
            ProductTally &tally = f.products[index.value(key)];
            tally.quantity += line.value(QStringLiteral("quantity")).toInteger();
            tally.revenue += line.value(QStringLiteral("totalPrice")).toInteger();
        }
        if (visit)
            visit(sale, local);
    }
    for (const Dated &refund : book.refunds) {
        if (inside(refund.at.toLocalTime())) {
            f.refunds += refund.amount;
            ++f.refundCount;
        }
    }
    for (const Dated &expense : book.expenses) {
        if (inside(expense.at.toLocalTime()))
            f.expenses += expense.amount;
    }
    return f;
}

// The five products with the most revenue, best first (ties in order of first sale).
QJsonArray topProducts(QList<ProductTally> products)
{
    std::stable_sort(products.begin(), products.end(),
                     [](const ProductTally &a, const ProductTally &b) { return a.revenue > b.revenue; });
    QJsonArray out;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, products.size()); ++i)
        out.append(QJsonObject{{QStringLiteral("name"), products.at(i).name},
                               {QStringLiteral("quantity"), products.at(i).quantity},
                               {QStringLiteral("revenue"), products.at(i).revenue}});
    return out;
}

QJsonArray numbers(const QList<qint64> &values)
{
    QJsonArray out;
    for (const qint64 v : values)
        out.append(v);
    return out;
}

// The store the query names, whose owner or admin the caller must be.
QString reportStore(RecordContext &c, const BackendRequest &r)
{
    const QString storeId = r.queryValue(QStringLiteral("storeId")).trimmed();
    if (storeId.isEmpty())
        invalid(QStringLiteral("storeId is required"));
    requireOwnerOrAdmin(c.server, storeId, r.userId);
    return storeId;
}

int wholeQuery(const BackendRequest &r, const char *key, int low, int high)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    const QString text = r.queryValue(QLatin1String(key));
    const int value = text.toInt();
    if (!digits.match(text).hasMatch() || value < low || value > high)
        invalid(QStringLiteral("%1 must be a whole number from %2 to %3").arg(QLatin1String(key)).arg(low).arg(high));
    return value;
}

BackendReply dailyReport(RecordContext &c, BackendRequest &r)
{
    static const QRegularExpression dayPattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString storeId = reportStore(c, r);
    const QString text = r.queryValue(QStringLiteral("date"));
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!dayPattern.match(text).hasMatch() || !day.isValid())
        invalid(QStringLiteral("date must be a day written YYYY-MM-DD"));
    QList<qint64> byHour(24, 0);
    const PeriodFigures f = figuresBetween(
        readStoreBook(c.store, storeId), day, day.addDays(1),
        [&](const SaleFigures &sale, const QDateTime &local) { byHour[local.time().hour()] += sale.grandTotal; });
    return BackendReply::data(QJsonObject{{QStringLiteral("totalRevenue"), f.revenue},
                                          {QStringLiteral("totalProfit"), f.profit},
                                          {QStringLiteral("transactionCount"), f.transactions},
                                          {QStringLiteral("totalExpenses"), f.expenses},
                                          {QStringLiteral("totalRefunds"), f.refunds},
                                          {QStringLiteral("refundCount"), f.refundCount},
                                          {QStringLiteral("salesByHour"), numbers(byHour)},
                                          {QStringLiteral("topProducts"), topProducts(f.products)}});
}

BackendReply monthlyReport(RecordContext &c, BackendRequest &r)
{
    const QString storeId = reportStore(c, r);
    const QDate first(wholeQuery(r, "year", 1970, 9998), wholeQuery(r, "month", 1, 12), 1);
    QList<qint64> byDay(first.daysInMonth(), 0);
    const PeriodFigures f = figuresBetween(
        readStoreBook(c.store, storeId), first, first.addMonths(1),
        [&](const SaleFigures &sale, const QDateTime &local) { byDay[local.date().day() - 1] += sale.grandTotal; });
    return BackendReply::data(QJsonObject{{QStringLiteral("totalRevenue"), f.revenue},
                                          {QStringLiteral("totalProfit"), f.profit},
                                          {QStringLiteral("totalExpenses"), f.expenses},
                                          {QStringLiteral("netProfit"), f.profit - f.expenses},
                                          {QStringLiteral("totalRefunds"), f.refunds},
                                          {QStringLiteral("refundCount"), f.refundCount},
                                          {QStringLiteral("dailyRevenue"), numbers(byDay)},
                                          {QStringLiteral("topProducts"), topProducts(f.products)}});
}

// Growth of this year's revenue over the last one's in whole percent, halves away from zero;
// 100 when only this year sold, 0 when neither did.
qint64 yearOverYear(qint64 previous, qint64 current)
{
    if (previous < 1)
        return current < 1 ? 0 : 100;
    return std::llround(static_cast<double>(current - previous) / static_cast<double>(previous) * 100.0);
}

BackendReply yearlyReport(RecordContext &c, BackendRequest &r)
{
    const QString storeId = reportStore(c, r);
    const int year = wholeQuery(r, "year", 1970, 9998);
    const StoreBook book = readStoreBook(c.store, storeId);
    QList<qint64> byMonth(12, 0);
    const QDate first(year, 1, 1);
    const PeriodFigures f =
        figuresBetween(book, first, first.addYears(1), [&](const SaleFigures &sale, const QDateTime &local) {
            byMonth[local.date().month() - 1] += sale.grandTotal;
        });
    const qint64 previous = figuresBetween(book, first.addYears(-1), first).revenue;
    int bestMonth = 1;
    for (int m = 0; m < 12; ++m) {
        if (byMonth.at(m) > byMonth.at(bestMonth - 1))
            bestMonth = m + 1;
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("totalRevenue"), f.revenue},
                                          {QStringLiteral("totalProfit"), f.profit},
                                          {QStringLiteral("totalExpenses"), f.expenses},
                                          {QStringLiteral("netProfit"), f.profit - f.expenses},
                                          {QStringLiteral("monthlyRevenue"), numbers(byMonth)},
                                          {QStringLiteral("yearOverYear"), yearOverYear(previous, f.revenue)},
                                          {QStringLiteral("bestMonth"), bestMonth}});
}

} // namespace

void registerReportRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/reports/daily"), RouteAccess::Bearer, dailyReport);
    routes.add("GET", QStringLiteral("/reports/monthly"), RouteAccess::Bearer, monthlyReport);
    routes.add("GET", QStringLiteral("/reports/yearly"), RouteAccess::Bearer, yearlyReport);
}
