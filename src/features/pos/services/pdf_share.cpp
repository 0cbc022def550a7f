#include "features/pos/services/pdf_share.h"

#include "core/storage/database/app_database.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace {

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
    slot.reset();
    return value;
}

DocumentOutput *&outputOverride()
{
    static DocumentOutput *output = nullptr;
    return output;
}

const AppLocalizations &texts(QWidget *parent)
{
    const AppLocalizations *l10n = AppLocalizations::of(parent);
    return l10n ? *l10n : AppLocalizations::english();
}

PrintShareDialog::Choice askChoice(QWidget *parent)
{
    if (auto next = take(seams().choice))
        return *next;
    const AppLocalizations &t = texts(parent);
    QMessageBox box(parent);
    box.setWindowTitle(t.text("Document", "Document"));
    box.setText(t.text("Print the document or save it as a PDF file?",
                       "Imprimer le document ou l'enregistrer en fichier PDF ?"));
    QPushButton *print = box.addButton(t.text("Print", "Imprimer"), QMessageBox::AcceptRole);
    QPushButton *save = box.addButton(t.text("Save", "Enregistrer"), QMessageBox::ActionRole);
    box.addButton(t.text("Cancel", "Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(print);
    box.exec();
    if (box.clickedButton() == print)
        return PrintShareDialog::Choice::print;
    if (box.clickedButton() == save)
        return PrintShareDialog::Choice::save;
    return PrintShareDialog::Choice::cancel;
}

void saveTo(const QString &path, const QByteArray &pdf)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw std::runtime_error("the document could not be saved: " + file.errorString().toStdString());
}

} // namespace

QString safeDocumentName(const QString &fileName)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = fileName;
    name.remove(unsafe);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name.chop(4);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("document_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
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
    const int dpi = std::min(printer.resolution(), 300);
    for (int page = 0; page < document.pageCount(); ++page) {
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
        if (fitted.width() > points.width() * natural)
            fitted = points * natural;
        painter.drawImage(QRectF(QPointF(target.left() + (target.width() - fitted.width()) / 2, target.top()), fitted),
                          image);
    }
    if (!painter.end())
        throw std::runtime_error("the printer could not finish the document");
}

QString PrintShareDialog::suggestedSavePath(const QString &fileName, const QString &databasePath)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const bool databaseThere =
        !databasePath.isEmpty() && QDir(QFileInfo(databasePath).absolutePath()) == QDir(documents);
    // A documents folder that does not exist would leave the dialog in the program's working
    // folder: the home folder then.
    const bool usable = !documents.isEmpty() && QFileInfo(documents).isDir() && !databaseThere;
    return QDir(usable ? documents : QDir::homePath()).filePath(fileName);
}

QCoro::Task<void> PrintShareDialog::present(QByteArray pdf, QString fileName, QWidget *parent)
{
    const Choice choice = askChoice(parent);
    if (choice == Choice::cancel)
        co_return;
    if (choice == Choice::save) {
        std::optional<QString> path = take(seams().fileName);
        if (!path) {
            const QString suggested = suggestedSavePath(fileName, AppDatabase::defaultPath());
            path =
                QFileDialog::getSaveFileName(parent, texts(parent).text("Save the document", "Enregistrer le document"),
                                             suggested, QStringLiteral("PDF (*.pdf)"));
        }
        if (!path->isEmpty())
            saveTo(*path, pdf);
        co_return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(fileName);
    if (auto next = take(seams().print)) {
        if (!next->first)
            co_return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(next->second);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(texts(parent).text("Print", "Imprimer"));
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
    DocumentOutput &target = output ? *output : documentOutput();
    co_await target.present(std::move(bytes), safeDocumentName(fileName), parent);
}
