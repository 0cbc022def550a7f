#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthBloc;
class StoreActions;
class StoreRepository;
class KivoButton;
class KivoLoading;
class KivoTextField;
struct AuthState;

// The last sign-up step: the store's name and city (and a referral code). "Create Store"
// sends everything gathered since the phone step in one event (AuthCompleteSetupEvent);
// the sign-in lands on the dashboard. When adding a store to a signed-in account
// (isAddingNewStore) it creates the store through the store repository instead, and
// shows neither the step bar nor the referral field. Pressed with a blank name or city the
// button says which under the field; the name takes at most the backend's 120 characters
// and says so at the cap. A refusal shows in the message box above the button, which it
// never covers.
class StoreDetailScreen : public AuthPage {
    Q_OBJECT
public:
    struct Args {
        QString setupToken;
        QString name;
        std::optional<QString> email;
        QString category = QStringLiteral("general");
        bool isAddingNewStore = false;
    };

    StoreDetailScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc,
                      std::shared_ptr<StoreRepository> stores, Args args, QWidget *parent = nullptr);

    const Args &args() const { return m_args; }
    bool isValid() const;
    bool isLoading() const { return m_loading; }
    KivoTextField *storeNameField() const { return m_nameField; }
    KivoTextField *cityField() const { return m_cityField; }
    KivoTextField *referralField() const { return m_referralField; }
    KivoButton *createButton() const { return m_button; }
    SignupStepBar *stepBar() const { return m_stepBar; }
    AuthErrorBox *errorBox() const { return m_errorBox; }
    void onSubmit();

signals:
    // The store-creation request answered (tests wait on it).
    void storeCreationAnswered();

protected:
    void retranslate() override;

private:
    QCoro::Task<> createStore(QString category, QString city, QString name);
    void onAuthState(const AuthState &state);
    void refresh();
    void showFailure(const QString &message);

    AuthBloc &m_bloc;
    StoreActions *m_storeBloc;
    std::shared_ptr<StoreRepository> m_stores;
    Args m_args;
    bool m_loading = false;
    SignupStepBar *m_stepBar = nullptr;
    AuthLabel *m_heading;
    KivoTextField *m_nameField;
    KivoTextField *m_cityField;
    KivoTextField *m_referralField = nullptr;
    KivoLoading *m_loader;
    AuthLabel *m_loaderText;
    AuthErrorBox *m_errorBox;
    KivoButton *m_button;
};
