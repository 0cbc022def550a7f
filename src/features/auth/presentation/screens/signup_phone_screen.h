#pragma once

#include "features/auth/presentation/widgets/phone_form.h"

class AuthLabel;
class SignupStepBar;

// The first sign-up step: the owner's phone number with its country. Continue asks the
// server whether the number is free (AuthCheckPhoneEvent); a free number goes on to the
// code screen ("/signup/otp") in international form. A number of the wrong length for the
// country is refused here with a message naming the country's length.
class SignupPhoneScreen : public PhoneFormScreen {
    Q_OBJECT
public:
    explicit SignupPhoneScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent = nullptr);

    void onContinue() override;
    SignupStepBar *stepBar() const { return m_stepBar; }
    AuthLabel *heading() const { return m_heading; }

protected:
    void onAuthState(const AuthState &state) override;
    void retranslate() override;

private:
    SignupStepBar *m_stepBar;
    AuthLabel *m_heading;
    AuthLabel *m_sub;
};
