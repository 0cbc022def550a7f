#include "core/widgets/kivo_animated_money.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

KivoAnimatedMoney::KivoAnimatedMoney(qint64 amount, const KivoTextStyle &style, QWidget *parent)
    : QWidget(parent), _amount(amount), _style(style), _displayed(double(amount))
{
    _number.setEasingCurve(KivoCurves::easeOutCubic());
    connect(&_number, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _displayed = v.toDouble();
        updateGeometry();
        update();
    });
    connect(&_number, &QVariantAnimation::finished, this, [this] {
        _direction = 0;
        animateColorTo(restColor());
    });
    _color.setEasingCurve(KivoCurves::easeInOutCubic());
    connect(&_color, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _shownColor = v.value<QColor>();
        update();
    });
    connect(&_color, &QVariantAnimation::finished, this, [this] {
        if (_direction == 0)
            _shownColor.reset();
        update();
    });
    WidgetChange::watch(this, WidgetChange::currency, [this] {
        updateGeometry();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KivoCurrency KivoAnimatedMoney::currency() const
{
    return _currency ? *_currency : KivoCurrency::current();
}

void KivoAnimatedMoney::setCurrency(std::optional<KivoCurrency> currency)
{
    _currency = std::move(currency);
    updateGeometry();
    update();
}

void KivoAnimatedMoney::setStyle(const KivoTextStyle &style)
{
    _style = style;
    updateGeometry();
    update();
}

QColor KivoAnimatedMoney::restColor() const
{
    return _style.resolvedColor(this);
}

QColor KivoAnimatedMoney::targetColor() const
{
    if (_direction > 0)
        return QColor::fromRgba(KivoColors::success);
    if (_direction < 0)
        return QColor::fromRgba(KivoColors::failure);
    return restColor();
}

QColor KivoAnimatedMoney::currentColor() const
{
    if (!KivoMotion::of(this).enabled())
        return restColor();
    return _shownColor ? *_shownColor : restColor();
}

void KivoAnimatedMoney::animateColorTo(const QColor &target)
{
    const QColor from = currentColor();
    _color.stop();
    const int ms = KivoMotion::of(this).d(220);
    if (ms <= 0 || from == target) {
        _shownColor = _direction == 0 ? std::nullopt : std::optional<QColor>(target);
        update();
        return;
    }
    _color.setStartValue(from);
    _color.setEndValue(target);
    _color.setDuration(ms);
    _color.start();
}

void KivoAnimatedMoney::setAmount(qint64 amount)
{
    if (amount == _amount)
        return;
    const qint64 old = _amount;
    _amount = amount;
    _direction = amount > old ? 1 : -1;
    const KivoMotion motion = KivoMotion::of(this);
    if (!motion.enabled()) {
        _number.stop();
        _color.stop();
        _displayed = double(amount);
        _direction = 0;
        _shownColor.reset();
        updateGeometry();
        update();
        return;
    }
    // Start from the value on screen, not from the old target.
    _number.stop();
    _number.setStartValue(_displayed);
    _number.setEndValue(double(amount));
    _number.setDuration(motion.quick());
    animateColorTo(targetColor());
    _number.start();
}

QString KivoAnimatedMoney::text() const
{
    if (!KivoMotion::of(this).enabled())
        return currency().format(_amount);
    return currency().format(qint64(std::llround(_displayed)));
}

QSize KivoAnimatedMoney::sizeHint() const
{
    const QFontMetricsF fm(_style.font());
    const double w = qMax(fm.horizontalAdvance(text()), fm.horizontalAdvance(currency().format(_amount)));
    return QSize(int(std::ceil(w)) + 2, int(std::ceil(qMax(fm.height(), _style.lineHeight()))));
}

void KivoAnimatedMoney::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(_style.font());
    p.setPen(currentColor());
    p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
