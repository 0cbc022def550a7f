/*
 * Opens a modal file dialog for reading or saving and returns the chosen path. Both public calls
 * go through askForFile(), which sets the mode, the starting folder and name, the size and the
 * column widths, then waits in exec() and deletes the dialog.
 */
#include "core/widgets/kivo_file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>

namespace {

constexpr QSize kLeastFileDialog(720, 480);
constexpr double kShareOfWindow = 0.7;

QString askForFile(QWidget *parent, QFileDialog::AcceptMode mode, const QString &caption, const QString &path,
                   const QString &filter)
{
    QWidget *owner = parent ? parent->window() : QApplication::activeWindow();
    // The owner deletes its child dialogs, and exec() runs an event loop in which the owner can
    // go. The QPointer then turns null, where a plain pointer would dangle.
    QPointer<QFileDialog> dialog = new QFileDialog(owner, caption, QString(), filter);
    dialog->setObjectName(QStringLiteral("kivoFileDialog"));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QFileInfo given(path);
    // Saving to "/docs/list.csv" opens "/docs" with "list.csv" filled in. An existing folder, or
    // any path when opening, is used as the folder itself.
    if (mode == QFileDialog::AcceptSave && !path.isEmpty() && !given.isDir()) {
        dialog->setDirectory(given.absolutePath());
        dialog->selectFile(given.fileName());
    } else if (!path.isEmpty()) {
        dialog->setDirectory(path);
    }
    dialog->resize(KivoFileDialog::dialogSize(owner));
    // The dialog's own list (where the desktop gives none of its own): the name takes the
    // room the size, kind and date leave, and those show whole.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    const int answer = dialog->exec();
    // The dialog may have gone with its window while it was open.
    if (!dialog)
        return {};
    // Read before the delete, since the answer lives in the dialog.
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    return answer == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString();
}

} // namespace

namespace KivoFileDialog {

QString openFile(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return askForFile(parent, QFileDialog::AcceptOpen, caption, folder, filter);
}

QString saveFile(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter)
{
    return askForFile(parent, QFileDialog::AcceptSave, caption, suggested, filter);
}

// A 1600 x 900 window gives 1120 x 630; an 800 x 600 one gives 560 x 420, raised to 720 x 480. The
// screen limit comes last, so on a small screen it wins over the minimum.
QSize dialogSize(const QWidget *window)
{
    QSize size = kLeastFileDialog;
    if (window)
        size = size.expandedTo(window->size() * kShareOfWindow);
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}

} // namespace KivoFileDialog
