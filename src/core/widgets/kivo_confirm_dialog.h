#pragma once

#include "core/theme/app_colors.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// A yes-or-no question over the window: a dimmed scrim over the whole window and a centred
// card (at most 400 wide, radius 20, the card surface) with a title, a text and two text
// buttons, the cancelling one first. A click on the scrim or Escape answers like the
// cancelling button. Nothing runs a nested event loop: the answer comes through `finished`
// (false when the window goes away first).
class KivoConfirmDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;
    static constexpr int fadeMs = 150;

    struct Options {
        QString title;
        QString message;
        QString cancelLabel;
        QString confirmLabel;
        QColor confirmColor = QColor::fromRgba(KivoColors::accent);
    };

    // Shows the question over the window of `anyWidgetInWindow`; null without a widget.
    static KivoConfirmDialog *open(QWidget *anyWidgetInWindow, const Options &options);
    // The same, awaited: true only for the confirming button.
    static QCoro::Task<bool> ask(QWidget *anyWidgetInWindow, Options options);
    // The question showing over the window of `anyWidgetInWindow`, or null.
    static KivoConfirmDialog *current(QWidget *anyWidgetInWindow);

    ~KivoConfirmDialog() override;

    QString title() const;
    QString message() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    QWidget *card() const { return m_card; }
    // Closes with the answer; later calls are ignored.
    void answer(bool confirmed);

signals:
    void finished(bool confirmed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KivoConfirmDialog(QWidget *window, const Options &options);
    void layoutCard();

    QWidget *m_window;
    QWidget *m_card = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QPointer<QWidget> m_previousFocus;
    QVariantAnimation m_fade;
    double m_progress = 0;
    bool m_answered = false;
    bool m_scrimPressed = false;
};
