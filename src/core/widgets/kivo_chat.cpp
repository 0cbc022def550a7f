/*
 * Scrolls an area to its end, waiting one turn of the event loop so that pending layout work can
 * update the range first.
 */
#include "core/widgets/kivo_chat.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

void kivoScrollToEnd(QAbstractScrollArea *area, int durationMs)
{
    if (!area)
        return;
    QPointer<QAbstractScrollArea> target = area;
    // With the area as context, the call is dropped if the area is destroyed first.
    QTimer::singleShot(0, area, [target, durationMs] {
        if (!target || !target->isVisible())
            return;
        QScrollBar *bar = target->verticalScrollBar();
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(durationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        // The end is read once, so content added during the animation is not followed.
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}
