#pragma once

#include "core/widgets/kivo_page.h"

#include <QDate>
#include <QDateTime>
#include <functional>
#include <memory>

class AnalyticsCubit;
class SalesOps;
class MoneyByMethodCard;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class ReportsStrings;
class Session;

// The owner's reports: Daily / Monthly / Yearly tabs over the screen's own AnalyticsCubit,
// with the key figures, refunds, the takings by payment method, bar charts that open a day or
// a month, the day and month selectors, and a note when the figures are the local ones.
class AnalyticsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<AnalyticsCubit> cubit;
        std::shared_ptr<SalesOps> sales; // the money by payment method
        std::function<QDateTime()> now;  // today of the periods; none: the system clock
        std::shared_ptr<const Session> session;
    };
    explicit AnalyticsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~AnalyticsScreen() override;

    AnalyticsCubit &cubit() const { return *m_deps.cubit; }
    QString activeStoreId() const { return m_activeStoreId; }
    QTabBar *tabBar() const { return m_tabs; }
    int currentTab() const;
    QLabel *localNotice() const { return m_notice; }
    QWidget *page(int tab) const;
    MoneyByMethodCard *moneyByMethod() const { return m_money; }
    QToolButton *previousDayButton() const { return m_prevDay; }
    QToolButton *nextDayButton() const { return m_nextDay; }
    QToolButton *previousMonthButton() const { return m_prevMonth; }
    QToolButton *nextMonthButton() const { return m_nextMonth; }
    QLabel *dayLabel() const { return m_dayLabel; }
    QLabel *monthLabel() const { return m_monthLabel; }
    bool isShowingPlaceholder() const;

    // What touching bar `index` of the month's or the year's chart does.
    void openDayOfMonth(int index);
    void openMonthOfYear(int index);
    // The date picker's answer.
    void pickDay(QDate day);
    void pickMonth(QDate anyDayOfMonth);

protected:
    void retranslate() override;

private:
    void setActiveStore(const QString &id);
    void render();
    void buildDaily(QWidget *page);
    void buildMonthly(QWidget *page);
    void buildYearly(QWidget *page);
    QDate today() const;
    ReportsStrings texts() const;
    void openPicker(bool month);
    void openMonthPicker();

    Dependencies m_deps;
    QString m_activeStoreId;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_body = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_notice = nullptr;
    MoneyByMethodCard *m_money = nullptr;
    QToolButton *m_prevDay = nullptr;
    QToolButton *m_nextDay = nullptr;
    QToolButton *m_prevMonth = nullptr;
    QToolButton *m_nextMonth = nullptr;
    QLabel *m_dayLabel = nullptr;
    QLabel *m_monthLabel = nullptr;
};
