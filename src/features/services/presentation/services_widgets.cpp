/*
 * Draws the toolkit's named icons in two ways, as a live widget and as a QIcon for buttons, and
 * applies a text style to a label. Both icon paths end in KivoIcons::drawMaterial.
 */
#include "features/services/presentation/services_widgets.h"

#include "core/widgets/kivo_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

ServicesGlyph::ServicesGlyph(const QString &name, int size, const QColor &color, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color)
{
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so a glyph inside a pressable row doesn't swallow
    // the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ServicesGlyph::setName(const QString &name)
{
    m_name = name;
    update();
}

void ServicesGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KivoIcons::drawMaterial(p, QRectF(rect()), m_name, m_color);
}

QIcon servicesIcon(const QString &name, const QColor &color, int size)
{
    // Size 24 gives 48 by 48 pixels; with ratio 2 the painter still works in 24 units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    KivoIcons::drawMaterial(p, QRectF(0, 0, size, size), name, color);
    p.end();
    return QIcon(pixmap);
}

void applyServicesTextStyle(QLabel *label, const KivoTextStyle &style)
{
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.resolvedColor(label));
    label->setPalette(palette);
}
