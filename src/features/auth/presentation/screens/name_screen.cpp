#include "features/auth/presentation/screens/name_screen.h"

#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"

#include <QVBoxLayout>

NameScreen::NameScreen(QString setupToken, QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _setupToken(std::move(setupToken))
{
    setObjectName(QStringLiteral("nameScreen"));
    QVBoxLayout *col = column();
    col->addWidget(signupStepTop(4, this, &_heading, nullptr));
    col->addSpacing(32);
    KivoTextField::Options options;
    options.hint = strings().fullNameHint();
    options.keyboardType = KivoKeyboardType::text;
    options.capitalization = KivoTextCapitalization::words;
    options.autofocus = true;
    _field = new KivoTextField(options);
    _field->setObjectName(QStringLiteral("nameField"));
    _field->setOnChanged([this](const QString &) { refresh(); });
    capAuthField(_field, kAuthNameMaxLength, [this] { return strings().nameTooLong(kAuthNameMaxLength); });
    col->addWidget(_field);
    col->addStretch(1);
    _button = new KivoButton;
    _button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(_button);
    refresh();
    finishSetup();
}

void NameScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _heading->setText(s.nameHeading());
    _button->setLabel(s.next());
    _field->setHint(s.fullNameHint());
}

bool NameScreen::isValid() const
{
    return _field->text().trimmed().size() >= 2;
}

void NameScreen::refresh()
{
    // The button looks the same either way; pressed too early it says why.
    _button->setOnPressed([this] { onNext(); });
}

void NameScreen::onNext()
{
    if (!isValid()) {
        KivoHaptics::heavyImpact();
        _field->setErrorText(strings().enterFullName());
        return;
    }
    authPush(
        this, QStringLiteral("/signup/email"),
        QVariantMap{{QStringLiteral("setupToken"), _setupToken}, {QStringLiteral("name"), _field->text().trimmed()}});
}
