/*
 * Plays a page change by turning one animated value into scale and opacity effects on two widgets.
 * run() either settles the change at once, when motion is off, or creates an object that drives
 * the animation. New values go through apply(), which asks SharedAxisZ for the look of both pages.
 * The natural end and finishNow() both lead to finish(), which removes the effects, calls the
 * callback and schedules the object's deletion.
 */
#include "core/widgets/kivo_page_transition.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"

namespace {
// Removes only a KivoTransformEffect; a graphics effect of another type stays on the widget.
void clearEffect(QWidget *w)
{
    if (w && qobject_cast<KivoTransformEffect *>(w->graphicsEffect()))
        w->setGraphicsEffect(nullptr);
}
} // namespace

double SharedAxisZ::incomingScale(double a)
{
    return 0.92 + 0.08 * KivoCurves::easeOutCubic().valueForProgress(a);
}
double SharedAxisZ::incomingOpacity(double a)
{
    return KivoCurves::interval(a, 0.0, 0.7, KivoCurves::easeOut());
}
double SharedAxisZ::outgoingScale(double s)
{
    return 1.0 + 0.06 * KivoCurves::easeInCubic().valueForProgress(s);
}
double SharedAxisZ::outgoingOpacity(double s)
{
    return 1.0 - 0.3 * KivoCurves::easeInCubic().valueForProgress(s);
}

KivoPageTransition *KivoPageTransition::run(Kind kind, QWidget *covered, QWidget *top, std::function<void()> done)
{
    // With motion off, `done` has already run by the time the caller receives nullptr.
    if (!KivoMotion::of(top).enabled()) {
        clearEffect(covered);
        clearEffect(top);
        if (top)
            top->raise();
        if (done)
            done();
        return nullptr;
    }
    // The top page is the parent: if it is destroyed during the animation, the transition goes
    // with it and `done` is not called.
    auto *t = new KivoPageTransition(kind, covered, top, std::move(done));
    t->m_anim.start();
    return t;
}

KivoPageTransition::KivoPageTransition(Kind kind, QWidget *covered, QWidget *top, std::function<void()> done)
    : QObject(top), m_kind(kind), m_covered(covered), m_top(top), m_done(std::move(done))
{
    // The top page's animation value runs 0 → 1 on a push and 1 → 0 on a pop; the covered
    // page's secondary animation is the same value.
    m_anim.setStartValue(kind == Kind::push ? 0.0 : 1.0);
    m_anim.setEndValue(kind == Kind::push ? 1.0 : 0.0);
    m_anim.setDuration(kind == Kind::push ? pushMs : popMs);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.toDouble()); });
    connect(&m_anim, &QVariantAnimation::finished, this, &KivoPageTransition::finish);
    if (m_covered)
        m_covered->show();
    if (m_top) {
        m_top->show();
        m_top->raise();
    }
    // Sets the starting look before the animation's first tick, so that a pushed page is not seen
    // at full size first.
    apply(m_anim.startValue().toDouble());
}

void KivoPageTransition::apply(double value)
{
    if (m_top) {
        auto *e = kivoTransformEffect(m_top);
        e->setScale(SharedAxisZ::incomingScale(value));
        e->setOpacity(SharedAxisZ::incomingOpacity(value));
    }
    if (m_covered) {
        auto *e = kivoTransformEffect(m_covered);
        e->setScale(SharedAxisZ::outgoingScale(value));
        e->setOpacity(SharedAxisZ::outgoingOpacity(value));
    }
}

void KivoPageTransition::finishNow()
{
    if (m_finished)
        return;
    // Stopped part-way, the animation does not emit finished, so finish() is called by hand.
    m_anim.stop();
    finish();
}

void KivoPageTransition::finish()
{
    if (m_finished)
        return;
    // Set before the callback, so that a finishNow() made from inside it returns at once.
    m_finished = true;
    clearEffect(m_covered);
    clearEffect(m_top);
    if (m_done)
        m_done();
    // Deferred because finish() can be running inside a signal of m_anim, which this object holds.
    deleteLater();
}
