/*
 * Adds a step bar and heading to the shared phone form and asks whether the number can be used for
 * sign-up. onContinue() checks the number locally, locks the form and sends the query;
 * onAuthState() takes the answer, unlocks the form and either opens the code page or shows the
 * refusal.
 */
#include "features/auth/presentation/screens/signup_phone_screen.h"

#include "core/error/guarded.h"
#include "core/utils/phone_number.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QVBoxLayout>

SignupPhoneScreen::SignupPhoneScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent)
    : PhoneFormScreen(std::move(navigator), bloc, parent)
{
    setObjectName(QStringLiteral("signupPhoneScreen"));
    auto *top = new QWidget;
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_stepBar = new SignupStepBar(1, 7);
    col->addWidget(m_stepBar);
    col->addSpacing(16);
    // The button belongs to the base form but is placed here, so that it sits between the step bar
    // and the heading.
    col->addWidget(m_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    m_heading = new AuthLabel(AppTextStyles::heading2());
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(8);
    m_sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    m_sub->setWordWrap(true);
    col->addWidget(m_sub);
    buildForm(top);
    finishSetup();
}

void SignupPhoneScreen::retranslate()
{
    PhoneFormScreen::retranslate();
    const AuthSignupStrings s = strings();
    m_heading->setText(s.phoneHeading());
    m_sub->setText(s.onlySms());
}

void SignupPhoneScreen::onContinue()
{
    if (m_busy || !checkNumber())
        return;
    KivoHaptics::mediumImpact();
    setError(QString());
    setBusy(true);
    Guarded::startDetached(m_bloc.add(AuthCheckPhoneEvent{nationalNumber(), m_dialCode}));
}

void SignupPhoneScreen::onAuthState(const AuthState &state)
{
    if (const auto *available = state.as<AuthPhoneAvailable>()) {
        // Unlocked before the next page opens, so Continue works again if the user comes back.
        setBusy(false);
        // Plain joining with the code first: "+49" and "1512345678" would give "+491512345678".
        // The event below takes the two values the other way round.
        const QString international = available->countryCode + available->phone;
        Guarded::startDetached(m_bloc.add(AuthPhoneSubmitted{available->phone, available->countryCode}));
        open(PhoneCodeRoute{international, false});
    } else if (const auto *error = state.as<AuthError>()) {
        setBusy(false);
        setError(strings().refusal(error->failure));
    }
}
