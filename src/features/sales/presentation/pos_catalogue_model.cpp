/*
 * Shows a sales catalogue as a scrolling grid of hand-painted product tiles and turns mouse clicks
 * on them into signals that carry a row number. The model maps each row to a catalogue tile, and
 * the delegate takes only the row from the index, then reads names, prices and stock straight from
 * the catalogue. The view works out the tile size for its width and hands it to the delegate, so a
 * delegate has to be set before sizes reach the painting. Painting and click handling share one
 * pill rectangle. After the catalogue changes, the model has to be reloaded so that rows and tiles
 * agree again.
 */
#include "features/sales/presentation/pos_catalogue_model.h"

#include "features/sales/presentation/sales_strings.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_icons.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

// The catalogue is borrowed, not owned: it must outlive the model, and with it the delegate, which
// reaches the catalogue through the model.
PosCatalogueModel::PosCatalogueModel(const PosCatalogue *catalogue, QObject *parent)
    : QAbstractListModel(parent), m_catalogue(catalogue)
{
}

int PosCatalogueModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children; only the root reports the tiles.
    return parent.isValid() ? 0 : m_catalogue->tileCount();
}

QVariant PosCatalogueModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before the tile list shrank may point past its end, and tileAt() indexes
    // the list without a check of its own.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PosCatalogue::Tile &tile = tileAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_catalogue->displayName(tile);
    case ProductIdRole:
        return m_catalogue->productOf(tile).id;
    case GroupLabelRole:
        // A tile outside a variant group has no label and yields an empty QVariant, not an empty
        // string.
        if (const ProductVariantGroup *g = m_catalogue->groupOf(tile))
            return g->label;
        return {};
    case PriceRole:
        return m_catalogue->price(tile);
    case LeftRole:
        return m_catalogue->left(tile);
    case HeldRole:
        return m_catalogue->held(tile);
    default:
        return {};
    }
}

void PosCatalogueModel::reload()
{
    // A full reset makes attached views drop their old indexes, which could otherwise stand for
    // other tiles once the list is rebuilt.
    beginResetModel();
    m_catalogue->tiles(); // builds the tile list once, before the view asks
    endResetModel();
}

// ---- delegate -----------------------------------------------------------------------------

PosTileDelegate::PosTileDelegate(const PosCatalogueModel *model, Context context, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_context(std::move(context))
{
}

QSize PosTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every tile gets the same size, which is what lets the view turn on uniform item sizes.
    // relayout() sets it through setTileSize(); until then the default from the header applies.
    return m_size;
}

// Used by paint() to draw and by mouseReleaseEvent() to test clicks, so a change here moves both
// together. The insets repeat the card margin (5) and inner padding (12) of paint(). For a 200 by
// 210 tile at the origin, inner.right() is 182 and inner.top() 17, so the pill starts at (130, 23)
// and is 52 by 28.
QRect PosTileDelegate::pillRect(const QRect &tile)
{
    const QRect inner = tile.adjusted(5, 5, -5, -5).adjusted(12, 12, -12, -12);
    return QRect(inner.right() - 52, inner.top() + 6, 52, 28);
}

QString PosTileDelegate::leftText(const PosCatalogue &cat, const PosCatalogue::Tile &tile, bool french)
{
    const AppLocalizations &l10n = french ? AppLocalizations::french() : AppLocalizations::english();
    const qint64 n = cat.left(tile);
    const QString unit = cat.unitName(tile);
    // Plain pieces have a sentence of their own; other units go through countedUnit(), which needs
    // to know whether the count calls for the plural. The chosen language decides what counts as
    // singular.
    if (unit == PosCatalogue::kPieces)
        return SalesStrings(l10n).piecesLeft(n);
    return SalesStrings(l10n).left(n, PosCatalogue::countedUnit(unit, !l10n.isSingular(n), french));
}

QString PosTileDelegate::heldText(const PosCatalogue &cat, const PosCatalogue::Tile &tile, bool french)
{
    const qint64 held = cat.held(tile);
    // Nothing held gives an empty text, so callers can test the string instead of the number.
    if (held <= 0)
        return QString();
    return SalesStrings(french ? AppLocalizations::french() : AppLocalizations::english()).held(held);
}

namespace {

void drawBag(QPainter *p, const QRectF &box, const QColor &color)
{
    // A small shopping bag: body and handle.
    p->save();
    p->setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    // Body and handle together sit about centred in the box: the body runs from 4 above the centre
    // to 9 below it, and the curve, with control points 7 above the body, peaks about 5 above its
    // top edge.
    const QRectF body(box.center().x() - 8, box.center().y() - 4, 16, 13);
    p->drawRoundedRect(body, 2.5, 2.5);
    QPainterPath handle;
    handle.moveTo(body.left() + 4, body.top());
    handle.cubicTo(body.left() + 4, body.top() - 7, body.right() - 4, body.top() - 7, body.right() - 4, body.top());
    p->drawPath(handle);
    p->restore();
}

} // namespace

void PosTileDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Same guard as in data(): a paint for a stale row must not reach tileAt().
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const PosCatalogue &cat = m_model->catalogue();
    const PosCatalogue::Tile &tile = m_model->tileAt(index.row());
    const ProductVariantGroup *group = cat.groupOf(tile);
    // Each callback in the context may be left unset. Calling an empty std::function throws, so it
    // is tested first and a missing one counts as false.
    const bool dark = m_context.dark && m_context.dark();
    const bool french = m_context.french && m_context.french();
    const bool inCart = m_context.inCart && m_context.inCart(tile);
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    const QColor text = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);
    const QColor muted = QColor::fromRgba(KivoColors::secondaryText);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half pixel puts a 1 px border on whole device pixels at normal scale, which keeps it
    // sharp. The 5 px on each side add up to the 10 px gap between neighbouring cards.
    const QRectF card = QRectF(option.rect).adjusted(5.5, 5.5, -5.5, -5.5);
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->setPen(QPen(inCart ? accent : QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight),
                   inCart ? 2.0 : 1.0));
    QColor fill = QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
    if (hovered)
        fill = dark ? fill.lighter(115) : QColor::fromRgba(KivoColors::tileLight);
    p->setBrush(fill);
    p->drawRoundedRect(card, 14, 14);

    const QRectF inner = card.adjusted(12, 12, -12, -12);
    // Picture box.
    const QRectF iconBox(inner.left(), inner.top(), 40, 40);
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(KivoColors::accent, 0.10));
    p->drawRoundedRect(iconBox, 10, 10);
    drawBag(p, iconBox, accent);

    // Cart pill or add mark.
    const QRectF pill = pillRect(option.rect);
    QFont f = option.font;
    if (inCart) {
        // Without a quantity callback the pill still appears and shows 0.
        const qint64 qty = m_context.cartQuantity ? m_context.cartQuantity(tile) : 0;
        p->setBrush(accent);
        // A radius of 14 is half the pill's height of 28, which makes the ends fully round.
        p->drawRoundedRect(pill, 14, 14);
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(Qt::white);
        // The quantity, then a pencil from the icon font.
        const QString count = QString::number(qty);
        const double iconSide = 13;
        const double textWidth = QFontMetricsF(f).horizontalAdvance(count);
        // Centres number, gap and pencil as one group. With a number 8 wide the group is 8 + 4 +
        // 13 = 25, so around a centre of 156 it starts at 143.5 and the pencil at 155.5.
        const double left = pill.center().x() - (textWidth + 4 + iconSide) / 2;
        p->drawText(QRectF(left, pill.top(), textWidth, pill.height()), Qt::AlignCenter, count);
        KivoIcons::drawMaterial(*p, QRectF(left + textWidth + 4, pill.center().y() - iconSide / 2, iconSide, iconSide),
                                QStringLiteral("edit"), Qt::white);
    } else {
        // The add mark fills only the right 28 of the 52 px pill, yet the whole pill rectangle
        // reacts to a click.
        const QRectF plus(pill.right() - 28, pill.top(), 28, 28);
        p->setBrush(KivoColors::withOpacity(KivoColors::accent, 0.10));
        p->drawEllipse(plus);
        p->setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(plus.center().x() - 6, plus.center().y()),
                    QPointF(plus.center().x() + 6, plus.center().y()));
        p->drawLine(QPointF(plus.center().x(), plus.center().y() - 6),
                    QPointF(plus.center().x(), plus.center().y() + 6));
    }

    // Texts.
    double y = iconBox.bottom() + 10;
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    p->setFont(f);
    p->setPen(text);
    const QFontMetricsF fm(f);
    // The held line: whole, on two lines where one is too narrow for it (the name then keeps
    // to one line to leave it the room).
    const qint64 held = cat.held(tile);
    QFont small = f;
    small.setPixelSize(12);
    small.setWeight(QFont::Normal);
    const QFontMetricsF smallMetrics(small);
    const QString heldLine = held > 0 ? heldText(cat, tile, french) : QString();
    // A wrapped text measures one or more whole lines, so 1.5 separates the cases without
    // depending on rounding: at a line spacing of 15 the limit is 22.5, between 15 and 30. The
    // tall 1000 px box leaves the wrapping free.
    const int heldLines =
        smallMetrics.boundingRect(QRectF(0, 0, inner.width(), 1000), Qt::TextWordWrap, heldLine).height() >
                smallMetrics.lineSpacing() * 1.5
            ? 2
            : 1;
    // A variant label takes the place of the second name line as well, so the upper texts stay
    // clear of the bottom block.
    const int nameLines = group || heldLines > 1 ? 1 : 2;
    const QString name = cat.displayName(tile);
    QRectF nameRect(inner.left(), y, inner.width(), fm.lineSpacing() * nameLines);
    {
        // Two lines at most, the last one elided.
        QString first = name;
        QString second;
        if (nameLines == 2 && fm.horizontalAdvance(name) > inner.width()) {
            // Shortens the name until it fits, then goes back to the last space so that a word is
            // not split. If "Cordless Dri" is what fits of "Cordless Drill Set", the space at 8
            // gives "Cordless" and "Drill Set". A first word wider than the line has no such space
            // and is cut where it stops fitting.
            int cut = int(name.size());
            while (cut > 0 && fm.horizontalAdvance(name.left(cut)) > inner.width())
                --cut;
            const int space = int(name.left(cut).lastIndexOf(QLatin1Char(' ')));
            if (space > 0)
                cut = space;
            first = name.left(cut);
            second = fm.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, inner.width());
        } else {
            first = fm.elidedText(name, Qt::ElideRight, inner.width());
        }
        p->drawText(QRectF(nameRect.left(), y, nameRect.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                    first);
        if (!second.isEmpty())
            p->drawText(QRectF(nameRect.left(), y + fm.lineSpacing(), nameRect.width(), fm.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignTop, second);
        // Advances by the lines really drawn, not by nameLines, so a short name leaves no blank
        // line.
        y += fm.lineSpacing() * (second.isEmpty() ? 1 : 2);
    }
    if (group) {
        QFont g = f;
        g.setPixelSize(12);
        g.setWeight(QFont::Medium);
        p->setFont(g);
        p->setPen(accent);
        p->drawText(QRectF(inner.left(), y, inner.width(), 16), Qt::AlignLeft | Qt::AlignTop,
                    QFontMetricsF(g).elidedText(group->label, Qt::ElideRight, inner.width()));
        y += 17;
    }

    // Bottom block: price, stock line, held line.
    const double smallLine = smallMetrics.lineSpacing();
    // This block is stacked upwards from the card's lower edge, so its place does not depend on
    // the name's height. With bottom at 192.5, a spacing of 15 and one held line, the held text
    // starts at 177.5, the stock line at 162.5 and the price ends at 160.5. Without held stock the
    // other lines move down.
    double bottom = inner.bottom();
    if (held > 0) {
        p->setFont(small);
        p->setPen(QColor::fromRgba(KivoColors::violet));
        p->drawText(QRectF(inner.left(), bottom - smallLine * heldLines, inner.width(), smallLine * heldLines),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, heldLine);
        bottom -= smallLine * heldLines;
    }
    p->setFont(small);
    p->setPen(cat.lowStock(tile) ? QColor::fromRgba(KivoColors::warning) : muted);
    p->drawText(QRectF(inner.left(), bottom - smallLine, inner.width(), smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(small).elidedText(leftText(cat, tile, french), Qt::ElideRight, inner.width()));
    bottom -= smallLine + 2;
    QFont priceFont = f;
    priceFont.setPixelSize(16);
    priceFont.setWeight(QFont::Bold);
    p->setFont(priceFont);
    p->setPen(text);
    // With no currency callback, prices are formatted as XAF.
    const KivoCurrency currency = m_context.currency ? m_context.currency() : KivoCurrency::xaf();
    const double priceLine = QFontMetricsF(priceFont).lineSpacing();
    p->drawText(QRectF(inner.left(), bottom - priceLine, inner.width(), priceLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(priceFont).elidedText(currency.numberFormat().format(cat.price(tile)), Qt::ElideRight,
                                                    inner.width()));
    p->restore();
}

// ---- view ---------------------------------------------------------------------------------

PosCatalogueView::PosCatalogueView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("productGrid"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drag tiles out of place.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // Items are laid out 200 at a time with the event loop running in between, so a long catalogue
    // does not block the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    AppStyle::mark(this, AppStyle::Look::transparent);
}

void PosCatalogueView::setTileDelegate(PosTileDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    // Runs after m_delegate is stored, since relayout() is what passes the tile size on to it. The
    // view does not take ownership of the delegate.
    relayout();
}

void PosCatalogueView::relayout()
{
    // The scroll bar's width is kept aside so that showing it never drops a column.
    const int width = std::max(120, this->width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - 2);
    const bool wide = window() && window()->width() >= 900;
    const int spacing = 10;
    // Tiles of at most 190 (plus the 10 of spacing) on a wide window; on a narrow one two
    // columns, and more where two would make tiles larger than on a wide window.
    int columns = std::max(1, int(std::ceil(double(width) / (190 + spacing))));
    if (!wide)
        columns = std::max(2, columns);
    const int cell = width / columns;
    const int tileWidth = cell; // the card leaves spacing/2 on each side
    // The ratio applies to the card, so the spacing is taken off first and put back afterwards: a
    // cell of 200 gives 190 / 0.95 = 200, plus 10, so 210.
    const int tileHeight = int(std::round((tileWidth - spacing) / 0.95)) + spacing;
    m_tile = QSize(tileWidth, tileHeight);
    if (m_delegate)
        m_delegate->setTileSize(m_tile);
    // Grid cell and delegate size must stay equal, otherwise the painted card and visualRect()
    // would differ.
    setGridSize(m_tile);
    doItemsLayout();
}

void PosCatalogueView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void PosCatalogueView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Details open on the press of the right button, while left clicks are handled on release.
    if (event->button() == Qt::RightButton) {
        emit detailRequested(index.row());
        return;
    }
}

void PosCatalogueView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    // visualRect() and the event position are both in viewport coordinates, so the test holds at
    // any scroll position. The row reported is the one under the pointer at release.
    if (PosTileDelegate::pillRect(visualRect(index)).contains(at))
        emit pillActivated(index.row());
    else
        emit tileActivated(index.row());
}

void PosCatalogueView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // Painting an empty grid does not count, so the signal waits for the first paint with rows. It
    // is sent once per view; reloading the model does not send it again.
    if (!m_painted && model() && model()->rowCount() > 0) {
        m_painted = true;
        emit firstPaint();
    }
}
