#pragma once

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QWidget>

#include <optional>

// What a snack bar says, which gives its colour: red for a failure, green for a success,
// amber for a warning, the dark default for information.
enum class KivoSnack { information, success, failure, warning };

// The colour of a snack bar saying `kind`.
QColor kivoSnackColour(KivoSnack kind);
// The meaning a caller's colour stands for: the failure, success and warning colours (the warning's
// darker shade too) for theirs, any other for information.
KivoSnack kivoSnackKindOf(const QColor &colour);

// Shows a short floating message at the bottom of the window that holds `context`: the
// text in white body type on the colour of `kind`, 16 of margin on every side, radius 14,
// dismissed after `durationMs`. A new message waits behind the one showing.
void kivoShowSnackBar(QWidget *context, const QString &message, KivoSnack kind, int durationMs = 3000);
// The same, the meaning read from `backgroundColor` (information when none is given): the bar
// always wears one of the four colours, whatever shade a caller names.
void kivoShowSnackBar(QWidget *context, const QString &message, std::optional<QColor> backgroundColor = std::nullopt,
                      int durationMs = 3000);

class KivoSnackBar : public QWidget {
    Q_OBJECT
public:
    KivoSnackBar(const QString &message, const QColor &background, QWidget *parent);
    QString message() const { return m_message; }
    QColor background() const { return m_background; }
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    QColor m_background;
};

// The messenger of one window: the bar showing and the queue behind it.
class KivoSnackBarHost : public QObject {
    Q_OBJECT
public:
    // The widest a bar gets: on a window wider than this and its margins, the bar is centred.
    static constexpr int kMaxWidth = 672;
    static KivoSnackBarHost *of(QWidget *window);

    void enqueue(const QString &message, const QColor &background, int durationMs);
    KivoSnackBar *current() const { return m_current; }
    int queuedCount() const { return int(m_queue.size()); }
    // Removes the bar showing at once and shows the next one.
    void dismissCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KivoSnackBarHost(QWidget *window);
    void showNext();
    void place();

    struct Pending {
        QString message;
        QColor background;
        int durationMs;
    };
    QWidget *m_window;
    QQueue<Pending> m_queue;
    QPointer<KivoSnackBar> m_current;
    QTimer m_timer;
};
