#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// Shown in place of the application when local storage or the service registrations
// could not be set up. Dark, full window; texts in the device language.
class FatalStartupScreen : public QWidget {
    Q_OBJECT
public:
    explicit FatalStartupScreen(std::function<void()> onRetry, QWidget *parent = nullptr);

    QString titleText() const;
    QString messageText() const;
    QPushButton *retryButton() const { return m_retry; }

private:
    std::function<void()> m_onRetry;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
};
