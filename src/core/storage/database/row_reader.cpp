/*
 * Reads single columns of a statement's current row through the SQLite C API. A value stored with
 * the type asked for takes a direct path; the others go through value() and QVariant's conversion.
 * Texts and blobs are copied out, so results stay valid after the statement steps on.
 */
#include "core/storage/database/row_reader.h"

#include <sqlite3.h>

int RowReader::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString RowReader::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int RowReader::type(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

bool RowReader::isNull(int column) const
{
    return type(column) == SQLITE_NULL;
}

QVariant RowReader::value(int column) const
{
    switch (type(column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: {
        // The text is fetched before its byte count, which then describes this UTF-8 form. Passing
        // the length keeps any zero character inside the text.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)));
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QVariant(QByteArray(blob, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return QVariant();
    }
}

qint64 RowReader::integer(int column, bool *ok) const
{
    if (type(column) == SQLITE_INTEGER) {
        if (ok)
            *ok = true;
        return sqlite3_column_int64(m_stmt, column);
    }
    // The text "12" gives 12 with ok true; "abc" gives 0 with ok false, and so does NULL.
    return value(column).toLongLong(ok);
}

std::optional<qint64> RowReader::optInteger(int column) const
{
    // Tested first because integer() turns NULL into 0, which would make a missing value look like
    // a real zero.
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

QString RowReader::text(int column) const
{
    if (type(column) == SQLITE_TEXT) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    return value(column).toString();
}

std::optional<QString> RowReader::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}
