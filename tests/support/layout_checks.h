#pragma once

// Checks of what a person sees on a laid-out window: texts shown whole, widgets inside
// their parents. Each returns one line per fault, naming the widget, for the failure message.

#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_elided_label.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

namespace layoutchecks {

// What keeps `part` from being `width` wide and centred in `page` (within a pixel); empty when
// it is.
inline QString offCentre(const QWidget *part, const QWidget *page, int width)
{
    if (part->width() != width)
        return QStringLiteral("%1 wide, not %2").arg(part->width()).arg(width);
    const int left = part->mapTo(page, QPoint(0, 0)).x();
    const int right = page->width() - left - part->width();
    if (qAbs(left - right) > 1)
        return QStringLiteral("%1 px on the left, %2 on the right").arg(left).arg(right);
    return {};
}

inline QString describe(const QWidget *w)
{
    QStringList path;
    for (const QWidget *at = w; at && !at->isWindow(); at = at->parentWidget()) {
        if (!at->objectName().isEmpty()) {
            path.prepend(at->objectName());
            if (path.size() == 3)
                break;
        }
    }
    return QStringLiteral("%1 [%2] %3x%4")
        .arg(QString::fromLatin1(w->metaObject()->className()), path.join(QLatin1Char('/')))
        .arg(w->width())
        .arg(w->height());
}

// The visible labels under `root` whose text does not show whole: a label that cuts its
// text with "…" on purpose and did, a one-line label narrower than its text, a wrapped label
// shorter than its lines.
inline QStringList cutTexts(const QWidget *root)
{
    QStringList faults;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty() || label->isWindow())
            continue;
        if (const auto *elided = qobject_cast<const KivoElidedLabel *>(label)) {
            if (elided->isElided())
                faults << describe(label) +
                              QStringLiteral(": cut to \"%1\" from \"%2\"").arg(elided->text(), elided->fullText());
            continue;
        }
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich)
            continue;
        const QRect room =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                faults << describe(label) + QStringLiteral(": \"%1\" needs %2 px high")
                                                .arg(label->text())
                                                .arg(label->heightForWidth(label->width()));
            continue;
        }
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), int(label->alignment()), label->text());
        const int indent = label->indent() > 0 ? label->indent() : 0;
        if (needed.width() + indent > room.width() + 1)
            faults << describe(label) +
                          QStringLiteral(": \"%1\" needs %2 px wide").arg(label->text()).arg(needed.width() + indent);
    }
    return faults;
}

// The visible widgets under `root` that reach outside their parent (a layout asked for more
// room than the window gives), or a scrolling column wider than its view with no horizontal
// scrolling.
inline QStringList clippedWidgets(const QWidget *root)
{
    QStringList faults;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(root))
            continue;
        const QWidget *parent = w->parentWidget();
        if (!parent)
            continue;
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && w->width() > parent->width() + 1)
                faults << describe(w) + QStringLiteral(": wider than its view (%1 px)").arg(parent->width());
            continue;
        }
        const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
        if (!inside.contains(w->geometry()))
            faults << describe(w) + QStringLiteral(": at %1,%2 outside %3 (%4x%5)")
                                        .arg(w->x())
                                        .arg(w->y())
                                        .arg(describe(parent))
                                        .arg(parent->width())
                                        .arg(parent->height());
    }
    return faults;
}

// Whether a button draws an edge around its text (a fill or an outline): a link, a text
// button, a flat or auto-raised one does not, and may hold its text without room around it.
inline bool drawsAnEdge(const QWidget *button)
{
    if (const auto *push = qobject_cast<const QPushButton *>(button); push && push->isFlat())
        return false;
    if (const auto *tool = qobject_cast<const QToolButton *>(button); tool && tool->autoRaise())
        return false;
    const QString look = button->property("kivoStyle").toString();
    static const QStringList edgeless{"textButton",      "quietTextButton",  "dangerTextButton", "linkButton",
                                      "infoLinkButton",  "dangerLinkButton", "inlineLink",       "infoInlineLink",
                                      "roomyLinkButton", "cautionLink",      "flatButton",       "leftFlatButton",
                                      "rowButton",       "plainToolButton",  "accentToolButton"};
    return !edgeless.contains(look);
}

// The shown buttons under `root` whose text does not show whole inside them, or comes within
// `room` px of an edge the button draws (a text touching its outline or the end of its fill).
inline QStringList crampedButtons(const QWidget *root, int room = 8)
{
    QStringList faults;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        QString text;
        int needed = 0;
        const QFont font = w->font();
        int sideRoom = drawsAnEdge(w) ? room : 0;
        if (const auto *kivo = qobject_cast<const KivoButton *>(w)) {
            text = kivo->label();
            needed = qCeil(kivo->contentWidth());
            sideRoom = room;
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
                continue;
            if (const auto *tool = qobject_cast<const QToolButton *>(w);
                tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                continue;
            text = button->text();
            if (!button->icon().isNull() && !text.isEmpty())
                needed = button->iconSize().width() + 4;
        }
        text.remove(QLatin1Char('&'));
        if (text.trimmed().isEmpty() || text.contains(QLatin1Char('\n')))
            continue;
        if (!qobject_cast<const KivoButton *>(w))
            needed += qCeil(QFontMetricsF(font).horizontalAdvance(text));
        if (needed + 2 * sideRoom > w->width())
            faults
                << describe(w) +
                       QStringLiteral(": \"%1\" needs %2 px wide with its room").arg(text).arg(needed + 2 * sideRoom);
    }
    return faults;
}

// The shown widgets under `root` that a box layout placed over one another (rows that
// overlap, a block drawn over the next).
inline QStringList overlappingWidgets(const QWidget *root)
{
    QStringList faults;
    const auto placed = [](const QLayout *layout, auto &&self, QList<const QWidget *> &into) -> void {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *w = item->widget()) {
                if (!w->isHidden() && w->width() > 0 && w->height() > 0)
                    into << w;
            } else if (const QLayout *inner = item->layout()) {
                self(inner, self, into);
            }
        }
    };
    QList<const QWidget *> holders = root->findChildren<const QWidget *>();
    holders.prepend(root);
    for (const QWidget *holder : holders) {
        const auto *box = qobject_cast<const QBoxLayout *>(holder->layout());
        if (!box || !holder->isVisibleTo(root))
            continue;
        QList<const QWidget *> widgets;
        placed(box, placed, widgets);
        for (int i = 0; i < widgets.size(); ++i)
            for (int j = i + 1; j < widgets.size(); ++j) {
                const QRect overlap = widgets[i]->geometry().intersected(widgets[j]->geometry());
                if (overlap.width() > 1 && overlap.height() > 1)
                    faults << describe(widgets[i]) + QStringLiteral(" over ") + describe(widgets[j]);
            }
    }
    return faults;
}

// The shown buttons under `root` (QAbstractButton, or any widget whose class name ends in
// "Button") that a person cannot reach: cut off by a parent that does not scroll, or inside a
// scroll area that cannot scroll as far as them.
inline QStringList unreachableButtons(const QWidget *root)
{
    QStringList faults;
    const QWidget *window = root->window();
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        const bool button =
            qobject_cast<const QAbstractButton *>(w) || QByteArray(w->metaObject()->className()).endsWith("Button");
        if (!button || !w->isVisibleTo(root) || w->isWindow())
            continue;
        // Climb to the window: each parent must hold the button, a scroll area's view being
        // allowed to hold it beyond its visible part as far as it scrolls.
        QRect place = w->rect();
        const QWidget *child = w;
        for (const QWidget *parent = w->parentWidget(); parent && child != window;
             child = parent, parent = parent->parentWidget()) {
            place.translate(child->pos());
            const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
            if (area && area->viewport() == parent) {
                // The scrolled widget: how far can it scroll?
                const int reach = parent->height() + area->verticalScrollBar()->maximum();
                const int top = place.top() + area->verticalScrollBar()->value();
                if (top + place.height() > reach + 1) {
                    faults << describe(w) + QStringLiteral(": below the scrolling of %1").arg(describe(area));
                    break;
                }
                // From here on, the area shows it once scrolled: its place is the view.
                place = QRect(QPoint(0, 0), parent->size());
                continue;
            }
            if (!parent->rect().adjusted(-1, -1, 1, 1).contains(place)) {
                faults << describe(w) + QStringLiteral(": cut off by %1").arg(describe(parent));
                break;
            }
        }
    }
    return faults;
}

} // namespace layoutchecks
