#pragma once

#include <QMargins>
#include <QWidget>

// A window at least 900 logical pixels wide is a wide layout.
inline constexpr int kWideBreakpoint = 900;

bool isWideWidth(int windowWidth);
// True when the window holding `context` is at least 900 wide.
bool isWideContext(const QWidget *context);

// Page padding that keeps content to a readable column: left and right are `phone`,
// except on a wide window wider than `maxWidth`, where both are (width − maxWidth) / 2.
struct KivoContentPadding {
    double left = 0, top = 0, right = 0, bottom = 0;
    QMargins toMargins() const { return QMargins(qRound(left), qRound(top), qRound(right), qRound(bottom)); }
    bool operator==(const KivoContentPadding &) const = default;
};
KivoContentPadding centeredContentPadding(int windowWidth, double bottom = 0, double maxWidth = 640, double phone = 16,
                                          double top = 0);
KivoContentPadding centeredContentPadding(const QWidget *context, double bottom = 0, double maxWidth = 640,
                                          double phone = 16, double top = 0);

// Keeps form and list screens readable on wide windows: on a window 900 wide or more the
// child is limited to `maxWidth` and placed at the top centre; narrower windows get the
// child unchanged.
class AdaptiveWidth : public QWidget {
    Q_OBJECT
public:
    explicit AdaptiveWidth(QWidget *child = nullptr, int maxWidth = 640, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    int maxWidth() const { return m_maxWidth; }
    void setMaxWidth(int w);
    // Re-places the child (the window was resized).
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The child's height at the width it gets from `width` (rows of wrapped text or chips need
    // more height in a narrower column); a scroll area holding this widget asks for it.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_child = nullptr;
    int m_maxWidth;
    QWidget *m_watchedWindow = nullptr;
};
