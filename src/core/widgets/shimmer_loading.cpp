/*
 * Builds loading placeholders and sweeps one moving gradient over them. ShimmerWrap runs the
 * animation and owns the brush; a shape looks up its nearest wrap while painting and fills itself
 * with that brush. The brush is rebuilt when the wrap's size or colours change, while a frame only
 * changes its transform. The screen placeholders assemble boxes, cards and layouts under one host
 * widget and give it to a wrap as its child. The chat bubble works the other way round: it paints
 * its own background and places a wrap with three bars inside.
 */
#include "core/widgets/shimmer_loading.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

QColor ThemeShimmer::base(const QWidget *context)
{
    return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::surfaceDark : KivoColors::borderLight);
}

QColor ThemeShimmer::highlight(const QWidget *context)
{
    return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::borderDark : KivoColors::pageLight);
}

// With w = 100 the axis runs from −200 to 100 at p = 0 and from 0 to 300 at p = 1, so the
// highlight at its middle goes from −50 to 150. The band between stops 0.35 and 0.65 is 90 wide
// and lies, along the axis, at −95..−5 and then 105..195, so the jump between two sweeps falls
// outside the child. The end point sits lower than the start, which tilts the band slightly.
QLinearGradient ShimmerWrap::gradientFor(const QSizeF &size, double p, const QColor &base, const QColor &highlight)
{
    const double w = size.width();
    const double left = 2 * w * p - 2 * w;
    QLinearGradient g(QPointF(left, 0), QPointF(left + 3 * w, size.height() / 2));
    g.setColorAt(0.0, base);
    g.setColorAt(0.35, base);
    g.setColorAt(0.5, highlight);
    g.setColorAt(0.65, base);
    g.setColorAt(1.0, base);
    return g;
}

ShimmerWrap::ShimmerWrap(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(sweepMs);
    // A loop count of −1 repeats the sweep until stop() is called.
    m_controller.setLoopCount(-1);
    connect(&m_controller, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(v.toDouble()); });
    WidgetChange::watch(this, WidgetChange::theme, [this] { refreshColors(); });
    refreshColors();
    setChild(child);
}

void ShimmerWrap::setChild(QWidget *child)
{
    // Null is allowed because the subclasses that build their contents in the constructor body
    // pass no child to the base and call this at the end. Adding the child to the layout also
    // makes the wrap its parent.
    if (child)
        layout()->addWidget(child);
}

ShimmerWrap *ShimmerWrap::around(const QWidget *widget)
{
    // The search starts at the parent, so a wrap never finds itself. The cast also accepts
    // subclasses such as DashboardShimmer.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *wrap = qobject_cast<ShimmerWrap *>(w))
            return wrap;
    return nullptr;
}

// Opens a painter on the shape, so it has to be called from that shape's own paintEvent.
void ShimmerWrap::paintShape(QWidget *shape, double radius)
{
    QPainter p(shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRectF r(shape->rect());
    if (const ShimmerWrap *wrap = around(shape)) {
        // Paint in the wrap's coordinates so that every shape takes its colour from the
        // one gradient laid over the whole wrap.
        const QPointF offset = shape->mapTo(wrap, QPoint(0, 0));
        // The two shifts cancel for the position but not for the brush: a shape at (16, 40) in the
        // wrap moves the painter by (−16, −40) and its rectangle to (16, 40), so it is still drawn
        // at its own top left corner but takes the colours found at (16, 40).
        p.translate(-offset);
        r.translate(offset);
        p.setBrush(wrap->brush());
    } else {
        p.setBrush(Qt::white);
    }
    p.drawRoundedRect(r, radius, radius);
}

void ShimmerWrap::refreshColors()
{
    const QColor base = ThemeShimmer::base(this), highlight = ThemeShimmer::highlight(this);
    // showEvent calls this on every show, so unchanged colours return early. The brush check lets
    // the first build through whatever the stored colours are.
    if (base == m_base && highlight == m_highlight && m_brush.style() != Qt::NoBrush)
        return;
    m_base = base;
    m_highlight = highlight;
    rebuildBrush();
}

// The new brush has no transform, so the current progress must be applied again; without that a
// resize would throw the sweep back to its start.
void ShimmerWrap::rebuildBrush()
{
    m_brush = QBrush(gradientFor(QSizeF(size()), 0.0, m_base, m_highlight));
    setProgress(m_progress);
}

void ShimmerWrap::setProgress(double p)
{
    // gradientFor moves its start by 2 * w * p, so shifting the brush by that amount gives the
    // same picture: for width 100 and p = 0.25 the shift is 50, and −200 + 50 = −150 is the start
    // gradientFor would compute.
    m_progress = p;
    // Moving the sweep is a translation of the gradient laid out at progress 0.
    m_brush.setTransform(QTransform::fromTranslate(2.0 * width() * p, 0));
    // Updating the wrap also repaints the shapes, since they are child widgets lying in the
    // updated area.
    update();
}

void ShimmerWrap::freezeAt(double p)
{
    // The flag keeps showEvent from starting the sweep again, and stopping the controller before
    // setting p keeps a later frame from overwriting it.
    m_frozen = true;
    m_controller.stop();
    setProgress(p);
}

void ShimmerWrap::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshColors();
    // hideEvent stopped the controller, so each new show begins a sweep from progress 0, and a
    // hidden wrap runs no animation.
    if (!m_frozen && m_controller.state() != QAbstractAnimation::Running)
        m_controller.start();
}

void ShimmerWrap::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller.stop();
}

void ShimmerWrap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuildBrush();
}

ShimmerBox::ShimmerBox(std::optional<double> width, double height, double radius, QWidget *parent)
    : QWidget(parent), m_radius(radius)
{
    setFixedHeight(qRound(height));
    if (width) {
        setFixedWidth(qRound(*width));
    } else {
        // The layout may stretch or squeeze the box sideways while its height stays fixed; fullBar
        // depends on this.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(0);
    }
}

void ShimmerBox::paintEvent(QPaintEvent *)
{
    ShimmerWrap::paintShape(this, m_radius);
}

namespace {
// An opaque white rounded box around its contents.
class ShimmerCard : public QWidget {
public:
    ShimmerCard(double radius, int padding, QWidget *parent = nullptr) : QWidget(parent), m_radius(radius)
    {
        // The layout inside a card gives it its height through the size hint. PosGrid is the
        // exception and sets the geometry of its cards itself.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_padding = padding;
    }
    int padding() const { return m_padding; }

protected:
    void paintEvent(QPaintEvent *) override { ShimmerWrap::paintShape(this, m_radius); }

private:
    double m_radius;
    int m_padding;
};

// Boxes are created without a parent; the widget whose layout they are added to becomes their
// owner.
ShimmerBox *box(double w, double h, double r = 4)
{
    return new ShimmerBox(w, h, r);
}
ShimmerBox *fullBar(double h, double r = 4)
{
    return new ShimmerBox(std::nullopt, h, r);
}

QVBoxLayout *column(QWidget *host, const QMargins &m = {}, int spacing = 0)
{
    auto *l = new QVBoxLayout(host);
    l->setContentsMargins(m);
    l->setSpacing(spacing);
    return l;
}

// Unlike column(), this layout belongs to no widget yet: the caller has to pass it to addLayout,
// which takes ownership.
QHBoxLayout *row(int spacing = 0)
{
    auto *l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QWidget *kpiCard()
{
    auto *card = new ShimmerCard(16, 16);
    auto *c = column(card, QMargins(16, 16, 16, 16));
    c->addWidget(box(36, 36, 10));
    c->addSpacing(12);
    c->addWidget(box(70, 10));
    c->addSpacing(6);
    c->addWidget(box(100, 16));
    return card;
}

QWidget *analyticsTile()
{
    auto *card = new ShimmerCard(14, 16);
    auto *c = column(card, QMargins(16, 16, 16, 16));
    c->addWidget(box(70, 10));
    c->addSpacing(6);
    c->addWidget(box(100, 18));
    return card;
}

// Calls make four times, because a widget can sit in only one place. Equal stretch makes the two
// widgets of a row share the width, and the gap of 12 comes only between the rows, so the caller
// adds its own space after them.
void addPairRows(QVBoxLayout *l, QWidget *(*make)())
{
    for (int r = 0; r < 2; ++r) {
        auto *pair = row(12);
        pair->addWidget(make(), 1);
        pair->addWidget(make(), 1);
        l->addLayout(pair);
        if (r == 0)
            l->addSpacing(12);
    }
}

// Both variants have an icon box, two bars and something at the right edge: a tile has one box
// there, the other card has two stacked ones. The middle column has the only stretch and so takes
// the width that is left.
QWidget *listCard(bool tile)
{
    auto *card = new ShimmerCard(14, 14);
    auto *r = new QHBoxLayout(card);
    r->setContentsMargins(14, 14, 14, 14);
    r->setSpacing(0);
    r->addWidget(tile ? box(44, 44, 12) : box(48, 48, 12), 0, Qt::AlignVCenter);
    r->addSpacing(14);
    auto *mid = new QVBoxLayout;
    mid->setSpacing(0);
    // The stretches above and below hold the two bars together at the middle of the card's height.
    mid->addStretch(1);
    mid->addWidget(fullBar(tile ? 13 : 14));
    mid->addSpacing(tile ? 7 : 6);
    mid->addWidget(box(tile ? 120 : 80, 10));
    mid->addStretch(1);
    r->addLayout(mid, 1);
    r->addSpacing(12);
    if (tile) {
        r->addWidget(box(64, 14), 0, Qt::AlignVCenter);
    } else {
        auto *right = new QVBoxLayout;
        right->setSpacing(0);
        right->addStretch(1);
        right->addWidget(box(60, 14), 0, Qt::AlignRight);
        right->addSpacing(4);
        right->addWidget(box(50, 10), 0, Qt::AlignRight);
        right->addStretch(1);
        r->addLayout(right);
    }
    return card;
}

QWidget *listOf(int count, bool tile)
{
    auto *host = new QWidget;
    auto *l = column(host, tile ? QMargins(16, 12, 16, 100) : QMargins(16, 8, 16, 100), tile ? 10 : 8);
    for (int i = 0; i < count; ++i)
        l->addWidget(listCard(tile));
    // Takes the spare height, so a short list stays at the top instead of spreading its cards out.
    l->addStretch(1);
    return host;
}

// The sale screen's grid: two columns, 10 apart, cards 0.95 as wide as high.
class PosGrid : public QWidget {
public:
    explicit PosGrid(int count)
    {
        for (int i = 0; i < count; ++i)
            m_cards.append(makeCard());
        // The grid has no layout to report a size, so it relies on this policy and on the stretch
        // given in PosShimmer for its space.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Cards are placed by hand because their height follows from their width. At a grid width
        // of 392, avail is 360, colW 175 and cardH about 184.2; card 3 is in row 1, column 1 and
        // lands at x = 16 + 185 = 201, y = 194. Rows below the grid's bottom edge are clipped.
        const double avail = width() - 32;
        const double colW = (avail - 10) / 2;
        const double cardH = colW / 0.95;
        for (int i = 0; i < m_cards.size(); ++i) {
            const int r = i / 2, c = i % 2;
            m_cards[i]->setGeometry(
                QRect(qRound(16 + c * (colW + 10)), qRound(r * (cardH + 10)), qRound(colW), qRound(cardH)));
        }
    }

private:
    QWidget *makeCard()
    {
        // The parent is passed here because no layout will adopt the card.
        auto *card = new ShimmerCard(14, 12, this);
        auto *c = column(card, QMargins(12, 12, 12, 12));
        auto *top = row();
        top->addWidget(box(40, 40, 10));
        top->addStretch(1);
        top->addWidget(box(20, 20, 10), 0, Qt::AlignTop);
        c->addLayout(top);
        c->addSpacing(10);
        c->addWidget(fullBar(13));
        c->addSpacing(5);
        c->addWidget(box(90, 13));
        // Pushes the last two boxes to the bottom edge whatever height resizeEvent gives the card.
        c->addStretch(1);
        c->addWidget(box(95, 15));
        c->addSpacing(4);
        c->addWidget(box(60, 10));
        return card;
    }
    QList<QWidget *> m_cards;
};
} // namespace

DashboardShimmer::DashboardShimmer(QWidget *parent) : ShimmerWrap(nullptr, parent)
{
    auto *host = new QWidget;
    auto *l = column(host, QMargins(16, 16, 16, 16));
    addPairRows(l, &kpiCard);
    l->addSpacing(24);
    l->addWidget(box(100, 14));
    l->addSpacing(12);
    l->addWidget(fullBar(180, 16));
    l->addSpacing(24);
    auto *header = row();
    header->addWidget(box(120, 14));
    header->addStretch(1);
    header->addWidget(box(60, 14));
    l->addLayout(header);
    l->addSpacing(12);
    for (int i = 0; i < 3; ++i) {
        auto *card = new ShimmerCard(12, 12);
        auto *r = new QHBoxLayout(card);
        r->setContentsMargins(12, 12, 12, 12);
        r->setSpacing(0);
        r->addWidget(box(20, 20, 10));
        r->addSpacing(10);
        r->addWidget(fullBar(12), 1);
        r->addSpacing(20);
        r->addWidget(box(50, 12));
        l->addWidget(card);
        l->addSpacing(8);
    }
    // The loop also leaves 8 after its last card, so 8 + 16 makes the same gap of 24 as between
    // the sections above.
    l->addSpacing(16);
    auto *cols = row(12);
    for (int i = 0; i < 3; ++i) {
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        col->addWidget(box(52, 52, 16), 0, Qt::AlignHCenter);
        col->addSpacing(8);
        col->addWidget(box(40, 10), 0, Qt::AlignHCenter);
        cols->addLayout(col, 1);
    }
    l->addLayout(cols);
    l->addStretch(1);
    setChild(host);
}

// listOf is a free function that touches no member, so it can run before the base class is
// constructed.
ProductListShimmer::ProductListShimmer(int itemCount, QWidget *parent) : ShimmerWrap(listOf(itemCount, false), parent)
{
}

ListTileShimmer::ListTileShimmer(int itemCount, QWidget *parent) : ShimmerWrap(listOf(itemCount, true), parent) {}

PosShimmer::PosShimmer(int itemCount, QWidget *parent) : ShimmerWrap(nullptr, parent)
{
    auto *host = new QWidget;
    auto *l = column(host);
    l->addSpacing(8);
    auto *search = row();
    search->setContentsMargins(16, 0, 16, 0);
    search->addWidget(fullBar(56, 14));
    l->addLayout(search);
    l->addSpacing(12);
    // The only stretch in this column, so the grid takes all the height left by the search bar and
    // the fixed gaps.
    l->addWidget(new PosGrid(itemCount), 1);
    l->addSpacing(24);
    setChild(host);
}

AnalyticsShimmer::AnalyticsShimmer(QWidget *parent) : ShimmerWrap(nullptr, parent)
{
    auto *host = new QWidget;
    auto *l = column(host, QMargins(16, 16, 16, 16));
    addPairRows(l, &analyticsTile);
    l->addSpacing(24);
    l->addWidget(fullBar(220, 16));
    l->addSpacing(24);
    auto *card = new ShimmerCard(16, 20);
    auto *c = column(card, QMargins(20, 20, 20, 20));
    c->addWidget(box(110, 16));
    c->addSpacing(16);
    for (int i = 0; i < 4; ++i) {
        auto *r = row();
        r->addWidget(box(24, 24, 6));
        r->addSpacing(10);
        r->addWidget(fullBar(12), 1);
        r->addSpacing(8);
        r->addWidget(box(30, 12));
        r->addSpacing(8);
        r->addWidget(box(70, 12));
        c->addLayout(r);
        // The gap goes between rows only; the card's bottom margin follows the fourth one.
        if (i < 3)
            c->addSpacing(10);
    }
    l->addWidget(card);
    l->addStretch(1);
    setChild(host);
}

AiTypingShimmer::AiTypingShimmer(QWidget *parent) : QWidget(parent)
{
    auto *inner = new QWidget;
    auto *l = column(inner, {}, 8);
    for (int i = 0; i < 3; ++i) {
        // The width of 100 only lasts until relayout() sets one from the window's width.
        auto *bar = new ShimmerBox(100, 12, 4);
        m_bars.append(bar);
        l->addWidget(bar, 0, Qt::AlignLeft);
    }
    m_wrap = new ShimmerWrap(inner, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Two paddings of 14, three bars of 12 and two gaps of 8 make 80. relayout() gives the wrap 80
    // − 28 = 52, exactly what the bars and their gaps need.
    setFixedHeight(14 * 2 + 12 * 3 + 8 * 2);
}

QColor AiTypingShimmer::bubbleColor() const
{
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::surfaceDark : KivoColors::pageLight);
}

void AiTypingShimmer::relayout()
{
    // The bubble is measured against the window, not this widget. A window 400 wide gives a bubble
    // of 300, bars of 270, 240 and 180, and a wrap of 300 − 28 = 272. The factors are matched to
    // the bars by index, so another bar needs another factor.
    const double bubbleW = 0.75 * window()->width();
    static const double factors[] = {0.9, 0.8, 0.6};
    for (int i = 0; i < m_bars.size(); ++i)
        m_bars[i]->setFixedWidth(qMax(1, qRound(factors[i] * bubbleW)));
    m_wrap->setGeometry(14, 14, qMax(1, qRound(bubbleW) - 28), height() - 28);
    update();
}

void AiTypingShimmer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AiTypingShimmer::showEvent(QShowEvent *event)
{
    // Until the widget is placed inside a window, window() is the widget itself, so the widths are
    // worked out again on showing.
    QWidget::showEvent(event);
    relayout();
}

void AiTypingShimmer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = 0.75 * window()->width();
    const QRectF r(0, 0, w, height());
    // Radius 16 everywhere but 4 at the bottom left.
    QPainterPath path;
    path.moveTo(r.left() + 16, r.top());
    path.lineTo(r.right() - 16, r.top());
    // Angles count counter-clockwise from three o'clock, so 90 with a sweep of −90 runs clockwise
    // from the top of the circle to its right side. The square given to each arc is twice the
    // radius wide: 32 for 16, 8 for 4.
    path.arcTo(QRectF(r.right() - 32, r.top(), 32, 32), 90, -90);
    path.lineTo(r.right(), r.bottom() - 16);
    path.arcTo(QRectF(r.right() - 32, r.bottom() - 32, 32, 32), 0, -90);
    path.lineTo(r.left() + 4, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 8, 8, 8), 270, -90);
    path.lineTo(r.left(), r.top() + 16);
    path.arcTo(QRectF(r.left(), r.top(), 32, 32), 180, -90);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(bubbleColor());
    p.drawPath(path);
}
