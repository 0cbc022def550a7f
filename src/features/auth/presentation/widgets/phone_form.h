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
    explicit PhoneFormScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent = nullptr);

    QString dialCode() const { return m_dialCode; }
    QString flag() const { return m_flag; }
    QString countryName() const { return m_countryName; }
    bool isBusy() const { return m_busy; }
    QString errorMessage() const { return m_error; }
    // The national number typed so far (digits only).
    QString nationalNumber() const;
    // At least 7 national digits.
    bool isValid() const;
    // Why the typed number cannot be right for the chosen country, or empty when it can.
    QString numberProblem() const;

    KivoTextField *phoneField() const { return m_field; }
    CountryChip *countryChip() const { return m_chip; }
    KivoButton *continueButton() const { return m_button; }
    AuthErrorBox *errorBox() const { return m_errorBox; }
    AuthLegalLine *legalLine() const { return m_legal; }
    KivoBackButton *backButton() const { return m_back; }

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

    AuthBloc &m_bloc;
    QString m_dialCode, m_flag, m_countryName;
    bool m_busy = false;
    QString m_error;
    KivoBackButton *m_back = nullptr;
    CountryChip *m_chip = nullptr;
    KivoTextField *m_field = nullptr;
    AuthErrorBox *m_errorBox = nullptr;
    AuthLegalLine *m_legal = nullptr;
    KivoButton *m_button = nullptr;
};
