#pragma once

#include "core/motion/kivo_entrance.h"

#include <QAbstractAnimation>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>
#include <QWidget>

// Waits until nothing under `root` moves: no animation running and no entrance still waiting
// for its delay (an entrance keeps its name until it has played). A picture of a screen, or a
// measure taken after its motion, waits on this rather than on a guess of the motion's length.
// The animations of graphics items (a chart's bars growing) are looked for in the scenes of
// the graphics views under `root`.
inline bool waitAtRest(const QObject *root, int timeoutMs = 5000)
{
    const auto moving = [root] {
        for (const QAbstractAnimation *a : root->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running)
                return true;
        for (const QWidget *w : root->findChildren<QWidget *>())
            if (kivoEntranceOf(w))
                return true;
        if (auto *self = qobject_cast<const QWidget *>(root); self && kivoEntranceOf(self))
            return true;
        for (const QGraphicsView *view : root->findChildren<QGraphicsView *>()) {
            if (!view->scene())
                continue;
            for (QGraphicsItem *item : view->scene()->items())
                if (const QGraphicsObject *object = item->toGraphicsObject())
                    for (const QAbstractAnimation *a : object->findChildren<QAbstractAnimation *>())
                        if (a->state() == QAbstractAnimation::Running)
                            return true;
        }
        return false;
    };
    // Still on two checks in a row: a motion that ends may start the next one in its last step.
    int still = 0;
    return QTest::qWaitFor([&] { return (still = moving() ? 0 : still + 1) >= 2; }, timeoutMs);
}
