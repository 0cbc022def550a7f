#include "core/widgets/kivo_switch.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QPainter>

KivoSwitch::KivoSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide.setEasingCurve(KivoCurves::easeInOut());
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { slideTo(on ? 1 : 0); });
}

QColor KivoSwitch::trackColor() const
{
    const QColor off =
        QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::switchTrackOffLight);
    const QColor on = QColor::fromRgba(KivoColors::accent);
    const double t = m_position;
    return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                            off.blueF() + (on.blueF() - off.blueF()) * t);
}

void KivoSwitch::slideTo(double target)
{
    m_slide.stop();
    const int ms = KivoMotion::of(this).d(slideMs);
    if (ms <= 0 || !isVisible()) {
        m_position = target;
        update();
        return;
    }
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(target);
    m_slide.setDuration(ms);
    m_slide.start();
}

bool KivoSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void KivoSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(track, radius, radius);
    const double d = track.height() - 6;
    const double x = track.left() + 3 + (track.width() - 6 - d) * m_position;
    p.setBrush(QColor::fromRgba(KivoColors::white));
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 1.5));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}
