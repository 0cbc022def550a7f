/*
 * Draws and places a frameless modal dialog that sits on the bottom edge of its parent's window.
 * The constructor reads the theme once, and the colour getters, the palette, the buttons and the
 * painting follow that one flag. Callers fill the layout first and then show the dialog, because
 * showEvent measures the content to choose the height. The window itself is translucent, so
 * paintEvent has to fill the whole sheet shape.
 */
#include "features/sales/presentation/sheet_dialog.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

SheetDialog::SheetDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Set before the palette is built, since textColor() reads it; without a parent the sheet is
    // light.
    m_dark = parent && AppTheme::isDark(parent);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 28, 24, 24);
    outer->setSpacing(12);
    m_body = outer;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor());
    pal.setColor(QPalette::Text, textColor());
    pal.setColor(QPalette::Base,
                 m_dark ? QColor::fromRgba(KivoColors::fillDark) : QColor::fromRgba(KivoColors::fillLight));
    pal.setColor(QPalette::PlaceholderText, mutedColor());
    setPalette(pal);
}

QColor SheetDialog::surface() const
{
    return QColor::fromRgba(m_dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
}

QColor SheetDialog::textColor() const
{
    return QColor::fromRgba(m_dark ? KivoColors::textDark : KivoColors::textLight);
}

QColor SheetDialog::mutedColor() const
{
    return QColor::fromRgba(KivoColors::muted);
}

QWidget *SheetDialog::makeButton(const QString &text, bool primary, const QString &objectName)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(objectName);
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    const QString fill =
        primary ? QStringLiteral("#E94560") : (m_dark ? QStringLiteral("#252540") : QStringLiteral("#F3F4F6"));
    const QString ink = primary ? QStringLiteral("white") : textColor().name();
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:14px;"
                                    "font-weight:600;font-size:15px;padding:0 18px;}"
                                    "QPushButton:disabled{background:%3;color:#9CA3AF;}")
                         .arg(fill, ink, m_dark ? QStringLiteral("#252540") : QStringLiteral("#E5E7EB")));
    return b;
}

void SheetDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    const double radius = 24;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // The corner point is the control point of the curve; the bottom corners stay square because
    // they meet the window's edge.
    path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, surface());
    // Drag handle.
    p.setPen(Qt::NoPen);
    p.setBrush(m_dark ? QColor::fromRgba(KivoColors::borderDark) : QColor::fromRgba(KivoColors::borderLight));
    p.drawRoundedRect(QRectF(r.center().x() - 20, 10, 40, 4), 2, 2);
}

void SheetDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a host the size set here is final; with one it is replaced below.
    adjustSize();
    if (!host)
        return;
    const QRect area = host->geometry();
    const int w = std::min(560, area.width());
    // heightForWidth() is -1 when nothing in the layout depends on the width, and sizeHint() then
    // decides.
    const int h = std::min(heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height(), area.height());
    // QRect::bottom() is top + height - 1, hence the + 1: in a window 800 high at 0, a sheet 300
    // high starts at 799 - 300 + 1 = 500 and covers 500 to 799.
    setGeometry(area.left() + (area.width() - w) / 2, area.bottom() - h + 1, w, h);
}

void SheetDialog::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint()))
        reject();
    QDialog::mousePressEvent(event);
}
