#include "features/auth/presentation/screens/signup_phone_screen.h"

#include "core/error/guarded.h"
#include "core/utils/phone_number.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QVBoxLayout>

SignupPhoneScreen::SignupPhoneScreen(AuthBloc &bloc, QWidget *parent) : PhoneFormScreen(bloc, parent)
{
    setObjectName(QStringLiteral("signupPhoneScreen"));
    auto *top = new QWidget;
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _stepBar = new SignupStepBar(1, 7);
    col->addWidget(_stepBar);
    col->addSpacing(16);
    col->addWidget(_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    _heading = new AuthLabel(AppTextStyles::heading2());
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setWordWrap(true);
    col->addWidget(_heading);
    col->addSpacing(8);
    _sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    _sub->setWordWrap(true);
    col->addWidget(_sub);
    buildForm(top);
    finishSetup();
}

void SignupPhoneScreen::retranslate()
{
    PhoneFormScreen::retranslate();
    const AuthSignupStrings s = strings();
    _heading->setText(s.phoneHeading());
    _sub->setText(s.onlySms());
}

void SignupPhoneScreen::onContinue()
{
    if (_busy || !checkNumber())
        return;
    KivoHaptics::mediumImpact();
    setError(QString());
    setBusy(true);
    guarded::startDetached(_bloc.add(AuthCheckPhoneEvent{nationalNumber(), _dialCode}));
}

void SignupPhoneScreen::onAuthState(const AuthState &state)
{
    if (const auto *available = state.as<AuthPhoneAvailable>()) {
        setBusy(false);
        const QString international = available->countryCode + available->phone;
        guarded::startDetached(_bloc.add(AuthPhoneSubmitted{available->phone, available->countryCode}));
        authPush(this, QStringLiteral("/signup/otp"), international);
    } else if (const auto *error = state.as<AuthError>()) {
        setBusy(false);
        setError(error->message);
    }
}
