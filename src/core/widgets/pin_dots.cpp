/*
 * Draws a row of PIN dots, each animated on its own. PinDots keeps the filled count and the error
 * flag and hands both to every dot through apply(). A dot that sees a change keeps its current
 * colours as the start of a fade and may also start a pulse. The two animations only request
 * repaints; paintEvent works out the scale and the colours from their current values.
 */
#include "core/widgets/pin_dots.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
QColor lerp(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
} // namespace

KivoAnimatedDot::KivoAnimatedDot(QWidget *parent) : QWidget(parent)
{
    // The height of 28 is what the circle needs at the peak of the pulse: 20 × 1.4 = 28.
    setFixedSize(sizeHint());
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(pulseMs);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_colors.setStartValue(0.0);
    m_colors.setEndValue(1.0);
    m_colors.setDuration(colorMs);
    connect(&m_colors, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_fromFill = targetFill();
    m_fromBorder = targetBorder();
}

double KivoAnimatedDot::pulseScaleAt(double t)
{
    // 1.0 → 1.4 (ease out, weight 40), 1.4 → 0.9 (ease in, 30), 0.9 → 1.0 (elastic out, 30).
    t = qBound(0.0, t, 1.0);
    if (t < 0.4)
        return 1.0 + 0.4 * KivoCurves::easeOut().valueForProgress(t / 0.4);
    // Each branch rescales its own share to 0..1: t = 0.55 gives (0.55 − 0.4) / 0.3 = 0.5, half
    // the time of the shrink from 1.4 to 0.9.
    if (t < 0.7)
        return 1.4 - 0.5 * KivoCurves::easeIn().valueForProgress((t - 0.4) / 0.3);
    return 0.9 + 0.1 * KivoCurves::elasticOut().valueForProgress((t - 0.7) / 0.3);
}

double KivoAnimatedDot::scale() const
{
    if (m_pulse.state() != QAbstractAnimation::Running)
        return 1.0;
    return pulseScaleAt(m_pulse.currentValue().toDouble());
}

QColor KivoAnimatedDot::targetFill() const
{
    if (!m_filled)
        return Qt::transparent;
    return QColor::fromRgba(m_error ? KivoColors::failure : KivoColors::accent);
}

QColor KivoAnimatedDot::targetBorder() const
{
    if (m_filled)
        return QColor::fromRgba(m_error ? KivoColors::failure : KivoColors::accent);
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight);
}

QColor KivoAnimatedDot::fillColor() const
{
    if (m_colors.state() != QAbstractAnimation::Running)
        return targetFill();
    const QColor to = targetFill();
    // Transparent ends keep their hue so the fade does not pass through black.
    QColor from = m_fromFill.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : m_fromFill;
    // The same rule for a dot being emptied: it fades to its own hue at alpha 0. If both ends are
    // transparent, the alpha stays 0 throughout.
    QColor target = to.alpha() == 0 ? QColor(m_fromFill.red(), m_fromFill.green(), m_fromFill.blue(), 0) : to;
    return lerp(from, target, m_colors.currentValue().toDouble());
}

QColor KivoAnimatedDot::borderColor() const
{
    if (m_colors.state() != QAbstractAnimation::Running)
        return targetBorder();
    return lerp(m_fromBorder, targetBorder(), m_colors.currentValue().toDouble());
}

void KivoAnimatedDot::setInitialState(bool filled, bool error)
{
    m_filled = filled;
    m_error = error;
    m_fromFill = targetFill();
    m_fromBorder = targetBorder();
    update();
}

// Must run before the flags change and before m_colors is stopped, because fillColor() and
// borderColor() blend only while it runs and aim at targets computed from the flags. A fade
// interrupted half way therefore continues from the half-blended colour instead of jumping.
void KivoAnimatedDot::startColorChange()
{
    m_fromFill = fillColor();
    m_fromBorder = borderColor();
}

void KivoAnimatedDot::startPulse()
{
    ++m_pulses;
    // start() does nothing on a running animation, so the stop is what makes a second pulse begin
    // again from 0.
    m_pulse.stop();
    m_pulse.start();
}

void KivoAnimatedDot::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    startColorChange();
    m_filled = filled;
    m_colors.stop();
    m_colors.start();
    if (filled)
        startPulse();
    update();
}

void KivoAnimatedDot::setHasError(bool error)
{
    if (m_error == error)
        return;
    startColorChange();
    m_error = error;
    m_colors.stop();
    m_colors.start();
    if (error)
        startPulse();
    update();
}

void KivoAnimatedDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // QRectF gives the true middle, (22, 14) for 44 × 28, where QRect::center() would give (21,
    // 13).
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    const double s = scale();
    p.scale(s, s);
    // 20 × 20 with a 2-wide border drawn inside the circle.
    p.setBrush(fillColor());
    p.setPen(QPen(borderColor(), 2));
    // The pen straddles the outline, so radius 9 plus half of the 2-wide pen ends at 10.
    p.drawEllipse(QPointF(0, 0), 9, 9);
}

PinDots::PinDots(int length, int filledCount, bool hasError, QWidget *parent)
    : QWidget(parent), m_filled(filledCount), m_error(hasError)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    for (int i = 0; i < qMax(0, length); ++i) {
        auto *d = new KivoAnimatedDot(this);
        m_dots.append(d);
        row->addWidget(d);
    }
    row->addStretch(1);
    // The first state is drawn as it is, without a pulse.
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setInitialState(i < m_filled, m_error);
}

void PinDots::setFilledCount(int count)
{
    // The count is kept as given: one above the length fills every dot, a negative one fills none.
    m_filled = count;
    apply();
}

void PinDots::setHasError(bool error)
{
    m_error = error;
    apply();
}

void PinDots::apply()
{
    // Going from 2 to 3 filled moves only the dot at index 2, as the setters return early when
    // nothing changes. Empty dots get the error too, so they pulse with the others although their
    // colours stay the same.
    for (int i = 0; i < m_dots.size(); ++i) {
        m_dots[i]->setFilled(i < m_filled);
        m_dots[i]->setHasError(m_error);
    }
}
