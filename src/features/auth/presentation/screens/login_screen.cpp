#include "features/auth/presentation/screens/login_screen.h"

#include "core/error/guarded.h"
#include "core/router/app_router.h"
#include "core/utils/phone_number.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QVBoxLayout>

LoginPhoneScreen::LoginPhoneScreen(AuthBloc &bloc, QWidget *parent) : PhoneFormScreen(bloc, parent)
{
    setObjectName(QStringLiteral("loginPhoneScreen"));
    auto *top = new QWidget;
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    _title = new AuthLabel(AppTextStyles::heading2());
    _title->setObjectName(QStringLiteral("title"));
    _title->setWordWrap(true);
    col->addWidget(_title);
    col->addSpacing(8);
    _line = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    _line->setWordWrap(true);
    col->addWidget(_line);
    _createAccount = new AuthLink(
        AppTextStyles::label(),
        [this] {
            KivoHaptics::lightImpact();
            AppRouter *router = AppRouter::of(this);
            if (!router)
                return;
            router->pop();
            router->push(QStringLiteral("/signup/phone"));
        },
        false);
    _createAccount->setObjectName(QStringLiteral("createAccountLink"));
    _createAccount->layout()->setContentsMargins(0, 4, 0, 0);
    _createAccount->label()->setContentsMargins(0, 6, 8, 6);
    buildForm(top, _createAccount);
    finishSetup();
}

void LoginPhoneScreen::retranslate()
{
    PhoneFormScreen::retranslate();
    const AuthSignupStrings s = strings();
    _title->setText(s.welcomeBack());
    _line->setText(s.enterPhoneToContinue());
    _createAccount->setText(s.createAccount());
    refreshCreateLink();
}

void LoginPhoneScreen::refreshCreateLink()
{
    // Only with the not-found message, in the language shown.
    _createAccount->setVisible(!_error.isEmpty() && _error == strings().noAccountFound());
}

void LoginPhoneScreen::onContinue()
{
    if (_busy || !checkNumber()) {
        refreshCreateLink();
        return;
    }
    KivoHaptics::mediumImpact();
    setBusy(true);
    setError(QString());
    refreshCreateLink();
    guarded::startDetached(_bloc.add(AuthLoginRequestEvent{PhoneNumber::e164(_dialCode, _field->text())}));
}

void LoginPhoneScreen::onAuthState(const AuthState &state)
{
    if (const auto *reply = state.as<AuthLoginRequestSuccess>()) {
        setBusy(false);
        if (!reply->exists)
            setError(strings().noAccountFound());
        else if (!reply->locked)
            authPush(this, QStringLiteral("/login/pin"), reply->phone);
        else
            setError(strings().accountLocked(reply->lockMinutes.value_or(15)));
    } else if (const auto *error = state.as<AuthError>()) {
        setBusy(false);
        setError(error->message);
    }
    refreshCreateLink();
}
