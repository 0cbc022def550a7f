#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthBloc;
class StoreBloc;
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

    StoreDetailScreen(AuthBloc &bloc, StoreBloc *storeBloc, std::shared_ptr<StoreRepository> stores, Args args,
                      QWidget *parent = nullptr);

    const Args &args() const { return _args; }
    bool isValid() const;
    bool isLoading() const { return _loading; }
    KivoTextField *storeNameField() const { return _nameField; }
    KivoTextField *cityField() const { return _cityField; }
    KivoTextField *referralField() const { return _referralField; }
    KivoButton *createButton() const { return _button; }
    SignupStepBar *stepBar() const { return _stepBar; }
    AuthErrorBox *errorBox() const { return _errorBox; }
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

    AuthBloc &_bloc;
    StoreBloc *_storeBloc;
    std::shared_ptr<StoreRepository> _stores;
    Args _args;
    bool _loading = false;
    SignupStepBar *_stepBar = nullptr;
    AuthLabel *_heading;
    KivoTextField *_nameField;
    KivoTextField *_cityField;
    KivoTextField *_referralField = nullptr;
    KivoLoading *_loader;
    AuthLabel *_loaderText;
    AuthErrorBox *_errorBox;
    KivoButton *_button;
};
