#include "core/widgets/kivo_page_transition.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"

namespace {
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
    if (!KivoMotion::of(top).enabled()) {
        clearEffect(covered);
        clearEffect(top);
        if (top)
            top->raise();
        if (done)
            done();
        return nullptr;
    }
    auto *t = new KivoPageTransition(kind, covered, top, std::move(done));
    t->_anim.start();
    return t;
}

KivoPageTransition::KivoPageTransition(Kind kind, QWidget *covered, QWidget *top, std::function<void()> done)
    : QObject(top), _kind(kind), _covered(covered), _top(top), _done(std::move(done))
{
    // The top page's animation value runs 0 → 1 on a push and 1 → 0 on a pop; the covered
    // page's secondary animation is the same value.
    _anim.setStartValue(kind == Kind::push ? 0.0 : 1.0);
    _anim.setEndValue(kind == Kind::push ? 1.0 : 0.0);
    _anim.setDuration(kind == Kind::push ? pushMs : popMs);
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.toDouble()); });
    connect(&_anim, &QVariantAnimation::finished, this, &KivoPageTransition::finish);
    if (_covered)
        _covered->show();
    if (_top) {
        _top->show();
        _top->raise();
    }
    apply(_anim.startValue().toDouble());
}

void KivoPageTransition::apply(double value)
{
    if (_top) {
        auto *e = kivoTransformEffect(_top);
        e->setScale(SharedAxisZ::incomingScale(value));
        e->setOpacity(SharedAxisZ::incomingOpacity(value));
    }
    if (_covered) {
        auto *e = kivoTransformEffect(_covered);
        e->setScale(SharedAxisZ::outgoingScale(value));
        e->setOpacity(SharedAxisZ::outgoingOpacity(value));
    }
}

void KivoPageTransition::finishNow()
{
    if (_finished)
        return;
    _anim.stop();
    finish();
}

void KivoPageTransition::finish()
{
    if (_finished)
        return;
    _finished = true;
    clearEffect(_covered);
    clearEffect(_top);
    if (_done)
        _done();
    deleteLater();
}
