#include "features/settings/data/data_export_service.h"

#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <qcoro/qcorotimer.h>
#include <stdexcept>
#include <xlsxwriter.h>

namespace {

bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok && !text.trimmed().isEmpty();
}

void writeUtf8(QIODevice &out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size())
        throw std::runtime_error("The export file could not be written");
}

} // namespace

namespace DataExport {

QString extension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf:
        return QStringLiteral("pdf");
    case ExportFormat::Excel:
        return QStringLiteral("xlsx");
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    }
    return {};
}

QString csvValue(const QJsonValue &value, ExportFieldType type)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == ExportFieldType::Date)
        return ExportSchema::dateText(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    QString text = ExportSchema::plainText(value);
    if (value.isString() && !text.isEmpty() && !isNumber(text)) {
        const QChar first = text.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            text.prepend(u'\'');
    }
    return text;
}

QString csvQuoted(const QString &field)
{
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    QString quoted = field;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void writeCsvBom(QIODevice &out)
{
    if (out.write("\xEF\xBB\xBF", 3) != 3)
        throw std::runtime_error("The export file could not be written");
}

void writeCsvTable(const ExportTable &table, QIODevice &out)
{
    if (table.rows.isEmpty())
        return;
    writeUtf8(out, QStringLiteral("# %1 (%2)\n").arg(table.title).arg(table.rows.size()));
    QStringList header;
    for (const ResolvedColumn &c : table.columns)
        header << csvQuoted(c.title);
    writeUtf8(out, header.join(u','));
    for (const QJsonObject &row : table.rows) {
        QStringList fields;
        for (const ResolvedColumn &c : table.columns)
            fields << csvQuoted(csvValue(row.value(c.key), c.type));
        writeUtf8(out, QStringLiteral("\r\n") + fields.join(u','));
    }
    writeUtf8(out, QStringLiteral("\n\n"));
}

void writeCsv(const QList<ExportTable> &tables, QIODevice &out, const std::function<void(int)> &afterTable)
{
    writeCsvBom(out);
    for (int i = 0; i < tables.size(); ++i) {
        writeCsvTable(tables.at(i), out);
        if (afterTable)
            afterTable(i);
    }
}

QString sheetName(const QString &title)
{
    QString name = title;
    for (const QChar c : {u':', u'\\', u'/', u'?', u'*', u'[', u']'})
        name.remove(c);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Sheet");
    return name.left(31);
}

namespace {

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("The workbook could not be written: ") + lxw_strerror(error));
}

void writeCell(lxw_worksheet *sheet, lxw_row_t r, lxw_col_t c, const QJsonValue &value, ExportFieldType type)
{
    if (value.isNull() || value.isUndefined())
        return;
    auto text = [&](const QString &t) { check(worksheet_write_string(sheet, r, c, t.toUtf8().constData(), nullptr)); };
    if (type == ExportFieldType::Date)
        return text(ExportSchema::dateText(value));
    if (value.isDouble())
        return check(worksheet_write_number(sheet, r, c, value.toDouble(), nullptr));
    if (value.isBool())
        return text(value.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    if ((type == ExportFieldType::Money || type == ExportFieldType::Number) && value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return check(worksheet_write_number(sheet, r, c, number, nullptr));
    }
    text(ExportSchema::plainText(value));
}

} // namespace

void writeXlsx(const QList<ExportTable> &tables, const QString &path, const std::function<void(int)> &afterTable)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    const QByteArray tmp = QDir::tempPath().toUtf8();
    options.tmpdir = const_cast<char *>(tmp.constData());
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        throw std::runtime_error("The workbook could not be created");
    try {
        int sheets = 0;
        for (int i = 0; i < tables.size(); ++i) {
            const ExportTable &table = tables.at(i);
            if (!table.rows.isEmpty()) {
                const QByteArray name = sheetName(table.title).toUtf8();
                lxw_worksheet *sheet = workbook_add_worksheet(book, name.constData());
                if (!sheet)
                    throw std::runtime_error("The sheet could not be added");
                ++sheets;
                for (int c = 0; c < table.columns.size(); ++c)
                    check(worksheet_write_string(sheet, 0, lxw_col_t(c), table.columns.at(c).title.toUtf8().constData(),
                                                 nullptr));
                lxw_row_t r = 1;
                for (const QJsonObject &row : table.rows) {
                    for (int c = 0; c < table.columns.size(); ++c)
                        writeCell(sheet, r, lxw_col_t(c), row.value(table.columns.at(c).key), table.columns.at(c).type);
                    ++r;
                }
            }
            if (afterTable)
                afterTable(i);
        }
        if (sheets == 0 && !workbook_add_worksheet(book, nullptr)) // the one default sheet
            throw std::runtime_error("The sheet could not be added");
    } catch (...) {
        workbook_close(book);
        throw;
    }
    check(workbook_close(book));
}

namespace {

// One line of the report's flow.
struct Line {
    enum Kind { Title, Generated, Heading, Header, Row, None } kind;
    int table = -1;
    int row = -1;
    double spaceBefore = 0;
    double height = 0;
    int page = 0;
    double y = 0;
};

constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kSide = 28;
constexpr double kTop = 32 + 18;    // the margin and the running head
constexpr double kBottom = 32 + 18; // the margin and the page number

QFont font(double points, bool bold = false)
{
    QFont f(QStringLiteral("Noto Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

QByteArray pdfReport(const QJsonObject &reply, const AppLocalizations &l10n, const KivoNumberFormat &money)
{
    const QList<ExportTable> tables = ExportSchema::buildTables(reply, l10n);
    const QString title = l10n.text("Kivo, Data Export", "Kivo, Export de données");
    const QJsonValue exportedAt = reply.value(QStringLiteral("exportedAt"));
    const QString generated = l10n.text("Generated ", "Généré le ") + ExportSchema::dateText(exportedAt);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(title);

    // The flow, then its pages.
    QList<Line> lines;
    lines.append({Line::Title, -1, -1, 0, 28});
    lines.append({Line::Generated, -1, -1, 4, 14});
    for (int t = 0; t < tables.size(); ++t) {
        lines.append({Line::Heading, t, -1, 16, 20});
        if (tables.at(t).rows.isEmpty()) {
            lines.append({Line::None, t, -1, 6, 14});
            continue;
        }
        lines.append({Line::Header, t, -1, 6, 15});
        for (int r = 0; r < tables.at(t).rows.size(); ++r)
            lines.append({Line::Row, t, r, 0, 14});
    }
    int page = 0;
    double y = kTop;
    for (Line &line : lines) {
        if (y + line.spaceBefore + line.height > kPageHeight - kBottom && y > kTop) {
            ++page;
            y = kTop;
        } else {
            y += line.spaceBefore;
        }
        line.page = page;
        line.y = y;
        y += line.height;
    }
    const int pages = page + 1;

    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("The report could not be started");
    const QColor grey(0x75, 0x75, 0x75);
    const double width = kPageWidth - 2 * kSide;
    auto drawPageFrame = [&](int n) {
        painter.setPen(grey);
        painter.setFont(font(9));
        if (n > 0)
            painter.drawText(QRectF(kSide, 32, width, 12), Qt::AlignRight | Qt::AlignVCenter, title);
        painter.drawText(QRectF(kSide, kPageHeight - 32 - 12, width, 12), Qt::AlignHCenter | Qt::AlignVCenter,
                         l10n.text("Page %1 of %2", "Page %1 sur %2").arg(n + 1).arg(pages));
    };
    auto drawCells = [&](const QStringList &cells, double top, double height, const QFont &f) {
        painter.setFont(f);
        const QFontMetricsF metrics(f, &writer);
        const double cellWidth = width / std::max<qsizetype>(1, cells.size());
        for (int c = 0; c < cells.size(); ++c) {
            const QRectF box(kSide + c * cellWidth + 2, top, cellWidth - 4, height);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(cells.at(c), Qt::ElideRight, box.width()));
        }
    };
    int current = 0;
    drawPageFrame(0);
    for (const Line &line : lines) {
        if (line.page != current) {
            if (!writer.newPage())
                throw std::runtime_error("The report could not add a page");
            current = line.page;
            drawPageFrame(current);
        }
        const QRectF box(kSide, line.y, width, line.height);
        switch (line.kind) {
        case Line::Title:
            painter.setPen(Qt::black);
            painter.setFont(font(22, true));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, title);
            break;
        case Line::Generated:
            painter.setPen(grey);
            painter.setFont(font(10));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, generated);
            break;
        case Line::Heading: {
            const ExportTable &t = tables.at(line.table);
            painter.setPen(Qt::black);
            painter.setFont(font(14, true));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("%1 (%2)").arg(t.title).arg(t.rows.size()));
            break;
        }
        case Line::None:
            painter.setPen(grey);
            painter.setFont(font(10));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, l10n.text("None", "Aucun"));
            break;
        case Line::Header: {
            QStringList cells;
            for (const ResolvedColumn &c : tables.at(line.table).columns)
                cells << c.title;
            painter.setPen(Qt::black);
            painter.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
            drawCells(cells, line.y, line.height, font(9, true));
            break;
        }
        case Line::Row: {
            const ExportTable &t = tables.at(line.table);
            const QJsonObject &row = t.rows.at(line.row);
            QStringList cells;
            for (const ResolvedColumn &c : t.columns)
                cells << ExportSchema::formatCell(row.value(c.key), c.type, money);
            painter.setPen(Qt::black);
            drawCells(cells, line.y, line.height, font(9));
            painter.setPen(QColor(0xDD, 0xDD, 0xDD));
            painter.drawLine(QPointF(kSide, line.y + line.height), QPointF(kSide + width, line.y + line.height));
            break;
        }
        }
    }
    if (!painter.end())
        throw std::runtime_error("The report could not be finished");
    buffer.close();
    return bytes;
}

} // namespace DataExport

QCoro::Task<QString> DataExportService::build(QString folder, PdfBuilder pdf, ExportFormat format, Progress progress,
                                              QList<ExportTable> tables)
{
    auto report = [&](double fraction, ExportStage stage) {
        if (progress)
            progress(ExportProgress{fraction, stage});
    };
    report(0.1, ExportStage::Building);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The export folder could not be created");
    const QString path = QDir(folder).filePath(QStringLiteral("kivo-data-export-%1.%2")
                                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                                   .arg(DataExport::extension(format)));
    const int n = int(tables.size());
    switch (format) {
    case ExportFormat::Csv: {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("The export file could not be opened");
        // Table by table, straight into the file; the event loop gets a turn between tables.
        DataExport::writeCsvBom(file);
        for (int i = 0; i < n; ++i) {
            DataExport::writeCsvTable(tables.at(i), file);
            report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        report(0.92, ExportStage::Writing);
        if (!file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    case ExportFormat::Excel: {
        DataExport::writeXlsx(tables, path, [&](int i) { report(0.1 + 0.75 * (i + 1) / n, ExportStage::Building); });
        report(0.92, ExportStage::Writing);
        break;
    }
    case ExportFormat::Pdf: {
        report(0.35, ExportStage::Building);
        const QByteArray bytes = pdf();
        report(0.9, ExportStage::Building);
        report(0.92, ExportStage::Writing);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error("The export file could not be saved");
        break;
    }
    }
    report(1.0, ExportStage::Done);
    co_return path;
}
