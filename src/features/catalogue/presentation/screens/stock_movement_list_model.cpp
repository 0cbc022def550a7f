/*
 * Lays out and paints the cards of a stock movement list, and gives a row's texts as plain
 * strings. The delegate reads a row's look from the model and derives fonts, text width and line
 * heights from it. The height calculation and the painting go through the same helpers, so a card
 * is as tall as what is drawn in it. Nothing is cached: each height request and each paint
 * measures again, against the viewport's current width.
 */
#include "features/catalogue/presentation/screens/stock_movement_list_model.h"

#include "core/theme/app_colors.h"
#include "core/widgets/kivo_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Inside the 1 px border: 12 by 10 from the border.
const QMargins kMovementPadding(13, 11, 13, 11);
constexpr int kMovementSpacing = 8; // between two cards
constexpr int kMovementRadius = 14;
constexpr int kMovementIcon = 18;
constexpr int kMovementBadge = 34;
constexpr int kMovementGap = 6; // between the sign, the texts and the change, and between lines

// The rectangle is 1 << 20 pixels tall, so in practice only the width forces line breaks. A narrow
// view can make the computed width zero or negative; it is raised to 1 to keep the rectangle
// valid.
int movementWrappedHeight(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// A `pixels` of 0 or less keeps the base font's size, as QFont::setPixelSize() does not accept
// such values.
QFont movementPixelFont(QFont font, int pixels, QFont::Weight weight)
{
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString StockMovementListModel::displayText(const StockMovementRowLook &look) const
{
    return look.title;
}

// An empty time or note is left out rather than given as an empty entry, so the change is always
// last but its index varies: 1 with a title alone, 3 with both.
QStringList StockMovementListModel::shownTexts(const StockMovementRowLook &look) const
{
    QStringList texts{look.title};
    if (!look.time.isEmpty())
        texts << look.time;
    if (!look.note.isEmpty())
        texts << look.note;
    texts << look.change;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

StockMovementRowDelegate::StockMovementRowDelegate(const StockMovementListModel *model, KivoCardList *view)
    : KivoCardDelegate({kMovementPadding, 0, kMovementSpacing, kMovementRadius, 1.0}, view), m_model(model),
      m_view(view)
{
}

// The values follow the member order of Fonts: title, time, note, change. The title keeps the
// view's own size.
StockMovementRowDelegate::Fonts StockMovementRowDelegate::fontsOf(const StockMovementRowLook &look) const
{
    const QFont base = m_view->font();
    return {movementPixelFont(base, 0, QFont::DemiBold), movementPixelFont(base, 12, QFont::Normal),
            movementPixelFont(base, 12, QFont::Normal), movementPixelFont(base, look.changePixels, QFont::Bold)};
}

// What the viewport leaves after the padding, the sign, the change and the gaps on both sides of
// the texts. A viewport of 360 with a bare icon and a change 40 wide gives 360 - 13 - 13 - 18 - 40
// - 12 = 264. A long change in a narrow view can make it negative.
int StockMovementRowDelegate::textWidth(const StockMovementRowLook &look, const Fonts &fonts) const
{
    const int sign = look.badge ? kMovementBadge : kMovementIcon;
    const int change = QFontMetrics(fonts.change).horizontalAdvance(look.change);
    return m_view->viewport()->width() - kMovementPadding.left() - kMovementPadding.right() - sign - change -
           2 * kMovementGap;
}

// The order and the two emptiness tests must match those in paintContent(), which addresses the
// lines by index.
QList<int> StockMovementRowDelegate::lineHeights(const StockMovementRowLook &look, const Fonts &fonts, int width) const
{
    QList<int> heights{QFontMetrics(fonts.title).height()};
    if (!look.time.isEmpty())
        heights << QFontMetrics(fonts.time).height();
    if (!look.note.isEmpty())
        heights << movementWrappedHeight(fonts.note, look.note, width);
    return heights;
}

// The tallest of the sign, the text block and the change decides. Lines of 18, 15 and 30 take 63 +
// 2 * 6 = 75, more than the badge's 34.
int StockMovementRowDelegate::contentHeight(const QModelIndex &index) const
{
    const StockMovementRowLook &look = m_model->rowAt(index.row());
    const Fonts fonts = fontsOf(look);
    const QList<int> lines = lineHeights(look, fonts, textWidth(look, fonts));
    int texts = kMovementGap * int(lines.size() - 1);
    for (int h : lines)
        texts += h;
    return std::max({look.badge ? kMovementBadge : kMovementIcon, texts, QFontMetrics(fonts.change).height()});
}

void StockMovementRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    const StockMovementRowLook &look = m_model->rowAt(index.row());
    const Fonts fonts = fontsOf(look);
    // Kept fractional and floored where it is used: a content 45 high at 11 has its middle at
    // 33.5, and the badge starts at floor(16.5) = 16.
    const double middle = content.top() + content.height() / 2.0;
    const QColor iconColour = QColor::fromRgba(look.iconColour);

    // The sign: a badge in the middle, or the bare icon at the top.
    double left = content.left();
    if (look.badge) {
        const QRectF badge(left, std::floor(middle - kMovementBadge / 2.0), kMovementBadge, kMovementBadge);
        p->setPen(Qt::NoPen);
        p->setBrush(KivoColors::withOpacity(look.iconColour, 0.12));
        p->drawEllipse(badge);
        const QPointF centre = badge.center();
        KivoIcons::material(look.icon, iconColour, kMovementIcon)
            .paint(p, QRect(int(centre.x() - kMovementIcon / 2.0), int(centre.y() - kMovementIcon / 2.0), kMovementIcon,
                            kMovementIcon));
        left += kMovementBadge + kMovementGap;
    } else {
        KivoIcons::material(look.icon, iconColour, kMovementIcon)
            .paint(p, QRect(int(left), content.top(), kMovementIcon, kMovementIcon));
        left += kMovementIcon + kMovementGap;
    }

    // The change, at the right in the middle.
    const QFontMetrics changeMetrics(fonts.change);
    const int changeWidth = changeMetrics.horizontalAdvance(look.change);
    // QRect::right() is left + width - 1, so 1 is added to reach the real edge.
    const double right = content.right() + 1;
    p->setFont(fonts.change);
    p->setPen(QColor::fromRgba(look.changeColour));
    p->drawText(QRectF(right - changeWidth, std::floor(middle - changeMetrics.height() / 2.0), changeWidth,
                       changeMetrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, look.change);

    // The title over the time over the note.
    const int width = textWidth(look, fonts);
    const auto lines = spread(content.top(), content.height(), lineHeights(look, fonts, width), kMovementGap);
    // Only text with the word wrap flag is drawn whole; the others have a single line and end in
    // an ellipsis when too wide.
    const auto line = [&](int at, const QFont &font, const QColor &colour, const QString &text, int flags) {
        p->setFont(font);
        p->setPen(colour);
        const bool wraps = flags & Qt::TextWordWrap;
        p->drawText(QRectF(left, lines[at].top(), width, lines[at].height()), flags,
                    wraps ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    };
    int at = 0;
    line(at++, fonts.title, textColour(option), look.title, Qt::AlignLeft | Qt::AlignVCenter);
    if (!look.time.isEmpty())
        line(at++, fonts.time, QColor::fromRgba(KivoColors::muted), look.time, Qt::AlignLeft | Qt::AlignVCenter);
    if (!look.note.isEmpty())
        line(at, fonts.note, QColor::fromRgba(KivoColors::secondaryText), look.note,
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
}
