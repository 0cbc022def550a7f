/*
 * Gives widgets marked as forms their keyboard behaviour: focus when they appear, Tab in visual
 * order, Return for the main button, Escape for the back button and Find for a search field.
 * Marking a form sets a dynamic property and, when needed, installs one event filter on the
 * application object, which sees a key before the widget it is sent to. The filter decides whether
 * a key applies; the KivoKeys functions then search the live widget tree, so no list of fields has
 * to be kept up to date. A handler that returns true swallows the key, and false leaves it to the
 * widget and Qt's default handling.
 */
#include "core/widgets/kivo_keys.h"

#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_text_field.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

// Dynamic property names, read back with toBool(), so a widget without the property counts as
// false. kivoPrimary is read in isMainButton and has to be set on the button itself.
constexpr const char *kFormProperty = "kivoForm";
constexpr const char *kPrimaryProperty = "kivoPrimary";
constexpr const char *kInitialFocusProperty = "kivoInitialFocus";

// The number of connections to one of an object's signals (QObject::receivers is protected).
struct SignalPeek : QObject {
    static int receiversOf(const QObject *object, const char *signal)
    {
        using Receivers = int (QObject::*)(const char *) const;
        // Naming the protected member through the derived class is allowed, and the resulting
        // pointer has a QObject type, so it can be called on an object that is no SignalPeek.
        const Receivers peek = &SignalPeek::receivers;
        return (object->*peek)(signal);
    }
};

QRect placeIn(const QWidget *w, const QWidget *root)
{
    // Going through global coordinates gives positions relative to root at whatever depth the
    // widget is nested, so widgets with different parents can be compared.
    return QRect(w->mapToGlobal(QPoint(0, 0)) - root->mapToGlobal(QPoint(0, 0)), w->size());
}

bool shownUnder(const QWidget *w, const QWidget *root)
{
    // isVisibleTo ignores whether root itself is showing. A caller that needs the widget on screen
    // must check isVisible() as well, as searchField does.
    return w->isEnabled() && w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

bool isMainButton(const QWidget *w)
{
    // A KivoButton is judged by its own state and returns here; the kivoPrimary property is not
    // consulted for it.
    if (const auto *button = qobject_cast<const KivoButton *>(w))
        return !button->isOutlined() && button->acceptsTaps();
    return qobject_cast<const QAbstractButton *>(w) && w->property(kPrimaryProperty).toBool();
}

// Whether the focused widget keeps Tab for itself.
bool usesTab(const QWidget *w)
{
    // With tabChangesFocus off, an editable text editor inserts a tab character, so moving the
    // focus would make that character impossible to type. A read-only one has no such use for the
    // key.
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->tabChangesFocus() && !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(w))
        return !rich->tabChangesFocus() && !rich->isReadOnly();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(w))
        return view->tabKeyNavigation();
    return false;
}

// The application-wide filter behind the forms, created by markForm. Its handlers run before the
// focused widget gets the key, so each must return false for keys it does not use.
class KeyHabits : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            KivoKeys::isForm(static_cast<QWidget *>(watched))) {
            // Set before the deferred focusInto runs. When two forms are shown in one go, both
            // timers then compare against the later one, and the earlier form does not pull the
            // focus out of another form.
            m_lastShown = static_cast<QWidget *>(watched);
            focusInto(static_cast<QWidget *>(watched));
        }
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // Qt offers an ignored key to the parents in turn, and the filter sees each of these
        // deliveries. Acting on the first one keeps a single press from being handled again on the
        // way up. Without a focus widget the window is the first receiver.
        const bool firstReceiver = widget == focus || (!focus && widget->isWindow());
        if (firstReceiver && key->matches(QKeySequence::Find))
            return findSearch(widget, key);
        // Repeats of a held key pass through, so holding Return presses the main action once. Find
        // is checked earlier and does answer repeats.
        if (key->isAutoRepeat())
            return false;
        Qt::KeyboardModifiers mods = key->modifiers();
        // Enter on the number pad carries KeypadModifier and would otherwise fail the comparison
        // with NoModifier.
        mods.setFlag(Qt::KeypadModifier, false);
        // Shift+Tab usually arrives as Key_Backtab with Shift still set, hence both keys and both
        // modifier states.
        if (firstReceiver && focus && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (mods == Qt::NoModifier || mods == Qt::ShiftModifier))
            return tab(focus, key);
        if (firstReceiver && focus && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier)
            return submit(focus, key);
        // Escape that nothing inside the form wanted reaches the form itself.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && KivoKeys::isForm(widget))
            return back(widget, key);
        return false;
    }

private:
    // A form shown while the focus of its window is elsewhere (nowhere, or on a page going
    // away) takes it: its initial focus when it marks one, else the form itself (its focus
    // policy is left alone: no Tab stop, no focus on click), so that its keys work at once. A
    // focus inside the form, in a sheet showing over the window, or in another form when a
    // later one has come in since (the page coming in, not the one going), stays where it is.
    void focusInto(QWidget *form)
    {
        // Deferred to the event loop because the filter sees Show before the form has handled it.
        // The form may be hidden or gone by then, so everything is checked again inside.
        QTimer::singleShot(0, form, [this, guard = QPointer<QWidget>(form)] {
            if (!guard || !guard->isVisible())
                return;
            // Another active window keeps the focus. With no active window at all the form still
            // goes on, and Qt applies the focus once its window becomes active.
            if (guard->window() != QApplication::activeWindow() && QApplication::activeWindow())
                return;
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->isVisible()) {
                if (focus->window() != guard->window() || focus == guard.data() || guard->isAncestorOf(focus))
                    return;
                if (KivoBottomSheet *sheet = KivoBottomSheet::of(focus); sheet && !sheet->isClosing())
                    return;
                if (guard != m_lastShown && KivoKeys::formOf(focus))
                    return;
            }
            QWidget *initial = KivoKeys::initialFocusOf(guard);
            (initial ? initial : guard.data())->setFocus(Qt::OtherFocusReason);
        });
    }

public:
    // The focus dropped to nothing from inside a form that still shows (not one in a closing
    // sheet, whose closing hands the focus back itself): the form takes it.
    static void focusDropped(QWidget *old, QWidget *now)
    {
        if (!old || now)
            return;
        QWidget *form = KivoKeys::formOf(old);
        if (!form)
            return;
        // No focus widget may be a passing state while the focus moves on, so the check is
        // repeated from the event loop. Switching to another window also reports no new focus; the
        // activeWindow comparison keeps the form from reacting to that.
        QTimer::singleShot(0, form, [guard = QPointer<QWidget>(form)] {
            if (!guard || !guard->isVisible() || QApplication::focusWidget() ||
                guard->window() != QApplication::activeWindow())
                return;
            if (KivoBottomSheet *sheet = KivoBottomSheet::of(guard); sheet && sheet->isClosing())
                return;
            guard->setFocus(Qt::OtherFocusReason);
        });
    }

private:
    static bool findSearch(QWidget *from, QKeyEvent *key)
    {
        QWidget *window = from->window();
        QList<const QWidget *> roots;
        // An open sheet is the only place searched, so Find cannot reach a field behind it.
        // Otherwise the focused form comes before the whole window, and the first root with a
        // match wins.
        if (KivoBottomSheet *sheet = KivoBottomSheet::current(window); sheet && !sheet->isClosing()) {
            roots << sheet;
        } else {
            if (QWidget *form = KivoKeys::formOf(QApplication::focusWidget()))
                roots << form;
            roots << window;
        }
        for (const QWidget *root : roots) {
            if (QWidget *field = KivoKeys::searchField(root)) {
                field->setFocus(Qt::ShortcutFocusReason);
                // A composite field hands its focus to an inner editor through focusProxy, and the
                // text to select is in that editor.
                if (auto *edit = qobject_cast<QLineEdit *>(field->focusProxy() ? field->focusProxy() : field))
                    edit->selectAll();
                key->accept();
                return true;
            }
        }
        return false;
    }

    static bool tab(QWidget *focus, QKeyEvent *key)
    {
        if (usesTab(focus))
            return false;
        QWidget *form = KivoKeys::formOf(focus);
        if (!form)
            return false;
        const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        if (!KivoKeys::moveFocus(form, next))
            return false;
        key->accept();
        return true;
    }

    static bool submit(QWidget *focus, QKeyEvent *key)
    {
        auto *edit = qobject_cast<QLineEdit *>(focus);
        // Swallowing the key means the editor emits no returnPressed, so an editor with its own
        // listener must be left alone.
        if (!edit || KivoKeys::hasOwnReturn(edit))
            return false;
        QWidget *form = KivoKeys::formOf(edit);
        if (!form)
            return false;
        QWidget *action = KivoKeys::mainAction(form, edit);
        if (!action)
            return false;
        key->accept();
        KivoKeys::press(action);
        return true;
    }

    // The form shown last: the page coming in.
    QPointer<QWidget> m_lastShown;

    static bool back(QWidget *form, QKeyEvent *key)
    {
        QList<QWidget *> backs;
        // Back buttons of a nested form are left out. If none remains, Escape is not accepted and
        // can travel on to an outer form.
        for (KivoBackButton *b : form->findChildren<KivoBackButton *>())
            if (shownUnder(b, form) && KivoKeys::formOf(b) == form)
                backs << b;
        if (backs.isEmpty())
            return false;
        key->accept();
        KivoKeys::press(KivoKeys::inReadingOrder(backs, form).first());
        return true;
    }
};

} // namespace

namespace KivoKeys {

void markForm(QWidget *form, bool isForm)
{
    // Parented to the application, so the QPointer turns null when that is destroyed and the next
    // call can install a new filter. Without an application object only the property is set, and a
    // later call does the installing. Marking a form that already shows does not move the focus;
    // that takes a Show event.
    static QPointer<KeyHabits> habits;
    if (!habits && QCoreApplication::instance()) {
        habits = new KeyHabits(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(habits);
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            QObject::connect(app, &QApplication::focusChanged, habits, &KeyHabits::focusDropped);
    }
    form->setProperty(kFormProperty, isForm);
}

bool isForm(const QWidget *widget)
{
    return widget && widget->property(kFormProperty).toBool();
}

void markInitialFocus(QWidget *widget)
{
    widget->setProperty(kInitialFocusProperty, true);
}

QWidget *initialFocusOf(const QWidget *form)
{
    // The first match in child-tree order wins, not the topmost on screen, so a form should mark
    // one widget.
    for (QWidget *w : form->findChildren<QWidget *>())
        if (w->property(kInitialFocusProperty).toBool() && shownUnder(w, form) && formOf(w) == form)
            return w;
    return nullptr;
}

// Finds the nearest marked form, the widget itself included, or null. It stops at a window, so a
// dialog does not belong to the form its parent sits in.
QWidget *formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (isForm(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Sorts by top edge, cuts the result into rows and sorts each row by left edge. With 40-pixel-high
// widgets, a first one at top 0 has its bottom at 39; one at top 10 has its middle at 29 and joins
// the row, while one at top 30 has its middle at 49 and starts the next.
QList<QWidget *> inReadingOrder(QList<QWidget *> widgets, const QWidget *root)
{
    struct Item {
        QWidget *widget;
        QRect place;
    };
    QList<Item> items;
    for (QWidget *w : widgets)
        items.append({w, placeIn(w, root)});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.place.top() < b.place.top(); });
    // Rows: a widget whose middle lies above the bottom of the row's first widget joins it.
    QList<Item> out;
    qsizetype rowStart = 0;
    // Runs one step past the end so that the last row is sorted too; the size test comes first and
    // keeps at(i) in range. An empty list passes through unharmed.
    for (qsizetype i = 0; i <= items.size(); ++i) {
        const bool rowEnds = i == items.size() || items.at(i).place.center().y() > items.at(rowStart).place.bottom();
        if (!rowEnds)
            continue;
        std::stable_sort(items.begin() + rowStart, items.begin() + i,
                         [](const Item &a, const Item &b) { return a.place.left() < b.place.left(); });
        rowStart = i;
    }
    QList<QWidget *> sorted;
    for (const Item &item : std::as_const(items))
        sorted << item.widget;
    return sorted;
}

QList<QWidget *> tabStops(const QWidget *root)
{
    QList<QWidget *> stops;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // A widget with a focus proxy is skipped because its proxy takes the focus; listing both
        // would stop twice at one field.
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy() || !shownUnder(w, root))
            continue;
        // Comparing with root's own form leaves out nested forms, and also works when root is not
        // marked itself.
        if (qobject_cast<QScrollArea *>(w) || formOf(w) != formOf(const_cast<QWidget *>(root)))
            continue;
        stops << w;
    }
    return inReadingOrder(stops, root);
}

bool moveFocus(const QWidget *root, bool next)
{
    const QList<QWidget *> stops = tabStops(root);
    if (stops.isEmpty())
        return false;
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = stops.indexOf(focus);
    // The focus may sit on a child of a stop, such as an inner editor; the enclosing stop then
    // counts as the current position.
    for (qsizetype i = 0; at < 0 && focus && i < stops.size(); ++i)
        if (stops.at(i)->isAncestorOf(focus))
            at = i;
    // Adding the size before the remainder keeps it from going negative. With three stops, back
    // from 0 gives (0 - 1 + 3) % 3 = 2, and next from 2 gives 4 % 3... wraps to 0 as (2 + 1 + 3) %
    // 3. With no current stop, Tab starts at the first and Shift+Tab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : stops.size() - 1) : (at + (next ? 1 : -1) + stops.size()) % stops.size();
    QWidget *target = stops.at(to);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Each scroll area between the target and root is scrolled, so a stop inside nested areas
    // comes into view.
    for (QWidget *w = target->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            scroll->ensureWidgetVisible(target);
    return true;
}

// Picks the main button that follows `from` in reading order, else the one just before it. In a
// form with field, Save, field, Send, Return in the second field chooses Send; with nothing after
// the field, the nearest button above is used.
QWidget *mainAction(const QWidget *form, const QWidget *from)
{
    QList<QWidget *> candidates;
    for (QWidget *w : form->findChildren<QWidget *>())
        if (isMainButton(w) && shownUnder(w, form) && formOf(w) == form)
            candidates << w;
    if (candidates.isEmpty())
        return nullptr;
    QList<QWidget *> all = candidates;
    all << const_cast<QWidget *>(from);
    const QList<QWidget *> order = inReadingOrder(all, form);
    const qsizetype at = order.indexOf(const_cast<QWidget *>(from));
    if (at + 1 < order.size())
        return order.at(at + 1);
    // At least one candidate is in the list beside `from`, so when `from` is last there is an
    // entry before it.
    return order.at(at - 1);
}

bool hasOwnReturn(const QLineEdit *edit)
{
    // Counts listeners, less the field's own pass-through connection. A KivoTextField nobody
    // listens to gives 1 + 0 - 1 = 0, and Return goes to the main action; one listener on
    // `submitted` gives 1 + 1 - 1 = 1, and the field keeps its Return.
    int listeners = SignalPeek::receiversOf(edit, SIGNAL(returnPressed()));
    if (const auto *field = qobject_cast<const KivoTextField *>(edit->parentWidget());
        field && field->lineEdit() == edit) {
        // The field passes its editor's Return on as `submitted`.
        listeners += SignalPeek::receiversOf(field, SIGNAL(submitted())) - 1;
    }
    return listeners > 0;
}

QWidget *searchField(const QWidget *root)
{
    QList<QWidget *> found;
    // Nested forms are included here, unlike in the other searches, so a window-wide Find reaches
    // a field in whichever form shows it.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const bool editor = qobject_cast<QLineEdit *>(w) || qobject_cast<KivoTextField *>(w);
        if (editor && w->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive) && shownUnder(w, root) &&
            w->isVisible())
            found << w;
    }
    if (found.isEmpty())
        return nullptr;
    return inReadingOrder(found, root).first();
}

void press(QWidget *button)
{
    if (auto *b = qobject_cast<QAbstractButton *>(button)) {
        b->click();
        return;
    }
    // A widget that is no QAbstractButton gets a Return press and release instead. These pass
    // through KeyHabits too, where submit ignores them because it acts on a focused QLineEdit.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &up);
}

} // namespace KivoKeys
