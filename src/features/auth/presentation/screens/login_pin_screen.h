#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class AuthBloc;
class StoreBloc;
class CustomNumpad;
class KivoBackButton;
class KivoLoading;
class PinDots;
class ShakeWidget;
struct AuthState;

// The owner's login, second step: the 4-digit PIN on the pad (or the keyboard's digit
// keys). The fourth digit sends it at once (AuthLoginEvent); a sign-in hands the stores to
// StoreBloc and goes home ("/dashboard", or "/store-picker" with two stores or more). A
// wrong PIN says how many attempts remain; a lock says for how long. "Forgot PIN?" starts
// the PIN reset.
class LoginPinScreen : public AuthPage {
    Q_OBJECT
public:
    LoginPinScreen(AuthBloc &bloc, StoreBloc *storeBloc, QString phone, QWidget *parent = nullptr);

    QString phone() const { return _phone; }
    QString pin() const { return _pin; }
    bool isBusy() const { return _busy; }
    bool hasError() const { return _hasError; }
    QString message() const { return _message; }

    PinDots *dots() const { return _dots; }
    CustomNumpad *numpad() const { return _numpad; }
    AuthLink *forgotPinLink() const { return _forgot; }
    AuthLabel *messageLabel() const { return _messageLabel; }

    void onDigit(const QString &digit);
    void onDelete();

protected:
    void retranslate() override;

private:
    void submit();
    void onAuthState(const AuthState &state);
    void refresh();
    void refuse(const QString &message);

    AuthBloc &_bloc;
    StoreBloc *_storeBloc;
    QString _phone;
    QString _pin;
    bool _hasError = false;
    bool _busy = false;
    QString _message;

    KivoBackButton *_back;
    AuthLabel *_title;
    PinDots *_dots;
    ShakeWidget *_shake;
    AuthLabel *_messageLabel;
    KivoLoading *_loading;
    AuthLink *_forgot;
    CustomNumpad *_numpad;
};
