/*
 * Builds the form for one team member, keeps the edited permission flags in m_values, and turns
 * fields and flags into one JSON body for the repository. The constructor has to fill
 * m_sellsPhones, m_values and m_initialCommission before buildUi(), which reads them. Texts and
 * colours are set apart from the widgets, in applyTexts() and applyTheme(), so that a language or
 * theme change can repeat them. Save, PIN reset and deactivation are coroutines with a busy flag
 * each: set the flag, refresh the buttons, wait, check that the screen still exists, clear the
 * flag, report the result.
 */
#include "features/employees/presentation/screens/employee_detail_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/employees/presentation/employees_strings.h"
#include "features/employees/presentation/widgets/team_widgets.h"
#include "l10n/common_strings.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Folds a missing value and an empty one into the same empty string, so the fallbacks below need
// only one isEmpty() test.
QString textOrBlank(const std::optional<QString> &v)
{
    return v && !v->isEmpty() ? *v : QString();
}

// Makes a button without a label; applyTexts() supplies it later, in the current language. The
// icon is drawn in the same colour as the button.
KivoButton *outlined(const QString &icon, const QColor &color, QWidget *parent)
{
    auto *b = new KivoButton(QString(), {}, parent);
    b->setOutlined(true);
    b->setColor(color);
    b->setIcon(KivoIcons::material(icon, color));
    return b;
}

} // namespace

EmployeeDetailScreen::EmployeeDetailScreen(Dependencies deps, EmployeeModel member, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_member(std::move(member))
{
    setObjectName(QStringLiteral("employeeDetailScreen"));
    const QString storeId = currentStoreId();
    if (!storeId.isEmpty() && m_deps.stock) {
        // A failed look-up is only logged and m_sellsPhones stays false, so the screen still
        // opens, with the phone rows hidden.
        try {
            m_sellsPhones = m_deps.stock->sellsPhones(storeId);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[EmployeeDetail] phone look-up failed:" << e.what();
        }
    }
    // The switches edit this copy of the flags, while m_member keeps the values it was opened
    // with.
    for (const QString &key : EmployeePermissions::keys())
        m_values.insert(key, m_member.permission(key));
    // Kept exactly as the field first shows it, so that saveBody() can tell an untouched field
    // from an edited one.
    m_initialCommission = commissionText(m_member.commissionRate);
    buildUi();
    // Registered after buildUi(), because applyTheme() uses the labels made there.
    WidgetChange::watch(this, WidgetChange::theme, [this] { applyTheme(); });
}

EmployeeDetailScreen::~EmployeeDetailScreen() = default;

QString EmployeeDetailScreen::commissionText(double rate)
{
    // Written as a negated test so that NaN, which fails every ordered comparison, gives an empty
    // text too, as zero and negative rates do.
    if (!(rate > 0))
        return {};
    // A rate of 5.0 takes this branch and gives "5"; 2.5 falls through and gives "2.5", the
    // shortest text that reads back as the same double. The 1e15 limit keeps the cast within the
    // range of qint64.
    if (rate == std::trunc(rate) && rate < 1e15)
        return QString::number(qint64(rate));
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

// Asks the session afresh on each call, so a request goes to the store that is current when it
// starts. An empty result stands for both no session and no store.
QString EmployeeDetailScreen::currentStoreId() const
{
    if (!m_deps.session)
        return {};
    const auto store = sessionStore(m_deps.session);
    return store ? store->id : QString();
}

// Passes on a missing currency as nullopt, leaving the choice of format to
// KivoCurrency::forCode().
std::optional<QString> EmployeeDetailScreen::currentCurrency() const
{
    if (!m_deps.session)
        return std::nullopt;
    const auto store = sessionStore(m_deps.session);
    return store ? std::optional<QString>(store->currency) : std::nullopt;
}

void EmployeeDetailScreen::buildUi()
{
    m_title = titleLabel();
    // Leaving by the back button reports false; edits not yet saved go with the widgets.
    setBackAction([this] { closeWith(false); });

    // The member's form keeps to its column, centred on a wide window, with the title over it.
    const Column form = makeColumn(kMemberFormWidth, QStringLiteral("memberScroll"));
    m_content = form.content;
    auto *column = form.layout;
    column->setSpacing(16);
    setBody(form.root);

    // Header: avatar, name, e-mail, status.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    m_avatar = new EmployeeAvatar(56, header);
    // The avatar letter is the first one of the full name, else of the e-mail, else "?". A member
    // without a name whose e-mail starts with "k" gets "K".
    QString letter = textOrBlank(m_member.fullName).left(1);
    if (letter.isEmpty())
        letter = textOrBlank(m_member.email).left(1);
    m_avatar->set(letter.isEmpty() ? QStringLiteral("?") : letter.toUpper(), QColor::fromRgba(KivoColors::accent));
    headerRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    m_name = new QLabel(header);
    m_name->setObjectName(QStringLiteral("memberName"));
    m_email = new QLabel(header);
    m_email->setObjectName(QStringLiteral("memberEmail"));
    names->addWidget(m_name);
    names->addWidget(m_email);
    // The raw status serves as the label only until applyTexts() replaces it with the translated
    // one. The colour is settled here once: success for "active", warning for any other status.
    m_statusTag = new KivoTag(m_member.status,
                              m_member.status == QLatin1String("active") ? QColor::fromRgba(KivoColors::success)
                                                                         : QColor::fromRgba(KivoColors::warning),
                              header);
    m_statusTag->setObjectName(QStringLiteral("statusTag"));
    names->addWidget(m_statusTag, 0, Qt::AlignLeft);
    headerRow->addLayout(names, 1);
    auto *headerCard = new KivoCard(header, m_content);
    column->addWidget(headerCard);

    // Settings: code, commission and the permission flags.
    auto *settings = new QWidget;
    auto *s = new QVBoxLayout(settings);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(8);
    m_codeLabel = new QLabel(settings);
    s->addWidget(m_codeLabel);
    KivoTextField::Options code;
    m_code = new KivoTextField(code, settings);
    m_code->setObjectName(QStringLiteral("salespersonCode"));
    m_code->setText(m_member.salespersonCode.value_or(QString()));
    s->addWidget(m_code);
    s->addSpacing(8);
    m_commissionLabel = new QLabel(settings);
    s->addWidget(m_commissionLabel);
    auto *rateRow = new QHBoxLayout;
    rateRow->setSpacing(8);
    KivoTextField::Options rate;
    rate.hint = QStringLiteral("0");
    rate.keyboardType = KivoKeyboardType::number;
    m_commission = new KivoTextField(rate, settings);
    m_commission->setObjectName(QStringLiteral("commissionRate"));
    m_commission->setText(m_initialCommission);
    rateRow->addWidget(m_commission, 1);
    auto *percent = new QLabel(QStringLiteral("%"), settings);
    percent->setObjectName(QStringLiteral("percent"));
    rateRow->addWidget(percent, 0, Qt::AlignVCenter);
    s->addLayout(rateRow);
    m_commissionNote = new QLabel(settings);
    m_commissionNote->setWordWrap(true);
    s->addWidget(m_commissionNote);
    s->addSpacing(8);
    // The note exists only when the settings are unknown, so m_unknownNote stays null otherwise
    // and its users test it first. One check is enough, since m_member does not change after
    // construction.
    if (!settingsKnown()) {
        m_unknownNote = new QLabel(settings);
        m_unknownNote->setObjectName(QStringLiteral("permissionsUnknown"));
        m_unknownNote->setWordWrap(true);
        s->addWidget(m_unknownNote);
    }
    for (const QString &key : EmployeePermissions::keys()) {
        auto *row = new QWidget(settings);
        row->setObjectName(QStringLiteral("row_") + key);
        auto *r = new QHBoxLayout(row);
        // The below-minimum flag depends on canDiscount, which its row shows by a 24 pixel indent
        // and an extra note.
        const bool indented = key == StorePermission::canDiscountBelowMin;
        r->setContentsMargins(indented ? 24 : 0, 4, 0, 4);
        r->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(row);
        label->setWordWrap(true);
        texts->addWidget(label);
        m_switchLabels.insert(key, label);
        if (indented) {
            m_belowMinNote = new QLabel(row);
            m_belowMinNote->setWordWrap(true);
            texts->addWidget(m_belowMinNote);
        }
        r->addLayout(texts, 1);
        auto *toggle = new KivoSwitch(row);
        toggle->setObjectName(QStringLiteral("switch_") + key);
        r->addWidget(toggle, 0, Qt::AlignVCenter);
        // Changing one flag refreshes all the switches, because canDiscount also decides how the
        // below-minimum switch looks.
        connect(toggle, &KivoSwitch::clicked, this, [this, key](bool on) {
            m_values.insert(key, on);
            refreshSwitches();
        });
        m_switches.insert(key, toggle);
        m_rows.insert(key, row);
        // A phone row is hidden rather than left out, so its flag stays in m_values and saveBody()
        // sends it back with the value it was loaded with.
        row->setVisible(!EmployeePermissions::needsPhones(key) || m_sellsPhones);
        s->addWidget(row);
    }
    column->addWidget(new KivoCard(settings, m_content));

    // Figures.
    auto *figures = new QHBoxLayout;
    figures->setSpacing(12);
    // Takes the addresses of the member pointers so that one lambda can fill both pairs of labels.
    // The equal stretch of 1 divides the row evenly between the two cards.
    auto figureCard = [this, figures](QLabel **caption, QLabel **value, const QString &name) {
        auto *box = new QWidget;
        auto *b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(6);
        *caption = new QLabel(box);
        *value = new QLabel(box);
        (*value)->setObjectName(name);
        b->addWidget(*caption);
        b->addWidget(*value);
        figures->addWidget(new KivoCard(box, m_content), 1);
    };
    figureCard(&m_salesCaption, &m_salesValue, QStringLiteral("totalSalesValue"));
    figureCard(&m_revenueCaption, &m_revenueValue, QStringLiteral("revenueValue"));
    column->addLayout(figures);

    m_activity = outlined(QStringLiteral("insights"), QColor::fromRgba(KivoColors::accent), m_content);
    m_activity->setObjectName(QStringLiteral("viewActivity"));
    m_activity->setOnPressed([this] { openActivity(); });
    column->addWidget(m_activity);
    m_resetPin = outlined(QStringLiteral("password"), QColor::fromRgba(KivoColors::warning), m_content);
    m_resetPin->setObjectName(QStringLiteral("resetPin"));
    // The busy flag is tested before the question is asked, so no second dialog opens while a
    // reset is running; resetPin() tests it again for itself.
    m_resetPin->setOnPressed([this] {
        if (!m_resetting)
            askResetPin();
    });
    column->addWidget(m_resetPin);
    m_deactivate = outlined(QStringLiteral("person_off"), QColor::fromRgba(KivoColors::failure), m_content);
    m_deactivate->setObjectName(QStringLiteral("deactivate"));
    m_deactivate->setOnPressed([this] {
        if (!m_deactivating)
            askDeactivate();
    });
    column->addWidget(m_deactivate);
    m_save = new KivoButton(QString(), {}, m_content);
    m_save->setObjectName(QStringLiteral("saveChanges"));
    m_save->setIcon(KivoIcons::material(QStringLiteral("save"), QColor::fromRgba(KivoColors::white)));
    column->addWidget(m_save);
    column->addStretch(1);

    // These four come last because they use the widgets made above, the buttons included, without
    // testing most of them for null.
    refreshSwitches();
    refreshButtons();
    applyTexts();
    applyTheme();
}

// Refills the labels from m_member and the current language. Of the two input fields only the hint
// of the code field is touched, so a language change keeps what the user has typed.
void EmployeeDetailScreen::applyTexts()
{
    const EmployeesStrings s(l10nOf(this));
    m_title->setText(s.employeeDetails());
    // The heading falls back from the full name to the e-mail and then to the general word for
    // employees, so it does not depend on the member having a name.
    QString name = textOrBlank(m_member.fullName);
    if (name.isEmpty())
        name = textOrBlank(m_member.email);
    m_name->setText(name.isEmpty() ? s.employees() : name);
    const QString email = textOrBlank(m_member.email);
    m_email->setText(email.isEmpty() ? s.noEmail() : email);
    m_codeLabel->setText(s.salespersonCode());
    m_code->setHint(s.codeHint());
    m_commissionLabel->setText(s.commissionRate());
    m_commissionNote->setText(s.commissionNote());
    if (m_unknownNote)
        m_unknownNote->setText(s.permissionsUnknown());
    m_statusTag->setLabel(s.memberStatus(m_member.status));
    // The map is keyed by permission key, and that same key picks the translated label.
    for (auto it = m_switchLabels.begin(); it != m_switchLabels.end(); ++it)
        it.value()->setText(CommonStrings(l10nOf(this)).permissionLabel(it.key()));
    if (m_belowMinNote)
        m_belowMinNote->setText(s.permissionNote(StorePermission::canDiscountBelowMin));
    m_salesCaption->setText(s.totalSales());
    // A member without figures shows 0 here and a formatted zero amount for revenue.
    m_salesValue->setText(QString::number(m_member.totalSales.value_or(0)));
    m_revenueCaption->setText(s.revenue());
    m_revenueValue->setText(KivoCurrency::forCode(currentCurrency()).format(m_member.totalRevenue.value_or(0)));
    m_activity->setLabel(s.viewActivity());
    m_resetPin->setLabel(s.resetPin());
    m_deactivate->setLabel(s.deactivate());
    m_save->setLabel(s.saveChanges());
}

void EmployeeDetailScreen::applyTheme()
{
    const QColor ink = TeamLook::text(this);
    const QColor muted = TeamLook::muted(this);
    TeamLook::style(m_title, AppTextStyles::heading3().font(), ink);
    TeamLook::style(m_name, AppTextStyles::heading4().font(), ink);
    TeamLook::style(m_email, AppTextStyles::bodySmall().font(), muted);
    TeamLook::style(m_codeLabel, AppTextStyles::label().font(), ink);
    TeamLook::style(m_commissionLabel, AppTextStyles::label().font(), ink);
    TeamLook::style(m_commissionNote, AppTextStyles::caption().font(), muted);
    if (m_unknownNote)
        TeamLook::style(m_unknownNote, AppTextStyles::bodySmall().font(), QColor::fromRgba(KivoColors::warning));
    for (QLabel *l : std::as_const(m_switchLabels))
        TeamLook::style(l, AppTextStyles::bodyMedium().font(), ink);
    if (m_belowMinNote)
        TeamLook::style(m_belowMinNote, AppTextStyles::caption().font(), muted);
    TeamLook::style(m_salesCaption, AppTextStyles::caption().font(), muted);
    TeamLook::style(m_salesValue, AppTextStyles::currency(24).font(), QColor::fromRgba(KivoColors::accent));
    TeamLook::style(m_revenueCaption, AppTextStyles::caption().font(), muted);
    TeamLook::style(m_revenueValue, AppTextStyles::currency(24).font(), QColor::fromRgba(KivoColors::success));
    // This label has no member pointer and is found by the object name given in buildUi(); the two
    // strings must stay the same.
    if (auto *percent = findChild<QLabel *>(QStringLiteral("percent")))
        TeamLook::style(percent, AppTextStyles::label().font(), muted);
}

QString EmployeeDetailScreen::titleText() const
{
    return m_title->text();
}

// Returns the text on the label, so it may be the e-mail or the general word when the member has
// no name.
QString EmployeeDetailScreen::headerName() const
{
    return m_name->text();
}

QString EmployeeDetailScreen::headerEmail() const
{
    return m_email->text();
}

QString EmployeeDetailScreen::avatarText() const
{
    return m_avatar->text();
}

QString EmployeeDetailScreen::totalSalesText() const
{
    return m_salesValue->text();
}

// Returns the amount as formatted in the store's currency, not the bare number.
QString EmployeeDetailScreen::revenueText() const
{
    return m_revenueValue->text();
}

// Derives each switch from m_values and never writes back to it. With canDiscount off, a
// below-minimum flag of true shows as off and disabled; turning canDiscount on again brings it
// back as on.
void EmployeeDetailScreen::refreshSwitches()
{
    const bool known = settingsKnown();
    const bool discount = m_values.value(StorePermission::canDiscount);
    for (auto it = m_switches.begin(); it != m_switches.end(); ++it) {
        const QString &key = it.key();
        KivoSwitch *toggle = it.value();
        bool shown = m_values.value(key);
        bool enabled = known;
        if (key == StorePermission::canDiscountBelowMin) {
            shown = shown && discount;
            enabled = known && discount;
        }
        // Holds back the switch's signals, so that a position set from code does not reach
        // listeners as if the user had changed it.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(shown);
        toggle->setEnabled(enabled);
    }
}

// Brings the buttons in line with the three busy flags, so it has to run after each change to one
// of them.
void EmployeeDetailScreen::refreshButtons()
{
    m_save->setLoading(m_saving);
    m_resetPin->setLoading(m_resetting);
    m_deactivate->setLoading(m_deactivating);
    if (settingsKnown()) {
        m_save->setColor(QColor::fromRgba(KivoColors::accent));
        m_save->setOnPressed([this] {
            if (!m_saving)
                Guarded::startDetached(saveChanges());
        });
    } else {
        m_save->setColor(QColor::fromRgba(KivoColors::muted));
        // An empty handler takes the action away, and saveChanges() checks settingsKnown() as
        // well, for callers that do not come through the button.
        m_save->setOnPressed({});
    }
    // A save that cannot run says why, as the note over the switches does.
    m_save->setToolTip(settingsKnown() ? QString() : EmployeesStrings(l10nOf(this)).permissionsUnknown());
}

void EmployeeDetailScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    // Until buildUi() has set m_title there are no labels to fill. refreshButtons() is needed
    // besides applyTexts() because it sets the translated tool tip of the save button.
    if (event->type() == QEvent::LanguageChange && m_title) {
        applyTexts();
        refreshButtons();
    }
}

// The close callback takes precedence over the navigator. With neither of them set, the call does
// nothing and the screen stays open.
void EmployeeDetailScreen::closeWith(bool result)
{
    if (m_deps.close) {
        m_deps.close(result);
        return;
    }
    if (m_deps.navigator)
        m_deps.navigator->back(this, result);
}

// Hands over only the member's id, so unsaved edits play no part in the report.
void EmployeeDetailScreen::openActivity()
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, EmployeeActivityRoute{m_member.id});
}

std::optional<QJsonObject> EmployeeDetailScreen::saveBody()
{
    // Starts from the member's whole settings map, so entries this screen does not show survive
    // the save. With unknown settings it starts from an empty map, which is why saveChanges()
    // refuses that case before calling here.
    QJsonObject settings = m_member.settings.value_or(QJsonObject());
    // Sends the held value rather than the displayed one: a below-minimum flag of true goes out as
    // true even while canDiscount is off.
    for (const QString &key : EmployeePermissions::keys())
        settings.insert(key, m_values.value(key));
    const QString code = m_code->text().trimmed();
    double rate = m_member.commissionRate;
    const QString typed = m_commission->text().trimmed();
    // An untouched field sends the stored rate itself, with no trip through text. This matters for
    // a negative rate, which the field shows as empty: left alone it is kept, whereas clearing a
    // field that showed "5" sends 0.
    if (typed != m_initialCommission) {
        if (typed.isEmpty()) {
            rate = 0;
        } else {
            bool ok = false;
            QString normalised = typed;
            // Accepts a decimal comma: "7,5" becomes "7.5" and is read as 7.5. A thousands
            // separator is not understood, so "1,234.5" turns into "1.234.5" and is refused.
            normalised.replace(QLatin1Char(','), QLatin1Char('.'));
            rate = normalised.toDouble(&ok);
            if (!ok || !std::isfinite(rate)) {
                m_commission->setErrorText(EmployeesStrings(l10nOf(this)).commissionNotANumber());
                return std::nullopt;
            }
        }
    }
    // Clears the error left by an earlier attempt once the rate is accepted.
    m_commission->setErrorText({});
    QJsonObject body;
    // An empty code is sent as an explicit null, not as an empty string, and the key is present
    // either way.
    body.insert(QStringLiteral("salespersonCode"), code.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(code));
    body.insert(QStringLiteral("settings"), settings);
    body.insert(QStringLiteral("commissionRate"), rate);
    return body;
}

QCoro::Task<> EmployeeDetailScreen::saveChanges()
{
    const EmployeesStrings s(l10nOf(this));
    const QString storeId = currentStoreId();
    if (storeId.isEmpty()) {
        kivoShowSnackBar(this, s.noActiveStore(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (!settingsKnown() || m_saving)
        co_return;
    const std::optional<QJsonObject> body = saveBody();
    if (!body)
        co_return;
    // Set before the wait, so a second press during the request finds the flag and starts nothing.
    m_saving = true;
    refreshButtons();
    // The user may leave during the request. The guarded pointer tells afterwards whether the
    // screen still exists, and the local shared pointer keeps the repository alive even if m_deps
    // is destroyed.
    QPointer<EmployeeDetailScreen> self(this);
    auto repository = m_deps.repository;
    const auto result = co_await repository->updateEmployee(storeId, m_member.id, *body);
    // Nothing of this object may be touched before this check, since it may have been destroyed
    // during the wait.
    if (!self)
        co_return;
    // Cleared before the result is looked at, so after a failure the edits are still in the form
    // and the button can be pressed again.
    m_saving = false;
    refreshButtons();
    if (!result) {
        // The strings are fetched anew because the language may have changed since s was made.
        kivoShowSnackBar(this, failureText(result.error(), EmployeesStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    kivoShowSnackBar(this, EmployeesStrings(l10nOf(this)).settingsUpdated(), QColor::fromRgba(KivoColors::success));
    closeWith(true);
}

void EmployeeDetailScreen::askResetPin()
{
    const EmployeesStrings s(l10nOf(this));
    QPointer<EmployeeDetailScreen> self(this);
    // The answer may arrive after the screen has gone, so the callback holds a guarded pointer
    // instead of this.
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.resetPinQuestion(), s.resetPinText(), s.cancel(), s.resetPin(), false}, [self](bool confirmed) {
            if (self && confirmed)
                Guarded::startDetached(self->resetPin());
        });
    dialog->setObjectName(QStringLiteral("resetPinDialog"));
}

// Unlike the other two requests, a successful reset leaves the screen open, because the new PIN
// still has to be shown.
QCoro::Task<> EmployeeDetailScreen::resetPin()
{
    QPointer<EmployeeDetailScreen> self(this);
    if (m_resetting)
        co_return;
    const QString storeId = currentStoreId();
    if (storeId.isEmpty())
        co_return;
    m_resetting = true;
    refreshButtons();
    auto repository = m_deps.repository;
    const auto result = co_await repository->resetEmployeePin(storeId, m_member.id);
    if (!self)
        co_return;
    m_resetting = false;
    refreshButtons();
    if (!result) {
        kivoShowSnackBar(this, failureText(result.error(), EmployeesStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    const EmployeesStrings after(l10nOf(this));
    // The colour follows the delivery: success when the e-mail went out, warning when the PIN has
    // to be passed on by hand.
    if (result->emailSent)
        kivoShowSnackBar(this, after.pinResetSent(), QColor::fromRgba(KivoColors::success));
    else
        kivoShowSnackBar(this, after.pinResetShare(), QColor::fromRgba(KivoColors::warning));
    QString name = textOrBlank(m_member.fullName);
    if (name.isEmpty())
        name = m_member.email.value_or(QString());
    // The PIN is shown in both cases, with emailSent passed along. This is the last step, so no
    // member is used after the wait.
    co_await showTempPin(this, result->emailSent, name, result->tempPin);
}

void EmployeeDetailScreen::askDeactivate()
{
    const EmployeesStrings s(l10nOf(this));
    QPointer<EmployeeDetailScreen> self(this);
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.deactivateQuestion(), s.deactivateText(), s.cancel(), s.deactivateAction(), true},
        [self](bool confirmed) {
            if (self && confirmed)
                Guarded::startDetached(self->deactivateEmployee());
        });
    dialog->setObjectName(QStringLiteral("deactivateEmployeeDialog"));
}

// Runs in the same order as saveChanges(), but sends only the store and member ids; edits in the
// form are not saved by it.
QCoro::Task<> EmployeeDetailScreen::deactivateEmployee()
{
    QPointer<EmployeeDetailScreen> self(this);
    if (m_deactivating)
        co_return;
    const QString storeId = currentStoreId();
    if (storeId.isEmpty())
        co_return;
    m_deactivating = true;
    refreshButtons();
    auto repository = m_deps.repository;
    const auto result = co_await repository->deactivateEmployee(storeId, m_member.id);
    if (!self)
        co_return;
    m_deactivating = false;
    refreshButtons();
    if (!result) {
        kivoShowSnackBar(this, failureText(result.error(), EmployeesStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    kivoShowSnackBar(this, EmployeesStrings(l10nOf(this)).deactivated(), QColor::fromRgba(KivoColors::success));
    // Comes after the snack bar, because closing can be the end of this screen and nothing should
    // use it afterwards.
    closeWith(true);
}
