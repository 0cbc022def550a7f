#pragma once

// The errors by which an upload says a row is not done (their text is what the upload pass
// tests and records). A row that waits for another record to reach the server fails with a
// SyncError whose text contains "DEPENDENCY_NOT_READY"; SyncDependencyFailed names a record
// the row needs that was given up on, so the row cannot ever go and is moved to the dead
// letters at once.

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

class SyncError : public std::runtime_error {
public:
    explicit SyncError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};
class SyncStateError : public SyncError {
public:
    using SyncError::SyncError;
};
class SyncDependencyFailed : public SyncError {
public:
    using SyncError::SyncError;
};

// The reply status of a failed request; none when no reply arrived or the error is not an
// HTTP error.
std::optional<int> httpStatusOf(std::exception_ptr error);
