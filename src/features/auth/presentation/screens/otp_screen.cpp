/*
 * Takes a phone number through its code check: a code is sent, six boxes collect its digits, the
 * verifier turns them into a proof, and AuthBloc exchanges the proof and answers with a state that
 * moves the flow on. The flags for sending, verifying, failed and expired are shared by these
 * steps together with the seconds left; refresh() derives the look of the page from them, so it
 * has to run after they change. The two coroutines can outlast the page, so each checks a QPointer
 * after waiting for the verifier.
 */
#include "features/auth/presentation/screens/otp_screen.h"

#include "core/error/guarded.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/auth/domain/phone_verifier.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// A round icon with a mark: "!" for a failure, "i" for information.
class NoteIcon : public QWidget {
public:
    // The size is fixed because paintEvent draws with coordinates laid out for a 20 by 20 square.
    NoteIcon(QRgb color, bool info, QWidget *parent) : QWidget(parent), m_color(color), m_info(info)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = QColor::fromRgba(m_color);
        // The pen straddles the circle's edge, so the ring reaches from 1.2 to 18.8 and is not cut
        // off by the widget.
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 16, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Both marks are 1.8 wide from x 9.1, which centres them on 10. The "i" has its dot (5.6
        // to 7.4) above the bar (8.8 to 14.6); the "!" has its bar (5.4 to 11.2) above the dot
        // (12.6 to 14.4).
        if (m_info) {
            p.drawEllipse(QRectF(9.1, 5.6, 1.8, 1.8));
            p.drawRoundedRect(QRectF(9.1, 8.8, 1.8, 5.8), 0.9, 0.9);
        } else {
            p.drawRoundedRect(QRectF(9.1, 5.4, 1.8, 5.8), 0.9, 0.9);
            p.drawEllipse(QRectF(9.1, 12.6, 1.8, 1.8));
        }
    }

private:
    QRgb m_color;
    bool m_info;
};

// A tinted box with an icon and a message.
class NoteBox : public AuthTintBox {
public:
    // The caller creates the label and keeps its pointer to change the text later; adding it to
    // this box's layout makes the box its parent and owner.
    NoteBox(QRgb color, bool info, AuthLabel *text, QWidget *parent) : AuthTintBox(QColor::fromRgba(color), parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new NoteIcon(color, info, this), 0, Qt::AlignTop);
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }
};

// The code boxes take digits only; a delete in an empty box stays there.
class CodeBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};

// The value both coroutines start from: without a verifier nothing is awaited, and the send or the
// check ends as a failure.
PhoneVerifier::Failure noVerifier()
{
    return PhoneVerifier::Failure{QString(), false};
}

AuthVerifyPhoneEvent verifyEvent(const QString &proof)
{
    AuthVerifyPhoneEvent e;
    e.proof = proof;
    return e;
}

// Keeps ASCII digits and drops the rest, so a pasted "12-34 56" becomes "123456". The range test
// also leaves out digits of other scripts, which QChar::isDigit would accept.
QString digitsOf(const QString &text)
{
    QString d;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d += c;
    }
    return d;
}

} // namespace

OtpScreen::OtpScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, std::shared_ptr<PhoneVerifier> verifier,
                     QString phoneNumber, bool isResetPin, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_bloc(bloc), m_verifier(std::move(verifier)),
      m_phone(std::move(phoneNumber)), m_isResetPin(isResetPin)
{
    setObjectName(QStringLiteral("otpScreen"));
    QVBoxLayout *col = column();
    // In reset mode m_stepBar stays null, so users of stepBar() have to allow for that.
    if (!m_isResetPin) {
        m_stepBar = new SignupStepBar(2, 7);
        col->addWidget(m_stepBar);
        col->addSpacing(16);
    }
    m_back = new KivoBackButton([this] { back(); });
    m_back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(m_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    m_heading = new AuthLabel(AppTextStyles::heading2());
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(8);
    m_sentTo = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    m_sentTo->setWordWrap(true);
    col->addWidget(m_sentTo);
    col->addSpacing(32);

    m_boxRow = new QWidget;
    auto *boxes = new QHBoxLayout(m_boxRow);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(0);
    for (int i = 0; i < 6; ++i) {
        // No maximum length is set: a pasted code must reach onDigitEntered uncut to be spread
        // over the boxes.
        auto *box = new CodeBox;
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setFixedSize(48, 56);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(AppTextStyles::mono(24).font());
        box->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        box->setFrame(false);
        AppStyle::mark(box, AppStyle::Look::codeBox);
        // textEdited fires for the user's edits but not for setText, so the writes made by setBox
        // do not come back into onDigitEntered.
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString &text) { onDigitEntered(i, text); });
        if (i == 5)
            connect(box, &QLineEdit::returnPressed, this, &OtpScreen::submitOtp);
        // Six boxes get five stretches between them, which share the spare width and keep the
        // outer boxes at the row's edges.
        if (i > 0)
            boxes->addStretch(1);
        boxes->addWidget(box);
        m_boxes << box;
    }
    col->addWidget(m_boxRow);
    col->addSpacing(16);

    m_failedText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    m_failedBox = new NoteBox(KivoColors::failure, false, m_failedText, this);
    m_failedBox->setObjectName(QStringLiteral("sendFailedBox"));
    col->addWidget(m_failedBox);
    m_infoText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::primary);
    m_infoText->setTextStyle(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::information)));
    m_infoBox = new NoteBox(KivoColors::information, true, m_infoText, this);
    m_infoBox->setObjectName(QStringLiteral("smsNote"));
    if (m_isResetPin) {
        // A PIN reset sends a text each time: the sign-up's note would be wrong here.
        m_infoBox->hide();
    } else {
        col->addSpacing(12);
        col->addWidget(m_infoBox);
    }
    col->addStretch(1);

    m_countdown = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    m_countdown->setAlignment(Qt::AlignCenter);
    col->addWidget(m_countdown);
    m_resend = new AuthLink(
        AppTextStyles::label(), [this] { resendOtp(); }, true);
    m_resend->setObjectName(QStringLiteral("resendLink"));
    col->addWidget(m_resend, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    m_loading = new KivoLoading(36);
    col->addWidget(m_loading, 0, Qt::AlignHCenter);
    m_loadingText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::secondary);
    m_loadingText->setAlignment(Qt::AlignCenter);
    col->addWidget(m_loadingText);

    // Ticks once a second. From 120 the 120th tick reaches 0, where refresh() swaps the countdown
    // for the resend link; the tick after that stops the timer.
    connect(&m_resendTimer, &QTimer::timeout, this, [this] {
        if (m_secondsLeft < 1) {
            m_resendTimer.stop();
            return;
        }
        --m_secondsLeft;
        refresh();
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] { refresh(); });
    m_bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });

    // A code that AuthBloc still holds as pending is taken over with its resend token, so opening
    // the page again does not send another text. Otherwise sendCode() runs at once up to its first
    // wait and calls refresh() on the way, which is why the widgets must all exist by now.
    if (!m_bloc.pendingVerificationId) {
        Guarded::startDetached(sendCode());
    } else {
        m_verificationId = m_bloc.pendingVerificationId;
        m_resendToken = m_bloc.pendingResendToken;
        m_isSending = false;
    }
    startResendTimer();
    finishSetup();
    refresh();
    // Focus waits for the next turn of the event loop, after construction is over; with the page
    // as context the call is dropped if the page is gone by then.
    QTimer::singleShot(0, this, [this] { m_boxes.first()->setFocus(Qt::OtherFocusReason); });
}

OtpScreen::~OtpScreen() = default;

// Empty boxes add nothing and a filled one holds a single digit, so a length of 6 means that no
// box is empty.
QString OtpScreen::otp() const
{
    QString code;
    for (const QLineEdit *b : m_boxes)
        code += b->text();
    return code;
}

void OtpScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_heading->setText(s.otpHeading());
    m_sentTo->setText(s.codeSentTo() + m_phone);
    m_infoText->setText(s.onlySms());
    m_resend->setText(s.resendCode());
    for (int i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setAccessibleName(s.codeDigit(i + 1));
    refresh();
}

// Safe to repeat: it changes no flag and sets each widget from the current ones. The timer, the
// theme watch, retranslate() and both coroutines rely on it.
void OtpScreen::refresh()
{
    const AuthSignupStrings s = strings();
    // The boxes turn read-only while no usable code is out: during a send, after a failed one and
    // once the code has expired.
    const bool accepts = !m_isSending && !m_sendFailed && !m_codeExpired;
    for (QLineEdit *b : m_boxes)
        b->setReadOnly(!accepts);
    // The row's own dimming, on the effect its entrance shares.
    if (m_isSending)
        kivoTransformEffect(m_boxRow)->setFade(0.4);
    else if (auto *effect = qobject_cast<KivoTransformEffect *>(m_boxRow->graphicsEffect()))
        effect->setFade(1.0);
    // One red box serves both cases; sendFailedText() lets the expired code win over the failed
    // send.
    m_failedText->setText(sendFailedText());
    m_failedBox->setVisible(m_sendFailed || m_codeExpired);
    // An expired code offers a new one at once.
    const bool counting = m_secondsLeft >= 1 && !m_sendFailed && !m_codeExpired;
    m_countdown->setText(s.resendIn(m_secondsLeft));
    m_countdown->setVisible(counting);
    m_resend->setVisible(!counting);
    m_loading->setVisible(m_isVerifying || m_isSending);
    m_loadingText->setVisible(m_isVerifying || m_isSending);
    m_loadingText->setText(m_isSending ? s.sendingCode() : s.verifying());
}

QString OtpScreen::sendFailedText() const
{
    return m_codeExpired ? strings().codeExpired() : strings().sendFailedBox();
}

void OtpScreen::startResendTimer()
{
    m_secondsLeft = resendSeconds;
    m_resendTimer.stop();
    m_resendTimer.start(1000);
    refresh();
}

// Sends a code and stores the id that later checks need. The token of the previous send goes
// along, and a successful answer replaces both values.
QCoro::Task<> OtpScreen::sendCode()
{
    QPointer<OtpScreen> self = this;
    m_isSending = true;
    m_sendFailed = false;
    m_codeExpired = false;
    // A new code makes the old refusal meaningless, so the same digits may be tried again.
    m_lastSent.clear();
    refresh();
    // The local shared_ptr keeps the verifier alive during the wait even if the page, and its own
    // pointer, are destroyed.
    std::shared_ptr<PhoneVerifier> verifier = m_verifier;
    std::expected<PhoneVerifier::CodeSent, PhoneVerifier::Failure> result = std::unexpected(noVerifier());
    if (verifier) {
        auto task = verifier->sendCode(m_phone, m_resendToken);
        result = co_await std::move(task);
    }
    // Past this point members are touched, which needs a living page.
    if (!self)
        co_return;
    m_isSending = false;
    if (result) {
        m_verificationId = result->verificationId;
        m_resendToken = result->resendToken;
    } else {
        m_sendFailed = true;
        showError(strings().couldNotSendCode());
    }
    refresh();
    emit verifierAnswered();
}

// The boxes are emptied and the flags cleared before the timer restarts, so the refresh inside
// startResendTimer() already shows a countdown from 120 instead of the link.
void OtpScreen::resendOtp()
{
    KivoHaptics::lightImpact();
    for (int i = 0; i < m_boxes.size(); ++i)
        setBox(i, QString());
    m_sendFailed = false;
    m_codeExpired = false;
    m_lastSent.clear();
    startResendTimer();
    Guarded::startDetached(sendCode());
}

// Equal text is skipped because setText would move the cursor to the end and drop the undo
// history.
void OtpScreen::setBox(int index, const QString &text)
{
    if (m_boxes[index]->text() != text)
        m_boxes[index]->setText(text);
}

// Brings an edited box back to one digit or none and spreads longer input to the right. "47" in
// box 2 puts 4 there and 7 in box 3, empties boxes 4 and 5 and moves the focus to box 4.
void OtpScreen::onDigitEntered(int index, const QString &value)
{
    if (index < 0 || index > 5)
        return;
    const QString d = digitsOf(value);
    if (d.size() == 1) {
        setBox(index, d);
        KivoHaptics::lightImpact();
        if (index < 5)
            m_boxes[index + 1]->setFocus(Qt::OtherFocusReason);
    } else if (d.isEmpty()) {
        setBox(index, QString());
    } else {
        for (int j = index; j <= 5; ++j)
            setBox(j, j - index < d.size() ? QString(d[j - index]) : QString());
        // The last box written, capped at 5: six digits pasted into box 0 give 0 + 6 - 1 = 5, and
        // then the focus is dropped as there is no next box.
        const int last = qBound(0, index + int(d.size()) - 1, 5);
        if (last < 5)
            m_boxes[last + 1]->setFocus(Qt::OtherFocusReason);
        else
            m_boxes[5]->clearFocus();
    }
    // The code goes off by itself once the sixth box is filled; submitOtp() holds back repeats.
    if (otp().size() == 6)
        submitOtp();
}

void OtpScreen::submitOtp()
{
    const QString code = otp();
    if (code.size() != 6 || m_isVerifying || m_codeExpired)
        return;
    // This return comes before m_lastSent is set, so the same digits can still be submitted once
    // an id has arrived.
    if (!m_verificationId) {
        kivoShowSnackBar(this, strings().stillSending());
        return;
    }
    // Digits already refused for this code would only spend one more try.
    if (code == m_lastSent)
        return;
    m_lastSent = code;
    Guarded::startDetached(signInAndExchange(*m_verificationId, code));
}

// Takes its arguments by value: the coroutine keeps its own copies across the wait, whatever
// happens to m_verificationId meanwhile.
QCoro::Task<> OtpScreen::signInAndExchange(QString verificationId, QString code)
{
    if (m_isVerifying)
        co_return;
    QPointer<OtpScreen> self = this;
    m_isVerifying = true;
    refresh();
    std::shared_ptr<PhoneVerifier> verifier = m_verifier;
    std::expected<QString, PhoneVerifier::Failure> proof = std::unexpected(noVerifier());
    if (verifier) {
        auto task = verifier->verifyCode(verificationId, code);
        proof = co_await std::move(task);
    }
    if (!self)
        co_return;
    emit verifierAnswered();
    if (!proof) {
        m_isVerifying = false;
        if (proof.error().codeGone) {
            // Nothing can check this code any more: say so and offer a new one at once.
            m_codeExpired = true;
            // Without the id no further check can start, and with the timer stopped and the
            // expired flag set refresh() shows the resend link whatever time was left.
            m_verificationId.reset();
            m_resendTimer.stop();
            refresh();
            showError(strings().codeExpired());
            co_return;
        }
        refresh();
        // A refused code is a failed verification, whoever refused it.
        showError(strings().verificationFailed());
        co_return;
    }
    // The answer arrives as a state of AuthBloc.
    auto exchange = m_bloc.add(verifyEvent(*proof));
    co_await std::move(exchange);
}

void OtpScreen::showError(const QString &message)
{
    kivoShowSnackBar(this, message, QColor::fromRgba(KivoColors::failure));
}

// Ends the exchange. A setup token leads to the PIN page, with the reset flag passed along, and a
// signed-in state goes straight to the dashboard; both clear the pending code in AuthBloc first,
// so that a later visit sends a new one.
void OtpScreen::onAuthState(const AuthState &state)
{
    if (const auto *verified = state.as<AuthPhoneVerified>()) {
        m_bloc.clearOtpState();
        m_isVerifying = false;
        refresh();
        open(SetPinRoute{verified->setupToken, m_isResetPin});
    } else if (state.is<AuthAuthenticated>()) {
        m_bloc.clearOtpState();
        m_isVerifying = false;
        refresh();
        goTo(Place::dashboard);
    } else if (const auto *error = state.as<AuthError>()) {
        m_isVerifying = false;
        refresh();
        // An error reaches this page even while it is hidden; the message is held back then, but
        // the loader still has to stop.
        if (isVisible())
            showError(strings().refusal(error->failure));
    }
}
