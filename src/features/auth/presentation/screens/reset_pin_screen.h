#pragma once

#include "features/auth/presentation/widgets/two_entry_pin_page.h"

class StoreActions;

// The new PIN of a PIN reset, typed twice. A match sends it with the token of the verified
// phone (AuthResetPinEvent); the server signs the owner in, and the app goes home as after a
// login. A refusal shows a red snack bar and starts the pad over.
class ResetPinScreen : public TwoEntryPinPage {
    Q_OBJECT
public:
    ResetPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc, QString setupToken,
                   QWidget *parent = nullptr);
    QString setupToken() const { return m_setupToken; }

protected:
    void send(const QString &pin) override;
    void onAuthState(const AuthState &state) override;

private:
    StoreActions *m_storeBloc;
    QString m_setupToken;
};
