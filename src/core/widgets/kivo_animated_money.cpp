/*
 * Shows an amount that counts towards its new value while its colour marks the direction.
 * setAmount starts two animations: one moves the displayed number, the other fades to the rising
 * or falling colour. When the count ends, the direction returns to 0 and a second fade leads back
 * to the style's colour. After that fade the stored colour is dropped, so painting reads the style
 * again.
 */
#include "core/widgets/kivo_animated_money.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

KivoAnimatedMoney::KivoAnimatedMoney(qint64 amount, const KivoTextStyle &style, QWidget *parent)
    : QWidget(parent), m_amount(amount), m_style(style), m_displayed(double(amount))
{
    m_number.setEasingCurve(KivoCurves::easeOutCubic());
    connect(&m_number, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_displayed = v.toDouble();
        // The text may change width at each step, so the layout is told as well as the painter.
        updateGeometry();
        update();
    });
    connect(&m_number, &QVariantAnimation::finished, this, [this] {
        // The direction is cleared before the fade starts, because animateColorTo and the colour's
        // own finished handler read 0 as "going back to rest".
        m_direction = 0;
        animateColorTo(restColor());
    });
    m_color.setEasingCurve(KivoCurves::easeInOutCubic());
    connect(&m_color, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownColor = v.value<QColor>();
        update();
    });
    connect(&m_color, &QVariantAnimation::finished, this, [this] {
        // With a direction still set, the reached colour is held until the count ends.
        if (m_direction == 0)
            m_shownColor.reset();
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
    return m_currency ? *m_currency : KivoCurrency::current();
}

void KivoAnimatedMoney::setCurrency(std::optional<KivoCurrency> currency)
{
    m_currency = std::move(currency);
    updateGeometry();
    update();
}

void KivoAnimatedMoney::setStyle(const KivoTextStyle &style)
{
    m_style = style;
    updateGeometry();
    update();
}

QColor KivoAnimatedMoney::restColor() const
{
    return m_style.resolvedColor(this);
}

QColor KivoAnimatedMoney::targetColor() const
{
    if (m_direction > 0)
        return QColor::fromRgba(KivoColors::success);
    if (m_direction < 0)
        return QColor::fromRgba(KivoColors::failure);
    return restColor();
}

QColor KivoAnimatedMoney::currentColor() const
{
    if (!KivoMotion::of(this).enabled())
        return restColor();
    return m_shownColor ? *m_shownColor : restColor();
}

void KivoAnimatedMoney::animateColorTo(const QColor &target)
{
    const QColor from = currentColor();
    m_color.stop();
    const int ms = KivoMotion::of(this).d(220);
    // No fade is needed when there is no time for one or the colour is already right, as when a
    // second rise arrives while the text is fully green. At rest nothing is stored, otherwise the
    // target is held.
    if (ms <= 0 || from == target) {
        m_shownColor = m_direction == 0 ? std::nullopt : std::optional<QColor>(target);
        update();
        return;
    }
    m_color.setStartValue(from);
    m_color.setEndValue(target);
    m_color.setDuration(ms);
    m_color.start();
}

void KivoAnimatedMoney::setAmount(qint64 amount)
{
    // Setting the same target again leaves a running count undisturbed.
    if (amount == m_amount)
        return;
    const qint64 old = m_amount;
    m_amount = amount;
    m_direction = amount > old ? 1 : -1;
    const KivoMotion motion = KivoMotion::of(this);
    // Stopping an animation midway does not emit finished, so the state its handlers would restore
    // is reset by hand.
    if (!motion.enabled()) {
        m_number.stop();
        m_color.stop();
        m_displayed = double(amount);
        m_direction = 0;
        m_shownColor.reset();
        updateGeometry();
        update();
        return;
    }
    // Start from the value on screen, not from the old target.
    m_number.stop();
    // If a count from 100 to 200 is interrupted at 150 by 300, it goes on from 150 to 300.
    m_number.setStartValue(m_displayed);
    m_number.setEndValue(double(amount));
    m_number.setDuration(motion.quick());
    animateColorTo(targetColor());
    // Started after the colour: a count of zero length finishes at once, and its handler must find
    // the colour change already made.
    m_number.start();
}

QString KivoAnimatedMoney::text() const
{
    if (!KivoMotion::of(this).enabled())
        return currency().format(m_amount);
    return currency().format(qint64(std::llround(m_displayed)));
}

QSize KivoAnimatedMoney::sizeHint() const
{
    const QFontMetricsF fm(m_style.font());
    // Room is kept for the wider of the shown and the final text, so a count from 9 to 1000 has
    // its full width from the start.
    const double w = qMax(fm.horizontalAdvance(text()), fm.horizontalAdvance(currency().format(m_amount)));
    return QSize(int(std::ceil(w)) + 2, int(std::ceil(qMax(fm.height(), m_style.lineHeight()))));
}

void KivoAnimatedMoney::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_style.font());
    p.setPen(currentColor());
    p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
