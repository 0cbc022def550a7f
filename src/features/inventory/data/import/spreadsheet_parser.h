#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

// Reads a product spreadsheet (CSV or XLSX) into a table of text: a header row and data
// rows of exactly its width, every cell trimmed, blank rows removed. Works in memory on one
// file, synchronously; has no state.

// The table read from one file.
struct SpreadsheetData {
    QStringList headers;
    QList<QStringList> rows; // each exactly as wide as headers
};

// The only failure of reading; code is "EMPTY_FILE", "NO_ROWS" or "PARSE_FAILED".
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

    // The raw rows of a CSV text (UTF-8, lenient; "\r\n" and "\r" read as "\n"; RFC 4180
    // quoting, malformed quotes accepted). Never fails.
    static QList<QStringList> readCsvRows(const QByteArray &bytes);
    // The rows of the first sheet of an XLSX workbook that has a row, each as wide as the
    // sheet, every cell as text. Throws SpreadsheetParseException ("NO_ROWS" or
    // "PARSE_FAILED").
    static QList<QStringList> readWorkbookRows(const QByteArray &bytes);

    // Removes the white space of the import's trim set (which includes U+FEFF, so a byte
    // order mark goes with the first header cell) from both ends.
    static QString trim(const QString &text);
};
