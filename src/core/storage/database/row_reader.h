#pragma once

// The current row of a statement being stepped, read by column position with the type the
// caller wants, straight from SQLite (no name lookup, no map per row).
//
//   db.readRows(sql, args, [&](const RowReader &row) {
//       out.append(Item{row.text(0), row.integer(1), row.optText(2)});
//   });
//
// A value stored with the type asked for is read as it is; any other stored type converts as
// AppDatabase::select's QVariant would (the text "12" reads as the integer 12, an integer as
// its decimal text). NULL reads as an empty optional, a null QString, 0 or false.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3_stmt;

class RowReader {
public:
    explicit RowReader(sqlite3_stmt *stmt) : m_stmt(stmt) {}

    int columnCount() const;
    // The column's name as the statement gives it (its alias when it has one).
    QString columnName(int column) const;
    bool isNull(int column) const;

    // The value as AppDatabase::select gives it: invalid for NULL, qint64 for INTEGER, double
    // for REAL, QString for TEXT, QByteArray for BLOB.
    QVariant value(int column) const;

    // 0 for NULL; `ok`, when given, tells whether the stored value is a whole number.
    qint64 integer(int column, bool *ok = nullptr) const;
    std::optional<qint64> optInteger(int column) const;
    // Non-zero; false for NULL.
    bool boolean(int column) const { return integer(column) != 0; }
    // A null QString for NULL.
    QString text(int column) const;
    std::optional<QString> optText(int column) const;

private:
    int type(int column) const;

    sqlite3_stmt *m_stmt;
};
