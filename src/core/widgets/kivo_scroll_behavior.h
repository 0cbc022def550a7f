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

    static KivoScrollBehavior *install();
    static void apply(QAbstractScrollArea *area);
    static bool isApplied(const QAbstractScrollArea *area);

    // The viewport's current displacement past an end (0, 0 at rest).
    static QPoint overshoot(const QAbstractScrollArea *area);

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

// Pull-to-refresh on one scroll area: content pulled down past its top until it stands
// `threshold` pixels low (after the drag resistance) and let go asks for a refresh, once
// per pull. Lives as a child of the area.
class KivoPullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int threshold = 56;

    // Attaches (or replaces) the refresh action of `area`; the area gets the scroll behaviour.
    static KivoPullToRefresh *attach(QAbstractScrollArea *area, std::function<void()> onRefresh);
    // The refresh action of `area`, or null.
    static KivoPullToRefresh *of(const QAbstractScrollArea *area);

    // Runs the refresh action (the release of a long enough pull does this).
    void trigger();

signals:
    void refreshRequested();

private:
    KivoPullToRefresh(QAbstractScrollArea *area, std::function<void()> onRefresh);
    std::function<void()> m_onRefresh;
};
