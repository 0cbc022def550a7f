/*
 * Base of the screens that ask for a phone number. The constructor creates the controls, and
 * buildForm(), called by the subclass with its own top block, places them and arms the Continue
 * button. Editing the number or choosing another country clears the shown message. The subclass
 * decides what onContinue() and onAuthState() do, using checkNumber(), setBusy() and setError() to
 * drive the shared controls.
 */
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

// Keeps the bloc by reference, so it must outlive the screen. The button gets its label from
// retranslate() and its press handler from buildForm().
PhoneFormScreen::PhoneFormScreen(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_bloc(bloc)
{
    const PhoneCountry &cameroon = phoneCountries().first();
    m_dialCode = cameroon.code;
    m_flag = cameroon.flag;
    m_countryName = cameroon.name;
    m_back = new KivoBackButton([this] { back(); });
    m_back->setObjectName(QStringLiteral("backButton"));
    m_chip = new CountryChip([this] { showCountryPicker(); });
    m_chip->setCountry(m_flag, m_dialCode);
    KivoTextField::Options options;
    options.keyboardType = KivoKeyboardType::phone;
    options.style = AppTextStyles::mono(20);
    options.maxLines = 1;
    options.autofocus = false;
    options.hint = strings().phoneHint();
    m_field = new KivoTextField(options);
    m_field->setObjectName(QStringLiteral("phoneField"));
    // A message describes the text that was checked, so any edit removes it.
    m_field->setOnChanged([this](const QString &) {
        setError(QString());
        refreshButton();
    });
    m_errorBox = new AuthErrorBox;
    m_legal = new AuthLegalLine(this->navigator());
    m_button = new KivoButton;
    m_button->setObjectName(QStringLiteral("continueButton"));
    m_bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
}

void PhoneFormScreen::buildForm(QWidget *top, QWidget *underError)
{
    QVBoxLayout *col = column();
    col->addWidget(top);
    col->addSpacing(32);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // Replaces the chip's own hint of 56, so that chip and field are equally high in the row.
    m_chip->setFixedHeight(m_field->sizeHint().height());
    row->addWidget(m_chip, 0, Qt::AlignTop);
    row->addWidget(m_field, 1, Qt::AlignTop);
    col->addLayout(row);
    col->addSpacing(12);
    col->addWidget(m_errorBox);
    if (underError)
        col->addWidget(underError, 0, Qt::AlignLeft);
    col->addStretch(1);
    col->addWidget(m_legal);
    col->addSpacing(16);
    col->addWidget(m_button);
    // The chip's inner pressable takes the focus, so it and not the chip is put in the Tab order.
    setTabOrder(m_chip->pressable(), m_field);
    refreshButton();
}

QString PhoneFormScreen::nationalNumber() const
{
    return PhoneNumber::national(m_dialCode, m_field->text());
}

bool PhoneFormScreen::isValid() const
{
    // Six digits are too few, seven are enough.
    return nationalNumber().size() > 6;
}

// Both tests must pass: a general minimum length first, then the rule for the chosen dial code.
// The message names the country's digit count, or 7, the minimum of isValid(), when none is known.
QString PhoneFormScreen::numberProblem() const
{
    if (isValid() && PhoneNumber::isPlausible(m_dialCode, m_field->text()))
        return {};
    const std::optional<int> expected = PhoneNumber::expectedDigits(m_dialCode);
    return strings().checkNumber(m_countryName, expected.value_or(7), m_dialCode);
}

// Leaves an earlier message in place when the number is fine; clearing it is left to edits and to
// the caller.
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
    m_busy = busy;
    refreshButton();
}

void PhoneFormScreen::setError(const QString &message)
{
    m_error = message;
    m_errorBox->setMessage(message);
    onErrorChanged();
}

// While busy the handler is replaced by an empty one, so a further press cannot start a second
// request.
void PhoneFormScreen::refreshButton()
{
    m_button->setLoading(m_busy);
    if (!m_busy)
        m_button->setOnPressed([this] { onContinue(); });
    else
        m_button->setOnPressed({});
}

void PhoneFormScreen::showCountryPicker()
{
    KivoHaptics::lightImpact();
    // The callback is kept by the sheet, which may outlast this screen, so the screen is reached
    // through a guarded pointer.
    QPointer<PhoneFormScreen> self = this;
    CountryPickerSheet::open(this, [self](const PhoneCountry &c) {
        if (self)
            self->chooseCountry(c);
    });
}

// The typed digits stay and are from now on judged by the new dial code; a message about the
// former country is dropped.
void PhoneFormScreen::chooseCountry(const PhoneCountry &country)
{
    m_dialCode = country.code;
    m_flag = country.flag;
    m_countryName = country.name;
    m_chip->setCountry(m_flag, m_dialCode);
    setError(QString());
    refreshButton();
}

void PhoneFormScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_button->setLabel(s.continueLabel());
    m_field->setHint(s.phoneHint());
    m_legal->retranslate();
}
