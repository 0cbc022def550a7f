/*
 * Centres content in wide windows and lets it fill narrow ones, either through computed paddings
 * or through AdaptiveWidth, which places one child by hand. The choice depends on the width of the
 * top-level window, not of the widget itself. AdaptiveWidth therefore lays out again on its own
 * resize, on its window's resize, when shown, and when the child asks for it. Its size hints use
 * the same width rule as the placement, so the height asked for fits the width given.
 */
#include "core/widgets/adaptive_layout.h"

#include <algorithm>

#include <QEvent>

bool isWideWidth(int windowWidth)
{
    return windowWidth >= kWideBreakpoint;
}

bool isWideContext(const QWidget *context)
{
    if (!context)
        return false;
    return isWideWidth(context->window()->width());
}

KivoContentPadding centeredContentPadding(int windowWidth, double bottom, double maxWidth, double phone, double top)
{
    KivoContentPadding p{phone, top, phone, bottom};
    // Both tests are needed: a wide window no wider than maxWidth would get zero or negative
    // sides. When 1200 counts as wide, a maxWidth of 800 leaves 200 on each side.
    if (isWideWidth(windowWidth) && windowWidth > maxWidth) {
        const double side = (windowWidth - maxWidth) / 2.0;
        p.left = p.right = side;
    }
    return p;
}

KivoContentPadding centeredContentPadding(const QWidget *context, double bottom, double maxWidth, double phone,
                                          double top)
{
    return centeredContentPadding(context ? context->window()->width() : 0, bottom, maxWidth, phone, top);
}

AdaptiveWidth::AdaptiveWidth(QWidget *child, int maxWidth, QWidget *parent) : QWidget(parent), m_maxWidth(maxWidth)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without this flag a parent layout would not ask heightForWidth, and wrapped content could
    // get too little height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setChild(child);
}

void AdaptiveWidth::setChild(QWidget *child)
{
    // Deleted later rather than at once, so a child can be replaced from within its own event
    // handler. Setting the same child again keeps it.
    if (m_child && m_child != child)
        m_child->deleteLater();
    m_child = child;
    if (m_child) {
        m_child->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        m_child->show();
    }
    relayout();
}

void AdaptiveWidth::setMaxWidth(int w)
{
    m_maxWidth = w;
    relayout();
}

QSize AdaptiveWidth::sizeHint() const
{
    if (!m_child)
        return QSize();
    QSize hint = m_child->sizeHint();
    // Before the first layout the width may be 0, and a height worked out for it would mean
    // nothing.
    if (width() > 0)
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}
QSize AdaptiveWidth::minimumSizeHint() const
{
    if (!m_child)
        return QSize();
    QSize hint = m_child->minimumSizeHint();
    if (width() > 0)
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}

bool AdaptiveWidth::hasHeightForWidth() const
{
    return m_child != nullptr;
}

int AdaptiveWidth::heightForWidth(int width) const
{
    if (!m_child)
        return -1;
    // Must stay the same rule as in relayout(): measuring at another width than the child gets
    // would give it the wrong height.
    const int childWidth = isWideContext(this) ? std::min(width, m_maxWidth) : width;
    const int minimum = m_child->minimumSizeHint().height();
    return m_child->hasHeightForWidth() ? std::max(minimum, m_child->heightForWidth(childWidth)) : minimum;
}

void AdaptiveWidth::relayout()
{
    if (!m_child)
        return;
    if (isWideContext(this)) {
        const int w = qMin(width(), m_maxWidth);
        // With a width of 1000 and a maximum of 600, the child starts at 200 and is 600 wide.
        m_child->setGeometry((width() - w) / 2, 0, w, height());
    } else {
        m_child->setGeometry(rect());
    }
}

bool AdaptiveWidth::event(QEvent *event)
{
    // The child is placed by hand, not by a layout: when its contents grow or shrink it asks
    // this widget to lay out again, and the size this widget asks of its own parent (a scroll
    // area's, say) changes with it. Without this a growing form squeezed its rows together.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

void AdaptiveWidth::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AdaptiveWidth::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *win = window();
    // The window is looked up at each showing because the widget may have moved to another one;
    // the old filter is removed so that only the current window is followed. A widget that is its
    // own window needs no filter, as resizeEvent covers it.
    if (win != m_watchedWindow && win != this) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = win;
        win->installEventFilter(this);
    }
    relayout();
}

bool AdaptiveWidth::eventFilter(QObject *watched, QEvent *event)
{
    // The window can cross the wide breakpoint while this widget keeps its size, and then no
    // resizeEvent comes.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}
