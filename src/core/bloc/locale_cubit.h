#pragma once

#include "core/bloc/state_holder.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

// The interface language: a locale made of a language code only ("en" or "fr").
struct LocaleState {
    QString languageCode = QStringLiteral("en");

    bool operator==(const LocaleState &) const = default;
    QLocale locale() const { return QLocale(languageCode); }
};

// The user's language choice, kept under "locale" in the box "settings". Starts as "en";
// the root calls loadLocale() right after building it. At the first start the language
// is taken from the desktop ("fr" for a French desktop, else "en") and stored, after which
// only the stored choice counts.
//
// Box failures are not caught: the task fails with BoxError and the state stays as it
// was; whoever starts these tasks without awaiting them logs the failure.
class LocaleCubit : public StateHolder<LocaleState> {
    Q_OBJECT
public:
    explicit LocaleCubit(QObject *parent = nullptr);

    QCoro::Task<> loadLocale();
    // Stores `languageCode` ("en" or "fr"), then makes it the state.
    QCoro::Task<> setLocale(QString languageCode);
    // "en" becomes "fr"; any other language becomes "en".
    QCoro::Task<> toggleLocale();
};
