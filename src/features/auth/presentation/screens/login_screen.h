#pragma once

#include "features/auth/presentation/widgets/phone_form.h"

class AuthLabel;
class AuthLink;

// The owner's login, first step: the phone number. Continue asks the server whether an
// account exists for it (AuthLoginRequestEvent with the number in international form); an
// existing, unlocked account goes on to the PIN ("/login/pin"). An unknown number offers
// the sign-up; a locked account says for how long.
class LoginPhoneScreen : public PhoneFormScreen {
    Q_OBJECT
public:
    explicit LoginPhoneScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent = nullptr);

    void onContinue() override;
    AuthLink *createAccountLink() const { return m_createAccount; }
    AuthLabel *title() const { return m_title; }

protected:
    void onAuthState(const AuthState &state) override;
    void retranslate() override;
    void onErrorChanged() override { refreshCreateLink(); }

private:
    void refreshCreateLink();

    AuthLabel *m_title;
    AuthLabel *m_line;
    AuthLink *m_createAccount;
};
