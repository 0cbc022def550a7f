/*
 * Drains a layout in place, so the caller can go on to refill the same layout object.
 */
#include "core/widgets/clear_layout.h"

#include <QLayout>
#include <QWidget>

void clearLayout(QLayout *layout, LayoutDetach detach)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            if (detach == LayoutDetach::yes)
                w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner, detach);
        }
        // takeAt handed the item over; for a nested layout this deletes the layout itself.
        delete item;
    }
}
