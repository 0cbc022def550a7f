/*
 * Sends the new PIN with the setup token to AuthBloc and reacts to the state that comes back: a
 * sign-in leaves the page, an error resets the entry.
 */
#include "features/auth/presentation/screens/reset_pin_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/sign_in_landing.h"

ResetPinScreen::ResetPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc,
                               QString setupToken, QWidget *parent)
    : TwoEntryPinPage(std::move(navigator), bloc, 0, parent), m_storeBloc(storeBloc),
      m_setupToken(std::move(setupToken))
{
    setObjectName(QStringLiteral("resetPinScreen"));
    finishSetup();
}

// Does not wait for a result; the outcome arrives through onAuthState.
void ResetPinScreen::send(const QString &pin)
{
    Guarded::startDetached(m_bloc.add(AuthResetPinEvent{m_setupToken, pin}));
}

void ResetPinScreen::onAuthState(const AuthState &state)
{
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        landAfterOwnerSignIn(this, m_storeBloc, signedIn->stores);
    } else if (const auto *error = state.as<AuthError>()) {
        // Submitting ends before the entry starts over, so both PINs can be typed again after a
        // refusal. Other states are ignored.
        setSubmitting(false);
        startOver();
        kivoShowSnackBar(this, strings().refusal(error->failure), QColor::fromRgba(KivoColors::failure));
    }
}
