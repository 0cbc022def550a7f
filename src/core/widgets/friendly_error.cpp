/*
 * Runs a screen builder and puts a plain error panel in its place when the builder throws or
 * returns null. buildOrFriendlyError makes the decision and FriendlyError is the fallback it
 * returns. The panel uses only a painted badge, a label with text from BootstrapStrings and fixed
 * light colours.
 */
#include "core/widgets/friendly_error.h"

#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

GlyphBadge::GlyphBadge(QChar glyph, QColor colour, int size, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_colour(colour)
{
    setFixedSize(size, size);
}

// All measures follow from the fixed size: at 48 the ring's pen is 3 wide, its inset is 9 (48 / 5
// in whole numbers) and the glyph is 16 pixels high.
void GlyphBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = m_colour;
    ring.setAlpha(40);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(rect());
    p.setPen(QPen(m_colour, width() / 16.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(rect().adjusted(width() / 5, height() / 5, -width() / 5, -height() / 5));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(height() / 3);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, QString(m_glyph));
}

FriendlyError::FriendlyError(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("friendlyError"));
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);
    // The automatic background is filled from the palette's Window role, so the panel's colour is
    // set there.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(KivoColors::fillLight));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new GlyphBadge(QLatin1Char('!'), QColor::fromRgba(KivoColors::accent), 48, this), 0,
                      Qt::AlignHCenter);
    m_text = new QLabel(BootstrapStrings::forDevice().somethingWentWrong(), this);
    m_text->setAlignment(Qt::AlignCenter);
    AppStyle::mark(m_text, AppStyle::Look::caption);
    QFont small;
    small.setPixelSize(12);
    m_text->setFont(small);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

QString FriendlyError::text() const
{
    return m_text->text();
}

QWidget *buildOrFriendlyError(const std::function<QWidget *()> &builder, QWidget *parent)
{
    try {
        // An empty std::function throws std::bad_function_call here, which the first handler
        // catches like a failure inside the screen.
        QWidget *w = builder();
        if (w) {
            // Without a parent argument the widget keeps whatever parent the builder gave it.
            if (parent)
                w->setParent(parent);
            return w;
        }
        qWarning().noquote() << "[bootstrap] screen builder returned nothing";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[bootstrap] screen build failed:" << e.what() << '\n' << Guarded::currentTrace();
    } catch (...) {
        qWarning().noquote() << "[bootstrap] screen build failed: unknown exception";
    }
    return new FriendlyError(parent);
}
