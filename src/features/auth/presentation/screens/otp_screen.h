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

    OtpScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, std::shared_ptr<PhoneVerifier> verifier,
              QString phoneNumber, bool isResetPin, QWidget *parent = nullptr);
    ~OtpScreen() override;

    QString phoneNumber() const { return m_phone; }
    bool isResetPin() const { return m_isResetPin; }
    int secondsLeft() const { return m_secondsLeft; }
    bool isSending() const { return m_isSending; }
    bool isVerifying() const { return m_isVerifying; }
    bool sendFailed() const { return m_sendFailed; }
    bool codeExpired() const { return m_codeExpired; }
    std::optional<QString> verificationId() const { return m_verificationId; }
    // The six boxes joined.
    QString otp() const;

    QLineEdit *box(int index) const { return m_boxes.value(index); }
    AuthLink *resendLink() const { return m_resend; }
    AuthLabel *countdownLabel() const { return m_countdown; }
    QWidget *sendFailedBox() const { return m_failedBox; }
    QString sendFailedText() const;
    SignupStepBar *stepBar() const { return m_stepBar; }
    QWidget *smsNote() const { return m_infoBox; }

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

    AuthBloc &m_bloc;
    std::shared_ptr<PhoneVerifier> m_verifier;
    QString m_phone;
    bool m_isResetPin;

    QTimer m_resendTimer;
    int m_secondsLeft = resendSeconds;
    bool m_isVerifying = false;
    bool m_isSending = false;
    bool m_sendFailed = false;
    bool m_codeExpired = false;
    // The digits last sent for the current code (a refusal keeps them in the boxes).
    QString m_lastSent;
    std::optional<QString> m_verificationId;
    std::optional<QString> m_resendToken;
    bool m_filling = false;

    SignupStepBar *m_stepBar = nullptr;
    KivoBackButton *m_back;
    AuthLabel *m_heading;
    AuthLabel *m_sentTo;
    QWidget *m_boxRow;
    QList<QLineEdit *> m_boxes;
    QWidget *m_failedBox;
    AuthLabel *m_failedText;
    AuthLabel *m_infoText;
    QWidget *m_infoBox;
    AuthLabel *m_countdown;
    AuthLink *m_resend;
    KivoLoading *m_loading;
    AuthLabel *m_loadingText;
};
