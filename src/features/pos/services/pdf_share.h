#pragma once

#include "core/widgets/kivo_sheet_content.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPrinter;
class QPushButton;
class QWidget;

// Where a finished document goes. The desktop implementation asks the user to print it or
// to save it; tests install their own so that no dialog ever blocks them.
class DocumentOutput {
public:
    virtual ~DocumentOutput() = default;
    // Completes when the user is done with the document; errors reach the caller.
    virtual QCoro::Task<void> present(QByteArray pdf, QString fileName, QWidget *parent) = 0;
};

// The desktop's print-and-share question, a sheet over the window it is asked from: Print (the
// system print dialog, A4 offered), Save (a file the user chooses) or Cancel. Each modal step
// has a seam that answers it instead of the user, for the next one only.
class PrintShareDialog : public DocumentOutput {
public:
    enum class Choice { print, save, cancel };

    QCoro::Task<void> present(QByteArray pdf, QString fileName, QWidget *openedFrom) override;

    static void setNextChoice(Choice choice);
    // The path the next save dialog returns; an empty text cancels it.
    static void setNextFileName(const QString &path);
    // The next print dialog is accepted (or refused) without showing; accepted, the document
    // goes to a PDF file at `outputFile` instead of a printer.
    static void setNextPrint(bool accept, const QString &outputFile = {});

    // The folder the application keeps its data in (the database's); app names it at start.
    // No save dialog opens on it.
    static void setDataFolder(const QString &folder);

    // Where the save dialog proposes to write `fileName`: in the documents folder, unless it is
    // `dataFolder`, then in the home folder.
    static QString suggestedSavePath(const QString &fileName, const QString &dataFolder);

    // Prints every page of the PDF onto the printer, each scaled to fit its page.
    // Throws std::runtime_error when the document cannot be read or printed.
    static void printPdf(const QByteArray &pdf, QPrinter &printer);
};

// The document name reduced to letters, digits, "-", "_" and "."; a generated name when
// nothing usable is left; ".pdf" added when missing.
QString safeDocumentName(const QString &fileName);

// The output used when none is given (the desktop dialog unless replaced).
DocumentOutput &documentOutput();
// Replaces the default output (null restores the desktop dialog); not owned.
void setDocumentOutput(DocumentOutput *output);

// Hands finished PDF bytes to the print-and-share dialog under a safe name and completes
// when it closes. `subject` is accepted for the share sheets of other platforms; unused here.
QCoro::Task<void> shareOrPrintPdf(QWidget *parent, QByteArray bytes, QString fileName, QString subject,
                                  DocumentOutput *output = nullptr);

// The sheet that asks it: "Document", the question, then "Cancel", "Save" and "Print" (the
// main action, with the focus at first). Cancel, the scrim or Escape answer cancel.
class PrintShareSheet : public KivoSheetContent {
    Q_OBJECT
public:
    explicit PrintShareSheet(QWidget *openedFrom);

    QString message() const;
    QPushButton *printButton() const { return m_print; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The answer once the sheet closed.
    PrintShareDialog::Choice choice() const { return m_choice; }

private:
    void choose(PrintShareDialog::Choice choice);

    QLabel *m_message = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    PrintShareDialog::Choice m_choice = PrintShareDialog::Choice::cancel;
};
