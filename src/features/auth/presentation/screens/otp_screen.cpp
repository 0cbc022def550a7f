#include "features/auth/presentation/screens/otp_screen.h"

#include "core/error/guarded.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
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
    NoteIcon(QRgb color, bool info, QWidget *parent) : QWidget(parent), _color(color), _info(info)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = QColor::fromRgba(_color);
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 16, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        if (_info) {
            p.drawEllipse(QRectF(9.1, 5.6, 1.8, 1.8));
            p.drawRoundedRect(QRectF(9.1, 8.8, 1.8, 5.8), 0.9, 0.9);
        } else {
            p.drawRoundedRect(QRectF(9.1, 5.4, 1.8, 5.8), 0.9, 0.9);
            p.drawEllipse(QRectF(9.1, 12.6, 1.8, 1.8));
        }
    }

private:
    QRgb _color;
    bool _info;
};

// A tinted box with an icon and a message.
class NoteBox : public QWidget {
public:
    NoteBox(QRgb color, bool info, AuthLabel *text, QWidget *parent) : QWidget(parent), _color(color)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new NoteIcon(color, info, this), 0, Qt::AlignTop);
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(_color, 0.08));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    QRgb _color;
};

// The code boxes take digits only; a delete in an empty box stays there.
class CodeBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};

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

OtpScreen::OtpScreen(AuthBloc &bloc, std::shared_ptr<PhoneVerifier> verifier, QString phoneNumber, bool isResetPin,
                     QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _bloc(bloc), _verifier(std::move(verifier)), _phone(std::move(phoneNumber)),
      _isResetPin(isResetPin)
{
    setObjectName(QStringLiteral("otpScreen"));
    QVBoxLayout *col = column();
    if (!_isResetPin) {
        _stepBar = new SignupStepBar(2, 7);
        col->addWidget(_stepBar);
        col->addSpacing(16);
    }
    _back = new KivoBackButton([this] { authPop(this); });
    _back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    _heading = new AuthLabel(AppTextStyles::heading2());
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setWordWrap(true);
    col->addWidget(_heading);
    col->addSpacing(8);
    _sentTo = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    _sentTo->setWordWrap(true);
    col->addWidget(_sentTo);
    col->addSpacing(32);

    _boxRow = new QWidget;
    auto *boxes = new QHBoxLayout(_boxRow);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(0);
    for (int i = 0; i < 6; ++i) {
        auto *box = new CodeBox;
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setFixedSize(48, 56);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(AppTextStyles::mono(24).font());
        box->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        box->setFrame(false);
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString &text) { onDigitEntered(i, text); });
        if (i == 5)
            connect(box, &QLineEdit::returnPressed, this, &OtpScreen::submitOtp);
        if (i > 0)
            boxes->addStretch(1);
        boxes->addWidget(box);
        _boxes << box;
    }
    col->addWidget(_boxRow);
    col->addSpacing(16);

    _failedText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    _failedBox = new NoteBox(KivoColors::failure, false, _failedText, this);
    _failedBox->setObjectName(QStringLiteral("sendFailedBox"));
    col->addWidget(_failedBox);
    _infoText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::primary);
    _infoText->setTextStyle(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::information)));
    _infoBox = new NoteBox(KivoColors::information, true, _infoText, this);
    _infoBox->setObjectName(QStringLiteral("smsNote"));
    if (_isResetPin) {
        // A PIN reset sends a text each time: the sign-up's note would be wrong here.
        _infoBox->hide();
    } else {
        col->addSpacing(12);
        col->addWidget(_infoBox);
    }
    col->addStretch(1);

    _countdown = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    _countdown->setObjectName(QStringLiteral("countdown"));
    _countdown->setAlignment(Qt::AlignCenter);
    col->addWidget(_countdown);
    _resend = new AuthLink(
        AppTextStyles::label(), [this] { resendOtp(); }, true);
    _resend->setObjectName(QStringLiteral("resendLink"));
    col->addWidget(_resend, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    _loading = new KivoLoading(36);
    col->addWidget(_loading, 0, Qt::AlignHCenter);
    _loadingText = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::secondary);
    _loadingText->setAlignment(Qt::AlignCenter);
    col->addWidget(_loadingText);

    connect(&_resendTimer, &QTimer::timeout, this, [this] {
        if (_secondsLeft < 1) {
            _resendTimer.stop();
            return;
        }
        --_secondsLeft;
        refresh();
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] { refresh(); });
    _bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });

    if (!_bloc.pendingVerificationId) {
        guarded::startDetached(sendCode());
    } else {
        _verificationId = _bloc.pendingVerificationId;
        _resendToken = _bloc.pendingResendToken;
        _isSending = false;
    }
    startResendTimer();
    finishSetup();
    refresh();
    QTimer::singleShot(0, this, [this] { _boxes.first()->setFocus(Qt::OtherFocusReason); });
}

OtpScreen::~OtpScreen() = default;

QString OtpScreen::otp() const
{
    QString code;
    for (const QLineEdit *b : _boxes)
        code += b->text();
    return code;
}

void OtpScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _heading->setText(s.otpHeading());
    _sentTo->setText(s.codeSentTo() + _phone);
    _infoText->setText(s.onlySms());
    _resend->setText(s.resendCode());
    for (int i = 0; i < _boxes.size(); ++i)
        _boxes[i]->setAccessibleName(s.codeDigit(i + 1));
    refresh();
}

void OtpScreen::refresh()
{
    const AuthSignupStrings s = strings();
    const bool accepts = !_isSending && !_sendFailed && !_codeExpired;
    const bool dark = AppTheme::isDark(this);
    const QString fill = QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::surfaceLight).name();
    const QString border = QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight).name();
    const QString text = AppTheme::of(this).textColor.name();
    const QString style = QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:12px;color:%3;}"
                                         "QLineEdit:focus{border:2px solid #E94560;}")
                              .arg(fill, border, text);
    for (QLineEdit *b : _boxes) {
        b->setReadOnly(!accepts);
        if (b->styleSheet() != style)
            b->setStyleSheet(style);
    }
    // The row's own dimming, on the effect its entrance shares.
    if (_isSending)
        kivoTransformEffect(_boxRow)->setFade(0.4);
    else if (auto *effect = qobject_cast<KivoTransformEffect *>(_boxRow->graphicsEffect()))
        effect->setFade(1.0);
    _failedText->setText(sendFailedText());
    _failedBox->setVisible(_sendFailed || _codeExpired);
    // An expired code offers a new one at once.
    const bool counting = _secondsLeft >= 1 && !_sendFailed && !_codeExpired;
    _countdown->setText(s.resendIn(_secondsLeft));
    _countdown->setVisible(counting);
    _resend->setVisible(!counting);
    _loading->setVisible(_isVerifying || _isSending);
    _loadingText->setVisible(_isVerifying || _isSending);
    _loadingText->setText(_isSending ? s.sendingCode() : s.verifying());
}

QString OtpScreen::sendFailedText() const
{
    return _codeExpired ? strings().codeExpired() : strings().sendFailedBox();
}

void OtpScreen::startResendTimer()
{
    _secondsLeft = resendSeconds;
    _resendTimer.stop();
    _resendTimer.start(1000);
    refresh();
}

QCoro::Task<> OtpScreen::sendCode()
{
    QPointer<OtpScreen> self = this;
    _isSending = true;
    _sendFailed = false;
    _codeExpired = false;
    _lastSent.clear();
    refresh();
    std::shared_ptr<PhoneVerifier> verifier = _verifier;
    std::expected<PhoneVerifier::CodeSent, PhoneVerifier::Failure> result = std::unexpected(noVerifier());
    if (verifier) {
        auto task = verifier->sendCode(_phone, _resendToken);
        result = co_await std::move(task);
    }
    if (!self)
        co_return;
    _isSending = false;
    if (result) {
        _verificationId = result->verificationId;
        _resendToken = result->resendToken;
    } else {
        _sendFailed = true;
        showError(strings().couldNotSendCode());
    }
    refresh();
    emit verifierAnswered();
}

void OtpScreen::resendOtp()
{
    KivoHaptics::lightImpact();
    for (int i = 0; i < _boxes.size(); ++i)
        setBox(i, QString());
    _sendFailed = false;
    _codeExpired = false;
    _lastSent.clear();
    startResendTimer();
    guarded::startDetached(sendCode());
}

void OtpScreen::setBox(int index, const QString &text)
{
    if (_boxes[index]->text() != text)
        _boxes[index]->setText(text);
}

void OtpScreen::onDigitEntered(int index, const QString &value)
{
    if (index < 0 || index > 5)
        return;
    const QString d = digitsOf(value);
    if (d.size() == 1) {
        setBox(index, d);
        KivoHaptics::lightImpact();
        if (index < 5)
            _boxes[index + 1]->setFocus(Qt::OtherFocusReason);
    } else if (d.isEmpty()) {
        setBox(index, QString());
    } else {
        for (int j = index; j <= 5; ++j)
            setBox(j, j - index < d.size() ? QString(d[j - index]) : QString());
        const int last = qBound(0, index + int(d.size()) - 1, 5);
        if (last < 5)
            _boxes[last + 1]->setFocus(Qt::OtherFocusReason);
        else
            _boxes[5]->clearFocus();
    }
    if (otp().size() == 6)
        submitOtp();
}

void OtpScreen::submitOtp()
{
    const QString code = otp();
    if (code.size() != 6 || _isVerifying || _codeExpired)
        return;
    if (!_verificationId) {
        kivoShowSnackBar(this, strings().stillSending());
        return;
    }
    // Digits already refused for this code would only spend one more try.
    if (code == _lastSent)
        return;
    _lastSent = code;
    guarded::startDetached(signInAndExchange(*_verificationId, code));
}

QCoro::Task<> OtpScreen::signInAndExchange(QString verificationId, QString code)
{
    if (_isVerifying)
        co_return;
    QPointer<OtpScreen> self = this;
    _isVerifying = true;
    refresh();
    std::shared_ptr<PhoneVerifier> verifier = _verifier;
    std::expected<QString, PhoneVerifier::Failure> proof = std::unexpected(noVerifier());
    if (verifier) {
        auto task = verifier->verifyCode(verificationId, code);
        proof = co_await std::move(task);
    }
    if (!self)
        co_return;
    emit verifierAnswered();
    if (!proof) {
        _isVerifying = false;
        if (proof.error().codeGone) {
            // Nothing can check this code any more: say so and offer a new one at once.
            _codeExpired = true;
            _verificationId.reset();
            _resendTimer.stop();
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
    auto exchange = _bloc.add(verifyEvent(*proof));
    co_await std::move(exchange);
}

void OtpScreen::showError(const QString &message)
{
    kivoShowSnackBar(this, message, QColor::fromRgba(KivoColors::failure));
}

void OtpScreen::onAuthState(const AuthState &state)
{
    if (const auto *verified = state.as<AuthPhoneVerified>()) {
        _bloc.clearOtpState();
        _isVerifying = false;
        refresh();
        authPush(this, _isResetPin ? QStringLiteral("/reset-pin/set") : QStringLiteral("/signup/pin"),
                 verified->setupToken);
    } else if (state.is<AuthAuthenticated>()) {
        _bloc.clearOtpState();
        _isVerifying = false;
        refresh();
        authGo(this, QStringLiteral("/dashboard"));
    } else if (const auto *error = state.as<AuthError>()) {
        _isVerifying = false;
        refresh();
        if (isVisible())
            showError(error->message);
    }
}
