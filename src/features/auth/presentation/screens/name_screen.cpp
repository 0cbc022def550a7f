/*
 * Takes the owner's name during sign-up and carries it, with the setup token, to the e-mail step.
 * Nothing is sent to the server here: both values travel in the route. The minimum length is
 * checked only when the button is pressed, and a name that fails keeps the page open with an error
 * on the field.
 */
#include "features/auth/presentation/screens/name_screen.h"

#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"

#include <QVBoxLayout>

NameScreen::NameScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_setupToken(std::move(setupToken))
{
    setObjectName(QStringLiteral("nameScreen"));
    QVBoxLayout *col = column();
    col->addWidget(signupStepTop(4, this, &m_heading, nullptr));
    col->addSpacing(32);
    KivoTextField::Options options;
    options.hint = strings().fullNameHint();
    options.keyboardType = KivoKeyboardType::text;
    options.capitalization = KivoTextCapitalization::words;
    options.autofocus = true;
    m_field = new KivoTextField(options);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setOnChanged([this](const QString &) { refresh(); });
    // The message is built in a callback, so it uses the strings in force when it is needed rather
    // than those at construction.
    capAuthField(m_field, kAuthNameMaxLength, [this] { return strings().nameTooLong(kAuthNameMaxLength); });
    col->addWidget(m_field);
    col->addStretch(1);
    m_button = new KivoButton;
    m_button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(m_button);
    refresh();
    finishSetup();
}

void NameScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_heading->setText(s.nameHeading());
    m_button->setLabel(s.next());
    m_field->setHint(s.fullNameHint());
}

bool NameScreen::isValid() const
{
    // Spaces around the name don't count: "Al" passes, while " A " trims to one character and
    // fails.
    return m_field->text().trimmed().size() >= 2;
}

void NameScreen::refresh()
{
    // The button looks the same either way; pressed too early it says why.
    m_button->setOnPressed([this] { onNext(); });
}

void NameScreen::onNext()
{
    if (!isValid()) {
        KivoHaptics::heavyImpact();
        m_field->setErrorText(strings().enterFullName());
        return;
    }
    open(SignupEmailRoute{m_setupToken, m_field->text().trimmed()});
}
