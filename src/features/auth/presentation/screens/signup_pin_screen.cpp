/*
 * Supplies the sign-up part of a page that has a PIN typed twice: send() submits the PIN with the
 * setup token, and onAuthState() moves on or releases the page for another try.
 */
#include "features/auth/presentation/screens/signup_pin_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

CreatePinScreen::CreatePinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QString setupToken,
                                 QWidget *parent)
    : TwoEntryPinPage(std::move(navigator), bloc, 3, parent), m_setupToken(std::move(setupToken))
{
    setObjectName(QStringLiteral("createPinScreen"));
    finishSetup();
}

void CreatePinScreen::send(const QString &pin)
{
    Guarded::startDetached(m_bloc.add(AuthSetPinEvent{m_setupToken, pin}));
}

void CreatePinScreen::onAuthState(const AuthState &state)
{
    if (const auto *set = state.as<AuthPinSet>()) {
        open(SignupNameRoute{set->setupToken});
    } else if (const auto *error = state.as<AuthError>()) {
        setSubmitting(false);
        // The page is released even while hidden, but the message appears only when it is on show.
        if (isVisible())
            kivoShowSnackBar(this, strings().refusal(error->failure), QColor::fromRgba(KivoColors::failure));
    }
}
