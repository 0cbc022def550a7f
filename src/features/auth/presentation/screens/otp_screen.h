#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QList>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthBloc;
class KivoBackButton;
class KivoLoading;
class PhoneVerifier;
class QLineEdit;
struct AuthState;

// The code screen of the sign-up and of the PIN reset: the phone verifier sends a 6-digit
// code to the number, the user types (or pastes) it into six boxes, the verifier checks it
// and AuthBloc exchanges its proof for a setup token, with which the flow goes on
// ("/signup/pin", or "/reset-pin/set" in reset mode). The code can be sent again once the
// 120 s countdown has run out, after a failed send, or at once when the code has expired
// (too old, or dropped after too many wrong tries). The same six digits are never sent
// twice for one code. The PIN reset shows neither the sign-up's step bar nor its SMS note.
class OtpScreen : public AuthPage {
    Q_OBJECT
public:
    static constexpr int resendSeconds = 120;

    OtpScreen(AuthBloc &bloc, std::shared_ptr<PhoneVerifier> verifier, QString phoneNumber, bool isResetPin,
              QWidget *parent = nullptr);
    ~OtpScreen() override;

    QString phoneNumber() const { return _phone; }
    bool isResetPin() const { return _isResetPin; }
    int secondsLeft() const { return _secondsLeft; }
    bool isSending() const { return _isSending; }
    bool isVerifying() const { return _isVerifying; }
    bool sendFailed() const { return _sendFailed; }
    bool codeExpired() const { return _codeExpired; }
    std::optional<QString> verificationId() const { return _verificationId; }
    // The six boxes joined.
    QString otp() const;

    QLineEdit *box(int index) const { return _boxes.value(index); }
    AuthLink *resendLink() const { return _resend; }
    AuthLabel *countdownLabel() const { return _countdown; }
    QWidget *sendFailedBox() const { return _failedBox; }
    QString sendFailedText() const;
    SignupStepBar *stepBar() const { return _stepBar; }
    QWidget *smsNote() const { return _infoBox; }

    // What a box's change does (index 0..5, the box's new text).
    void onDigitEntered(int index, const QString &value);
    void submitOtp();
    void resendOtp();

signals:
    // A send or a check finished (tests wait on it).
    void verifierAnswered();

protected:
    void retranslate() override;

private:
    QCoro::Task<> sendCode();
    QCoro::Task<> signInAndExchange(QString verificationId, QString code);
    void startResendTimer();
    void onAuthState(const AuthState &state);
    void refresh();
    void setBox(int index, const QString &text);
    void showError(const QString &message);

    AuthBloc &_bloc;
    std::shared_ptr<PhoneVerifier> _verifier;
    QString _phone;
    bool _isResetPin;

    QTimer _resendTimer;
    int _secondsLeft = resendSeconds;
    bool _isVerifying = false;
    bool _isSending = false;
    bool _sendFailed = false;
    bool _codeExpired = false;
    // The digits last sent for the current code (a refusal keeps them in the boxes).
    QString _lastSent;
    std::optional<QString> _verificationId;
    std::optional<QString> _resendToken;
    bool _filling = false;

    SignupStepBar *_stepBar = nullptr;
    KivoBackButton *_back;
    AuthLabel *_heading;
    AuthLabel *_sentTo;
    QWidget *_boxRow;
    QList<QLineEdit *> _boxes;
    QWidget *_failedBox;
    AuthLabel *_failedText;
    AuthLabel *_infoText;
    QWidget *_infoBox;
    AuthLabel *_countdown;
    AuthLink *_resend;
    KivoLoading *_loading;
    AuthLabel *_loadingText;
};
