/*
 * One event filter on the application turns left-button drags inside marked scroll areas into
 * scrolling. A press records the area, the pointer and the scroll bar values; later moves set the
 * bars from those recorded values, and the distance the bars cannot take shifts the viewport
 * instead. The release animates that shift back to zero and, if the content stood low enough,
 * queues the refresh action attached to the area. One filter serves the whole application, so it
 * follows a single area at a time, and it mirrors the shift in a property of the area for the
 * static overshoot() to read.
 */
#include "core/widgets/kivo_scroll_behavior.h"

#include "core/motion/kivo_motion.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVariantAnimation>

namespace {
const char *const kApplied = "kivoScrollBehavior";
const char *const kOvershoot = "kivoOvershoot";

// Looks at the pressed widget and its parents below `area`, so a press on an inner part of a spin
// box counts as one on the spin box; the area itself is not tested.
bool keepsItsOwnDrag(QWidget *w, QAbstractScrollArea *area)
{
    for (; w && w != area; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
            qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            return true;
    }
    return false;
}

// The nearest enclosing area decides: if it is not marked the search ends with null rather than
// dragging an outer one.
QAbstractScrollArea *scrollAreaFor(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(p->parentWidget());
        // Only widgets under the viewport belong to the area's content; its scroll bars are its
        // children too but do not match here.
        if (area && area->viewport() == p)
            return KivoScrollBehavior::isApplied(area) ? area : nullptr;
    }
    return nullptr;
}

// Positive before the minimum, negative past the maximum, the way the content moves. With a range
// of 0 to 300, wanting -40 gives 20 and wanting 340 gives -20; the fraction is cut off, so -1
// gives 0.
int overshootFor(int wanted, QScrollBar *bar)
{
    if (wanted < bar->minimum())
        return int((bar->minimum() - wanted) * KivoScrollBehavior::dragResistance);
    if (wanted > bar->maximum())
        return -int((wanted - bar->maximum()) * KivoScrollBehavior::dragResistance);
    return 0;
}
} // namespace

KivoScrollBehavior *KivoScrollBehavior::install()
{
    // A QPointer, so that a filter deleted with its application reads as null and the next call
    // makes a new one. Without an application the result is null.
    static QPointer<KivoScrollBehavior> filter;
    if (!filter && qApp) {
        filter = new KivoScrollBehavior(qApp);
        qApp->installEventFilter(filter);
    }
    return filter;
}

void KivoScrollBehavior::apply(QAbstractScrollArea *area)
{
    // A drag in a text editor selects text, so editors stay unmarked.
    if (!area || qobject_cast<QTextEdit *>(area) || qobject_cast<QPlainTextEdit *>(area))
        return;
    area->setProperty(kApplied, true);
}

bool KivoScrollBehavior::isApplied(const QAbstractScrollArea *area)
{
    return area && area->property(kApplied).toBool();
}

QPoint KivoScrollBehavior::overshoot(const QAbstractScrollArea *area)
{
    return area ? area->property(kOvershoot).toPoint() : QPoint();
}

// Moves the viewport by the change alone, since its resting place inside the area is not kept:
// going from (0, 20) to (0, 5) moves it up by 15.
void KivoScrollBehavior::setOvershoot(const QPoint &p)
{
    if (!m_area)
        return;
    const QPoint delta = p - m_overshoot;
    m_overshoot = p;
    m_area->setProperty(kOvershoot, p);
    QWidget *vp = m_area->viewport();
    vp->move(vp->pos() + delta);
}

void KivoScrollBehavior::bounceBack()
{
    if (!m_area || m_overshoot.isNull())
        return;
    const int ms = KivoMotion::of(m_area).d(bounceMs);
    // With no time to animate, the viewport goes back at once.
    if (ms <= 0) {
        setOvershoot({});
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(QPointF(m_overshoot));
    anim->setEndValue(QPointF(0, 0));
    anim->setDuration(ms);
    anim->setEasingCurve(KivoCurves::easeOutCubic());
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setOvershoot(v.toPointF().toPoint()); });
    connect(anim, &QVariantAnimation::finished, this, [this] { setOvershoot({}); });
    m_bounce = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Only notes where a drag would start. A press the content ignores is offered to its parents and
// comes through here again, so the target ends as the last widget that passed these checks.
bool KivoScrollBehavior::press(QWidget *target, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QAbstractScrollArea *area = scrollAreaFor(target);
    if (!area || keepsItsOwnDrag(target, area))
        return false;
    // Stopping midway does not emit `finished`, so the viewport stays where it stands until a move
    // or the release places it.
    if (m_bounce)
        m_bounce->stop();
    // Must come before m_area changes, because setOvershoot() acts on m_area and would otherwise
    // shift the new area.
    if (m_area && m_area != area)
        setOvershoot({});
    m_area = area;
    m_pressTarget = target;
    m_dragging = false;
    m_pressGlobal = event->globalPosition().toPoint();
    m_startValues = QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    return false; // the press still reaches the content
}

bool KivoScrollBehavior::move(QMouseEvent *event)
{
    if (!m_area || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    // The threshold is on the sum of both axes: 5 across and 2 down is still a click, 5 and 3 is a
    // drag. Once dragging, coming back near the start does not end it.
    if (!m_dragging && delta.manhattanLength() < dragThreshold)
        return false;
    if (!m_dragging && m_pressTarget) {
        // The content saw the press: tell it the pointer went away, so a pressed tile or
        // button lets go without reporting a tap.
        m_cancelling = true;
        // Far outside the widget, so a button that checks where the release fell does not count it
        // as a click.
        const QPointF away(-100000, -100000);
        QMouseEvent cancel(QEvent::MouseButtonRelease, away, m_pressTarget->mapToGlobal(away), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_pressTarget, &cancel);
        m_cancelling = false;
    }
    m_dragging = true;
    QScrollBar *h = m_area->horizontalScrollBar();
    QScrollBar *v = m_area->verticalScrollBar();
    // Counted from the values at the press, not from the last move, so a pull past an end unwinds
    // exactly on the way back. Dragging down 30 from value 10 wants -20: the bar stops at 0 and
    // the content shifts by 10.
    const int wantX = m_startValues.x() - delta.x();
    const int wantY = m_startValues.y() - delta.y();
    h->setValue(wantX);
    v->setValue(wantY);
    // Content that fits has an empty range, so the whole distance becomes overshoot.
    setOvershoot(QPoint(h->maximum() > h->minimum() || wantX != m_startValues.x() ? overshootFor(wantX, h) : 0,
                        overshootFor(wantY, v)));
    return true;
}

bool KivoScrollBehavior::release(QMouseEvent *event)
{
    if (!m_area || event->button() != Qt::LeftButton)
        return false;
    // Kept before the flag is cleared, as both the refresh test and the result need it.
    const bool dragged = m_dragging;
    m_dragging = false;
    // Let go far enough below the top: the area's refresh action runs once the event is done.
    if (dragged && m_overshoot.y() >= KivoPullToRefresh::threshold) {
        // At half speed, standing 56 low takes a pull of 112 past the top. This is tested before
        // bounceBack(), which may zero the overshoot at once.
        if (KivoPullToRefresh *refresh = KivoPullToRefresh::of(m_area))
            QMetaObject::invokeMethod(refresh, &KivoPullToRefresh::trigger, Qt::QueuedConnection);
    }
    bounceBack();
    return dragged; // a drag is not a click on the content
}

bool KivoScrollBehavior::eventFilter(QObject *watched, QEvent *event)
{
    // The release sent by move() passes through this filter too; handling it here would end the
    // drag that is just starting.
    if (m_cancelling)
        return false;
    switch (event->type()) {
    // Widgets are polished before they first show, so areas get marked without each screen calling
    // apply().
    case QEvent::Polish:
        if (auto *area = qobject_cast<QAbstractScrollArea *>(watched))
            apply(area);
        break;
    case QEvent::MouseButtonPress:
        // Mouse events also reach window objects that are not widgets, which the casts below could
        // not take.
        if (watched->isWidgetType())
            return press(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        if (watched->isWidgetType() && m_area)
            return move(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (watched->isWidgetType() && m_area) {
            const bool consumed = release(static_cast<QMouseEvent *>(event));
            return consumed;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- pull-to-refresh ------------------------------------------------------------------

KivoPullToRefresh::KivoPullToRefresh(QAbstractScrollArea *area, std::function<void()> onRefresh)
    : QObject(area), m_onRefresh(std::move(onRefresh))
{
    // of() finds the object by this name, so the two literals must stay the same.
    setObjectName(QStringLiteral("kivoPullToRefresh"));
}

KivoPullToRefresh *KivoPullToRefresh::attach(QAbstractScrollArea *area, std::function<void()> onRefresh)
{
    if (!area)
        return nullptr;
    KivoScrollBehavior::apply(area);
    // An area keeps one refresh object: attaching again swaps the callback and leaves connections
    // to its signal in place.
    if (KivoPullToRefresh *existing = of(area)) {
        existing->m_onRefresh = std::move(onRefresh);
        return existing;
    }
    return new KivoPullToRefresh(area, std::move(onRefresh));
}

KivoPullToRefresh *KivoPullToRefresh::of(const QAbstractScrollArea *area)
{
    // By its name and its own type: another child object of the area never answers.
    return area ? area->findChild<KivoPullToRefresh *>(QStringLiteral("kivoPullToRefresh"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// The signal goes out before the callback, which may be empty when only the signal is used.
void KivoPullToRefresh::trigger()
{
    emit refreshRequested();
    if (m_onRefresh)
        m_onRefresh();
}
