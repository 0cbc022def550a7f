/*
 * Draws a flag emoji as a rounded badge holding its two country letters. The widget stores the
 * emoji itself, and isoLetters() decodes it both for the accessible name and on each paint. A text
 * that is not a flag still gets a badge, but without letters.
 */
#include "features/auth/presentation/widgets/flag_view.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"

#include <QPainter>

FlagView::FlagView(const QString &flag, int fontSize, QWidget *parent) : QWidget(parent), m_flag(flag), m_size(fontSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(isoLetters(flag));
}

void FlagView::setFlag(const QString &flag)
{
    m_flag = flag;
    setAccessibleName(isoLetters(flag));
    update();
}

QString FlagView::isoLetters(const QString &flag)
{
    QString letters;
    // Regional indicators lie outside the 16-bit range, so the text is walked by code point.
    // U+1F1E8 U+1F1F2 are offsets 2 and 12 from the first indicator, giving "CM". Other code
    // points are skipped.
    for (const char32_t cp : flag.toUcs4()) {
        if (cp >= 0x1F1E6 && cp <= 0x1F1FF)
            letters += QChar(char16_t(u'A' + (cp - 0x1F1E6)));
    }
    return letters.size() == 2 ? letters : QString();
}

QSize FlagView::sizeHint() const
{
    return {int(m_size * 1.4), int(m_size * 1.3)};
}

void FlagView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QString letters = isoLetters(m_flag);
    // As high as the font size and centred: size 20 in a 26 high widget leaves 3 above and below.
    const QRectF badge =
        QRectF(rect()).adjusted(0.5, (height() - m_size * 1.0) / 2.0, -0.5, -(height() - m_size * 1.0) / 2.0);
    const bool dark = AppTheme::isDark(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::fillLight));
    p.drawRoundedRect(badge, 5, 5);
    KivoTextStyle style = AppTextStyles::labelSmall();
    style.size = qMax(9.0, m_size * 0.5);
    style.weight = 700;
    QFont f = style.font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(f);
    p.setPen(QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::navy));
    p.drawText(badge, Qt::AlignCenter, letters);
}
