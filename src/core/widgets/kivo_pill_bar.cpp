/*
 * Paints a rounded track across the whole widget and over it a fill as wide as the clamped
 * fraction.
 */
#include "core/widgets/kivo_pill_bar.h"

#include "core/theme/app_colors.h"

#include <QPainter>
#include <algorithm>

KivoPillBar::KivoPillBar(double fraction, int height, QWidget *parent)
    : QWidget(parent), m_fraction(std::clamp(fraction, 0.0, 1.0))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KivoPillBar::setFraction(double fraction)
{
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    update();
}

void KivoPillBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double radius = height() / 2.0;
    p.setBrush(KivoColors::withOpacity(KivoColors::accent, 0.15));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // At zero only the track is drawn; the minimum width below would otherwise leave a dot.
    if (m_fraction <= 0)
        return;
    // Never narrower than it is high, so that a small share is still a pill.
    p.setBrush(QColor::fromRgba(KivoColors::accent));
    // On a bar 200 wide and 8 high, 0.02 gives 4, raised to 8; 0.5 gives 100.
    p.drawRoundedRect(QRectF(0, 0, std::max(double(height()), width() * m_fraction), height()), radius, radius);
}
