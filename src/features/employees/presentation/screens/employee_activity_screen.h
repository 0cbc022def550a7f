#pragma once

#include "core/models/employee_activity_model.h"
#include "core/widgets/kivo_page.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmployeeActivityRepository;
class KivoEmptyState;
class Navigator;
class KivoFilterChip;
class QGridLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class Session;

// One member's activity report for the current store over a chosen period: four headline
// figures, then seven tabs (sales, credit given, payments, IOUs, given away, swaps and bills,
// stock). It reloads when the period or the current store changes; only the answer to the
// latest request is shown, and a failure keeps the figures shown before with a red
// "Error: ..." snack bar.
class EmployeeActivityScreen : public KivoPage {
    Q_OBJECT
public:
    // The widest the report gets: on a wider window it keeps to this column, centred.
    static constexpr int kReportWidth = 720;
    struct Dependencies {
        std::shared_ptr<EmployeeActivityRepository> repository;
        std::shared_ptr<const Session> session; // none: no current store
        std::function<QDateTime()> now;         // the local clock; none: the system's
        std::shared_ptr<Navigator> navigator;
    };
    enum class Body { loading, empty, report };
    enum Tab { sales = 0, creditGiven, payments, ious, givenAway, swapsAndBills, stock };

    // What one card, tile or row shows (for tests and screenshots).
    struct Figure {
        QString label;
        QString value;
        QString caption;
        QColor color;
    };

    EmployeeActivityScreen(Dependencies deps, QString employeeId, QWidget *parent = nullptr);
    ~EmployeeActivityScreen() override;

    QString employeeId() const { return m_employeeId; }
    QString period() const { return m_period; }
    QString activeStoreId() const { return m_activeStoreId; }
    bool isLoading() const { return m_loading; }
    const std::optional<EmployeeActivitySummary> &summary() const { return m_summary; }
    Body body() const;
    QString titleText() const;
    QTabBar *tabBar() const { return m_tabs; }
    QList<KivoFilterChip *> chips() const { return m_chips; }
    // The four headline cards.
    QList<Figure> summaryCards() const;
    // The selected tab's stat tiles and list rows (title, subtitle as caption, figure).
    QList<Figure> tiles() const;
    QList<Figure> rows() const;
    // The title of the selected tab's empty state, or "" when it shows content.
    QString tabEmptyTitle() const;
    // The top products of the sales tab: name, "<n> sold", revenue.
    QList<Figure> topProducts() const;

    void setTab(int index);
    // What a period chip does.
    void choosePeriod(const QString &key);
    QCoro::Task<> loadActivity();

    // Amount texts in the report's money format.
    QString money(qint64 amount) const;
    // The day without its year in the screen's language, local time; "" for none.
    QString shortDate(const std::optional<QDateTime> &time) const;

signals:
    // A load ended (applied, failed or superseded).
    void loadFinished();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void applyTexts();
    void applyTheme();
    void render();
    void renderTab();
    void setActiveStore(const QString &storeId);
    void onStoreState();
    void layoutSummaryGrid();
    QDateTime now() const;

    QWidget *summaryCard(const QString &label, const QString &value, qint64 count, QWidget *parent);
    QWidget *statTile(const QString &label, const QString &value, const QString &caption, const QColor &color,
                      QWidget *parent);
    QWidget *detailRow(const QString &title, const QString &subtitle, const QString &figure, const QColor &color,
                       QWidget *parent);
    QWidget *emptyState(const QString &title, const QString &line, QWidget *parent);
    QWidget *tilePair(QWidget *a, QWidget *b, QWidget *parent);
    void buildSalesTab(const EmployeeActivitySummary &s);
    void buildCreditTab(const EmployeeActivitySummary &s);
    void buildPaymentsTab(const EmployeeActivitySummary &s);
    void buildIouTab(const EmployeeActivitySummary &s);
    void buildGivenAwayTab(const EmployeeActivitySummary &s);
    void buildSwapsAndBillsTab(const EmployeeActivitySummary &s);
    void buildStockTab(const EmployeeActivitySummary &s);

    Dependencies m_deps;
    QString m_employeeId;
    QString m_period;
    QString m_activeStoreId;
    QString m_lastStoreSeen;
    bool m_loading = true;
    std::optional<EmployeeActivitySummary> m_summary;
    quint64 m_request = 0;

    QLabel *m_title = nullptr;
    QTabBar *m_tabs = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<KivoFilterChip *> m_chips;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingPage = nullptr;
    KivoEmptyState *m_empty = nullptr;
    QWidget *m_reportContent = nullptr;
    QGridLayout *m_summaryGrid = nullptr;
    QList<QWidget *> m_summaryCards;
    QWidget *m_tabContent = nullptr;
    QVBoxLayout *m_tabLayout = nullptr;
    // What the widgets of the report show, kept as they are made.
    QList<Figure> m_summaryFigures;
    QList<Figure> m_tileFigures;
    QList<Figure> m_rowFigures;
    QList<Figure> m_topProductFigures;
    QString m_tabEmptyTitle;
};
