#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

// Reads a product spreadsheet (CSV or XLSX) into a table of text: a header row and data
// rows of exactly its width, every cell trimmed, blank rows removed. Works in memory on one
// file, synchronously, and holds no state, so it may run on any thread. What a file may hold
// is bounded (SpreadsheetLimits) and checked as the file is read, before anything is
// allocated for what it declares: a file beyond a bound is refused, never read in part.

// The bounds of one import file.
namespace SpreadsheetLimits {
// Data rows of one file (the import sends them in several requests, ProductImportService).
inline constexpr int kMaxRows = 20'000;
// Columns of a filled cell, and the cells of the table (the filled rows' widths added up as
// they are read, then the rows times the header's width).
inline constexpr int kMaxColumns = 1'024;
inline constexpr qsizetype kMaxCells = 2'000'000;
// The file, one inflated part of a workbook, and all the parts read from one workbook.
inline constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;
inline constexpr quint64 kMaxPartBytes = 64ULL * 1024 * 1024;
inline constexpr quint64 kMaxWorkbookBytes = 128ULL * 1024 * 1024;
} // namespace SpreadsheetLimits

// The table read from one file.
struct SpreadsheetData {
    QStringList headers;
    QList<QStringList> rows; // each exactly as wide as headers
};

// The only failure of reading; code is "EMPTY_FILE", "NO_ROWS", "PARSE_FAILED",
// "TOO_MANY_ROWS" (more data rows than SpreadsheetLimits::kMaxRows) or "TOO_LARGE" (the file,
// a part of it, its columns or its cells beyond their bounds).
class SpreadsheetParseException : public std::exception {
public:
    explicit SpreadsheetParseException(QString code);
    const QString &code() const { return m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QByteArray m_what;
};

class SpreadsheetParser {
public:
    SpreadsheetParser() = delete;

    // ".csv" reads as CSV; ".xlsx" and ".xls" as a workbook; any other name as a workbook,
    // then, when that fails in any way, as CSV. Throws SpreadsheetParseException.
    static SpreadsheetData parse(const QByteArray &bytes, const QString &fileName);

    // The raw rows of a CSV text (UTF-8, lenient, or UTF-16 with or without its byte order
    // mark; "\r\n" and "\r" read as "\n"; RFC 4180 quoting, malformed quotes accepted). Fails
    // beyond the bounds ("TOO_MANY_ROWS", "TOO_LARGE") and on a text holding a control
    // character other than a tab or a line end, which no spreadsheet writes ("PARSE_FAILED").
    static QList<QStringList> readCsvRows(const QByteArray &bytes);
    // The filled rows of the first sheet of an XLSX workbook that has a row, in order, each as
    // wide as its last filled cell (the first as wide as the sheet), every cell as text (a formula without a computed
    // value gives "=" and its formula). Throws SpreadsheetParseException ("NO_ROWS", "PARSE_FAILED", "TOO_MANY_ROWS" or
    // "TOO_LARGE").
    static QList<QStringList> readWorkbookRows(const QByteArray &bytes);

    // Removes the white space of the import's trim set (which includes U+FEFF, so a byte
    // order mark goes with the first header cell) from both ends.
    static QString trim(const QString &text);
};
