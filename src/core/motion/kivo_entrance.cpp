/*
 * Fades a widget in, optionally moving and growing it, by driving its shared KivoTransformEffect
 * from a QVariantAnimation owned by the widget. The animation is found again by its object name,
 * so no other record of running entrances is kept. Each step goes through place(): once for the
 * starting state, then on every tick, and a last time when the animation finishes.
 */
#include "core/motion/kivo_entrance.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace {
const char *const kEntranceName = "kivoEntrance";

void place(QWidget *w, const KivoEntrance &e, double t)
{
    // Only what the entrance animates is touched: a pressable keeps its own press scale.
    KivoTransformEffect *effect = kivoTransformEffect(w);
    const bool grows = e.fromScale != 1.0;
    const bool widens = e.fromScaleX != 1.0;
    const bool moves = e.riseFraction != 0.0 || e.slideFraction != 0.0;
    // Progress 1 bypasses the curve, so the last frame is exact. The clamp cuts off overshoot:
    // growing from 0.8, an eased value of 0.5 gives a scale of 0.9.
    const double eased = t >= 1.0 ? 1.0 : qBound(0.0, e.curve.valueForProgress(t), 1.0);
    const double rest = 1.0 - eased;
    effect->setOpacity(eased);
    if (grows)
        effect->setScale(e.fromScale + (1.0 - e.fromScale) * eased);
    if (widens)
        effect->setScaleX(e.fromScaleX + (1.0 - e.fromScaleX) * eased);
    if (moves || t >= 1.0)
        effect->setTranslation(QPointF(e.slideFraction * w->width() * rest, e.riseFraction * w->height() * rest));
}
} // namespace

QVariantAnimation *kivoEntranceOf(const QWidget *widget)
{
    return widget ? widget->findChild<QVariantAnimation *>(QLatin1String(kEntranceName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QVariantAnimation *playKivoEntrance(QWidget *widget, const KivoEntrance &entrance)
{
    if (!widget)
        return nullptr;
    if (QVariantAnimation *old = kivoEntranceOf(widget)) {
        // The block is put back in place before the new entrance takes over.
        delete old;
        KivoTransformEffect *effect = kivoTransformEffect(widget);
        effect->setScale(1);
        effect->setScaleX(1);
        effect->setTranslation({});
    }
    const KivoMotion motion = KivoMotion::of(widget);
    const int ms = motion.d(entrance.durationMs);
    if (ms <= 0) {
        // An effect is not created just to show the resting state. An existing one is completed,
        // because an entrance deleted above may have left the widget half faded.
        if (qobject_cast<KivoTransformEffect *>(widget->graphicsEffect()))
            place(widget, entrance, 1.0);
        return nullptr;
    }
    auto *anim = new QVariantAnimation(widget);
    anim->setObjectName(QLatin1String(kEntranceName));
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    // The curve is applied in place() so that the fade, rise and growth share one pace.
    QPointer<QWidget> target(widget);
    QObject::connect(anim, &QVariantAnimation::valueChanged, widget, [target, entrance](const QVariant &v) {
        if (target)
            place(target, entrance, v.toDouble());
    });
    QObject::connect(anim, &QVariantAnimation::finished, widget, [target, entrance, anim] {
        if (target)
            place(target, entrance, 1.0);
        // Deletion waits for the event loop; without its name, kivoEntranceOf() no longer returns
        // the finished animation meanwhile.
        anim->setObjectName(QString());
        anim->deleteLater();
    });
    // Set before the delay, so the widget waits in its starting state.
    place(widget, entrance, 0.0);
    const int delay = motion.d(entrance.delayMs);
    // With the animation as the timer's context, deleting it during the delay cancels the start.
    if (delay > 0)
        QTimer::singleShot(delay, anim, [anim] { anim->start(); });
    else
        anim->start();
    return anim;
}
