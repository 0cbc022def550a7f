/*
 * Takes a finished PDF to the user, who prints it, saves it or cancels. shareOrPrintPdf() reduces
 * the file name and passes the bytes to an output; the desktop one asks through a sheet, then
 * writes a file or renders the pages onto a printer. Each modal step first looks for a prepared
 * answer and opens its dialog only when there is none. The answers, the data folder and the
 * replaced output are function-local statics that no lock guards, so they are meant for one
 * thread.
 */
#include "features/pos/services/pdf_share.h"

#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_file_dialog.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace {

// The print-or-save question asked for a finished document.
class DocumentStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString document() const { return t("Document", "Document"); }
    QString printOrSave() const
    {
        return t("Print the document or save it as a PDF file?",
                 "Imprimer le document ou l'enregistrer en fichier PDF ?");
    }
    QString print() const { return t("Print", "Imprimer"); }
    QString save() const { return t("Save", "Enregistrer"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString saveDocument() const { return t("Save the document", "Enregistrer le document"); }
};

// One slot for each modal step. The step that reads a slot empties it, so an answer for a step
// that is not reached waits for a later call: a print answer stays when the choice is save.
struct Seams {
    std::optional<PrintShareDialog::Choice> choice;
    std::optional<QString> fileName;
    std::optional<std::pair<bool, QString>> print;
};

Seams &seams()
{
    static Seams s;
    return s;
}

template <class T> std::optional<T> take(std::optional<T> &slot)
{
    std::optional<T> value = std::move(slot);
    // Moving from an optional leaves it engaged, so without the reset the next call would find an
    // answer again.
    slot.reset();
    return value;
}

QString &appDataFolder()
{
    static QString folder;
    return folder;
}

// Returns a reference to the pointer itself so that setDocumentOutput() can assign it. Null means
// nothing is replaced.
DocumentOutput *&outputOverride()
{
    static DocumentOutput *output = nullptr;
    return output;
}

QCoro::Task<PrintShareDialog::Choice> askChoice(QWidget *parent)
{
    if (auto next = take(seams().choice))
        co_return *next;
    auto *sheet = new PrintShareSheet(parent);
    PrintShareDialog::Choice choice = PrintShareDialog::Choice::cancel;
    // choice lives in the coroutine's frame, which lasts through the wait, so capturing it by
    // reference holds. The sheet is read inside the callback and not touched after the wait. If
    // the callback does not run, the answer remains cancel.
    std::function<void(bool)> takeChoice = [sheet, &choice](bool) { choice = sheet->choice(); };
    co_await sheet->openAndWait(parent, std::move(takeChoice));
    co_return choice;
}

void saveTo(const QString &path, const QByteArray &pdf)
{
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failure
    // part way leaves an existing file as it was. A short write counts as a failure too.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw std::runtime_error("the document could not be saved: " + file.errorString().toStdString());
}

} // namespace

QString safeDocumentName(const QString &fileName)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = fileName;
    // Slashes go as well, so the result names no folder: "../../Facture 12.pdf" becomes
    // "....Facture12.pdf" here and "Facture12.pdf" once the leading dots are gone.
    name.remove(unsafe);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // The ending comes off in either case and is put back last, so "a.PDF" gives "a.pdf" and not
    // "a.PDF.pdf". The trailing dots must wait for this step, since "a..pdf" leaves "a.".
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name.chop(4);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("document_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // At most 124 characters with the ending. Only ASCII is left by now, so the cut cannot split a
    // character.
    return name.left(120) + QStringLiteral(".pdf");
}

void PrintShareDialog::setNextChoice(Choice choice)
{
    seams().choice = choice;
}

void PrintShareDialog::setNextFileName(const QString &path)
{
    seams().fileName = path;
}

void PrintShareDialog::setNextPrint(bool accept, const QString &outputFile)
{
    seams().print = std::make_pair(accept, outputFile);
}

void PrintShareDialog::printPdf(const QByteArray &pdf, QPrinter &printer)
{
    if (!pdf.startsWith("%PDF-"))
        throw std::runtime_error("the document is not a PDF file");
    // QBuffer needs an array it may modify, hence the copy. Both are declared before the document
    // so that they outlive it, as it reads from the buffer while it is open.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        throw std::runtime_error("the document could not be read for printing");
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("the printer could not be started");
    // The cap limits the size of the page images. An A4 page at 300 dpi is about 2479 by 3508
    // pixels; at 1200 dpi it would hold sixteen times as many.
    const int dpi = std::min(printer.resolution(), 300);
    for (int page = 0; page < document.pageCount(); ++page) {
        // begin() has already opened the first page, so a new one is requested only from the
        // second on.
        if (page > 0 && !printer.newPage())
            throw std::runtime_error("the printer refused a new page");
        const QSizeF points = document.pagePointSize(page);
        const QSize pixels((points * dpi / 72.0).toSize());
        const QImage image = document.render(page, pixels);
        if (image.isNull())
            throw std::runtime_error("a page of the document could not be drawn");
        const QRectF target = painter.viewport();
        QSizeF fitted = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatio);
        // A narrow roll page keeps its own scale rather than being blown up to the sheet.
        const qreal natural = printer.resolution() / 72.0;
        // At 600 dpi a point is 8.33 device pixels, so a page 226 points wide is held to 1883 of
        // them. A page larger than the sheet comes out below its natural width and stays shrunk to
        // fit.
        if (fitted.width() > points.width() * natural)
            fitted = points * natural;
        painter.drawImage(QRectF(QPointF(target.left() + (target.width() - fitted.width()) / 2, target.top()), fitted),
                          image);
    }
    if (!painter.end())
        throw std::runtime_error("the printer could not finish the document");
}

void PrintShareDialog::setDataFolder(const QString &folder)
{
    appDataFolder() = folder;
}

QString PrintShareDialog::suggestedSavePath(const QString &fileName, const QString &dataFolder)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty folder is ruled out first, because a QDir on an empty path stands for the working
    // folder, which could happen to be the documents folder.
    const bool dataThere = !dataFolder.isEmpty() && QDir(dataFolder) == QDir(documents);
    // A documents folder that does not exist would leave the dialog in the program's working
    // folder: the home folder then.
    const bool usable = !documents.isEmpty() && QFileInfo(documents).isDir() && !dataThere;
    return QDir(usable ? documents : QDir::homePath()).filePath(fileName);
}

PrintShareSheet::PrintShareSheet(QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("printShareSheet"));
    const DocumentStrings s(l10nOf(openedFrom));
    auto *title = new QLabel(s.document(), this);
    title->setObjectName(QStringLiteral("documentTitle"));
    title->setFont(AppTextStyles::heading3().font());
    body()->addWidget(title);
    m_message = new QLabel(s.printOrSave(), this);
    m_message->setObjectName(QStringLiteral("documentQuestion"));
    m_message->setWordWrap(true);
    m_message->setFont(AppTextStyles::bodyMedium().font());
    body()->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = makeButton(s.cancel(), false, QStringLiteral("documentCancel"));
    m_save = makeButton(s.save(), false, QStringLiteral("documentSave"));
    m_print = makeButton(s.print(), true, QStringLiteral("documentPrint"));
    for (QPushButton *b : {m_cancel, m_save, m_print}) {
        // Return presses the button that has the focus: "Print" when the sheet opens.
        b->setAutoDefault(true);
        buttons->addWidget(b, 1);
    }
    body()->addLayout(buttons);
    // Cancel goes straight to reject() and leaves m_choice at its initial value, cancel.
    connect(m_cancel, &QPushButton::clicked, this, &KivoSheetContent::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { choose(PrintShareDialog::Choice::save); });
    connect(m_print, &QPushButton::clicked, this, [this] { choose(PrintShareDialog::Choice::print); });
    setInitialFocus(m_print);
}

QString PrintShareSheet::message() const
{
    return m_message->text();
}

void PrintShareSheet::choose(PrintShareDialog::Choice choice)
{
    // Stored before accept(), so that whatever runs as the sheet closes already reads the right
    // choice.
    m_choice = choice;
    accept();
}

// The bytes and the name are taken by value and so live in the coroutine's frame while the
// question is open. What saveTo() or printPdf() throws reaches the caller that awaits the task.
QCoro::Task<void> PrintShareDialog::present(QByteArray pdf, QString fileName, QWidget *openedFrom)
{
    // The place it was asked from may go while the question is open.
    const QPointer<QWidget> guard(openedFrom);
    const Choice choice = co_await askChoice(openedFrom);
    // Null once that widget is destroyed, so the dialogs below get no parent rather than a
    // dangling one.
    QWidget *parent = guard.data();
    if (choice == Choice::cancel)
        co_return;
    if (choice == Choice::save) {
        std::optional<QString> path = take(seams().fileName);
        if (!path) {
            const QString suggested = suggestedSavePath(fileName, appDataFolder());
            path = KivoFileDialog::saveFile(parent, DocumentStrings(l10nOf(parent)).saveDocument(), suggested,
                                            QStringLiteral("PDF (*.pdf)"));
        }
        // An empty path means the save dialog was cancelled: nothing is written and no error is
        // raised.
        if (!path->isEmpty())
            saveTo(*path, pdf);
        co_return;
    }

    QPrinter printer(QPrinter::HighResolution);
    // Only a starting value: the print dialog works on this same printer object and can change it.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(fileName);
    if (auto next = take(seams().print)) {
        if (!next->first)
            co_return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(next->second);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(DocumentStrings(l10nOf(parent)).print());
        if (dialog.exec() != QDialog::Accepted)
            co_return;
    }
    printPdf(pdf, printer);
}

DocumentOutput &documentOutput()
{
    static PrintShareDialog desktop;
    return outputOverride() ? *outputOverride() : desktop;
}

void setDocumentOutput(DocumentOutput *output)
{
    outputOverride() = output;
}

QCoro::Task<void> shareOrPrintPdf(QWidget *parent, QByteArray bytes, QString fileName, QString subject,
                                  DocumentOutput *output)
{
    Q_UNUSED(subject);
    // An output passed in comes before the replaced default, and that before the desktop dialog.
    // It is held by reference, so it must exist until the task completes.
    DocumentOutput &target = output ? *output : documentOutput();
    co_await target.present(std::move(bytes), safeDocumentName(fileName), parent);
}
