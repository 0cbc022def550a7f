/*
 * Shows sales and device swaps as painted card rows and turns mouse and keyboard input into row
 * signals. The model holds the entries plus what is drawn with them (receipt numbers, refunded
 * ids, the sale being shared) and condenses a row into a TransactionRowLook; the delegate measures
 * and paints from that look, so size and drawing agree. The view hit-tests with the same static
 * rectangles the delegate paints by, and keeps the pressed and hovered rows the delegate reads
 * back. State changes in the model reach the view through dataChanged, which also starts or stops
 * the progress ring.
 */
#include "features/sales/presentation/transactions_list.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "features/sales/presentation/transactions_strings.h"
#include "features/sales/presentation/transactions_widgets.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <cstdlib>

namespace {

// These sizes feed the measuring, the painting and the hit test alike, so a part that changes size
// must change here and not in one of the three.
constexpr int kRowTile = 42;
constexpr int kRowButton = 36;
constexpr int kRowLineGap = 2;
// The card's padding: 14 on the left, 8 on the right, 12 above and below; 12 between parts.
constexpr int kRowPadLeft = 14;
constexpr int kRowPadRight = 8;
constexpr int kRowPadV = 12;
constexpr int kRowSpacing = 12;

// The key of a row in either kind of entry: rowOf(), changedRows() and the row replacement find
// entries by it. A swap without an "id" value yields an empty string.
QString entryId(const LedgerEntry &entry)
{
    if (const auto *sale = std::get_if<SaleEntry>(&entry))
        return sale->sale.id;
    return std::get<SwapEntry>(entry).swap.value(QStringLiteral("id")).toString();
}

// One line of text of a row, and the fonts the rows use.
struct Line {
    QString text;
    QFont font;
    QColor color;
    // When set, paint() cuts the text to the column width with an ellipsis; other lines are drawn
    // whole.
    bool elide = false;
};

struct Fonts {
    QFont title = AppTextStyles::label().font();
    QFont caption = AppTextStyles::caption().font();
    QFont captionStrong = AppTextStyles::caption().withWeight(600).font();
    QFont saleTotal = AppTextStyles::currency(15).font();
    QFont swapAmount = AppTextStyles::currency(14).font();
};

const Fonts &fonts()
{
    // Built on the first call and shared by all rows, so measuring and painting a row do not
    // assemble the fonts again.
    static const Fonts f;
    return f;
}

int lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

// The lines of the middle column (the title row apart) and of the right column.
QList<Line> middleLines(const TransactionRowLook &look)
{
    const Fonts &f = fonts();
    QList<Line> lines;
    if (look.sale) {
        lines.append({look.time, f.caption, QColor::fromRgba(KivoColors::muted)});
        if (look.discount)
            lines.append({*look.discount, f.caption, QColor::fromRgba(KivoColors::accent)});
    } else {
        lines.append({look.imeis, f.caption, QColor::fromRgba(KivoColors::muted), true});
    }
    return lines;
}

QList<Line> rightLines(const TransactionRowLook &look, const QColor &text)
{
    const Fonts &f = fonts();
    QFont amount = look.sale ? f.saleTotal : f.swapAmount;
    // Set on the local copy: the strike belongs to this row, while the shared fonts stay
    // unchanged.
    amount.setStrikeOut(look.struckThrough);
    return {{look.amount, amount, look.amountColor.value_or(text)},
            {look.status, look.sale ? f.captionStrong : f.caption, look.statusColor}};
}

// Stacks the lines under a first row of the given height, with one gap before each line: a first
// row of 20 and two lines of 16 give 20 + 2 + 16 + 2 + 16 = 56.
int columnHeight(int first, const QList<Line> &lines)
{
    int h = first;
    for (const Line &line : lines)
        h += kRowLineGap + lineHeight(line.font);
    return h;
}

int tagHeight(const KivoTag &tag)
{
    // The text height plus 4 above and 4 below, rounded up so that the tag is not clipped: 13.6 +
    // 8 becomes 22.
    return int(std::ceil(QFontMetricsF(tag.labelFont()).height() + 8));
}

int titleRowHeight(const TransactionRowLook &look, const KivoTag &tag)
{
    const int title = lineHeight(fonts().title);
    // Only a refunded sale carries the tag, and the tag may be taller than the title: a title of
    // 18 beside a tag of 22 makes the row 22 high.
    return look.refunded ? qMax(title, tagHeight(tag)) : title;
}

// The height of the card's content: the tallest of the tile, the two columns and the button.
int contentHeight(const TransactionRowLook &look, const KivoTag &tag)
{
    // Only the fonts matter for the height, so an invalid colour will do here.
    const QList<Line> right = rightLines(look, QColor());
    const int rightHeight = columnHeight(lineHeight(right[0].font), right.mid(1));
    return qMax(qMax(kRowTile, kRowButton),
                qMax(columnHeight(titleRowHeight(look, tag), middleLines(look)), rightHeight));
}

void paintTile(QPainter *p, const QRectF &box, const QString &icon, const QColor &color, int iconSize)
{
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(color, 0.12));
    p->drawRoundedRect(box, 12, 12);
    const QRectF glyph(box.center().x() - iconSize / 2.0, box.center().y() - iconSize / 2.0, iconSize, iconSize);
    KivoIcons::drawMaterial(*p, glyph, icon, color);
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

TransactionsListModel::TransactionsListModel(QObject *parent) : KivoRowsModel(parent) {}

int TransactionsListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TransactionsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return lookAt(index.row()).title;
    case EntryIdRole:
    case KeyRole:
        return entryId(m_entries[index.row()]);
    case IsSaleRole:
        return isSale(index.row());
    default:
        return {};
    }
}

// Takes the new entries and the receipt numbers by sale id, and reports rows whose number alone
// changed, which a comparison of ids would not reveal.
void TransactionsListModel::setEntries(QList<LedgerEntry> entries, QHash<QString, QString> printed)
{
    // The sales whose receipt number came, went or changed show it anew.
    QSet<QString> renumbered;
    // Compared with the old numbers before they are overwritten. With {a: 12, c: 5} before and {a:
    // 12, b: 7} now, this loop adds b and the next one adds c, while a stays out.
    for (auto it = printed.cbegin(); it != printed.cend(); ++it)
        if (m_printed.value(it.key()) != *it)
            renumbered.insert(it.key());
    for (auto it = m_printed.cbegin(); it != m_printed.cend(); ++it)
        if (!printed.contains(it.key()))
            renumbered.insert(it.key());
    // Stored before the rows are replaced, so a view that reads a row during the replacement
    // already gets its new number.
    m_printed = std::move(printed);
    replaceRows(m_entries, entries, entryId);
    // Comes after the replacement because the ids are looked up among the new entries; ids without
    // a row are passed over.
    changedRows(renumbered);
}

void TransactionsListModel::setRefunded(const QSet<QString> &saleIds)
{
    if (saleIds == m_refunded)
        return;
    // Collects the ids that are in just one of the two sets, since only those rows look different.
    // From {a, b} to {b, c}, the union {a, b, c} loses b and leaves a and c.
    QSet<QString> changed = saleIds;
    changed.unite(m_refunded);
    for (const QString &id : saleIds)
        if (m_refunded.contains(id))
            changed.remove(id);
    m_refunded = saleIds;
    changedRows(changed);
}

void TransactionsListModel::setSharing(const std::optional<QString> &saleId)
{
    if (saleId == m_sharing)
        return;
    // At most two rows change: the one that loses the ring and the one that gains it.
    QSet<QString> changed;
    if (m_sharing)
        changed.insert(*m_sharing);
    if (saleId)
        changed.insert(*saleId);
    // Stored before the signal, because the view's handler reads sharing() to decide whether the
    // ring turns.
    m_sharing = saleId;
    changedRows(changed);
}

// Compares and keeps the pointer only, and lookAt() follows it later, so the object must stay
// alive for as long as it is set. With null, lookAt() falls back to English.
void TransactionsListModel::setLocalizations(const AppLocalizations *l10n)
{
    if (l10n == m_l10n)
        return;
    m_l10n = l10n;
    // An empty list has no last row: index(-1) would be invalid.
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

void TransactionsListModel::setCurrency(const KivoCurrency &currency)
{
    // Two currencies count as the same when both code and symbol match.
    if (currency.code == m_currency.code && currency.symbol == m_currency.symbol)
        return;
    m_currency = currency;
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

// Walks the list once and signals each matching row by itself; the view's delayed layout gathers
// several signals into one pass.
void TransactionsListModel::changedRows(const QSet<QString> &ids)
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (ids.contains(entryId(m_entries[row])))
            emit dataChanged(index(row), index(row));
}

// Gives the first row with this id, or -1, which updateRow() ignores and updateRing() takes as
// "not listed".
int TransactionsListModel::rowOf(const QString &id) const
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (entryId(m_entries[row]) == id)
            return row;
    return -1;
}

// The row is not checked here: callers must pass one within the list.
bool TransactionsListModel::isSale(int row) const
{
    return std::holds_alternative<SaleEntry>(m_entries[row]);
}

// Works out all that a row shows, anew at each call, for measuring, painting and the tooltip. The
// row must be within the list; nothing is cached, so a changed number, refund or currency shows at
// the next paint.
TransactionRowLook TransactionsListModel::lookAt(int row) const
{
    const TransactionsStrings s(m_l10n ? *m_l10n : AppLocalizations::english());
    TransactionRowLook look;
    if (const auto *entry = std::get_if<SaleEntry>(&m_entries[row])) {
        const LocalSale &sale = entry->sale;
        look.sale = true;
        look.refunded = m_refunded.contains(sale.id);
        // Empty for a sale without a number; saleReference() is handed the id as well.
        look.printedNumber = m_printed.value(sale.id);
        look.title = s.receiptNumber(saleReference(sale.id, look.printedNumber));
        look.time = transactionTimeText(sale.recordedAt, s.localizations().locale());
        if (sale.discountAmount > 0)
            look.discount = s.discount() + QStringLiteral(": ") + m_currency.format(sale.discountAmount);
        look.amount = m_currency.format(sale.grandTotal);
        look.struckThrough = look.refunded;
        // Any status other than "synced" counts as pending.
        const bool synced = sale.syncStatus == QLatin1String("synced");
        look.status = synced ? s.synced() : s.pendingSync();
        look.statusColor = synced ? QColor::fromRgba(KivoColors::success) : QColor::fromRgba(KivoColors::warning);
        if (look.refunded)
            look.refundedTag = s.refundedTag();
        // An empty optional equals no id, so without a document in progress this is false for each
        // sale.
        look.sharing = m_sharing == sale.id;
        look.opacity = look.refunded ? 0.6 : 1.0;
        look.buttonIcon = QStringLiteral("share");
        look.buttonTip = s.shareReceipt();
        return look;
    }
    const QVariantMap &swap = std::get<SwapEntry>(m_entries[row]).swap;
    look.sale = false;
    // Trimmed first, so a name of blanks also falls back to the general swap title.
    const QString customer = swap.value(QStringLiteral("customer_name")).toString().trimmed();
    look.title = customer.isEmpty() ? s.swap() : customer;
    QStringList imeis;
    const QString in = swap.value(QStringLiteral("incoming_imei")).toString().trimmed();
    const QString out = swap.value(QStringLiteral("outgoing_imei")).toString().trimmed();
    if (!in.isEmpty())
        imeis << s.swapIn() + in;
    if (!out.isEmpty())
        imeis << s.swapOut() + out;
    // A blank number is left out together with its label. If both are blank the line is empty, yet
    // it still takes its height in the row.
    look.imeis = imeis.join(QStringLiteral("  "));
    // The sign tells who paid: above zero the customer, below zero the shop. A missing value reads
    // as 0 and is shown as no money moved.
    const qint64 difference = swap.value(QStringLiteral("cash_difference")).toLongLong();
    // The sign is dropped because the status line and the colour carry it: -5000 shows as the
    // format of 5000 with the "you paid back" text.
    look.amount = difference == 0 ? QStringLiteral("-") : m_currency.format(std::abs(difference));
    look.amountColor = difference > 0   ? QColor::fromRgba(KivoColors::success)
                       : difference < 0 ? QColor::fromRgba(KivoColors::failure)
                                        : QColor::fromRgba(KivoColors::muted);
    look.status = difference > 0 ? s.customerPaid() : difference < 0 ? s.youPaidBack() : s.noMoneyMoved();
    look.statusColor = QColor::fromRgba(KivoColors::muted);
    look.buttonIcon = QStringLiteral("print");
    look.buttonTip = s.reprintAttestation();
    return look;
}

// ---- delegate -------------------------------------------------------------------------------

TransactionRowDelegate::TransactionRowDelegate(const TransactionsListModel *model, const TransactionsListView *view,
                                               QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_view(view),
      m_tag(std::make_unique<KivoTag>(QString(), QColor::fromRgba(KivoColors::failure)))
{
}

// Defined here, where KivoTag is a complete type, as deleting it through m_tag requires.
TransactionRowDelegate::~TransactionRowDelegate() = default;

// The card within its slot in the list. The first row adds the top margin and the last one swaps
// the gap for the bottom margin; sizeHint() must add the same amounts, or cards would be squeezed
// or stretched.
QRect TransactionRowDelegate::cardRect(const QRect &slot, int row, int rows)
{
    return slot.adjusted(kSide, row == 0 ? kTop : 0, -kSide, row == rows - 1 ? -kBottom : -kGap);
}

QRect TransactionRowDelegate::buttonRect(const QRect &card)
{
    const QRect content = card.adjusted(kRowPadLeft, kRowPadV, -kRowPadRight, -kRowPadV);
    // QRect::right() is the last pixel inside, hence the + 1: content from 14 to 313 puts the
    // button at 313 + 1 - 36 = 278, so it covers 278 to 313. It is centred vertically: in a
    // content height of 44 it starts 4 down.
    return QRect(content.right() + 1 - kRowButton, content.top() + (content.height() - kRowButton) / 2, kRowButton,
                 kRowButton);
}

QSize TransactionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return {};
    const int row = index.row();
    const int rows = m_model->rowCount();
    // A content height of 56 gives a card of 12 + 56 + 12 = 80. The width plays no part, as each
    // text stays on one line.
    const int card = kRowPadV + contentHeight(m_model->lookAt(row), *m_tag) + kRowPadV;
    // 360 stands in while the option has no width yet.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    return {width, (row == 0 ? kTop : 0) + card + (row == rows - 1 ? kBottom : kGap)};
}

void TransactionRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const int row = index.row();
    const TransactionRowLook look = m_model->lookAt(row);
    const bool dark = AppTheme::isDark(m_view);
    const QColor text = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);
    const QRect card = cardRect(option.rect, row, m_model->rowCount());

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (m_view && m_view->pressedRow() == row && look.sale) {
        // A pressed card shrinks a little about its centre.
        const QPointF centre = QRectF(card).center();
        // Moves the origin to the centre, scales, and moves back, so the centre stays put: with
        // the centre at 200, a left edge at 20 lands at 200 - 0.97 * 180 = 25.4.
        p->translate(centre);
        p->scale(0.97, 0.97);
        p->translate(-centre);
    }
    // Applies to all that follows, so a refunded sale fades as a whole, button and tag included,
    // until restore().
    p->setOpacity(look.opacity);
    p->setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1));
    p->setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
    // The half-pixel inset puts the 1 wide border on whole pixels inside the card, which keeps it
    // sharp.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    const QRect content = card.adjusted(kRowPadLeft, kRowPadV, -kRowPadRight, -kRowPadV);
    const double height = content.height();

    // The tile.
    const QRectF tile(content.left(), content.top() + (height - kRowTile) / 2.0, kRowTile, kRowTile);
    if (look.sale)
        paintTile(p, tile, look.refunded ? QStringLiteral("assignment_return") : QStringLiteral("receipt"),
                  look.refunded ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::accent), 22);
    else
        paintTile(p, tile, QStringLiteral("swap_horiz"), QColor::fromRgba(KivoColors::warningDark), 18);

    // The button, or the ring while the sale's receipt is being produced.
    const QRect button = buttonRect(card);
    if (look.sharing) {
        // The inset of 2 leaves room for the pen's width, so the stroke stays within the 18 wide
        // box.
        const QRectF ring = QRectF(button.center().x() - 8.5, button.center().y() - 8.5, 18, 18).adjusted(2, 2, -2, -2);
        p->setPen(QPen(QColor::fromRgba(KivoColors::accent), 2, Qt::SolidLine, Qt::RoundCap));
        p->setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, anticlockwise for positive values. The
        // negated start therefore turns the three-quarter arc clockwise: an angle of 90 gives
        // -1440.
        const int start = int((m_view ? m_view->ringAngle() : 0.0) * 16);
        p->drawArc(ring, -start, 270 * 16);
    } else {
        if (m_view && m_view->hoveredButtonRow() == row) {
            p->setPen(Qt::NoPen);
            p->setBrush(KivoColors::withOpacity(QColor::fromRgba(KivoColors::muted), 0.12));
            p->drawEllipse(QRectF(button));
        }
        // The glyph is 20 wide inside the 36 wide button, so the area that reacts to a press is
        // larger than the icon.
        KivoIcons::drawMaterial(*p, QRectF(button.center().x() - 9.5, button.center().y() - 9.5, 20, 20),
                                look.buttonIcon, QColor::fromRgba(KivoColors::muted));
    }

    // The right column: the amount over the sync state (or who paid).
    const QList<Line> right = rightLines(look, text);
    // The right column is as wide as its widest text and is never cut; the middle column gets what
    // is left.
    int rightWidth = 0;
    for (const Line &line : right)
        rightWidth = qMax(rightWidth, QFontMetrics(line.font).horizontalAdvance(line.text));
    const double rightX = button.left() - kRowSpacing - rightWidth;
    const QList<QRectF> rightRows = KivoCardDelegate::spread(
        content.top(), height, {lineHeight(right[0].font), lineHeight(right[1].font)}, kRowLineGap);
    for (int i = 0; i < right.size(); ++i) {
        p->setFont(right[i].font);
        p->setPen(right[i].color);
        p->drawText(QRectF(rightX, rightRows[i].top(), rightWidth, rightRows[i].height()),
                    Qt::AlignRight | Qt::AlignVCenter, right[i].text);
    }

    // The middle column: the title row (with the REFUNDED tag at its end), then the lines.
    const double left = tile.right() + kRowSpacing;
    // For a card 328 wide at 0, the button starts at 284. A right column of 80 then starts at 284
    // - 12 - 80 = 192, the middle one at 14 + 42 + 12 = 68, and 192 - 12 - 68 = 112 remains. A
    // negative rest becomes 0.
    const double width = qMax(0.0, rightX - kRowSpacing - left);
    const QList<Line> lines = middleLines(look);
    // The braces make a list holding this one height; parentheses would make a list with that many
    // entries. Entry 0 is the title row, so lines[i] is drawn in rows[i + 1].
    QList<int> heights{titleRowHeight(look, *m_tag)};
    for (const Line &line : lines)
        heights.append(lineHeight(line.font));
    const QList<QRectF> rows = KivoCardDelegate::spread(content.top(), height, heights, kRowLineGap);
    double titleWidth = width;
    if (look.refunded) {
        const QString tag = look.refundedTag.toUpper();
        const QFont tagFont = m_tag->labelFont();
        // The 24 is the padding of 12 on each side that the text box below takes off again.
        const double tagWidth = std::ceil(QFontMetricsF(tagFont).horizontalAdvance(tag) + 24);
        // The leading :: is needed, because the variable being declared already hides the function
        // of the same name.
        const double tagHeight = ::tagHeight(*m_tag);
        const QRectF box(left + width - tagWidth, rows[0].center().y() - tagHeight / 2.0, tagWidth, tagHeight);
        p->setPen(Qt::NoPen);
        p->setBrush(KivoColors::withOpacity(QColor::fromRgba(KivoColors::failure), 0.15));
        const double r = qMin(20.0, tagHeight / 2.0);
        p->drawRoundedRect(box, r, r);
        p->setFont(tagFont);
        p->setPen(QColor::fromRgba(KivoColors::failure));
        p->drawText(box.adjusted(12, 0, -12, 0), Qt::AlignCenter, tag);
        // Leaves 8 between title and tag: of a width of 112, a tag of 90 leaves 14 for the title,
        // which is then elided.
        titleWidth = qMax(0.0, width - tagWidth - 8);
    }
    p->setFont(fonts().title);
    p->setPen(text);
    p->drawText(QRectF(left, rows[0].top(), titleWidth, rows[0].height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(fonts().title).elidedText(look.title, Qt::ElideRight, int(titleWidth)));
    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        p->setFont(line.font);
        p->setPen(line.color.isValid() ? line.color : text);
        const QString shown =
            line.elide ? QFontMetrics(line.font).elidedText(line.text, Qt::ElideRight, int(width)) : line.text;
        p->drawText(QRectF(left, rows[i + 1].top(), width, rows[i + 1].height()), Qt::AlignLeft | Qt::AlignVCenter,
                    shown);
    }
    p->restore();
}

bool TransactionRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    // Only the button has a tip of its own; elsewhere on the row the base class handles the event.
    // The event's position and option.rect are both in viewport coordinates, so they compare
    // directly.
    if (event && index.isValid() && index.row() < m_model->rowCount()) {
        const QRect card = cardRect(option.rect, index.row(), m_model->rowCount());
        if (buttonRect(card).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), m_model->lookAt(index.row()).buttonTip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view -----------------------------------------------------------------------------------

TransactionsListView::TransactionsListView(TransactionsListModel *model, QWidget *parent)
    : QListView(parent), m_model(model)
{
    setObjectName(QStringLiteral("transactionsList"));
    AppStyle::mark(this, AppStyle::Look::page);
    setModel(model);
    setItemDelegate(new TransactionRowDelegate(model, this, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    // Moves must arrive with no button held, or the button's hover tint and the hand cursor would
    // not follow the mouse.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    m_ring.setStartValue(0.0);
    m_ring.setEndValue(360.0);
    m_ring.setDuration(900);
    // Repeats until stopped, one turn in 900 ms: 225 ms into a turn the angle is 90.
    m_ring.setLoopCount(-1);
    // Each step repaints only the row being shared, not the whole list.
    connect(&m_ring, &QVariantAnimation::valueChanged, this, [this] {
        if (m_model->sharing())
            updateRow(m_model->rowOf(*m_model->sharing()));
    });
    // After a reset the remembered row numbers may mean other entries, so they are dropped; the
    // shared sale may also have come or gone.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_pressedRow = -1;
        m_hoveredButton = -1;
        updateRing();
    });
    // A row's lines may come or go (a receipt number, the refunded tag): lay the rows out again.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        // A repaint alone would keep the old row heights. The same signal follows a change of the
        // shared sale, which is how the ring starts and stops.
        scheduleDelayedItemsLayout();
        updateRing();
    });
}

QRect TransactionsListView::cardRect(int row) const
{
    return TransactionRowDelegate::cardRect(visualRect(m_model->index(row)), row, m_model->rowCount());
}

QRect TransactionsListView::buttonRect(int row) const
{
    return TransactionRowDelegate::buttonRect(cardRect(row));
}

void TransactionsListView::updateRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        viewport()->update(visualRect(m_model->index(row)));
}

void TransactionsListView::updateRing()
{
    // The ring runs only while it can be seen to matter: the view is shown, a sale is being
    // shared, and that sale is in the list. Otherwise its timer would repaint for nothing.
    const bool turning = isVisible() && m_model->sharing() && m_model->rowOf(*m_model->sharing()) >= 0;
    if (turning && m_ring.state() != QAbstractAnimation::Running)
        m_ring.start();
    else if (!turning)
        m_ring.stop();
}

void TransactionsListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // The shared sale may have been set while the view was hidden, when updateRing() refused to
    // start.
    updateRing();
}

void TransactionsListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    m_ring.stop();
}

void TransactionsListView::setPressed(int row)
{
    // Both the row released and the row pressed need a repaint, as the first grows back and the
    // second shrinks; -1 means none.
    const int before = m_pressedRow;
    m_pressedRow = row;
    updateRow(before);
    updateRow(row);
}

void TransactionsListView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    m_pressedButton = false;
    if (!index.isValid()) {
        setPressed(-1);
        return;
    }
    const int row = index.row();
    // Tested before the card, because the button lies inside it and would otherwise count as a
    // press on the sale.
    if (buttonRect(row).contains(at)) {
        m_pressedButton = true;
        m_pressedRow = row;
        return;
    }
    // The slot also holds the gap around the card, so a press there picks nothing. A swap's card
    // does not react either; only its button does.
    setPressed(m_model->isSale(row) && cardRect(row).contains(at) ? row : -1);
}

void TransactionsListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Both are copied before they are cleared. The signals below go out last, so a receiver that
    // changes the list finds no press still pending.
    const int row = m_pressedRow;
    const bool button = m_pressedButton;
    m_pressedButton = false;
    if (!button)
        setPressed(-1);
    else
        m_pressedRow = -1;
    // The list may have become shorter between press and release.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QPoint at = event->position().toPoint();
    if (button) {
        // Releasing away from the button cancels the press. The signal also goes out while the row
        // shows the ring; the receiver decides what to do with it.
        if (buttonRect(row).contains(at))
            emit buttonActivated(row);
        return;
    }
    // Tested against the row that was pressed, so dragging onto another card opens neither.
    if (cardRect(row).contains(at)) {
        KivoHaptics::lightImpact();
        emit saleActivated(row);
    }
}

void TransactionsListView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // hovered names only a row whose button is under the mouse; the hand cursor also appears over
    // a sale's card, which can be pressed.
    int hovered = -1;
    bool pointer = false;
    if (index.isValid()) {
        const int row = index.row();
        if (buttonRect(row).contains(at)) {
            hovered = row;
            pointer = true;
        } else {
            pointer = m_model->isSale(row) && cardRect(row).contains(at);
        }
    }
    // Repaints only when the button under the mouse changes, not at each move.
    if (hovered != m_hoveredButton) {
        const int before = m_hoveredButton;
        m_hoveredButton = hovered;
        updateRow(before);
        updateRow(hovered);
    }
    if (pointer)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

bool TransactionsListView::viewportEvent(QEvent *event)
{
    // No further moves arrive once the mouse has left, so the tint and the cursor would otherwise
    // remain.
    if (event->type() == QEvent::Leave) {
        const int before = m_hoveredButton;
        m_hoveredButton = -1;
        updateRow(before);
        viewport()->unsetCursor();
    }
    return QListView::viewportEvent(event);
}

void TransactionsListView::keyPressEvent(QKeyEvent *event)
{
    // Selection is switched off, so the current index is what the keyboard acts on. On a swap row
    // the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() &&
        m_model->isSale(currentIndex().row())) {
        KivoHaptics::lightImpact();
        emit saleActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}
