/*
 * Builds the date row above the transactions list and formats sale times, date ranges and sale
 * references. The bar reads its range once, in the constructor, and derives both the text and the
 * tint from it; showing another range takes a new bar. DatePill only measures and paints, while
 * the KivoPressable around it receives the tap and runs the callback. The strings are used during
 * construction and no reference to them is kept.
 */
#include "features/sales/presentation/transactions_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_icons.h"
#include "features/sales/presentation/transactions_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QToolButton>

namespace {

// The tooltip is also set as accessible name because the button has no text. The 36 by 36 size is
// a starting value that a caller may override afterwards, as the date bar does.
QToolButton *roundIconButton(const QString &icon, const QString &tooltip, const QColor &color, const QString &name,
                             QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setIcon(KivoIcons::material(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(36, 36);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::roundIconButton);
    return b;
}

} // namespace

QString transactionTimeText(const QDateTime &time, const QLocale &locale)
{
    // Converted to local time first, since the day can change with it: 23:30 UTC is shown as 00:30
    // of the next day at UTC+1. Languages other than French take the same form as English.
    return dateTimeText(time.toLocalTime(), locale.language() == QLocale::French);
}

QString saleReference(const QString &saleId, const QString &printedNumber)
{
    // A printed number wins whatever the id is. Without one, a 36-character id is cut to its last
    // 12 characters and an 8-character id is returned whole.
    if (!printedNumber.isEmpty())
        return printedNumber;
    return saleId.size() <= 12 ? saleId : saleId.right(12);
}

// ---- the date bar --------------------------------------------------------------------------

namespace {

class DatePill : public QWidget {
public:
    DatePill(QString text, bool tinted, QWidget *parent) : QWidget(parent), m_text(std::move(text)), m_tinted(tinted)
    {
        // Lets the mouse pass through to the KivoPressable that holds the pill; otherwise the pill
        // would be the one receiving the presses.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The icon, its gap and the text in the weight it is drawn in, whatever font the pill
    // ends up with once it is placed.
    QSize sizeHint() const override
    {
        // A text 60 pixels wide gives 38 + 60 + 16 = 114. Measured with textFont(), the same font
        // paintEvent() uses, so the semi-bold text fits the width reserved for it.
        return {kTextLeft + QFontMetrics(textFont()).horizontalAdvance(m_text) + kTextRight, 36};
    }
    // Equal to the size hint, so a layout does not squeeze the pill below the width of its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        // A new font changes the text width and so the size hint; without this call the layout
        // would keep the old width.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_tinted ? KivoQColors::accent : KivoQColors::muted;
        p.setPen(QPen(m_tinted ? KivoQColors::accent : KivoColors::withOpacity(KivoQColors::muted, 0.5), 1));
        p.setBrush(m_tinted ? KivoColors::withOpacity(KivoQColors::accent, 0.10) : QColor(Qt::transparent));
        // The half-pixel inset centres the 1-pixel outline inside the widget, keeping it sharp and
        // uncut at the edges. The radius of 18 is half the 36-pixel height, which makes the ends
        // round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        KivoIcons::drawMaterial(p, QRectF(12, (height() - 18) / 2.0, 18, 18), QStringLiteral("date_range"), ink);
        p.setPen(ink);
        p.setFont(textFont());
        p.drawText(QRectF(kTextLeft, 0, width() - kTextLeft - kTextRight, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_text);
    }

private:
    static constexpr int kTextLeft = 12 + 18 + 8; // the padding, the icon and the gap
    static constexpr int kTextRight = 16;

    QFont textFont() const
    {
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        return f;
    }

    QString m_text;
    bool m_tinted;
};

} // namespace

QString TransactionsDateBar::rangeText(const TransactionsDateRange &range, const QLocale &locale)
{
    return dateRangeText(range.firstDay(), range.lastDay(), locale.language() == QLocale::French);
}

TransactionsDateBar::TransactionsDateBar(const std::optional<TransactionsDateRange> &range,
                                         const TransactionsStrings &s, std::function<void()> onTap,
                                         std::function<void()> onClear, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dateBar"));
    m_tinted = range.has_value();
    m_text = range ? rangeText(*range, s.localizations().locale()) : s.allTime();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 0);
    row->setSpacing(6);
    m_pill = new KivoPressable(new DatePill(m_text, m_tinted, nullptr), this);
    m_pill->setObjectName(QStringLiteral("datePill"));
    // The pill paints its text itself, so assistive technology needs it set as a name.
    m_pill->setAccessibleName(m_text);
    m_pill->setPressedScale(0.97);
    m_pill->setHaptic(true);
    m_pill->setOnTap(std::move(onTap));
    row->addWidget(m_pill);
    // The callback decides, not the range: with an empty onClear no button is made and
    // clearButton() returns null. The test must precede the move into the lambda below.
    if (onClear) {
        m_clear = roundIconButton(QStringLiteral("close"), s.clearFilter(), KivoQColors::muted,
                                  QStringLiteral("clearDateFilter"), this);
        m_clear->setFixedSize(32, 32);
        connect(m_clear, &QToolButton::clicked, this, [onClear = std::move(onClear)] { onClear(); });
        row->addWidget(m_clear);
    }
    // Takes up the spare width so the pill and the button stay together at the start of the row.
    row->addStretch(1);
}
