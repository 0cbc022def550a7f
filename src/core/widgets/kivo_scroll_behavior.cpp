#include "core/widgets/kivo_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScroller>
#include <QScrollerProperties>
#include <QTextEdit>

namespace {
const char *const kApplied = "kivoScrollBehavior";
}

void KivoScrollBehavior::install()
{
    static KivoScrollBehavior *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new KivoScrollBehavior(qApp);
    qApp->installEventFilter(filter);
}

void KivoScrollBehavior::apply(QAbstractScrollArea *area)
{
    if (!area || isApplied(area))
        return;
    if (qobject_cast<QTextEdit *>(area) || qobject_cast<QPlainTextEdit *>(area))
        return;
    QWidget *viewport = area->viewport();
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(viewport);
    QScrollerProperties props = scroller->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.5);
    props.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.2);
    props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    scroller->setScrollerProperties(props);
    area->setProperty(kApplied, true);
}

bool KivoScrollBehavior::isApplied(const QAbstractScrollArea *area)
{
    return area && area->property(kApplied).toBool();
}

bool KivoScrollBehavior::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish)
        if (auto *area = qobject_cast<QAbstractScrollArea *>(watched))
            apply(area);
    return QObject::eventFilter(watched, event);
}
