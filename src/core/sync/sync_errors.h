#pragma once

// The errors by which an upload says a row is not done (their text is what the queue records
// for the rejected items). A row that waits for another record to reach the server fails with
// a SyncDependencyNotReady (the kind FailureKind::dependencyNotReady, which the worker checks;
// its text names what it waits for, "DEPENDENCY_NOT_READY_..."); SyncDependencyFailed names a
// record the row needs that was given up on, so the row cannot ever go and is moved to the
// dead letters at once.

#include "core/error/failure.h"

#include <QString>
#include <exception>
#include <optional>

class SyncError : public FailureError {
public:
    explicit SyncError(const QString &message, FailureKind kind = FailureKind::unknown)
        : FailureError(Failure::of(kind), message), m_message(message)
    {
    }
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
class SyncDependencyNotReady : public SyncError {
public:
    explicit SyncDependencyNotReady(const QString &message) : SyncError(message, FailureKind::dependencyNotReady) {}
};

// The reply status of a failed request; none when no reply arrived or the error is not an
// HTTP error.
std::optional<int> httpStatusOf(std::exception_ptr error);
