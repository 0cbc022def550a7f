#pragma once

#include <QString>
#include <stdexcept>
#include <string>

// Every failure of the local database reaches the caller as a DatabaseError: a failed open,
// a failed statement, a refused constraint, a value that cannot be bound. It carries
// SQLite's own message and result codes (-1 when the failure did not come from SQLite) and
// the system's error number behind it, when there was one (storage_problem.h reads them).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message, int code = -1, int extendedCode = -1, int systemError = 0)
        : std::runtime_error(message.toStdString()), m_code(code), m_extendedCode(extendedCode),
          m_systemError(systemError)
    {
    }
    explicit DatabaseError(const char *message, int code = -1, int extendedCode = -1, int systemError = 0)
        : std::runtime_error(message), m_code(code), m_extendedCode(extendedCode), m_systemError(systemError)
    {
    }
    explicit DatabaseError(const std::string &message, int code = -1, int extendedCode = -1, int systemError = 0)
        : std::runtime_error(message), m_code(code), m_extendedCode(extendedCode), m_systemError(systemError)
    {
    }

    // The message as text (SQLite's own wording, sometimes prefixed with what was being done).
    QString message() const { return QString::fromStdString(what()); }
    // SQLite's primary result code (SQLITE_CONSTRAINT, SQLITE_NOTADB ...), or -1.
    int code() const { return m_code; }
    // SQLite's extended result code (SQLITE_CONSTRAINT_UNIQUE ...), or -1.
    int extendedCode() const { return m_extendedCode; }
    // The system's error number (errno) of the file operation that failed, 0 when none is known.
    int systemError() const { return m_systemError; }

private:
    int m_code;
    int m_extendedCode;
    int m_systemError;
};
