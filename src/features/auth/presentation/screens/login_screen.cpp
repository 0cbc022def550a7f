/*
 * Turns the typed number into a login request and routes on the answer. onContinue() checks the
 * number through the base form, marks the page busy and sends the event; onAuthState() later ends
 * the busy state and either opens the PIN page or sets an error text. The sign-up link has no flag
 * of its own: refreshCreateLink() derives it from that text, so it has to run after the text
 * changes.
 */
#include "features/auth/presentation/screens/login_screen.h"

#include "core/error/guarded.h"
#include "core/utils/phone_number.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QVBoxLayout>

LoginPhoneScreen::LoginPhoneScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent)
    : PhoneFormScreen(std::move(navigator), bloc, parent)
{
    setObjectName(QStringLiteral("loginPhoneScreen"));
    auto *top = new QWidget;
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    m_title = new AuthLabel(AppTextStyles::heading2());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    col->addWidget(m_title);
    col->addSpacing(8);
    m_line = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    m_line->setWordWrap(true);
    col->addWidget(m_line);
    m_createAccount = new AuthLink(
        AppTextStyles::label(),
        [this] {
            KivoHaptics::lightImpact();
            // The sign-up takes the place of this page.
            const std::shared_ptr<Navigator> to = this->navigator();
            if (!to)
                return;
            // Going back first keeps this page from lying under the sign-up. Both calls use the
            // local navigator pointer, since this page has already been asked to leave by the
            // second.
            to->back(this);
            to->open(this, Place::signupPhone);
        },
        false);
    m_createAccount->setObjectName(QStringLiteral("createAccountLink"));
    m_createAccount->layout()->setContentsMargins(0, 4, 0, 0);
    m_createAccount->label()->setContentsMargins(0, 6, 8, 6);
    buildForm(top, m_createAccount);
    finishSetup();
}

void LoginPhoneScreen::retranslate()
{
    PhoneFormScreen::retranslate();
    const AuthSignupStrings s = strings();
    m_title->setText(s.welcomeBack());
    m_line->setText(s.enterPhoneToContinue());
    m_createAccount->setText(s.createAccount());
    refreshCreateLink();
}

void LoginPhoneScreen::refreshCreateLink()
{
    // Only with the not-found message, in the language shown.
    m_createAccount->setVisible(!m_error.isEmpty() && m_error == strings().noAccountFound());
}

void LoginPhoneScreen::onContinue()
{
    // The busy test comes first, so a second press while a request is pending neither checks the
    // number again nor sends another event.
    if (m_busy || !checkNumber()) {
        refreshCreateLink();
        return;
    }
    KivoHaptics::mediumImpact();
    setBusy(true);
    setError(QString());
    refreshCreateLink();
    Guarded::startDetached(m_bloc.add(AuthLoginRequestEvent{PhoneNumber::e164(m_dialCode, m_field->text())}));
}

void LoginPhoneScreen::onAuthState(const AuthState &state)
{
    if (const auto *reply = state.as<AuthLoginRequestSuccess>()) {
        setBusy(false);
        // An unknown number arrives as a successful reply, not as an AuthError, and is tested
        // before the lock. A locked account with no minutes given is shown as 15.
        if (!reply->exists)
            setError(strings().noAccountFound());
        else if (!reply->locked)
            open(LoginPinRoute{reply->phone});
        else
            setError(strings().accountLocked(reply->lockMinutes.value_or(15)));
    } else if (const auto *error = state.as<AuthError>()) {
        setBusy(false);
        setError(strings().refusal(error->failure));
    }
    refreshCreateLink();
}
