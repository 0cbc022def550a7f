#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/storage/database/ops_support.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/weekly_bar_chart.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class DashboardOps;
class DashboardShimmer;
class KivoEmptyState;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The first page of the owner's home: the placeholder while the figures load, the error with
// Retry, or the figures page. The figures page holds today's revenue card, the credit and
// change owed (live from the credit book and the change notes), the store worth banner, the
// quick actions, the week's chart, the products low on stock and, on windows 900 wide or more,
// today's top products. Every tap pushes its route over the home.
//
// On a window at least 900 wide the page is laid out in two rows and two columns (at most
// 1,600 wide, centred); narrower it is one column whose sections come in one after another
// the first time the home shows in a run.
class DashboardBody : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        DashboardCubit *cubit = nullptr;
        std::shared_ptr<DashboardOps> figures;  // the credit and change totals; none: both 0
        std::shared_ptr<const Session> session; // the currency of the figures
        std::shared_ptr<Navigator> navigator;   // opens the pages the figures lead to
    };

    static constexpr int kMaxDesktopWidth = 1600;
    // The frame's margin on each side on a desktop window; the home keeps to the frame and
    // these margins (its app bar with it).
    static constexpr int kDesktopSideMargin = 24;
    static constexpr int kMaxScreenWidth = kMaxDesktopWidth + 2 * kDesktopSideMargin;

    explicit DashboardBody(Dependencies deps, QWidget *parent = nullptr);

    enum class Page { loading, error, figures };
    Page page() const { return m_page; }
    bool isDesktopArrangement() const { return m_desktop; }

    DashboardShimmer *shimmer() const { return m_shimmer; }
    KivoEmptyState *errorView() const { return m_error; }
    QScrollArea *figuresScroll() const { return m_scroll; }
    RevenueHeroCard *heroCard() const { return m_hero; }
    // Null when the member may not see debts.
    DebtCard *creditCard() const { return m_credit; }
    DebtCard *changeCard() const { return m_change; }
    StoreWorthBanner *storeWorthBanner() const { return m_worth; }
    QuickActionsGrid *quickActionsGrid() const { return m_actions; }
    WeeklyBarChart *weekChart() const { return m_chart; }
    QString weekLabel() const;
    // The rows of the low-stock list (empty when the healthy card shows instead).
    QList<QWidget *> lowStockRows() const;
    QWidget *healthyStockCard() const { return m_healthy; }
    // Null in the one-column arrangement.
    QWidget *topProductsSection() const { return m_topSection; }
    QList<QWidget *> topProductRows() const;
    QWidget *noTopProductsCard() const { return m_noTop; }

    // "Mar 2 – Mar 8": the Monday and the Sunday of `now`'s week in `locale`.
    static QString weekLabelFor(const QDateTime &now, const QLocale &locale);

signals:
    // The page opened `place`.
    void opened(Place place);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildFigures();
    void applyState();
    void fillLowStock();
    void fillTopProducts();
    void followStore();
    void open(Place place);
    void retry();
    std::optional<StoreModel> currentStore() const;
    bool wideWindow() const;
    QString money(double amount) const;

    Dependencies m_deps;
    Page m_page = Page::loading;
    bool m_desktop = false;
    bool m_built = false;
    QString m_watchedStore;
    bool m_creditShown = true;
    OpsWatch<qint64> m_creditTotal;
    OpsWatch<qint64> m_changeTotal;

    QStackedLayout *m_stack = nullptr;
    DashboardShimmer *m_shimmer = nullptr;
    QWidget *m_errorPage = nullptr;
    KivoEmptyState *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_figures;
    QPointer<RevenueHeroCard> m_hero;
    QPointer<DebtCard> m_credit;
    QPointer<DebtCard> m_change;
    QPointer<StoreWorthBanner> m_worth;
    QPointer<QuickActionsGrid> m_actions;
    QPointer<WeeklyBarChart> m_chart;
    QPointer<QLabel> m_weekLabel;
    QPointer<QVBoxLayout> m_lowStockList;
    QPointer<QWidget> m_healthy;
    QPointer<QWidget> m_topSection;
    QPointer<QVBoxLayout> m_topList;
    QPointer<QWidget> m_noTop;
};
