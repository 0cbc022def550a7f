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
    setFixedSize(sizeHint());
    _pulse.setStartValue(0.0);
    _pulse.setEndValue(1.0);
    _pulse.setDuration(pulseMs);
    connect(&_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _colors.setStartValue(0.0);
    _colors.setEndValue(1.0);
    _colors.setDuration(colorMs);
    connect(&_colors, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _fromFill = targetFill();
    _fromBorder = targetBorder();
}

double KivoAnimatedDot::pulseScaleAt(double t)
{
    // 1.0 → 1.4 (ease out, weight 40), 1.4 → 0.9 (ease in, 30), 0.9 → 1.0 (elastic out, 30).
    t = qBound(0.0, t, 1.0);
    if (t < 0.4)
        return 1.0 + 0.4 * KivoCurves::easeOut().valueForProgress(t / 0.4);
    if (t < 0.7)
        return 1.4 - 0.5 * KivoCurves::easeIn().valueForProgress((t - 0.4) / 0.3);
    return 0.9 + 0.1 * KivoCurves::elasticOut().valueForProgress((t - 0.7) / 0.3);
}

double KivoAnimatedDot::scale() const
{
    if (_pulse.state() != QAbstractAnimation::Running)
        return 1.0;
    return pulseScaleAt(_pulse.currentValue().toDouble());
}

QColor KivoAnimatedDot::targetFill() const
{
    if (!_filled)
        return Qt::transparent;
    return QColor::fromRgba(_error ? KivoColors::failure : KivoColors::accent);
}

QColor KivoAnimatedDot::targetBorder() const
{
    if (_filled)
        return QColor::fromRgba(_error ? KivoColors::failure : KivoColors::accent);
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight);
}

QColor KivoAnimatedDot::fillColor() const
{
    if (_colors.state() != QAbstractAnimation::Running)
        return targetFill();
    const QColor to = targetFill();
    // Transparent ends keep their hue so the fade does not pass through black.
    QColor from = _fromFill.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : _fromFill;
    QColor target = to.alpha() == 0 ? QColor(_fromFill.red(), _fromFill.green(), _fromFill.blue(), 0) : to;
    return lerp(from, target, _colors.currentValue().toDouble());
}

QColor KivoAnimatedDot::borderColor() const
{
    if (_colors.state() != QAbstractAnimation::Running)
        return targetBorder();
    return lerp(_fromBorder, targetBorder(), _colors.currentValue().toDouble());
}

void KivoAnimatedDot::setInitialState(bool filled, bool error)
{
    _filled = filled;
    _error = error;
    _fromFill = targetFill();
    _fromBorder = targetBorder();
    update();
}

void KivoAnimatedDot::startColorChange()
{
    _fromFill = fillColor();
    _fromBorder = borderColor();
}

void KivoAnimatedDot::startPulse()
{
    ++_pulses;
    _pulse.stop();
    _pulse.start();
}

void KivoAnimatedDot::setFilled(bool filled)
{
    if (_filled == filled)
        return;
    startColorChange();
    _filled = filled;
    _colors.stop();
    _colors.start();
    if (filled)
        startPulse();
    update();
}

void KivoAnimatedDot::setHasError(bool error)
{
    if (_error == error)
        return;
    startColorChange();
    _error = error;
    _colors.stop();
    _colors.start();
    if (error)
        startPulse();
    update();
}

void KivoAnimatedDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    const double s = scale();
    p.scale(s, s);
    // 20 × 20 with a 2-wide border drawn inside the circle.
    p.setBrush(fillColor());
    p.setPen(QPen(borderColor(), 2));
    p.drawEllipse(QPointF(0, 0), 9, 9);
}

PinDots::PinDots(int length, int filledCount, bool hasError, QWidget *parent)
    : QWidget(parent), _filled(filledCount), _error(hasError)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    for (int i = 0; i < qMax(0, length); ++i) {
        auto *d = new KivoAnimatedDot(this);
        _dots.append(d);
        row->addWidget(d);
    }
    row->addStretch(1);
    // The first state is drawn as it is, without a pulse.
    for (int i = 0; i < _dots.size(); ++i)
        _dots[i]->setInitialState(i < _filled, _error);
}

void PinDots::setFilledCount(int count)
{
    _filled = count;
    apply();
}

void PinDots::setHasError(bool error)
{
    _error = error;
    apply();
}

void PinDots::apply()
{
    for (int i = 0; i < _dots.size(); ++i) {
        _dots[i]->setFilled(i < _filled);
        _dots[i]->setHasError(_error);
    }
}
