/*
 * Collects an optional e-mail during sign-up and passes it on, with the setup token and name given
 * to the constructor, to the store-type step. Each edit runs refresh(), which works out the error
 * line and the button label from the field's text, so no validity flag is stored. Pressing the
 * button checks the text once more in onContinue() before the route opens.
 */
#include "features/auth/presentation/screens/email_screen.h"

#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"

#include <QRegularExpression>
#include <QVBoxLayout>

EmailScreen::EmailScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QString name, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_setupToken(std::move(setupToken)), m_name(std::move(name))
{
    setObjectName(QStringLiteral("emailScreen"));
    QVBoxLayout *col = column();
    col->addWidget(signupStepTop(5, this, &m_heading, &m_sub));
    col->addSpacing(32);
    KivoTextField::Options options;
    options.hint = strings().emailHint();
    options.keyboardType = KivoKeyboardType::email;
    options.capitalization = KivoTextCapitalization::none;
    options.autofocus = true;
    m_field = new KivoTextField(options);
    m_field->setObjectName(QStringLiteral("emailField"));
    m_field->setOnChanged([this](const QString &) { refresh(); });
    col->addWidget(m_field);
    col->addSpacing(8);
    m_invalid = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    m_invalid->setObjectName(QStringLiteral("invalidEmail"));
    col->addWidget(m_invalid);
    col->addStretch(1);
    m_button = new KivoButton;
    m_button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(m_button);
    refresh();
    finishSetup();
}

void EmailScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_heading->setText(s.emailHeading());
    m_sub->setText(s.emailOptional());
    m_field->setHint(s.emailHint());
    refresh();
}

bool EmailScreen::hasText() const
{
    // Spaces alone count as empty, so they read as a skip here and in isValidEmail().
    return !m_field->text().trimmed().isEmpty();
}

bool EmailScreen::looksLikeEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

bool EmailScreen::isValidEmail() const
{
    const QString t = m_field->text().trimmed();
    return t.isEmpty() || looksLikeEmail(t);
}

void EmailScreen::refresh()
{
    const AuthSignupStrings s = strings();
    // Puts the general wording back, since onContinue() may have left the one about a missing "@"
    // in this label.
    m_invalid->setText(s.invalidEmail());
    m_invalid->setVisible(!isValidEmail());
    m_button->setLabel(hasText() ? s.next() : s.skipForNow());
    // The button looks the same either way; pressed with an address it cannot send, it says
    // why.
    m_button->setOnPressed([this] { onContinue(); });
}

void EmailScreen::onContinue()
{
    if (!isValidEmail()) {
        KivoHaptics::heavyImpact();
        const QString typed = m_field->text().trimmed();
        // "ann" is told that the "@" is missing, "ann@shop" gets the general wording.
        m_invalid->setText(typed.contains(QLatin1Char('@')) ? strings().invalidEmail() : strings().emailNeedsAt());
        m_invalid->show();
        return;
    }
    KivoHaptics::mediumImpact();
    const QString email = m_field->text().trimmed();
    // An empty field travels as no e-mail at all.
    open(StoreTypeRoute{m_setupToken, m_name, email.isEmpty() ? std::nullopt : std::optional<QString>(email)});
}
