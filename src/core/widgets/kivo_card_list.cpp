/*
 * Paints model rows as cards and stacks them in a list sized to the sum of its rows, so that the
 * page around it does the scrolling. The delegate's gapAfter() feeds both sizeHint() and
 * cardRect(), which keeps the room reserved for a row in step with the card drawn in it. The view
 * holds the pressed row: mouse events change it through setPressed(), and the delegate's paint()
 * reads it back. Model signals and resizes lead to fitHeight(), which adds up the size hints
 * again.
 */
#include "core/widgets/kivo_card_list.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_haptics.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

// ---- delegate -------------------------------------------------------------------------------

KivoCardDelegate::KivoCardDelegate(Frame frame, QObject *parent) : QStyledItemDelegate(parent), m_frame(frame) {}

int KivoCardDelegate::gapAfter(const QModelIndex &index) const
{
    // With a bottom margin of 12 and a spacing of 8, a row gets 20 under its card and the last row
    // 12, so a row's height changes when it becomes or stops being the last.
    const bool last = index.row() == index.model()->rowCount() - 1;
    return m_frame.bottomMargin + (last ? 0 : m_frame.spacing);
}

QRect KivoCardDelegate::cardRect(const QRect &slot, const QModelIndex &index) const
{
    return slot.adjusted(0, 0, 0, -gapAfter(index));
}

QSize KivoCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    // Until the option has a width, 360 stands in. The height does not depend on it: content of 40
    // with padding 16 and a gap of 12 gives 84.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    return {width, m_frame.padding.top() + contentHeight(index) + m_frame.padding.bottom() + gapAfter(index)};
}

QColor KivoCardDelegate::textColour(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->palette().color(QPalette::WindowText)
                         : option.palette.color(QPalette::WindowText);
}

QList<QRectF> KivoCardDelegate::spread(double top, double height, const QList<int> &heights, int gap)
{
    // Lines of 20 and 16 with a gap of 4 use 40. In a height of 50 each gets 5 more, so they lie
    // at 0 to 25 and 29 to 50. When the lines need more than the height, the extra is 0 and they
    // run past it.
    int used = 0;
    for (int h : heights)
        used += h;
    used += gap * int(heights.size() - 1);
    const double extra = heights.isEmpty() ? 0 : qMax(0.0, height - used) / heights.size();
    QList<QRectF> out;
    double y = top;
    for (int h : heights) {
        out.append(QRectF(0, y, 0, h + extra));
        y += h + extra + gap;
    }
    return out;
}

void KivoCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // Null when another kind of widget uses the delegate; the pressed and focus looks are then
    // left out.
    const auto *list = qobject_cast<const KivoCardList *>(option.widget);
    const bool dark = AppTheme::isDark(option.widget);
    const QRect card = cardRect(option.rect, index);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (list && list->pressedRow() == index.row()) {
        // Scaling works from the painter's origin, so the origin is moved to the card's centre and
        // back. A card 300 wide draws in by 4.5 on each side.
        const QPointF centre = QRectF(card).center();
        p->translate(centre);
        p->scale(0.97, 0.97);
        p->translate(-centre);
    }
    // A pen is centred on its path; moving the path in by half the border keeps the whole stroke
    // inside the card.
    const double inset = m_frame.border / 2;
    const QRectF box = QRectF(card).adjusted(inset, inset, -inset, -inset);
    p->setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
    p->setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), m_frame.border));
    p->drawRoundedRect(box, m_frame.radius, m_frame.radius);
    if (list && list->hasFocus() && list->currentIndex() == index) {
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
        p->drawRoundedRect(box.adjusted(1, 1, -1, -1), m_frame.radius - 1, m_frame.radius - 1);
    }
    // The content rectangle comes from the unscaled card, because the painter's transform already
    // shrinks it with the rest. The pen and brush are those last set above, so paintContent() must
    // choose its own.
    paintContent(p, contentRect(card), option, index);
    p->restore();
}

// ---- view -----------------------------------------------------------------------------------

KivoCardList::KivoCardList(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    AppStyle::mark(this, AppStyle::Look::transparent);
    setFixedHeight(0);
}

void KivoCardList::setTappable(bool tappable)
{
    m_tappable = tappable;
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    setPressed(-1);
    viewport()->unsetCursor();
}

void KivoCardList::setModel(QAbstractItemModel *model)
{
    // Must come before the base call, after which model() is the new one. Otherwise the old
    // model's changes would still resize this list.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    const auto refit = [this] {
        // Row numbers may have shifted, so a held press is dropped instead of passing to another
        // card.
        m_pressedRow = -1;
        fitHeight();
    };
    connect(model, &QAbstractItemModel::modelReset, this, refit);
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model, &QAbstractItemModel::rowsMoved, this, refit);
    connect(model, &QAbstractItemModel::layoutChanged, this, refit);
    // A row's lines may come or go (a phone, an amount): lay the rows out again.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        // The layout runs later, from the event loop. fitHeight() need not wait for it, as it
        // works from size hints.
        scheduleDelayedItemsLayout();
        fitHeight();
    });
    fitHeight();
}

void KivoCardList::fitHeight()
{
    int height = 0;
    if (model()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, 0, viewport()->width(), 0);
        for (int row = 0; row < model()->rowCount(); ++row)
            height += itemDelegateForIndex(model()->index(row, 0))->sizeHint(option, model()->index(row, 0)).height();
    }
    // setFixedHeight() leads to resizeEvent(), which calls back here; the second pass finds the
    // height equal and stops.
    if (height == this->height())
        return;
    setFixedHeight(height);
    // A list inside a widget of its own (a panel, a column of parts): that widget's size
    // follows the list's, for the layout that holds it.
    if (QWidget *holder = parentWidget(); holder && holder->layout())
        holder->updateGeometry();
}

QRect KivoCardList::cardRect(int row) const
{
    const QModelIndex index = model()->index(row, 0);
    // The row's slot includes the gap below the card, which only a KivoCardDelegate can take off.
    // With another delegate the whole slot counts as the card.
    if (const auto *delegate = qobject_cast<const KivoCardDelegate *>(itemDelegateForIndex(index)))
        return delegate->cardRect(visualRect(index), index);
    return visualRect(index);
}

int KivoCardList::cardAt(const QPoint &at) const
{
    const QModelIndex index = indexAt(at);
    // A point in the gap between two cards gives -1, so a press there starts nothing.
    return index.isValid() && cardRect(index.row()).contains(at) ? index.row() : -1;
}

void KivoCardList::setPressed(int row)
{
    if (row == m_pressedRow)
        return;
    const int before = m_pressedRow;
    m_pressedRow = row;
    // Both the row that loses the press and the one that gains it need repainting. Either may be
    // -1 or past the end of the model.
    for (int r : {before, row})
        if (r >= 0 && model() && r < model()->rowCount())
            viewport()->update(visualRect(model()->index(r, 0)));
}

void KivoCardList::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_tappable)
        setPressed(cardAt(event->position().toPoint()));
}

void KivoCardList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Read before setPressed(-1) wipes it. An untappable list never has a pressed row, so this
    // needs no check of m_tappable.
    const int row = m_pressedRow;
    setPressed(-1);
    if (row >= 0 && cardAt(event->position().toPoint()) == row)
        activate(row);
}

void KivoCardList::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    if (!m_tappable)
        return;
    const int row = cardAt(event->position().toPoint());
    // Sliding off the card cancels the press for good: coming back does not restore it, since only
    // mousePressEvent() sets a row.
    if (m_pressedRow >= 0 && row != m_pressedRow)
        setPressed(-1);
    if (row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

bool KivoCardList::viewportEvent(QEvent *event)
{
    // No mouse move follows once the pointer has left, so the press and the hand cursor are
    // cleared here.
    if (event->type() == QEvent::Leave) {
        setPressed(-1);
        viewport()->unsetCursor();
    }
    return QListView::viewportEvent(event);
}

void KivoCardList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid() &&
        m_tappable) {
        activate(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void KivoCardList::activate(int row)
{
    switch (m_haptic) {
    case KivoHapticKind::selectionClick:
        KivoHaptics::selectionClick();
        break;
    case KivoHapticKind::lightImpact:
        KivoHaptics::lightImpact();
        break;
    case KivoHapticKind::mediumImpact:
        KivoHaptics::mediumImpact();
        break;
    case KivoHapticKind::heavyImpact:
        KivoHaptics::heavyImpact();
        break;
    }
    emit rowActivated(row);
}

void KivoCardList::wheelEvent(QWheelEvent *event)
{
    // The list never scrolls by itself: the page around it does.
    event->ignore();
}

void KivoCardList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitHeight();
}

void KivoCardList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Without the focus check, a current row changed by code would make the page jump.
    if (!current.isValid() || !hasFocus())
        return;
    // Keep the current card in sight in the page that scrolls the list.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget())
            continue;
        const QRect card = cardRect(current.row());
        // ensureVisible() expects coordinates of the scrolled widget, not of this viewport.
        const QPoint centre = viewport()->mapTo(area->widget(), card.center());
        // The margins are half the card's size, which brings in the whole card and not just its
        // centre; a card 100 tall asks for 58 above and below.
        area->ensureVisible(centre.x(), centre.y(), card.width() / 2, card.height() / 2 + 8);
        break;
    }
}
