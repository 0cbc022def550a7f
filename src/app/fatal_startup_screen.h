#pragma once

#include "core/widgets/kivo_page.h"

#include <functional>

class QLabel;
class QPushButton;

// Shown in place of the application when local storage or the service registrations
// could not be set up. Dark, full window; texts in the device language. A bare page: "Try
// again" is its way on.
class FatalStartupScreen : public KivoPage {
    Q_OBJECT
public:
    explicit FatalStartupScreen(std::function<void()> onRetry, QWidget *parent = nullptr);

    QString titleText() const;
    QString messageText() const;
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onRetry;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
};
