#include "features/auth/presentation/widgets/phone_form.h"

#include "core/utils/phone_number.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/country_picker_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PhoneFormScreen::PhoneFormScreen(AuthBloc &bloc, QWidget *parent) : AuthPage(kAuthColumnWidth, parent), _bloc(bloc)
{
    const PhoneCountry &cameroon = phoneCountries().first();
    _dialCode = cameroon.code;
    _flag = cameroon.flag;
    _countryName = cameroon.name;
    _back = new KivoBackButton([this] { authPop(this); });
    _back->setObjectName(QStringLiteral("backButton"));
    _chip = new CountryChip([this] { showCountryPicker(); });
    _chip->setCountry(_flag, _dialCode);
    KivoTextField::Options options;
    options.keyboardType = KivoKeyboardType::phone;
    options.style = AppTextStyles::mono(20);
    options.maxLines = 1;
    options.autofocus = false;
    options.hint = strings().phoneHint();
    _field = new KivoTextField(options);
    _field->setObjectName(QStringLiteral("phoneField"));
    _field->setOnChanged([this](const QString &) {
        setError(QString());
        refreshButton();
    });
    _errorBox = new AuthErrorBox;
    _legal = new AuthLegalLine;
    _button = new KivoButton;
    _button->setObjectName(QStringLiteral("continueButton"));
    _bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
}

void PhoneFormScreen::buildForm(QWidget *top, QWidget *underError)
{
    QVBoxLayout *col = column();
    col->addWidget(top);
    col->addSpacing(32);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    _chip->setFixedHeight(_field->sizeHint().height());
    row->addWidget(_chip, 0, Qt::AlignTop);
    row->addWidget(_field, 1, Qt::AlignTop);
    col->addLayout(row);
    col->addSpacing(12);
    col->addWidget(_errorBox);
    if (underError)
        col->addWidget(underError, 0, Qt::AlignLeft);
    col->addStretch(1);
    col->addWidget(_legal);
    col->addSpacing(16);
    col->addWidget(_button);
    setTabOrder(_chip->pressable(), _field);
    refreshButton();
}

QString PhoneFormScreen::nationalNumber() const
{
    return PhoneNumber::national(_dialCode, _field->text());
}

bool PhoneFormScreen::isValid() const
{
    return nationalNumber().size() > 6;
}

QString PhoneFormScreen::numberProblem() const
{
    if (isValid() && PhoneNumber::isPlausible(_dialCode, _field->text()))
        return {};
    const std::optional<int> expected = PhoneNumber::expectedDigits(_dialCode);
    return strings().checkNumber(_countryName, expected.value_or(7), _dialCode);
}

bool PhoneFormScreen::checkNumber()
{
    const QString problem = numberProblem();
    if (problem.isEmpty())
        return true;
    KivoHaptics::heavyImpact();
    setError(problem);
    return false;
}

void PhoneFormScreen::setBusy(bool busy)
{
    _busy = busy;
    refreshButton();
}

void PhoneFormScreen::setError(const QString &message)
{
    _error = message;
    _errorBox->setMessage(message);
    onErrorChanged();
}

void PhoneFormScreen::refreshButton()
{
    _button->setLoading(_busy);
    if (!_busy)
        _button->setOnPressed([this] { onContinue(); });
    else
        _button->setOnPressed({});
}

void PhoneFormScreen::showCountryPicker()
{
    KivoHaptics::lightImpact();
    QPointer<PhoneFormScreen> self = this;
    CountryPickerSheet::open(this, [self](const PhoneCountry &c) {
        if (self)
            self->chooseCountry(c);
    });
}

void PhoneFormScreen::chooseCountry(const PhoneCountry &country)
{
    _dialCode = country.code;
    _flag = country.flag;
    _countryName = country.name;
    _chip->setCountry(_flag, _dialCode);
    setError(QString());
    refreshButton();
}

void PhoneFormScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    _button->setLabel(s.continueLabel());
    _field->setHint(s.phoneHint());
    _legal->retranslate();
}
