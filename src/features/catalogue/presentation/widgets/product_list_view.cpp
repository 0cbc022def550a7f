/*
 * Shows one tab of an inventory as a column of painted cards and reports the row of the card the
 * user activates. The model caches a list of positions into the InventoryList; show() fills that
 * cache and has to run before there are rows to see, and again once the list has changed. The
 * delegate takes products and statuses straight from the model instead of through data(). The view
 * turns a click or the Return key into productActivated(). Pictures come from the shared image
 * loader: a paint asks for a pixmap, and the loader's finished signal repaints the viewport.
 */
#include "features/catalogue/presentation/widgets/product_list_view.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/network_image.h"
#include "features/catalogue/presentation/inventory_strings.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

// ---- model ----------------------------------------------------------------------------------

InventoryListModel::InventoryListModel(const InventoryList *list, QObject *parent)
    : QAbstractListModel(parent), m_list(list)
{
}

// The model is flat: a valid parent is itself a card and has no children. Before the first show()
// the count is 0.
int InventoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant InventoryListModel::data(const QModelIndex &index, int role) const
{
    // The row check keeps productAt() inside m_rows, because that method indexes the cache without
    // a check of its own.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ProductModel &p = productAt(index.row());
    switch (role) {
    // paint() does not go through this role; it picks the name in the language of the card itself.
    case Qt::DisplayRole:
        return p.displayName(QStringLiteral("en"));
    case ProductIdRole:
        return p.id;
    default:
        return {};
    }
}

void InventoryListModel::show(InventoryTab tab)
{
    // Tab and rows change together between begin and end of the reset, so that views drop their
    // old indexes and never see the new tab with the old rows.
    beginResetModel();
    m_tab = tab;
    // These are positions in the list as it stands now. If the list is reordered or shortened
    // later without another show(), they point at other products or past the end.
    m_rows = m_list->rows(tab);
    endResetModel();
}

// ---- delegate -------------------------------------------------------------------------------

namespace {

const AppLocalizations &texts(bool french)
{
    return french ? AppLocalizations::french() : AppLocalizations::english();
}

// Draws the icon inset by 12 on each side, so a 48 px box gets a 24 px bag. When drawMaterial()
// returns false, a bag is drawn by hand with lines instead.
void drawBag(QPainter *p, const QRectF &box, const QColor &color)
{
    if (KivoIcons::drawMaterial(*p, box.adjusted(12, 12, -12, -12), QStringLiteral("shopping_bag"), color))
        return;
    p->save();
    p->setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    const QRectF body(box.center().x() - 8, box.center().y() - 4, 16, 13);
    p->drawRoundedRect(body, 2.5, 2.5);
    QPainterPath handle;
    handle.moveTo(body.left() + 4, body.top());
    // Both control points lie 7 above the body, which lifts the top of the handle to three
    // quarters of that, 5.25 above the body.
    handle.cubicTo(body.left() + 4, body.top() - 7, body.right() - 4, body.top() - 7, body.right() - 4, body.top());
    p->drawPath(handle);
    p->restore();
}

// One pill under the product name. A mark or a bin puts a small symbol before the text and takes
// 16 px of width; if both were set, paint() would draw the mark.
struct Badge {
    QString text;
    QColor color;
    std::optional<StockStatus> mark;
    bool bin = false;
    bool plain = false; // the category: grey text, no tint
};

// A product without stock tracking gets the success colour whatever its status says, since its
// quantity carries no meaning.
QColor stockColor(const ProductModel &p, StockStatus s)
{
    return p.tracksStock ? stockStatusColor(s) : QColor::fromRgba(KivoColors::success);
}

} // namespace

ProductCardDelegate::ProductCardDelegate(const InventoryListModel *model, Context context, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_context(std::move(context))
{
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The gap belongs to the row and lies below the card: 76 + 8 = 84 px for each row. The width
    // of 360 stands in while the option has no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 360, kCardHeight + kGap};
}

QString ProductCardDelegate::stockText(const ProductModel &p, bool french)
{
    const InventoryStrings s(texts(french));
    if (!p.tracksStock)
        return s.notTracked();
    // Has to come before the threshold test, or a quantity of 0 with a threshold of 0 would read
    // as "left". With a threshold of 5, a quantity of 6 is in stock, 5 is "left", and 0 or -2 is
    // out of stock.
    if (p.quantity <= 0)
        return s.outOfStock();
    if (p.quantity > p.lowStockThreshold)
        return s.inStock(p.quantity);
    return s.left(p.quantity);
}

QString ProductCardDelegate::priceText(const ProductModel &p)
{
    return kivoMoney(p.sellingPrice);
}

QString ProductCardDelegate::profitText(const ProductModel &p, bool french)
{
    // The profit is for one unit, selling price minus cost price, and is written with its sign so
    // that a loss shows as one.
    return InventoryStrings(texts(french)).profit(KivoCurrency::current().formatSigned(p.sellingPrice - p.costPrice));
}

// Takes the rectangle of the whole row and removes the gap itself. paint() and helpEvent() both
// use it, so the tooltip area matches the drawn cloud. For a row at 0,0 of 360 x 84, the card's
// right() is 359 and its centre y is 37, which gives a 24 x 24 square at 321,25.
QRect ProductCardDelegate::cloudRect(const QRect &rect)
{
    const QRect card = rect.adjusted(0, 0, 0, -kGap);
    return QRect(card.right() - 14 - 24, card.center().y() - 12, 24, 24);
}

void ProductCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const ProductModel &product = m_model->productAt(index.row());
    const StockStatus status = m_model->statusAt(index.row());
    // Both callbacks are asked on every paint, so a change of theme or language appears with the
    // next repaint. A callback that is not set counts as light, or as English.
    const bool dark = m_context.dark && m_context.dark();
    const bool french = m_context.french && m_context.french();
    const InventoryStrings s(texts(french));
    const QColor text = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);
    const QColor muted = QColor::fromRgba(KivoColors::secondaryText);
    const QColor colour = stockColor(product, status);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The opacity stays in force for everything painted below, until the restore() at the end of
    // the method.
    if (product.deletedAt)
        p->setOpacity(0.6);
    // The half-pixel inset puts the 1 px border on whole pixels, so it stays sharp and inside the
    // card.
    const QRectF card = QRectF(option.rect.adjusted(0, 0, 0, -kGap)).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
    if (option.state & QStyle::State_MouseOver)
        fill = dark ? fill.lighter(115) : QColor::fromRgba(KivoColors::tileLight);
    p->setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1.0));
    p->setBrush(fill);
    p->drawRoundedRect(card, 14, 14);

    // The picture.
    const QRectF picture(card.left() + 14, card.center().y() - 24, 48, 48);
    QPixmap image;
    const QString url = product.imageUrl.value_or(QString());
    if (!url.isEmpty())
        image = NetworkImageLoader::instance().pixmap(url);
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(picture, 10, 10);
        // The rounded clip is set inside its own save() and restore(); otherwise it would also cut
        // off the price, the name and the badges.
        p->save();
        p->setClipPath(clip);
        const QPixmap scaled = image.scaled(QSize(48, 48) * p->device()->devicePixelRatioF(),
                                            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p->drawPixmap(picture, scaled,
                      QRectF(QPointF((scaled.width() - picture.width() * scaled.devicePixelRatio()) / 2,
                                     (scaled.height() - picture.height() * scaled.devicePixelRatio()) / 2),
                             picture.size() * scaled.devicePixelRatio()));
        p->restore();
    } else {
        // There are three cases without a pixmap: no URL gives a bag in the stock colour on a
        // tint, a picture still loading leaves the place empty, and any other state gives a grey
        // bag with no tint.
        const bool loading =
            !url.isEmpty() && NetworkImageLoader::instance().state(url) == NetworkImageLoader::State::loading;
        if (url.isEmpty()) {
            p->setPen(Qt::NoPen);
            p->setBrush(KivoColors::withOpacity(colour, 0.10));
            p->drawRoundedRect(picture, 10, 10);
        }
        if (!loading)
            drawBag(p, picture, url.isEmpty() ? colour : muted);
    }

    // The right end: price and profit, or the failed-upload cloud.
    const double rightEdge = card.right() - 14;
    // The right limit for the name and the badges. Each branch below moves it left: to 10 px
    // before the cloud, or to 12 px before the price column.
    double textRight = rightEdge;
    if (product.hasSyncFailed()) {
        KivoGlyphs::cloudOff(*p, cloudRect(option.rect), QColor::fromRgba(KivoColors::failure));
        textRight = cloudRect(option.rect).left() - 10;
    } else {
        const QFont priceFont = AppTextStyles::bodyMedium().withWeight(700).font();
        const QFont profitFont = AppTextStyles::caption().withWeight(600).font();
        const QString price = priceText(product);
        const QString profit = profitText(product, french);
        // The wider of the two texts sets the column. A price of 60 px and a profit of 80 px give
        // w = 80, so the name has to end 92 px before the right edge.
        const int w =
            qMax(QFontMetrics(priceFont).horizontalAdvance(price), QFontMetrics(profitFont).horizontalAdvance(profit));
        p->setFont(priceFont);
        p->setPen(text);
        p->drawText(QRectF(rightEdge - w, card.top() + 16, w, 22), Qt::AlignRight | Qt::AlignVCenter, price);
        p->setFont(profitFont);
        // A margin of exactly zero is drawn in the success colour; only a loss is drawn in the
        // failure colour.
        const qint64 margin = product.sellingPrice - product.costPrice;
        p->setPen(QColor::fromRgba(margin >= 0 ? KivoColors::success : KivoColors::failure));
        p->drawText(QRectF(rightEdge - w, card.top() + 38, w, 20), Qt::AlignRight | Qt::AlignVCenter, profit);
        textRight = rightEdge - w - 12;
    }

    // The name and the badges.
    const double left = picture.right() + 12;
    const QFont nameFont = AppTextStyles::bodyMedium().withWeight(600).font();
    p->setFont(nameFont);
    p->setPen(text);
    const QString name =
        QFontMetrics(nameFont).elidedText(product.displayName(french ? QStringLiteral("fr") : QStringLiteral("en")),
                                          Qt::ElideRight, int(textRight - left));
    p->drawText(QRectF(left, card.top() + 12, textRight - left, 22), Qt::AlignLeft | Qt::AlignVCenter, name);

    // The order is also the priority: the loop below fills the line from the left and stops when
    // the room runs out, so the category at the end is the first to go.
    QList<Badge> badges;
    if (product.deletedAt)
        badges.append({s.deletedBadge(), QColor::fromRgba(KivoColors::failure), std::nullopt, true});
    // An untracked product gets the healthy mark, which goes with the success colour from
    // stockColor().
    badges.append({stockText(product, french), colour, product.tracksStock ? status : StockStatus::healthy});
    // An expired product gets the expired badge only, even if isExpiringSoon() would also hold for
    // it.
    if (product.isExpired())
        badges.append({s.expired(), QColor::fromRgba(KivoColors::failure)});
    else if (product.isExpiringSoon())
        badges.append({s.expiringSoon(), QColor::fromRgba(KivoColors::warning)});
    if (!product.category.value_or(QString()).isEmpty())
        badges.append({*product.category, muted, std::nullopt, false, true});

    const QFont badgeFont = AppTextStyles::caption().withWeight(600).font();
    const QFontMetrics bm(badgeFont);
    p->setFont(badgeFont);
    double x = left;
    const double y = card.top() + 40;
    for (const Badge &b : badges) {
        const double room = textRight - x;
        if (room < 24)
            break;
        // With 60 px of room and a symbol, the label may take 60 - 16 - 14 = 30 px and the pill
        // becomes at most 16 + 30 + 12 = 58 px wide. x then moves on by 64, no room is left, and
        // the loop ends.
        const double lead = b.mark || b.bin ? 16 : 0;
        const QString label = bm.elidedText(b.text, Qt::ElideRight, int(room - lead - 14));
        const double w = lead + bm.horizontalAdvance(label) + 12;
        const QRectF pill(x, y, w, 22);
        if (!b.plain) {
            p->setPen(Qt::NoPen);
            p->setBrush(KivoColors::withOpacity(b.color, 0.10));
            p->drawRoundedRect(pill, 6, 6);
        }
        // The mark is tested first. If the bin icon cannot be drawn, a plain 6 x 8 block in the
        // badge colour takes its place.
        if (b.mark)
            StockIndicator::paint(*p, QRectF(pill.left() + 5, pill.center().y() - 6, 12, 12), *b.mark);
        else if (b.bin && !KivoIcons::drawMaterial(*p, QRectF(pill.left() + 4, pill.center().y() - 6, 12, 12),
                                                   QStringLiteral("delete_outline"), b.color))
            p->fillRect(QRectF(pill.left() + 7, pill.center().y() - 4, 6, 8), b.color);
        p->setPen(b.color);
        p->drawText(pill.adjusted(6 + lead, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += w + 6;
    }
    p->restore();
}

// Shows the sync-failed text only while the pointer is over the cloud of a product whose sync
// failed. Returning true marks the event as handled; everywhere else the base class decides, and
// data() gives it no tooltip text.
bool ProductCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event && index.isValid() && index.row() < m_model->rowCount() &&
        m_model->productAt(index.row()).hasSyncFailed() && cloudRect(option.rect).contains(event->pos())) {
        const bool french = m_context.french && m_context.french();
        QToolTip::showText(event->globalPos(), InventoryStrings(texts(french)).syncFailed(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view -----------------------------------------------------------------------------------

ProductListView::ProductListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("productList"));
    // Lets the view measure one card and use that size for the others. This holds only as long as
    // sizeHint() gives all rows the same height.
    setUniformItemSizes(true);
    // Without selection the view still keeps a current index, which keyPressEvent() needs to know
    // which card Return opens.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tracking and the hover attribute let the view follow the pointer with no button held, which
    // paint() relies on for the State_MouseOver fill.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    AppStyle::mark(this, AppStyle::Look::transparent);
    // Room under the last card, so that the floating buttons never cover it.
    setViewportMargins(0, 0, 0, 100);
    // An item view paints on its viewport, so that is the widget to update. Passing this as
    // context ends the connection when the view is destroyed, while the shared loader lives on.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this] { viewport()->update(); });
}

void ProductListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // The row includes the gap under the card. A release 80 px down in an 84 px row still finds an
    // index but lies below the 76 px card, so it is ignored.
    const QRect rect = visualRect(index).adjusted(0, 0, 0, -ProductCardDelegate::kGap);
    if (!rect.contains(event->position().toPoint()))
        return;
    KivoHaptics::selectionClick();
    emit productActivated(index.row());
}

// Return and Enter on a current card act like a tap and go no further. Other keys, and Return with
// no current card, go to the base class, which moves through the list.
void ProductListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        KivoHaptics::selectionClick();
        emit productActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}
