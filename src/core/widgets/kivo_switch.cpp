/*
 * Draws an on/off switch as a track with a sliding knob. m_position runs from 0 (off) to 1 (on)
 * and sets both the track's colour and the knob's place. A `toggled` signal slides it there, or
 * sets it at once when motion is off; checkStateSet() covers changes made while signals are
 * blocked.
 */
#include "core/widgets/kivo_switch.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

#include <QPainter>

KivoSwitch::KivoSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        m_slide.stop();
        const int duration = KivoMotion::of(this).enabled() ? 160 : 0;
        if (duration == 0) {
            m_position = on ? 1 : 0;
            update();
            return;
        }
        // Starting from where the knob stands lets a flip in mid-slide turn round without a jump.
        m_slide.setStartValue(m_position);
        m_slide.setEndValue(on ? 1.0 : 0.0);
        m_slide.setDuration(duration);
        m_slide.start();
    });
}

void KivoSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    // Without `toggled` the slide never starts: the knob stands where the state is at once.
    if (signalsBlocked()) {
        // A slide still running would overwrite the position at its next step.
        m_slide.stop();
        m_position = isChecked() ? 1 : 0;
        update();
    }
}

void KivoSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor off = QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight);
    const QColor on = QColor::fromRgba(KivoColors::accent);
    const double t = m_position;
    // Blends each channel in step with the knob, so halfway across the colour is halfway too.
    const QColor fill = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * t),
                                         float(off.greenF() + (on.greenF() - off.greenF()) * t),
                                         float(off.blueF() + (on.blueF() - off.blueF()) * t));
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? fill : KivoColors::withOpacity(fill, 0.5));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = track.height() - 4;
    // Keeps a gap of 2 at both ends: on a track 50 by 30 the knob is 26 wide and its left edge
    // goes from 2 to 22.
    const double x = track.left() + 2 + (track.width() - knob - 4) * t;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (AppStyle::showsFocusFrame(this)) {
        // Without clearing the brush, the focus ring would be filled and cover the knob.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(KivoColors::withOpacity(on, 0.5), 1.5));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), track.height() / 2, track.height() / 2);
    }
}
