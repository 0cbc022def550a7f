#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The one way the application asks the desktop for a file: a file dialog of the window it is
// asked from (the active window when it is given none), sized to that window so that its
// columns show whole (see fileDialogSize). Each returns the chosen path, or an empty text when
// the dialog is cancelled.
namespace KivoFileDialog {

// An existing file to read, from `folder`, of the kinds `filter` names.
QString openFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// Where to write a file: `suggested` is the path offered (its folder and its name).
QString saveFile(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter = {});

// The size of a file dialog over `window`: about 70 % of the window, at least 720 x 480, and
// never beyond the screen the window is on.
QSize dialogSize(const QWidget *window);

} // namespace KivoFileDialog
