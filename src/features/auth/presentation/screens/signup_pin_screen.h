#pragma once

#include "features/auth/presentation/widgets/two_entry_pin_page.h"

// The third sign-up step: the owner's PIN, typed twice. A match sends it with the setup
// token of the code step (AuthSetPinEvent); the server's fresh token goes on to the name
// step ("/signup/name").
class CreatePinScreen : public TwoEntryPinPage {
    Q_OBJECT
public:
    CreatePinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QString setupToken,
                    QWidget *parent = nullptr);
    QString setupToken() const { return m_setupToken; }

protected:
    void send(const QString &pin) override;
    void onAuthState(const AuthState &state) override;

private:
    QString m_setupToken;
};
