#include "core/widgets/kivo_chat.h"

#include "core/theme/app_colors.h"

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
    QTimer::singleShot(0, area, [target, durationMs] {
        if (!target || !target->isVisible())
            return;
        QScrollBar *bar = target->verticalScrollBar();
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(durationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QString kivoChatBubbleStyle(const QString &objectName, QRgb background, bool mine)
{
    return QStringLiteral("#%1{background:%2;border-top-left-radius:16px;border-top-right-radius:16px;"
                          "border-bottom-left-radius:%3px;border-bottom-right-radius:%4px;}")
        .arg(objectName, KivoColors::css(background))
        .arg(mine ? 16 : 4)
        .arg(mine ? 4 : 16);
}
