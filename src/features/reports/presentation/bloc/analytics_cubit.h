#pragma once

#include "core/bloc/state_holder.h"
#include "core/error/failure.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class JobServiceOps;
class ReportRepository;
class SalesOps;
class StockLedgerOps;

struct AnalyticsState {
    bool isLoading = true;
    bool isOffline = false;       // the figures were computed from the local database
    std::optional<Failure> error; // the screen words it

    qint64 dailyRevenue = 0;
    qint64 dailyProfit = 0;
    qint64 dailyTransactions = 0;
    qint64 dailyExpenses = 0;
    qint64 dailyRefunds = 0;
    qint64 dailyRefundCount = 0;
    QList<qint64> salesByHour;
    QList<QVariantMap> dailyTopProducts; // "name", "quantity", "revenue"

    qint64 monthlyRevenue = 0;
    qint64 monthlyProfit = 0;
    qint64 monthlyExpenses = 0;
    qint64 monthlyNetProfit = 0;
    qint64 monthlyRefunds = 0;
    qint64 monthlyRefundCount = 0;
    QList<qint64> dailyRevenueBreakdown; // index 0 = day 1 of the month shown
    QList<QVariantMap> monthlyTopProducts;

    QList<qint64> monthlyRevenueBreakdown; // index 0 = January of the current year
    qint64 yearlyRevenue = 0;
    qint64 yearlyProfit = 0;
    qint64 yearlyExpenses = 0;
    qint64 yearlyNetProfit = 0;
    qint64 yearOverYear = 0; // whole percent
    int bestMonth = 1;

    std::optional<QDate> selectedDay;   // none: today
    std::optional<QDate> selectedMonth; // the 1st of the month; none: this month
    bool isDayLoading = false;
    bool isMonthLoading = false;

    bool operator==(const AnalyticsState &) const = default;
};

// The figures of the analytics screen. A full load fetches the day, month and year reports of
// the store in turn and shows them only when they agree with the local database; when any
// fails or looks wrong, every figure is computed from the local sales (each sale once, fully
// refunded sales left out) and expenses, and the state is marked offline. Periods are calendar
// days, months and years in local time. Picking a day or a month loads that server report.
class AnalyticsCubit : public StateHolder<AnalyticsState> {
    Q_OBJECT
public:
    // The local book the figures are checked against, or computed from offline.
    struct LocalData {
        std::shared_ptr<SalesOps> sales;
        std::shared_ptr<StockLedgerOps> stock;   // the products' cost prices
        std::shared_ptr<JobServiceOps> expenses; // the store's expenses
        std::function<QDateTime()> now;          // the clock of the periods
    };

    AnalyticsCubit(LocalData local, std::shared_ptr<ReportRepository> reports, QObject *parent = nullptr);

    // Each does nothing with an empty store id.
    QCoro::Task<> loadReports(QString storeId);
    QCoro::Task<> selectDay(QString storeId, QDate day);
    QCoro::Task<> selectMonth(QString storeId, int year, int month);
    // Nothing is emitted after this; work still running ends without effect.
    void close();
    bool isClosed() const { return m_closed; }

    // Growth of `current` over `previous` in whole percent, halves away from zero; 0 when both
    // are below 1, 100 when only the previous one is.
    static qint64 yearOverYear(qint64 previous, qint64 current);
    // The month (1 to 12) of the highest entry, the earlier on a tie, 1 without revenue.
    static int bestMonth(const QList<qint64> &months);

private:
    struct LocalBook;
    LocalBook readBook(const QString &storeId) const;
    qint64 saleCost(const LocalBook &book, const QString &saleId) const;
    bool plausible(const LocalBook &book, const QJsonObject &day, const QJsonObject &month, const QJsonObject &year,
                   const QDateTime &now) const;
    void loadOffline(const QString &storeId);
    void emitIfOpen(AnalyticsState next);

    LocalData m_local;
    std::shared_ptr<ReportRepository> m_reports;
    bool m_closed = false;
};
