#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class AuthBloc;
class StoreActions;
class CustomNumpad;
class KivoBackButton;
class KivoLoading;
class PinDots;
class ShakeWidget;
struct AuthState;

// The owner's login, second step: the 4-digit PIN on the pad (or the keyboard's digit
// keys). The fourth digit sends it at once (AuthLoginEvent); a sign-in hands the stores to
// the store holder and goes home ("/dashboard", or "/store-picker" with two stores or more). A
// wrong PIN says how many attempts remain; a lock says for how long. "Forgot PIN?" starts
// the PIN reset.
class LoginPinScreen : public AuthPage {
    Q_OBJECT
public:
    LoginPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc, QString phone,
                   QWidget *parent = nullptr);

    QString phone() const { return m_phone; }
    QString pin() const { return m_pin; }
    bool isBusy() const { return m_busy; }
    bool hasError() const { return m_hasError; }
    QString message() const { return m_message; }

    PinDots *dots() const { return m_dots; }
    CustomNumpad *numpad() const { return m_numpad; }
    AuthLink *forgotPinLink() const { return m_forgot; }
    AuthLabel *messageLabel() const { return m_messageLabel; }

    void onDigit(const QString &digit);
    void onDelete();

protected:
    void retranslate() override;

private:
    void submit();
    void onAuthState(const AuthState &state);
    void refresh();
    void refuse(const QString &message);

    AuthBloc &m_bloc;
    StoreActions *m_storeBloc;
    QString m_phone;
    QString m_pin;
    bool m_hasError = false;
    bool m_busy = false;
    QString m_message;

    KivoBackButton *m_back;
    AuthLabel *m_title;
    PinDots *m_dots;
    ShakeWidget *m_shake;
    AuthLabel *m_messageLabel;
    KivoLoading *m_loading;
    AuthLink *m_forgot;
    CustomNumpad *m_numpad;
};
