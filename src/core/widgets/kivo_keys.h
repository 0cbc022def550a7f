#pragma once

#include <QList>

class QLineEdit;
class QWidget;

// The desktop's keyboard habits, in one place for every page, way-in page and sheet:
// - Return in a one-line field that has no Return action of its own presses the form's main
//   action: the first filled button (KivoButton, or a sheet's primary button) after the field
//   in reading order, else the last one before it;
// - Escape goes back (the form's visible back button) when nothing inside wanted it; sheets
//   and dialogs close on Escape themselves;
// - Tab and Shift+Tab move through the form's fields and buttons in reading order (top to
//   bottom, then left to right within a row);
// - Ctrl+F puts the focus in the search field of the sheet or screen on show (a line edit or
//   text field whose object name contains "search").
// - a form that comes in (a page opened or shown again) takes the focus when it is elsewhere:
//   the widget it marks as its initial focus, else the form itself; and a focus that drops
//   to nothing inside a shown form (a field giving it up) goes to the form, so that Escape
//   and Ctrl+F keep working.
// A form is marked once by the shared page code (KivoPage, the way-in pages, sheet contents);
// marking installs the application's key handling the first time.
namespace KivoKeys {

void markForm(QWidget *form, bool isForm = true);
bool isForm(const QWidget *widget);
// Marks the widget that takes the focus when its form comes in.
void markInitialFocus(QWidget *widget);
// The form's shown, enabled widget marked as its initial focus, or nullptr.
QWidget *initialFocusOf(const QWidget *form);
// The nearest form holding `widget` (itself included), or nullptr.
QWidget *formOf(QWidget *widget);

// `widgets` sorted in reading order of their places in `root`.
QList<QWidget *> inReadingOrder(QList<QWidget *> widgets, const QWidget *root);
// The widgets under `root` that Tab stops on (shown, enabled, taking Tab focus, not handing
// it to a proxy), in reading order.
QList<QWidget *> tabStops(const QWidget *root);
// Moves the focus to the next (or previous) tab stop of `root`, wrapping; false when there
// is none.
bool moveFocus(const QWidget *root, bool next);

// The form's main action for Return pressed in `from`, or nullptr.
QWidget *mainAction(const QWidget *form, const QWidget *from);
// Whether the field answers Return itself (something listens to its Return).
bool hasOwnReturn(const QLineEdit *edit);
// The shown search field under `root`, or nullptr.
QWidget *searchField(const QWidget *root);

// Presses a button the way the keyboard does.
void press(QWidget *button);

} // namespace KivoKeys
