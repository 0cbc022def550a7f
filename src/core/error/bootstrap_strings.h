#pragma once

#include "core/storage/storage_problem.h"

#include <QString>
#include <functional>

// Whether texts shown outside the localisation are French: the saved "locale" of the open
// "settings" box when it is a non-empty text, else the desktop's language; English on any
// failure.
bool kivoIsFrench();

// The desktop's language code as kivoIsFrench reads it. Tests replace the source; an empty
// function restores the system locale.
void setDesktopLanguageSource(std::function<QString()> source);

// Texts that work before the localisation is loaded, in English or French.
struct BootstrapStrings {
    bool isFrench = false;

    static BootstrapStrings forDevice() { return BootstrapStrings{kivoIsFrench()}; }

    QString couldNotSave() const;
    QString somethingWentWrong() const;
    QString notEnoughStock() const;
    QString tooManyAttempts() const;
    QString notFoundMessage() const;
    QString notAllowed() const;
    QString sessionExpired() const;
    QString cannotReachServer() const;
    QString requestTimedOut() const;
    QString unexpectedError() const;
    QString unknownError() const;
    QString couldNotStartSignup() const;
    QString numberAlreadyRegistered() const;
    QString tryAgain() const;
    QString storageUnavailable() const;
    QString couldNotStart() const;
    // The brief wording of a failure: the server could not be reached, or anything else.
    QString noInternetConnection() const;
    QString somethingWentWrongTryAgain() const;
    // The start's warning that the application's data cannot be written to `folder`, and why;
    // empty for StorageProblem::none.
    QString storageNotWritable(StorageProblem problem, const QString &folder) const;
};

// BootstrapStrings::forDevice(), computed anew on every call.
inline BootstrapStrings kivoStrings()
{
    return BootstrapStrings::forDevice();
}
