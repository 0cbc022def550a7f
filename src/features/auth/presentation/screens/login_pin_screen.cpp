#include "features/auth/presentation/screens/login_pin_screen.h"

#include "core/error/guarded.h"
#include "core/motion/shake_widget.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/sign_in_landing.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

LoginPinScreen::LoginPinScreen(AuthBloc &bloc, StoreBloc *storeBloc, QString phone, QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _bloc(bloc), _storeBloc(storeBloc), _phone(std::move(phone))
{
    setObjectName(QStringLiteral("loginPinScreen"));
    QVBoxLayout *col = column();
    _back = new KivoBackButton([this] { authPop(this); });
    _back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(_back, 0, Qt::AlignLeft);
    col->addStretch(2);
    _title = new AuthLabel(AppTextStyles::heading2());
    _title->setObjectName(QStringLiteral("title"));
    _title->setAlignment(Qt::AlignCenter);
    col->addWidget(_title);
    col->addSpacing(28);
    _dots = new PinDots(4, 0, false);
    _shake = new ShakeWidget(_dots);
    _shake->setOnComplete([this] {
        _hasError = false;
        _shake->setShake(false);
        _dots->setHasError(false);
    });
    col->addWidget(_shake, 0, Qt::AlignHCenter);
    setBlockEntrance(_shake, {.durationMs = 280, .fromScale = 0.9});
    col->addSpacing(16);
    _messageLabel = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    _messageLabel->setObjectName(QStringLiteral("pinMessage"));
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setWordWrap(true);
    col->addWidget(_messageLabel);
    _loading = new KivoLoading(36);
    col->addWidget(_loading, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    _forgot = new AuthLink(
        AppTextStyles::bodyMedium(),
        [this] {
            KivoHaptics::lightImpact();
            _bloc.clearOtpState();
            authPush(this, QStringLiteral("/reset-pin/otp"), _phone);
        },
        false);
    _forgot->setObjectName(QStringLiteral("forgotPinLink"));
    col->addWidget(_forgot, 0, Qt::AlignHCenter);
    col->addStretch(3);
    _numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); });
    _numpad->setMaximumWidth(360);
    auto *padRow = new QHBoxLayout;
    padRow->setContentsMargins(40, 0, 40, 0);
    padRow->addWidget(_numpad, 1, Qt::AlignHCenter);
    col->addLayout(padRow);
    _bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
    refresh();
    finishSetup();
}

void LoginPinScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _title->setText(s.enterPin());
    _forgot->setText(s.forgotPin());
}

void LoginPinScreen::refresh()
{
    _dots->setFilledCount(int(_pin.size()));
    _dots->setHasError(_hasError);
    _messageLabel->setText(_message);
    _messageLabel->setVisible(!_message.isEmpty());
    _loading->setVisible(_busy);
}

void LoginPinScreen::onDigit(const QString &digit)
{
    if (_busy || _pin.size() >= 4)
        return;
    KivoHaptics::lightImpact();
    _pin += digit;
    _hasError = false;
    _message.clear();
    refresh();
    if (_pin.size() == 4)
        submit();
}

void LoginPinScreen::onDelete()
{
    if (_busy || _pin.isEmpty())
        return;
    KivoHaptics::lightImpact();
    _pin.chop(1);
    _hasError = false;
    _message.clear();
    refresh();
}

void LoginPinScreen::submit()
{
    KivoHaptics::mediumImpact();
    _busy = true;
    refresh();
    guarded::startDetached(_bloc.add(AuthLoginEvent{_phone, _pin}));
}

void LoginPinScreen::refuse(const QString &message)
{
    KivoHaptics::heavyImpact();
    _busy = false;
    _hasError = true;
    _pin.clear();
    _message = message;
    refresh();
    _shake->setShake(false);
    _shake->setShake(true);
}

void LoginPinScreen::onAuthState(const AuthState &state)
{
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        landAfterOwnerSignIn(this, _storeBloc, signedIn->stores);
    } else if (const auto *failed = state.as<AuthLoginFailed>()) {
        const AuthSignupStrings s = strings();
        refuse(failed->locked ? s.tooManyAttempts(failed->lockMinutes.value_or(15))
                              : s.wrongPin(failed->attemptsRemaining));
    } else if (const auto *error = state.as<AuthError>()) {
        refuse(error->message);
    }
}
