#pragma once

#include "core/network/api_config.h"
#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

class MaintenanceCubit;
class MaintenanceSpinner;
class QLabel;
class QPushButton;

// Covers the application while the backend is in maintenance. It checks the backend's
// "/health" once when created, then every 30 s and whenever "Try again now" is pressed;
// the first answer with status 200 switches maintenance off (the root then shows the page
// again). One check at a time; failures keep maintenance on. A bare page on its own dark
// pattern.
class MaintenanceScreen : public KivoPage {
    Q_OBJECT
public:
    explicit MaintenanceScreen(MaintenanceCubit *cubit, bool french, const QString &baseUrl = apiBaseUrl(),
                               QWidget *parent = nullptr);
    ~MaintenanceScreen() override;

    bool isChecking() const { return m_checking; }
    // Runs one health check (does nothing while one is running).
    QCoro::Task<> checkHealth();

    // The time between checks (30 s; tests shorten it).
    void setCheckInterval(std::chrono::milliseconds interval);
    bool isPolling() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setChecking(bool checking);

    QPointer<MaintenanceCubit> m_cubit;
    QString m_baseUrl;
    QTimer m_timer;
    bool m_checking = false;
    QLabel *m_statusText = nullptr;
    QLabel *m_statusIcon = nullptr;
    QPushButton *m_button = nullptr;
    MaintenanceSpinner *m_spinner = nullptr;
};
