/*
 * Settings pages for the signed-in account: one edits name and e-mail, one replaces the PIN in
 * three steps, and two lead through deleting the account. The server calls come in as
 * std::function members of the Dependencies structs and run in coroutines that button, Return key
 * or keypad handlers start detached. A coroutine raises its page's busy flag before it awaits,
 * keeps a QPointer to the page, and stops on resuming if the page is gone. Messages pass through
 * one shared helper, where an empty text hides the label. Success ends with going back or, for
 * deletion, with deleted().
 */
#include "features/settings/presentation/screens/account_screens.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/pin_dots.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Wording for the four pages. Each entry hands t() the English text first and the French second,
// so a new entry must keep that order.
class AccountStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString editProfile() const { return t("Edit profile", "Modifier le profil"); }
    QString fullName() const { return t("Full name", "Nom complet"); }
    QString emailOptional() const { return t("Email (optional)", "Email (optionnel)"); }
    QString saveChanges() const { return t("Save changes", "Enregistrer les modifications"); }
    QString enterFullName() const { return t("Please enter your full name.", "Veuillez entrer votre nom complet."); }
    QString invalidEmail() const { return t("Enter a valid email address", "Entrez une adresse email valide"); }
    QString profileUpdated() const { return t("Profile updated.", "Profil mis à jour."); }
    QString profileRefused() const { return t("Unable to update profile", "Impossible de mettre à jour le profil"); }
    QString profileUnreachable() const
    {
        return t("Unable to update profile right now. Please try again.",
                 "Impossible de mettre à jour le profil pour le moment. Réessayez.");
    }

    QString changePin() const { return t("Change PIN", "Changer le PIN"); }
    // Takes a step counted from 1, while the page counts from 0: retranslate() passes i + 1, so
    // m_step 1 reads "Step 2 of 3". The total is fixed at 3 here and must change along with the
    // loops that build the steps.
    QString stepOf(int n) const { return t("Step %1 of %2", "Étape %1 sur %2").arg(n).arg(3); }
    // Takes the step counted from 0, unlike stepOf(). Step 2 has no case of its own and falls to
    // the default.
    QString stepTitle(int step) const
    {
        switch (step) {
        case 0:
            return t("Enter current PIN", "Entrez le PIN actuel");
        case 1:
            return t("Enter new PIN", "Entrez le nouveau PIN");
        default:
            return t("Confirm new PIN", "Confirmez le nouveau PIN");
        }
    }
    QString pinHint() const
    {
        return t("Use a secure 4-digit PIN that is easy for you to remember.",
                 "Utilisez un PIN sécurisé à 4 chiffres facile à retenir.");
    }
    QString continueLabel() const { return t("Continue", "Continuer"); }
    QString updatePin() const { return t("Update PIN", "Mettre à jour le PIN"); }
    QString enterCurrent() const
    {
        return t("Enter your current 4-digit PIN.", "Entrez votre PIN actuel à 4 chiffres.");
    }
    QString wrongCurrent() const { return t("Your current PIN is incorrect.", "Votre PIN actuel est incorrect."); }
    QString somethingWentWrong() const
    {
        return t("Something went wrong. Try again.", "Une erreur s'est produite. Réessayez.");
    }
    QString tooManyAttempts() const
    {
        return t("Too many attempts. Try again in 15 minutes.", "Trop de tentatives. Réessayez dans 15 minutes.");
    }
    QString enterNew() const { return t("Enter a new 4-digit PIN.", "Entrez un nouveau PIN à 4 chiffres."); }
    QString mustDiffer() const
    {
        return t("Your new PIN must be different.", "Votre nouveau PIN doit être différent.");
    }
    QString mismatch() const
    {
        return t("PIN confirmation does not match.", "La confirmation du PIN ne correspond pas.");
    }
    QString pinFormat() const
    {
        return t("PIN must be exactly 4 digits.", "Le PIN doit contenir exactement 4 chiffres.");
    }
    QString pinRefused() const { return t("Unable to change PIN.", "Impossible de changer le PIN."); }
    QString pinUnreachable() const
    {
        return t("Unable to change PIN right now. Please try again.",
                 "Impossible de changer le PIN pour le moment. Réessayez.");
    }
    QString pinUpdated() const { return t("PIN updated successfully.", "PIN mis à jour avec succès."); }

    QString deleteTitle() const { return t("Delete your account", "Supprimer votre compte"); }
    QString deleteWarning() const
    {
        return t("This will permanently delete your account, all stores, all products, all sales history, all "
                 "customer records, and all data associated with Kivo. This action cannot be undone.",
                 "Cette action supprimera définitivement votre compte, toutes vos boutiques, tous vos produits, tout "
                 "l'historique des ventes, tous les dossiers clients et toutes les données associées à Kivo. Elle est "
                 "irréversible.");
    }
    QStringList deleteItems() const
    {
        return {t("Your account and profile", "Votre compte et votre profil"),
                t("All stores and their data", "Toutes les boutiques et leurs données"),
                t("All products, sales, and expenses", "Tous les produits, ventes et dépenses"),
                t("All customer credit records", "Tous les enregistrements de crédit client")};
    }
    QString deleteMyAccount() const { return t("Delete my account", "Supprimer mon compte"); }
    QString cancel() const { return t("Cancel", "Annuler"); }
    QString enterPinToConfirm() const { return t("Enter your PIN to confirm", "Entrez votre code PIN pour confirmer"); }
    QString irreversible() const
    {
        return t("This is irreversible. Enter your PIN to permanently delete your account.",
                 "Cette action est irréversible. Saisissez votre code PIN pour supprimer définitivement votre "
                 "compte.");
    }
    QString deleting() const { return t("Deleting…", "Suppression…"); }
};

// Built hidden and without a parent; the layout it is added to gives it one. It takes up no room
// on the page until showError() gets a text.
QLabel *errorLabel()
{
    QLabel *label = kivoLabel(AppTextStyles::caption(KivoQColors::failure), std::nullopt, QStringLiteral("error"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Text and visibility change together, so passing an empty string is the way to clear an error.
void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

// ------------------------------------------------------------------------------ profile

EditProfileScreen::EditProfileScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    Column column = makeColumn(KivoPage::kFormWidth);
    KivoTextFieldOptions name;
    name.capitalization = KivoTextCapitalization::words;
    m_name = new KivoTextField(name);
    m_name->setObjectName(QStringLiteral("fullName"));
    KivoTextFieldOptions email;
    email.keyboardType = KivoKeyboardType::email;
    m_email = new KivoTextField(email);
    m_email->setObjectName(QStringLiteral("email"));
    // Filled in before the change handlers are attached: those call setError(), which needs
    // m_error, and that is still null at this point.
    m_name->setText(m_deps.user.value(QStringLiteral("fullName")).toString());
    m_email->setText(m_deps.user.value(QStringLiteral("email")).toString());
    m_name->setOnChanged([this](const QString &) { setError({}); });
    m_email->setOnChanged([this](const QString &) { setError({}); });
    m_error = errorLabel();
    // The check against a second request while one is running sits here; save() does not test
    // m_saving itself.
    m_save = new KivoButton(QString(), [this] {
        if (!m_saving)
            Guarded::startDetached(save());
    });
    m_save->setObjectName(QStringLiteral("save"));
    column.layout->addSpacing(16);
    column.layout->addWidget(m_name);
    column.layout->addSpacing(12);
    column.layout->addWidget(m_email);
    column.layout->addSpacing(12);
    column.layout->addWidget(m_error);
    column.layout->addSpacing(24);
    column.layout->addWidget(m_save);
    column.layout->addStretch(1);
    setBody(column.root);
    // The title, the button's label and the placeholders are set nowhere else, so this first call
    // has to follow the creation of the widgets.
    retranslate();
}

void EditProfileScreen::retranslate()
{
    const AccountStrings s(l10nOf(this));
    setTitle(s.editProfile());
    m_save->setLabel(s.saveChanges());
    KivoTextFieldOptions o;
    m_name->setProperty("label", s.fullName());
    m_name->lineEdit()->setPlaceholderText(s.fullName());
    m_email->lineEdit()->setPlaceholderText(s.emailOptional());
}

// isVisible() is true only while the label and the widgets around it are shown, so this gives an
// empty string on a page not yet on screen, even if an error was set.
QString EditProfileScreen::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void EditProfileScreen::setError(const QString &text)
{
    showError(m_error, text);
}

QCoro::Task<> EditProfileScreen::save()
{
    const AccountStrings s(l10nOf(this));
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // The length is taken after trimming, so " A " counts as 1 and is refused, as is an empty
    // field.
    if (name.size() < 2) {
        setError(s.enterFullName());
        co_return;
    }
    static const QRegularExpression valid(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!email.isEmpty() && !valid.match(email).hasMatch()) {
        setError(s.invalidEmail());
        co_return;
    }
    m_saving = true;
    m_save->setLoading(true);
    setError({});
    // The page can be closed while the request is under way. The pointer then turns null, and the
    // check after the await keeps the code from touching members of a destroyed page.
    QPointer<EditProfileScreen> self = this;
    std::optional<QJsonObject> user;
    // The exception is kept here and looked at after the check for the page, because handling it
    // means using the page's widgets.
    std::exception_ptr failure;
    try {
        auto request = m_deps.updateProfile(name, email);
        user = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_saving = false;
    m_save->setLoading(false);
    if (failure) {
        // A failure for which hasErrorBody() is true is worded as a refusal; the others are worded
        // as a problem of the moment, with an invitation to try again.
        setError(AccountApi::hasErrorBody(failure) ? s.profileRefused() : s.profileUnreachable());
        co_return;
    }
    // An empty result still counts as success: just the hand-over to userUpdated is skipped, and
    // the message and the way back follow as usual.
    if (user && m_deps.userUpdated)
        m_deps.userUpdated(*user);
    kivoShowSnackBar(this, s.profileUpdated(), KivoSnack::success);
    // Going back is the last step, so nothing in this coroutine uses the page after the navigator
    // was told to leave it.
    if (m_deps.navigator)
        m_deps.navigator->back(this, true);
}

// ------------------------------------------------------------------------------ PIN change

QString ChangePinScreen::sanitizePin(const QString &text)
{
    // Compares with '0' to '9' so that digits of other scripts, which QChar::isDigit() would
    // accept, are dropped too. The cut to four comes after the filtering: "12a345" becomes "12345"
    // and then "1234".
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits.left(4);
}

ChangePinScreen::ChangePinScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    // Segments, panels, labels and fields are added in step order, so one index stands for the
    // same step in every list and in m_steps. m_step is that index, from 0 to 2.
    Column column = makeColumn(KivoPage::kFormWidth);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto *segment = new QWidget;
        segment->setObjectName(QStringLiteral("segment%1").arg(i));
        segment->setFixedHeight(6);
        // Has the style draw the widget's background. The bar has no content of its own; refresh()
        // gives it its look through AppStyle::mark().
        segment->setAttribute(Qt::WA_StyledBackground);
        bar->addWidget(segment, 1);
        m_segments << segment;
    }
    column.layout->addSpacing(16);
    column.layout->addLayout(bar);
    column.layout->addSpacing(20);
    m_steps = new QStackedWidget;
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QWidget;
        auto *v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        QLabel *stepLabel = kivoLabel(AppTextStyles::caption(QColor(0x9C, 0xA3, 0xAF)));
        QLabel *title = kivoLabel(AppTextStyles::heading4());
        QLabel *hint = kivoLabel(AppTextStyles::bodySmall(QColor(0x9C, 0xA3, 0xAF)));
        hint->setWordWrap(true);
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("pin%1").arg(i));
        field->setEchoMode(QLineEdit::Password);
        field->setAlignment(Qt::AlignCenter);
        field->setPlaceholderText(QStringLiteral("••••"));
        QFont mono = AppTextStyles::mono(28).font();
        field->setFont(mono);
        field->setMinimumHeight(56);
        // Typed and pasted text both pass through here. When cleaning changes the text, setText()
        // fires this handler again with the clean text, which sanitizePin() leaves as it is, so
        // the nesting ends after one round. Typing a fifth digit into "1234" thus puts "1234"
        // back, with the cursor at the end.
        connect(field, &QLineEdit::textChanged, this, [this, field](const QString &text) {
            const QString clean = sanitizePin(text);
            if (clean != text) {
                field->setText(clean);
                field->setCursorPosition(int(clean.size()));
            }
            setError({});
            refresh();
        });
        // The Return key starts the same action as a tap, so it asks the button first; refresh()
        // is what turns the button on and off.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_primary->acceptsTaps())
                Guarded::startDetached(primaryAction());
        });
        v->addWidget(stepLabel);
        v->addSpacing(6);
        v->addWidget(title);
        v->addSpacing(8);
        v->addWidget(hint);
        v->addSpacing(20);
        v->addWidget(field);
        v->addStretch(1);
        m_stepLabels << stepLabel;
        m_stepTitles << title;
        m_hints << hint;
        m_fields << field;
        m_steps->addWidget(panel);
    }
    column.layout->addWidget(m_steps);
    m_error = errorLabel();
    column.layout->addSpacing(10);
    column.layout->addWidget(m_error);
    column.layout->addStretch(1);
    // primaryAction() has no busy check of its own, so the handlers that start it must hold back
    // while a request is running.
    m_primary = new KivoButton(QString(), [this] {
        if (!m_busy)
            Guarded::startDetached(primaryAction());
    });
    m_primary->setObjectName(QStringLiteral("primary"));
    column.layout->addWidget(m_primary);
    setBody(column.root);
    // Replaces the page's plain way back: from the second and third step it returns one step and
    // does not leave the page.
    setBackAction([this] { back(); });
    // Both calls use m_primary and the per-step lists, so they come after everything is built.
    retranslate();
    refresh();
}

void ChangePinScreen::retranslate()
{
    const AccountStrings s(l10nOf(this));
    setTitle(s.changePin());
    for (int i = 0; i < 3; ++i) {
        m_stepLabels[i]->setText(s.stepOf(i + 1));
        m_stepTitles[i]->setText(s.stepTitle(i));
        m_hints[i]->setText(s.pinHint());
    }
    // The label depends on the step as well as the language, which is why goToStep() calls
    // retranslate() too.
    m_primary->setLabel(m_step == 2 ? s.updatePin() : s.continueLabel());
}

QString ChangePinScreen::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void ChangePinScreen::setError(const QString &text)
{
    showError(m_error, text);
}

void ChangePinScreen::refresh()
{
    // sanitizePin() keeps the fields to digits, so a length of 4 is enough to know that the PIN is
    // complete.
    const bool ready = m_fields.at(m_step)->text().size() == 4 && !m_busy;
    m_primary->setEnabled(ready);
    m_primary->setLoading(m_busy);
    // The bars fill up to and including the current step: at m_step 1, segments 0 and 1 are
    // accented and segment 2 stays quiet.
    for (int i = 0; i < 3; ++i)
        AppStyle::mark(m_segments[i], i <= m_step ? AppStyle::Look::accentBar : AppStyle::Look::quietBar);
}

// m_step is set first because retranslate() and refresh() both read it. The fields keep their
// digits, so someone who steps back finds what they typed. Focus moves last, once the field's
// panel is the current one.
void ChangePinScreen::goToStep(int step)
{
    m_step = step;
    m_steps->setCurrentIndex(step);
    retranslate();
    refresh();
    m_fields.at(step)->setFocus();
}

void ChangePinScreen::back()
{
    if (m_step == 0) {
        leave();
        return;
    }
    setError({});
    goToStep(m_step - 1);
}

// Does the work of the current step: step 0 asks the server about the current PIN, step 1 checks
// the new one locally, and step 2 compares the confirmation and hands over to submit().
QCoro::Task<> ChangePinScreen::primaryAction()
{
    const AccountStrings s(l10nOf(this));
    setError({});
    const QString current = m_fields.at(0)->text();
    const QString next = m_fields.at(1)->text();
    if (m_step == 0) {
        if (current.size() != 4) {
            setError(s.enterCurrent());
            co_return;
        }
        // refresh() has to follow the flag, since it reads m_busy to disable the button and show
        // it as loading.
        m_busy = true;
        refresh();
        QPointer<ChangePinScreen> self = this;
        auto check = m_deps.verifyPin(current);
        const PinVerdict verdict = co_await std::move(check);
        if (!self)
            co_return;
        m_busy = false;
        // Only a Wrong verdict holds the user at this step. The others go on, and submit() sends
        // the current PIN to the server once more along with the new one.
        if (verdict == PinVerdict::Wrong) {
            // Clearing comes before setError(): it fires the field's textChanged handler, which
            // would wipe a message set earlier.
            m_fields.at(0)->clear();
            setError(s.wrongCurrent());
            refresh();
            m_fields.at(0)->setFocus();
        } else {
            goToStep(1);
        }
        co_return;
    }
    if (m_step == 1) {
        // No request is made here. With 1234 as the current PIN, entering 1234 again is turned
        // down on the spot.
        if (next.size() != 4)
            setError(s.enterNew());
        else if (next == current)
            setError(s.mustDiffer());
        else
            goToStep(2);
        co_return;
    }
    // Step 2 is reached only through the length check of step 1, so being equal is enough to make
    // the confirmation four digits long as well. On a mismatch the typed text stays for
    // correction.
    if (m_fields.at(2)->text() != next) {
        setError(s.mismatch());
        co_return;
    }
    co_await submit();
}

// Sends the current and the new PIN from the first two fields; the confirmation has done its job
// by then. Awaited by primaryAction(), which does nothing after it, so returning early when the
// page is gone is enough.
QCoro::Task<> ChangePinScreen::submit()
{
    const AccountStrings s(l10nOf(this));
    m_busy = true;
    refresh();
    QPointer<ChangePinScreen> self = this;
    std::exception_ptr failure;
    try {
        auto request = m_deps.changePin(m_fields.at(0)->text(), m_fields.at(1)->text(), m_deps.salesperson);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_busy = false;
    if (!failure) {
        refresh();
        kivoShowSnackBar(this, s.pinUpdated(), KivoSnack::success);
        if (m_deps.navigator)
            m_deps.navigator->back(this, true);
        co_return;
    }
    const PinChangeFailure why = AccountApi::pinChangeFailure(failure);
    QString text;
    // There is no default, so a value added to the enum without a case here would leave the text
    // empty and the user without a message.
    switch (why) {
    case PinChangeFailure::WrongCurrentPin:
        text = s.wrongCurrent();
        break;
    // The server's objection to a reused PIN gets the same words as the local comparison in step
    // 1.
    case PinChangeFailure::PinReuse:
        text = s.mustDiffer();
        break;
    case PinChangeFailure::InvalidFormat:
        text = s.pinFormat();
        break;
    case PinChangeFailure::Refused:
        text = s.pinRefused();
        break;
    case PinChangeFailure::Unreachable:
        text = s.pinUnreachable();
        break;
    }
    // A wrong current PIN sends the user back to the first step with just that field emptied; the
    // new PIN and its confirmation stay filled in. After the other failures the page remains on
    // step 2.
    if (why == PinChangeFailure::WrongCurrentPin) {
        m_fields.at(0)->clear();
        goToStep(0);
    }
    // Set after the field was cleared, because that clearing empties the error label through
    // textChanged.
    setError(text);
    // Needed for the failures that skip goToStep(): without it the button would keep its loading
    // look although m_busy is false again.
    refresh();
}

// ------------------------------------------------------------------------------ deletion

namespace {

// A palette colour alone is not painted on an ordinary child widget; autoFillBackground makes Qt
// fill it with the Window colour.
void paintDark(QWidget *w)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, KivoQColors::surfaceDark);
    w->setPalette(p);
}

} // namespace

// Sets its texts once, as this page does not override retranslate(). Both the page and the
// column's content widget are painted dark, since they are separate widgets.
DeleteAccountWarningScreen::DeleteAccountWarningScreen(std::shared_ptr<Navigator> navigator, QWidget *parent)
    : KivoPage(parent), m_navigator(std::move(navigator))
{
    const AccountStrings s(l10nOf(this));
    paintDark(this);
    setTitle(QString());
    Column column = makeColumn(KivoPage::kFormWidth);
    paintDark(column.content);
    QLabel *title = kivoLabel(AppTextStyles::heading3(Qt::white), std::nullopt, QStringLiteral("title"));
    title->setText(s.deleteTitle());
    QLabel *warning =
        kivoLabel(AppTextStyles::bodyMedium(KivoQColors::failure), std::nullopt, QStringLiteral("warning"));
    warning->setWordWrap(true);
    warning->setText(s.deleteWarning());
    column.layout->addWidget(title);
    column.layout->addSpacing(24);
    column.layout->addWidget(warning);
    column.layout->addSpacing(24);
    for (const QString &item : s.deleteItems()) {
        QLabel *line = kivoLabel(AppTextStyles::bodyMedium(Qt::white));
        line->setText(QStringLiteral("✕  ") + item);
        column.layout->addWidget(line);
        column.layout->addSpacing(12);
    }
    column.layout->addStretch(1);
    // Nothing is deleted here: the button just opens the PIN page, and without a navigator it does
    // no more than the haptic.
    m_delete = new KivoButton(s.deleteMyAccount(), [this] {
        KivoHaptics::heavyImpact();
        if (m_navigator)
            m_navigator->open(this, Place::deleteAccountConfirm);
    });
    m_delete->setObjectName(QStringLiteral("deleteMyAccount"));
    m_delete->setColor(KivoQColors::failure);
    auto *cancel = new KivoButton(s.cancel(), [this] { leave(); });
    cancel->setOutlined(true);
    cancel->setTextColor(Qt::white);
    column.layout->addWidget(m_delete);
    column.layout->addSpacing(12);
    column.layout->addWidget(cancel);
    setBody(column.root);
}

DeleteAccountPinScreen::DeleteAccountPinScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    const AccountStrings s(l10nOf(this));
    paintDark(this);
    Column column = makeColumn(KivoPage::kFormWidth);
    paintDark(column.content);
    QLabel *title = kivoLabel(AppTextStyles::heading3(Qt::white));
    title->setText(s.enterPinToConfirm());
    title->setAlignment(Qt::AlignCenter);
    QColor faded = KivoQColors::failure;
    faded.setAlphaF(0.7);
    QLabel *sub = kivoLabel(AppTextStyles::bodyMedium(faded));
    sub->setText(s.irreversible());
    sub->setWordWrap(true);
    sub->setAlignment(Qt::AlignCenter);
    column.layout->addSpacing(40);
    column.layout->addWidget(title);
    column.layout->addSpacing(12);
    column.layout->addWidget(sub);
    column.layout->addSpacing(48);
    // Four dots to match the four digits that digit() collects before it starts the check.
    m_dots = new PinDots(4);
    m_busyLabel = kivoLabel(AppTextStyles::bodyMedium(KivoQColors::failure), std::nullopt, QStringLiteral("deleting"));
    m_busyLabel->setText(s.deleting());
    m_busyLabel->setAlignment(Qt::AlignCenter);
    m_busyLabel->hide();
    m_error = errorLabel();
    m_error->setAlignment(Qt::AlignCenter);
    column.layout->addWidget(m_dots);
    column.layout->addWidget(m_busyLabel);
    column.layout->addSpacing(16);
    column.layout->addWidget(m_error);
    column.layout->addStretch(1);
    m_numpad = new CustomNumpad([this](const QString &d) { digit(d); }, [this] { backspace(); });
    column.layout->addWidget(m_numpad, 0, Qt::AlignHCenter);
    column.layout->addSpacing(16);
    m_cancel = new KivoButton(s.cancel(), [this] { leave(); });
    m_cancel->setOutlined(true);
    m_cancel->setTextColor(Qt::white);
    column.layout->addWidget(m_cancel);
    setBody(column.root);
}

QString DeleteAccountPinScreen::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

// While busy, the "deleting" label takes the place of the dots, the keypad and Cancel. A lock
// merely disables the keypad, so Cancel stays as a way out. Call it after showError(), because the
// dots take their error look from the label's text and visibility.
void DeleteAccountPinScreen::refresh()
{
    m_dots->setFilledCount(int(m_digits.size()));
    m_dots->setHasError(!m_error->text().isEmpty() && m_error->isVisible());
    m_dots->setVisible(!m_busy);
    m_busyLabel->setVisible(m_busy);
    m_numpad->setVisible(!m_busy);
    m_numpad->setEnabled(!m_locked);
    m_cancel->setVisible(!m_busy);
}

void DeleteAccountPinScreen::digit(const QString &d)
{
    if (m_digits.size() >= 4 || m_busy || m_locked)
        return;
    KivoHaptics::lightImpact();
    m_digits += d;
    showError(m_error, {});
    refresh();
    // The fourth digit starts the check by itself, with no confirming key. Further taps are turned
    // away by the length and by m_busy.
    if (m_digits.size() == 4)
        Guarded::startDetached(verifyAndDelete());
}

void DeleteAccountPinScreen::backspace()
{
    if (m_digits.isEmpty() || m_busy || m_locked)
        return;
    KivoHaptics::lightImpact();
    m_digits.chop(1);
    showError(m_error, {});
    refresh();
}

// Ends a failed try and empties the digits for the next one. The tally goes up in any case, while
// `counts` decides whether this failure may lock the keypad: after two unknown verdicts, one wrong
// PIN makes three and locks. On a lock the given text gives way to the one about too many
// attempts.
void DeleteAccountPinScreen::failed(const QString &text, bool counts)
{
    ++m_failures;
    m_digits.clear();
    m_busy = false;
    if (counts && m_failures >= 3) {
        m_locked = true;
        showError(m_error, AccountStrings(l10nOf(this)).tooManyAttempts());
    } else {
        KivoHaptics::heavyImpact();
        showError(m_error, text);
    }
    refresh();
}

QCoro::Task<> DeleteAccountPinScreen::verifyAndDelete()
{
    const AccountStrings s(l10nOf(this));
    // Raised before the PIN is checked, so the "deleting" label already shows during the check.
    m_busy = true;
    showError(m_error, {});
    refresh();
    QPointer<DeleteAccountPinScreen> self = this;
    // A copy, so the check and the deletion use the same PIN whatever happens to m_digits in
    // between.
    const QString pin = m_digits;
    auto check = m_deps.verifyPin(pin);
    const PinVerdict verdict = co_await std::move(check);
    if (!self)
        co_return;
    if (verdict == PinVerdict::Wrong) {
        failed(s.wrongCurrent(), true);
        co_return;
    }
    if (verdict == PinVerdict::Locked) {
        // The server counted this try as the last one: the keypad locks as at the third.
        m_failures = std::max(m_failures, 2);
        failed(s.wrongCurrent(), true);
        co_return;
    }
    // The check gave no answer about the PIN, so this failure cannot lock the keypad by itself.
    if (verdict == PinVerdict::Unknown) {
        failed(s.somethingWentWrong(), false);
        co_return;
    }
    // Stays empty when the account was deleted. An exception is logged and turned into a message,
    // so both kinds of failure take the same path below.
    std::optional<QString> refusal;
    try {
        auto removal = m_deps.deleteAccount(pin);
        refusal = co_await std::move(removal);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Account] deleting the account"), std::current_exception());
        refusal = s.somethingWentWrong();
    }
    // The second await needs its own check, as the page may have been closed since the first.
    if (!self)
        co_return;
    if (refusal) {
        // Unlike an unknown verdict, a failure of the deletion itself may lock the keypad, even
        // when it came from an exception.
        failed(refusal->isEmpty() ? s.somethingWentWrong() : *refusal, true);
        co_return;
    }
    // m_busy is left set, so the keypad and Cancel stay hidden while the receiver of the signal
    // takes over.
    emit deleted();
}
