/*
 * Collects four PIN digits from the pad and signs the owner in through the bloc. onDigit() and
 * onDelete() edit m_pin, the fourth digit calls submit(), and the answer arrives as a bloc state
 * in onAuthState(), which either lands the owner or calls refuse() to start over. m_busy is the
 * gate between them: submit() sets it, a refusal clears it, and while it is set the pad changes
 * nothing.
 */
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

LoginPinScreen::LoginPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, StoreActions *storeBloc,
                               QString phone, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_bloc(bloc), m_storeBloc(storeBloc), m_phone(std::move(phone))
{
    setObjectName(QStringLiteral("loginPinScreen"));
    QVBoxLayout *col = column();
    m_back = new KivoBackButton([this] { back(); });
    m_back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(m_back, 0, Qt::AlignLeft);
    col->addStretch(2);
    m_title = new AuthLabel(AppTextStyles::heading2());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    col->addSpacing(28);
    m_dots = new PinDots(4, 0, false);
    m_shake = new ShakeWidget(m_dots);
    // The end of the shake clears only the red dots; m_message stays, so the reason can still be
    // read until the next digit.
    m_shake->setOnComplete([this] {
        m_hasError = false;
        m_shake->setShake(false);
        m_dots->setHasError(false);
    });
    col->addWidget(m_shake, 0, Qt::AlignHCenter);
    setBlockEntrance(m_shake, {.durationMs = 280, .fromScale = 0.9});
    col->addSpacing(16);
    m_messageLabel = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    m_messageLabel->setObjectName(QStringLiteral("pinMessage"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    col->addWidget(m_messageLabel);
    m_loading = new KivoLoading(36);
    col->addWidget(m_loading, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    m_forgot = new AuthLink(
        AppTextStyles::bodyMedium(),
        [this] {
            KivoHaptics::lightImpact();
            m_bloc.clearOtpState();
            open(PhoneCodeRoute{m_phone, true});
        },
        false);
    m_forgot->setObjectName(QStringLiteral("forgotPinLink"));
    col->addWidget(m_forgot, 0, Qt::AlignHCenter);
    col->addStretch(3);
    m_numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); });
    m_numpad->setMaximumWidth(360);
    auto *padRow = new QHBoxLayout;
    padRow->setContentsMargins(40, 0, 40, 0);
    padRow->addWidget(m_numpad, 1, Qt::AlignHCenter);
    col->addLayout(padRow);
    m_bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
    refresh();
    finishSetup();
}

void LoginPinScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_title->setText(s.enterPin());
    m_forgot->setText(s.forgotPin());
}

void LoginPinScreen::refresh()
{
    m_dots->setFilledCount(int(m_pin.size()));
    m_dots->setHasError(m_hasError);
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
    m_loading->setVisible(m_busy);
}

void LoginPinScreen::onDigit(const QString &digit)
{
    // Digits past the fourth are dropped, so m_pin can't outgrow the four dots.
    if (m_busy || m_pin.size() >= 4)
        return;
    KivoHaptics::lightImpact();
    m_pin += digit;
    m_hasError = false;
    m_message.clear();
    refresh();
    if (m_pin.size() == 4)
        submit();
}

void LoginPinScreen::onDelete()
{
    // After a refusal the PIN is empty, so a delete returns here and leaves the message on screen.
    if (m_busy || m_pin.isEmpty())
        return;
    KivoHaptics::lightImpact();
    m_pin.chop(1);
    m_hasError = false;
    m_message.clear();
    refresh();
}

void LoginPinScreen::submit()
{
    KivoHaptics::mediumImpact();
    // Set before add(), because a refusal emitted while add() is still running clears the flag;
    // setting it afterwards would leave the pad locked.
    m_busy = true;
    refresh();
    Guarded::startDetached(m_bloc.add(AuthLoginEvent{m_phone, m_pin}));
}

void LoginPinScreen::refuse(const QString &message)
{
    KivoHaptics::heavyImpact();
    m_busy = false;
    m_hasError = true;
    // The whole PIN is dropped, so a retry starts at the first dot.
    m_pin.clear();
    m_message = message;
    refresh();
    // A new refusal can come before the last shake has completed. Dropping the flag first makes
    // the next call a change from false to true again.
    m_shake->setShake(false);
    m_shake->setShake(true);
}

void LoginPinScreen::onAuthState(const AuthState &state)
{
    // m_busy stays set on success, so the pad takes no digits while the owner is being taken
    // onward.
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        landAfterOwnerSignIn(this, m_storeBloc, signedIn->stores);
    } else if (const auto *failed = state.as<AuthLoginFailed>()) {
        const AuthSignupStrings s = strings();
        // The lock is looked at first, so the attempts left show only for an unlocked account. A
        // lock without a length is shown as 15 minutes.
        refuse(failed->locked ? s.tooManyAttempts(failed->lockMinutes.value_or(15))
                              : s.wrongPin(failed->attemptsRemaining));
    } else if (const auto *error = state.as<AuthError>()) {
        refuse(strings().pinRefusal(error->failure));
    }
}
