/*
 * Measures and paints a list in which several consecutive rows together look like one rounded
 * tile. Each row carries a look saying whether it is a head or a piece and whether it ends its
 * tile, and both the height and the drawing follow from that look alone. The helpers at the top
 * turn a look into fonts, line heights and padding. Measuring and painting share them, so a change
 * in one place keeps the reserved height and the drawn texts in step. Painting goes from the
 * tile's surface to the focus ring and then to the texts.
 */
#include "features/devices/presentation/widgets/product_units_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kUnitsTileBorder = 1;
constexpr int kUnitsTileRadius = 14;
constexpr int kUnitsTileGap = 8;    // between two tiles
constexpr int kUnitsTileBottom = 4; // under a tile's last row
// Left, top, right, bottom. unitsRowPadding() adds the tile's border and bottom to this, and
// paint() subtracts it again to find the area inside the border.
const QMargins kUnitsRowPadding(14, 10, 14, 10);
constexpr int kUnitsLineGap = 6;
constexpr int kUnitsDot = 7;
constexpr int kUnitsDotGap = 14; // between the dot and the condition
constexpr int kUnitsPriceGap = 6;

// Starts from the view's own font, so family and any size not overridden follow the view. Zero
// pixels means "keep the view's size"; QFont accepts only sizes above zero.
QFont unitsFont(const QWidget *view, int pixels, QFont::Weight weight)
{
    QFont font = view->font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont unitsTitleFont(const QWidget *view, bool piece)
{
    return piece ? unitsFont(view, 13, QFont::DemiBold) : unitsFont(view, 0, QFont::DemiBold);
}

QFont unitsDetailFont(const QWidget *view, bool piece)
{
    return unitsFont(view, piece ? 11 : 12, QFont::Normal);
}

QFont unitsPriceFont(const QWidget *view)
{
    return unitsFont(view, 0, QFont::Bold);
}

// The room above and under a row's texts: the tile's border above a head, its bottom under
// the last row.
QMargins unitsRowPadding(const ProductUnitsRowLook &look)
{
    // A head that does not end its tile gets 15, 11, 15, 10 (left, top, right, bottom); a piece
    // that ends it gets 15, 10, 15, 15. A closed variant's head is first and last at once and gets
    // both additions.
    QMargins m = kUnitsRowPadding + QMargins(kUnitsTileBorder, 0, kUnitsTileBorder, 0);
    if (!look.piece)
        m.setTop(m.top() + kUnitsTileBorder);
    if (look.lastOfTile)
        m.setBottom(m.bottom() + kUnitsTileBottom + kUnitsTileBorder);
    return m;
}

QList<int> unitsLineHeights(const QWidget *view, const ProductUnitsRowLook &look)
{
    QList<int> heights{QFontMetrics(unitsTitleFont(view, look.piece)).height()};
    if (!look.detail.isEmpty())
        heights << QFontMetrics(unitsDetailFont(view, look.piece)).height();
    return heights;
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString ProductUnitsListModel::displayText(const ProductUnitsRowLook &look) const
{
    return look.title;
}

// The title always comes first; empty texts are left out, so a row without a detail or price
// yields a shorter list and not blank entries.
QStringList ProductUnitsListModel::shownTexts(const ProductUnitsRowLook &look) const
{
    QStringList texts{look.title};
    if (!look.detail.isEmpty())
        texts << look.detail;
    if (!look.price.isEmpty())
        texts << look.price;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

ProductUnitsRowDelegate::ProductUnitsRowDelegate(const ProductUnitsListModel *model, KivoCardList *view)
    : KivoCardDelegate({{0, 0, 0, 0}, 0, 0, kUnitsTileRadius, double(kUnitsTileBorder)}, view), m_model(model),
      m_view(view)
{
}

// Only the end of a tile is followed by a gap, since rows of one tile must touch for their borders
// to join. The list's final row gets none, as no tile comes after it.
int ProductUnitsRowDelegate::gapAfter(const QModelIndex &index) const
{
    const bool last = index.row() == m_model->rowCount() - 1;
    return m_model->rowAt(index.row()).lastOfTile && !last ? kUnitsTileGap : 0;
}

// Text lines plus the gaps between them, then the row's padding. A head with lines of 17 and 15
// that does not end its tile is 11 + 17 + 6 + 15 + 10 = 59 high.
int ProductUnitsRowDelegate::contentHeight(const QModelIndex &index) const
{
    const ProductUnitsRowLook &look = m_model->rowAt(index.row());
    const QList<int> lines = unitsLineHeights(m_view, look);
    int texts = kUnitsLineGap * int(lines.size() - 1);
    for (int h : lines)
        texts += h;
    // The dot and the price stand beside the texts, so a piece must be at least as high as the
    // tallest of the three. This matters for a piece without a detail, whose single small title
    // can be lower than the price.
    if (look.piece)
        texts = std::max({texts, kUnitsDot, QFontMetrics(unitsPriceFont(m_view)).height()});
    const QMargins padding = unitsRowPadding(look);
    return padding.top() + texts + padding.bottom();
}

void ProductUnitsRowDelegate::paintTile(QPainter *p, const QRect &card, const ProductUnitsRowLook &look) const
{
    const bool dark = AppTheme::isDark(m_view);
    // The whole tile's outline, drawn through this row: the corners show on its first and
    // last rows only.
    const int reach = kUnitsTileRadius + 2;
    // The pen is centred on the path, so the half pixel inset keeps the one pixel border inside
    // the card and on whole pixels.
    QRectF tile = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    // Where the tile goes on above or below, the outline is pushed 16 pixels past the row. The 14
    // pixel corners then fall outside the clip and only straight sides show. Without the clip
    // these outlines would run over the neighbouring rows.
    if (look.piece)
        tile.setTop(tile.top() - reach);
    if (!look.lastOfTile)
        tile.setBottom(tile.bottom() + reach);
    p->save();
    p->setClipRect(card);
    p->setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
    p->setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), kUnitsTileBorder));
    p->drawRoundedRect(tile, kUnitsTileRadius, kUnitsTileRadius);
    if (look.piece) {
        // The hairline over a piece.
        p->setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::fillLight), 0.5));
        // QRect::right() is the last pixel inside the rectangle, hence the + 1 to reach the true
        // edge. The line stops short of the border at both ends.
        p->drawLine(QPointF(card.left() + kUnitsTileBorder, card.top() + 0.25),
                    QPointF(card.right() + 1 - kUnitsTileBorder, card.top() + 0.25));
    }
    p->restore();
}

void ProductUnitsRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const ProductUnitsRowLook &look = m_model->rowAt(index.row());
    const QRect card = cardRect(option.rect, index);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    paintTile(p, card, look);
    // Taking the base padding off the row padding leaves just the border and the tile's bottom
    // strip: 1, 1, 1, 0 for a head with pieces under it. The focus ring and the press effect use
    // this area, so they stay centred on the row's content.
    const QRect inside = card.marginsRemoved(unitsRowPadding(look) - kUnitsRowPadding);
    if (m_view->hasFocus() && m_view->currentIndex() == index) {
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
        p->drawRoundedRect(QRectF(inside).adjusted(2, 2, -2, -2), 10, 10);
    }
    // Scales about the centre of the row: a point 100 pixels from it lands 97 pixels away. The
    // tile is painted before this step, so its border stays joined to the neighbouring rows while
    // the texts shrink.
    if (m_view->pressedRow() == index.row()) {
        const QPointF centre = QRectF(inside).center();
        p->translate(centre);
        p->scale(0.97, 0.97);
        p->translate(-centre);
    }
    paintContent(p, card.marginsRemoved(unitsRowPadding(look)), option, index);
    p->restore();
}

void ProductUnitsRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const ProductUnitsRowLook &look = m_model->rowAt(index.row());
    if (look.piece)
        paintPiece(p, content, look);
    else
        paintHead(p, content, option, look);
}

void ProductUnitsRowDelegate::paintHead(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                        const ProductUnitsRowLook &look) const
{
    // Uses the same heights and line gap as contentHeight(), so the lines fit the space reserved
    // there.
    const auto lines = spread(content.top(), content.height(), unitsLineHeights(m_view, look), kUnitsLineGap);
    const auto line = [&](int at, const QFont &font, const QColor &colour, const QString &text) {
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRectF(content.left(), lines[at].top(), content.width(), lines[at].height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, content.width()));
    };
    line(0, unitsTitleFont(m_view, false), textColour(option), look.title);
    if (!look.detail.isEmpty())
        line(1, unitsDetailFont(m_view, false), QColor::fromRgba(KivoColors::muted), look.detail);
}

void ProductUnitsRowDelegate::paintPiece(QPainter *p, const QRect &content, const ProductUnitsRowLook &look) const
{
    // The dot and the price are centred on this line, whether the piece has one text line or two.
    // Their tops are rounded down to whole pixels: a middle of 30 puts the 7 pixel dot at 26.
    const double middle = content.top() + content.height() / 2.0;
    const QColor colour = QColor::fromRgba(look.colour);
    // The dot, in the middle of the left side.
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    p->drawRoundedRect(QRectF(content.left(), std::floor(middle - kUnitsDot / 2.0), kUnitsDot, kUnitsDot), 3, 3);

    // The price, at the right.
    const QFont priceFont = unitsPriceFont(m_view);
    const QFontMetrics priceMetrics(priceFont);
    const int priceWidth = priceMetrics.horizontalAdvance(look.price);
    const double right = content.right() + 1;
    p->setFont(priceFont);
    p->setPen(m_view->palette().color(QPalette::WindowText));
    p->drawText(
        QRectF(right - priceWidth, std::floor(middle - priceMetrics.height() / 2.0), priceWidth, priceMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, look.price);

    // The condition over the IMEI.
    const double left = content.left() + kUnitsDot + kUnitsDotGap;
    // The price keeps its full width and the texts get what is left, shortened with an ellipsis.
    // With content from 15 to 300 and a price 60 wide, the texts start at 36 and have 300 - 60 - 6
    // - 36 = 198 pixels. In a very narrow list the result is held at 0.
    const int width = int(qMax(0.0, right - priceWidth - kUnitsPriceGap - left));
    const auto lines = spread(content.top(), content.height(), unitsLineHeights(m_view, look), kUnitsLineGap);
    const auto line = [&](int at, const QFont &font, const QColor &c, const QString &text) {
        p->setFont(font);
        p->setPen(c);
        p->drawText(QRectF(left, lines[at].top(), width, lines[at].height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    };
    line(0, unitsTitleFont(m_view, true), colour, look.title);
    if (!look.detail.isEmpty())
        line(1, unitsDetailFont(m_view, true), QColor::fromRgba(KivoColors::muted), look.detail);
}
