#include "features/auth/presentation/screens/email_screen.h"

#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"

#include <QRegularExpression>
#include <QVBoxLayout>

EmailScreen::EmailScreen(QString setupToken, QString name, QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _setupToken(std::move(setupToken)), _name(std::move(name))
{
    setObjectName(QStringLiteral("emailScreen"));
    QVBoxLayout *col = column();
    col->addWidget(signupStepTop(5, this, &_heading, &_sub));
    col->addSpacing(32);
    KivoTextField::Options options;
    options.hint = strings().emailHint();
    options.keyboardType = KivoKeyboardType::email;
    options.capitalization = KivoTextCapitalization::none;
    options.autofocus = true;
    _field = new KivoTextField(options);
    _field->setObjectName(QStringLiteral("emailField"));
    _field->setOnChanged([this](const QString &) { refresh(); });
    col->addWidget(_field);
    col->addSpacing(8);
    _invalid = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    _invalid->setObjectName(QStringLiteral("invalidEmail"));
    col->addWidget(_invalid);
    col->addStretch(1);
    _button = new KivoButton;
    _button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(_button);
    refresh();
    finishSetup();
}

void EmailScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _heading->setText(s.emailHeading());
    _sub->setText(s.emailOptional());
    _field->setHint(s.emailHint());
    refresh();
}

bool EmailScreen::hasText() const
{
    return !_field->text().trimmed().isEmpty();
}

bool EmailScreen::looksLikeEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

bool EmailScreen::isValidEmail() const
{
    const QString t = _field->text().trimmed();
    return t.isEmpty() || looksLikeEmail(t);
}

void EmailScreen::refresh()
{
    const AuthSignupStrings s = strings();
    _invalid->setText(s.invalidEmail());
    _invalid->setVisible(!isValidEmail());
    _button->setLabel(hasText() ? s.next() : s.skipForNow());
    // The button looks the same either way; pressed with an address it cannot send, it says
    // why.
    _button->setOnPressed([this] { onContinue(); });
}

void EmailScreen::onContinue()
{
    if (!isValidEmail()) {
        KivoHaptics::heavyImpact();
        const QString typed = _field->text().trimmed();
        _invalid->setText(typed.contains(QLatin1Char('@')) ? strings().invalidEmail() : strings().emailNeedsAt());
        _invalid->show();
        return;
    }
    KivoHaptics::mediumImpact();
    const QString email = _field->text().trimmed();
    QVariantMap next{{QStringLiteral("setupToken"), _setupToken}, {QStringLiteral("name"), _name}};
    // An empty field travels as no e-mail at all.
    next.insert(QStringLiteral("email"), email.isEmpty() ? QVariant() : QVariant(email));
    authPush(this, QStringLiteral("/signup/store-type"), next);
}
