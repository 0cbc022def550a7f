#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QAbstractScrollArea;
class QMouseEvent;
class QVariantAnimation;
class QWidget;

// The application's scroll behaviour: content can be dragged with the mouse (as with
// touch, trackpad or pen), and every scrollable bounces at its ends, even when its content
// fits. Installed once on the application; a drag that starts on an input (text, slider,
// spin box) keeps its own meaning.
class KivoScrollBehavior : public QObject {
    Q_OBJECT
public:
    static constexpr int dragThreshold = 8;
    static constexpr double dragResistance = 0.5; // past an end, content follows at half speed
    static constexpr int bounceMs = 300;
    // How far the content must be pulled down past its top to refresh it.
    static constexpr int pullToRefreshDistance = 64;

    static KivoScrollBehavior *install();
    static void apply(QAbstractScrollArea *area);
    static bool isApplied(const QAbstractScrollArea *area);

    // The viewport's current displacement past an end (0, 0 at rest).
    static QPoint overshoot(const QAbstractScrollArea *area);

    // Pull to refresh: `onPull` runs each time the content of `area` is let go after being
    // pulled down past its top by pullToRefreshDistance or more (for as long as `area` lives;
    // a later call replaces it).
    static void onPullToRefresh(QAbstractScrollArea *area, std::function<void()> onPull);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    bool press(QWidget *target, QMouseEvent *event);
    bool move(QMouseEvent *event);
    bool release(QMouseEvent *event);
    void setOvershoot(const QPoint &p);
    void bounceBack();

    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_pressTarget;
    bool m_cancelling = false;
    QPoint m_pressGlobal;
    QPoint m_startValues;
    QPoint m_overshoot;
    bool m_dragging = false;
    QPointer<QVariantAnimation> m_bounce;
};
