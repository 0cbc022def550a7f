/*
 * Runs the issue page through its two states: a form for amount and name, then a page showing the
 * issued code. The form's widgets are built once and receive their texts and button state
 * separately, so language, currency and session changes update them in place. Generating a code
 * checks the input, asks the repository for a note, and on success stores it in m_issued and swaps
 * the body. From then on m_issued marks the second state, and the form's update methods do
 * nothing.
 */
#include "features/change_iou/presentation/screens/issue_change_iou_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_permission_reason.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/change_iou/presentation/change_iou_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

} // namespace

IssueChangeIouScreen::IssueChangeIouScreen(Dependencies deps, Inputs inputs, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("issueChangeIouScreen"));
    // The form has to exist before the two apply calls below, which fill and enable the widgets it
    // creates.
    setBody(buildForm());
    // A session change can alter the current store or its permissions, so the button is judged
    // again.
    connect(m_deps.session.get(), &Session::changed, this, [this] { applyButton(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { applyTexts(); });
    applyTexts();
    applyButton();
}

// generateCode holds its own reference to this flag, so it can still read it after the page is
// gone.
IssueChangeIouScreen::~IssueChangeIouScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> IssueChangeIouScreen::currentStore() const
{
    return m_deps.session->store();
}

KivoCurrency IssueChangeIouScreen::currency() const
{
    return m_deps.session->currency();
}

bool IssueChangeIouScreen::mayIssue() const
{
    const std::optional<StoreModel> store = currentStore();
    // The store stays in a local variable because a pointer to it is passed on; without a current
    // store the pointer is null.
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canIssueIou);
}

QString IssueChangeIouScreen::errorText() const
{
    // isHidden tells whether the label itself was hidden. isVisible would also be false whenever
    // the page around it is not on screen.
    return m_error && !m_error->isHidden() ? m_error->text() : QString();
}

// Most labels start without text. applyTexts writes them, which lets a change of language or
// currency keep what the member has typed.
QWidget *IssueChangeIouScreen::buildForm()
{
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("issueForm"));
    QVBoxLayout *col = column.layout;
    m_title = kivoLabel(AppTextStyles::heading2(), std::nullopt, QStringLiteral("issueTitle"));
    m_title->setWordWrap(true);
    col->addWidget(m_title);
    col->addSpacing(6);
    m_subtitle =
        kivoLabel(AppTextStyles::bodyMedium(KivoQColors::secondaryText), std::nullopt, QStringLiteral("issueSubtitle"));
    m_subtitle->setWordWrap(true);
    col->addWidget(m_subtitle);
    col->addSpacing(24);

    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    m_caption = kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText).withLetterSpacing(0.8));
    lines->addWidget(m_caption);
    auto *amountRow = new QWidget;
    auto *row = new QHBoxLayout(amountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_symbol = kivoLabel(AppTextStyles::currency(28, KivoQColors::secondaryText), std::nullopt,
                         QStringLiteral("amountSymbol"));
    row->addWidget(m_symbol);
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("changeAmountField"));
    m_amount->setFrame(false);
    m_amount->setFont(AppTextStyles::currency(28).font());
    m_amount->setPlaceholderText(QStringLiteral("0"));
    AppStyle::mark(m_amount, AppStyle::Look::transparent);
    // Digits alone can be typed, so signs and decimal points stay out. The pattern also accepts
    // empty text, which lets the member clear the field.
    m_amount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_amount));
    // A known amount is the starting value and may be lowered; with 0 the field stays empty and
    // shows its placeholder.
    if (m_inputs.changeAmount > 0)
        m_amount->setText(QString::number(m_inputs.changeAmount));
    // textEdited fires for the member's typing and not for setText, so an old error disappears at
    // the first edit.
    connect(m_amount, &QLineEdit::textEdited, this, [this] { m_error->hide(); });
    row->addWidget(m_amount, 1);
    lines->addWidget(amountRow);
    m_hint =
        kivoLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), std::nullopt, QStringLiteral("amountHint"));
    m_hint->setWordWrap(true);
    lines->addWidget(m_hint);
    m_error = kivoLabel(AppTextStyles::bodySmall(KivoQColors::failure), std::nullopt, QStringLiteral("amountError"));
    m_error->setWordWrap(true);
    m_error->hide();
    lines->addWidget(m_error);
    auto *card = new KivoCard(inner);
    card->setObjectName(QStringLiteral("amountCard"));
    col->addWidget(card);
    col->addSpacing(16);

    m_name = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_name->setObjectName(QStringLiteral("customerName"));
    if (m_inputs.customerName)
        m_name->setText(*m_inputs.customerName);
    col->addWidget(m_name);
    col->addSpacing(24);
    // The click handler cannot await the coroutine, so it is started detached.
    m_generate = new KivoButton(QString(), [this] { Guarded::startDetached(generateCode()); });
    m_generate->setObjectName(QStringLiteral("generateCode"));
    col->addWidget(m_generate);
    col->addSpacing(8);
    m_generateReason = kivoPermissionCaption();
    col->addWidget(m_generateReason);
    col->addStretch(1);
    return column.root;
}

// Needs m_issued to be set, since code, name and amount come from the stored note. The texts are
// written once here, so a new language means building the page again.
QWidget *IssueChangeIouScreen::buildSuccess()
{
    const ChangeIouStrings s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("issueSuccess"));
    QVBoxLayout *col = column.layout;
    col->addStretch(1);
    QLabel *code = kivoLabel(AppTextStyles::mono(72).withWeight(700).withLetterSpacing(10), std::nullopt,
                             QStringLiteral("issuedCode"));
    code->setText(m_issued->code);
    code->setAlignment(Qt::AlignHCenter);
    col->addWidget(code);
    col->addSpacing(12);
    QLabel *name =
        kivoLabel(AppTextStyles::bodyLarge(KivoQColors::secondaryText), std::nullopt, QStringLiteral("issuedName"));
    name->setText(m_issued->customerName);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    col->addWidget(name);
    col->addSpacing(8);
    QLabel *owed = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("issuedAmount"));
    owed->setText(s.changeOwed(currency().format(m_issued->amount)));
    owed->setAlignment(Qt::AlignHCenter);
    col->addWidget(owed);
    col->addSpacing(16);
    QLabel *info =
        kivoLabel(AppTextStyles::bodyMedium(KivoQColors::secondaryText), std::nullopt, QStringLiteral("issuedInfo"));
    info->setText(s.giveThisCode());
    info->setAlignment(Qt::AlignHCenter);
    info->setWordWrap(true);
    col->addWidget(info);
    col->addSpacing(32);
    auto *doneButton = new KivoButton(s.done(), [this] { done(); });
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setColor(KivoQColors::navy);
    col->addWidget(doneButton);
    col->addStretch(2);
    playKivoEntrance(code, {.durationMs = 280, .fromScale = 0.5, .curve = QEasingCurve(QEasingCurve::OutElastic)});
    return column.root;
}

void IssueChangeIouScreen::retranslate()
{
    // The success page keeps no pointers to its labels and is rebuilt; the form is refreshed in
    // place.
    if (m_issued)
        setBody(buildSuccess());
    else
        applyTexts();
}

void IssueChangeIouScreen::applyTexts()
{
    // The currency watch outlives the form, so this can be called after its labels were cleared.
    if (m_issued || !m_title)
        return;
    const ChangeIouStrings s(l10nOf(this));
    const KivoCurrency money = currency();
    m_title->setText(s.giveChangeLater());
    m_subtitle->setText(s.issueSubtitle());
    m_caption->setText(s.changeAmount());
    m_symbol->setText(money.symbol);
    m_hint->setText(isManualIssue() ? s.setHowMuch() : s.changeOwedHint(money.format(m_inputs.changeAmount)));
    m_name->setHint(s.customerName());
    m_generate->setLabel(s.generateCode());
    applyButton();
    // A message on display has its language and currency built into the text, so it is worked out
    // again.
    if (!m_error->isHidden())
        if (const auto error = validateAmount())
            m_error->setText(*error);
}

void IssueChangeIouScreen::applyButton()
{
    // Session changes still arrive after a note was issued, when the button pointer is null.
    if (!m_generate)
        return;
    // One answer drives both the button and the explanation, so the two cannot disagree.
    const bool allowed = mayIssue();
    m_generate->setEnabled(allowed);
    kivoExplainPermission(l10nOf(this), m_generate, StorePermission::canIssueIou, allowed, m_generateReason);
}

std::optional<qint64> IssueChangeIouScreen::parseAmount() const
{
    if (!m_amount)
        return std::nullopt;
    QString text = m_amount->text().trimmed();
    // "1,250" is read as 1250. Empty text, "12.5" or a number beyond the qint64 range fails the
    // conversion and gives none.
    text.remove(QLatin1Char(','));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> IssueChangeIouScreen::validateAmount() const
{
    const ChangeIouStrings s(l10nOf(this));
    const std::optional<qint64> amount = parseAmount();
    // Unreadable text and 0 share this message, as neither reaches the smallest amount of 1.
    if (!amount || *amount < 1)
        return s.minimumAmount(currency().format(1));
    // With 700 owed, 300 and 700 pass and 701 is refused. With nothing known from the route this
    // test is skipped.
    if (m_inputs.changeAmount >= 1 && *amount > m_inputs.changeAmount)
        return s.cannotExceed(currency().format(m_inputs.changeAmount));
    return std::nullopt;
}

QCoro::Task<> IssueChangeIouScreen::generateCode()
{
    // Tested here as well as on the button, because the method is public. A running call or an
    // issued note also stops it, so one page issues at most one note.
    if (m_busy || m_issued || !m_name || !mayIssue())
        co_return;
    const QString name = m_name->text().trimmed();
    // A name of spaces alone is trimmed to empty and ends the call before the amount is checked.
    if (name.isEmpty())
        co_return;
    if (const auto error = validateAmount()) {
        m_error->setText(*error);
        m_error->show();
        co_return;
    }
    // validateAmount has just accepted the text, so parseAmount has a value here.
    const qint64 amount = *parseAmount();
    KivoHaptics::mediumImpact();
    m_busy = true;
    m_generate->setLoading(true);
    m_error->hide();

    // These copies let everything up to the alive test run without reading a member of the page.
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    const std::optional<QString> saleId = m_inputs.saleId;
    const bool french = l10nOf(this).isFrench();
    std::exception_ptr error;
    std::optional<ChangeIouModel> note;
    try {
        const std::optional<QString> storeId = deps.session->storeId();
        const std::optional<QString> &employeeId = deps.session->employeeId();
        // A missing store id takes the same route as a database failure: caught below and shown in
        // the snack bar.
        if (!storeId || storeId->trimmed().isEmpty())
            throw std::runtime_error("Store ID not found");
        note = deps.notes->issueChangeIou(amount, name, employeeId, saleId, *storeId);
    } catch (...) {
        error = std::current_exception();
    }
    // Must come before any use of a member, since the page may have been destroyed during the
    // issue.
    if (!*alive)
        co_return;
    m_busy = false;
    // After a failure the form stays with its input and m_issued stays empty, so the member can
    // try again.
    if (error) {
        m_generate->setLoading(false);
        kivoShowSnackBar(this, failureText(error, BootstrapStrings{french}, FailureWording::brief),
                         KivoQColors::failure);
        co_return;
    }
    KivoHaptics::heavyImpact();
    // Set before buildSuccess, which reads the note.
    m_issued = note;
    // The form is about to be replaced. Null pointers make applyButton, parseAmount and errorText
    // return early instead of reaching for its widgets.
    m_title = m_subtitle = m_caption = m_symbol = m_hint = m_error = nullptr;
    m_amount = nullptr;
    m_generate = nullptr;
    m_generateReason = nullptr;
    setBody(buildSuccess());
}

void IssueChangeIouScreen::done()
{
    // The navigator is optional; without one the page stays open.
    if (m_deps.navigator)
        m_deps.navigator->goTo(this, Place::home);
}
