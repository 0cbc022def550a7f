#include "app/kivo_app.h"

#include "app/fatal_startup_screen.h"
#include "app/root_providers.h"
#include "core/bloc/locale_cubit.h"
#include "core/bloc/theme_cubit.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/maintenance/maintenance_screen.h"
#include "core/update/app_update_cubit.h"
#include "core/update/app_update_gate.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

KivoApp::KivoApp(RootProviders &providers, PageBuilder pageBuilder, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_pageBuilder(std::move(pageBuilder))
{
    setObjectName(QStringLiteral("kivoApp"));
    setWindowTitle(QStringLiteral("Kivo"));
    setMinimumSize(360, 560);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // The four holders the first frame reads.
    m_providers.theme();
    m_providers.locale();
    connect(&m_providers.maintenance(), &MaintenanceCubit::stateChanged, this, [this] { rebuild(); });
    m_providers.appUpdate();

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            onResumed();
    });
    rebuild();
}

bool KivoApp::showsMaintenance() const
{
    return m_maintenance && m_stack->currentWidget() == m_maintenance;
}

void KivoApp::rebuild()
{
    const bool maintenance = m_providers.maintenance().inMaintenance();
    if (maintenance) {
        if (m_maintenance)
            return;
        if (m_page) {
            m_stack->removeWidget(m_page);
            m_page->deleteLater();
        }
        m_maintenance = new MaintenanceScreen(&m_providers.maintenance(), kivoIsFrench());
        m_stack->addWidget(m_maintenance);
        m_stack->setCurrentWidget(m_maintenance);
        return;
    }
    if (m_maintenance) {
        m_stack->removeWidget(m_maintenance);
        m_maintenance->deleteLater();
    }
    if (m_page)
        return;
    QWidget *inner = buildOrFriendlyError(m_pageBuilder ? m_pageBuilder : &buildPlaceholderHome);
    m_page = new AppUpdateGate(&m_providers.appUpdate(), inner);
    m_stack->addWidget(m_page);
    m_stack->setCurrentWidget(m_page);
}

void KivoApp::onResumed()
{
    ++m_foregroundReturns;
    guarded::startDetached(m_providers.appUpdate().check());
}

QWidget *buildPlaceholderHome()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderHome"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFB));
    page->setPalette(pal);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *mark = new QLabel(QStringLiteral("Kivo"), page);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("color: #1A1A2E; font-size: 44px; font-weight: 800; letter-spacing: 1px;"));
    layout->addWidget(mark);
    auto *dot = new QLabel(page);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: #E94560; border-radius: 5px;"));
    layout->addWidget(dot, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}
