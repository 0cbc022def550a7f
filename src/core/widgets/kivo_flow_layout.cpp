/*
 * Places items in rows and reports the rows' height through minimumSize(). arrange() serves both
 * placing and measuring, so the two cannot disagree on where a row breaks.
 */
#include "core/widgets/kivo_flow_layout.h"

#include <QWidget>

#include <algorithm>

KivoFlowLayout::KivoFlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so they are deleted here; deleting a widget's item leaves the widget
// alone.
KivoFlowLayout::~KivoFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QLayoutItem *KivoFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int KivoFlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

void KivoFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
    // Only a changed width asks for a new layout, otherwise each pass would trigger the next. The
    // request is queued so that it runs after the current pass.
    if (rect.width() != m_lastWidth) {
        m_lastWidth = rect.width();
        // The rows' height at this width: the layouts above ask again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                invalidate();
                if (QWidget *owner = parentWidget())
                    owner->updateGeometry();
            },
            Qt::QueuedConnection);
    }
}

QSize KivoFlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    if (m_lastWidth > 0)
        size.setHeight(std::max(size.height(), arrange(QRect(0, 0, m_lastWidth, 0), true)));
    return size;
}

int KivoFlowLayout::arrange(const QRect &rect, bool measureOnly) const
{
    int x = rect.x();
    int y = rect.y();
    int line = 0;
    for (QLayoutItem *item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is one less than the edge, hence the + 1. At width 100 and gap 8, two
        // 46-wide items fit exactly (54 + 46 = 100). The first item of a row stays even if too
        // wide.
        if (x + hint.width() > rect.right() + 1 && line > 0) {
            x = rect.x();
            y += line + m_gap;
            line = 0;
        }
        if (!measureOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        line = std::max(line, hint.height());
    }
    return y + line - rect.y();
}
