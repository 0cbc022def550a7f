#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class AuthBloc;
class CountryChip;
class KivoBackButton;
class KivoButton;
class KivoTextField;
struct AuthState;
struct PhoneCountry;

// What the two phone screens (sign-up and login) share: the country chip and the number
// field in one row, the message box under them, the legal line and the Continue button at
// the bottom. Cameroon is chosen at start. Continue takes presses while nothing is under
// way; pressed with a number that cannot be one of the chosen country's, it says how many
// digits such a number has instead of sending it. Enter in the field does not continue.
class PhoneFormScreen : public AuthPage {
    Q_OBJECT
public:
    explicit PhoneFormScreen(AuthBloc &bloc, QWidget *parent = nullptr);

    QString dialCode() const { return _dialCode; }
    QString flag() const { return _flag; }
    QString countryName() const { return _countryName; }
    bool isBusy() const { return _busy; }
    QString errorMessage() const { return _error; }
    // The national number typed so far (digits only).
    QString nationalNumber() const;
    // At least 7 national digits.
    bool isValid() const;
    // Why the typed number cannot be right for the chosen country, or empty when it can.
    QString numberProblem() const;

    KivoTextField *phoneField() const { return _field; }
    CountryChip *countryChip() const { return _chip; }
    KivoButton *continueButton() const { return _button; }
    AuthErrorBox *errorBox() const { return _errorBox; }
    AuthLegalLine *legalLine() const { return _legal; }
    KivoBackButton *backButton() const { return _back; }

    // The actions of the controls.
    void showCountryPicker();
    void chooseCountry(const PhoneCountry &country);
    virtual void onContinue() = 0;

protected:
    // Lays out the top block (step bar, back button, texts) above the phone row and the
    // extra block under the message box, then the legal line and the button.
    void buildForm(QWidget *top, QWidget *underError = nullptr);
    void setBusy(bool busy);
    void setError(const QString &message);
    void refreshButton();
    // True when the number can be sent; otherwise shows why (heavy haptic) and returns false.
    bool checkNumber();
    virtual void onAuthState(const AuthState &state) = 0;
    // The message changed (shown, replaced or cleared).
    virtual void onErrorChanged() {}
    void retranslate() override;

    AuthBloc &_bloc;
    QString _dialCode, _flag, _countryName;
    bool _busy = false;
    QString _error;
    KivoBackButton *_back = nullptr;
    CountryChip *_chip = nullptr;
    KivoTextField *_field = nullptr;
    AuthErrorBox *_errorBox = nullptr;
    AuthLegalLine *_legal = nullptr;
    KivoButton *_button = nullptr;
};
