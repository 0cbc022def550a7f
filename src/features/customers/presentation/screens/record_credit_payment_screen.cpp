/*
 * Builds the page around one stored credit and takes repayments against it. loadTransaction reads
 * the credit and its customer and chooses a View, and rebuild replaces the whole body to match;
 * applyPermission then sets the payment buttons. recordPayment writes a repayment, keeps its
 * figures in m_lastPayment and loads the credit again, which is how the new balance and the
 * receipt button appear. sharePaymentReceipt works from those kept figures. Widget pointers are
 * null in views that do not build them, and both coroutines test m_alive before they touch the
 * screen again.
 */
#include "features/customers/presentation/screens/record_credit_payment_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_permission_reason.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/customers/data/payment_receipt_service.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"
#include "features/pos/services/pdf_share.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The largest balance a receipt is given after a payment.
constexpr qint64 kMaxReceiptBalance = 2'147'483'648LL;

QFrame *summaryDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    AppStyle::mark(line, AppStyle::Look::divider);
    return line;
}

// A label at the left in the caption style and a value at the right in the label style.
QWidget *summaryRow(const QString &name, const QString &label, const QString &value,
                    std::optional<QColor> valueColour = std::nullopt)
{
    // The value label takes the row's object name with a suffix, so the row "alreadyPaid" holds
    // "alreadyPaidValue". The stretch takes the spare width and keeps the value at the right edge.
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *left = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    left->setText(label);
    layout->addWidget(left);
    layout->addStretch(1);
    QLabel *right = kivoLabel(AppTextStyles::label(), valueColour, name + QStringLiteral("Value"));
    right->setText(value);
    layout->addWidget(right);
    return row;
}

} // namespace

// A session change goes to the buttons alone and leaves typed text in place, while a currency
// change rebuilds the body, because the amounts were formatted into labels when it was built. The
// load comes last and gives the page its first body.
RecordCreditPaymentScreen::RecordCreditPaymentScreen(Dependencies deps, QString transactionId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_transactionId(std::move(transactionId))
{
    setObjectName(QStringLiteral("recordCreditPaymentScreen"));
    connect(m_deps.session.get(), &Session::changed, this, [this] { applyPermission(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    loadTransaction();
}

// The coroutines hold their own copy of this shared flag, so they can still read it once the
// screen is gone and stop before using a member.
RecordCreditPaymentScreen::~RecordCreditPaymentScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> RecordCreditPaymentScreen::currentStore() const
{
    return m_deps.session->store();
}

KivoCurrency RecordCreditPaymentScreen::currency() const
{
    return m_deps.session->currency();
}

// The grant check takes a pointer, null when there is no store. It points into the local copy,
// which therefore has to outlive the call.
bool RecordCreditPaymentScreen::mayCollect() const
{
    const std::optional<StoreModel> store = currentStore();
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canCollectCredit);
}

// Reads into a local and sets m_credit and m_view together afterwards, so an open or settled view
// has a credit behind it. A credit whose customer is missing still opens, under the "unknown"
// name; an exception from either read ends in the notFound view.
void RecordCreditPaymentScreen::loadTransaction()
{
    std::optional<CreditTransactionModel> credit;
    try {
        credit = m_deps.customers->credit(m_transactionId);
        // Cleared before the lookup, so that a reload that finds no customer does not keep the
        // name and phone of the previous read.
        m_customerName.reset();
        m_customerPhone.reset();
        if (credit) {
            if (const auto customer = m_deps.customers->customer(credit->customerId)) {
                m_customerName = customer->name;
                m_customerPhone = customer->phone;
            }
        }
    } catch (...) {
        // Shown as a credit this device does not hold, with the way back.
        logErrorPrivately(std::current_exception());
        credit.reset();
    }
    m_credit = credit;
    // With 10000 lent and 10000 repaid, the remaining 0 is below 1 and gives settled; a remaining
    // 1 is still open.
    if (!m_credit)
        m_view = View::notFound;
    else
        m_view = m_credit->remainingBalance < 1 ? View::settled : View::open;
    rebuild();
}

// Replaces the body in full, so its texts come from the current language, currency and credit. Of
// the typed input the notes are carried over; the new amount field starts empty, and the method
// chip is restored from m_method.
void RecordCreditPaymentScreen::rebuild()
{
    // Has to come before the pointers are cleared. When the old body had no notes field, as in the
    // settled view, m_notesText keeps its earlier value.
    if (m_notes)
        m_notesText = m_notes->text();
    m_amount = m_notes = nullptr;
    m_payFull = m_payPartial = m_share = nullptr;
    m_permissionCaption = nullptr;
    m_chips.clear();
    const CustomersStrings s(l10nOf(this));
    setTitle(s.recordPayment());
    if (m_view == View::loading) {
        setBody(new KivoLoading(36));
        return;
    }
    if (m_view == View::notFound) {
        auto *empty =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("receipt"), QColor::fromRgba(KivoColors::accent)),
                               s.creditNotFound(), QString(), s.back(), [this] { leave(); });
        empty->setObjectName(QStringLiteral("creditNotFound"));
        setBody(empty);
        return;
    }
    setBody(buildBody());
    applyPermission();
}

// Needs m_credit to be set, which holds for the open and settled views that rebuild calls it for.
// The summary card comes first, then the receipt button if a payment was made in this visit, then
// either the way back or the payment form.
QWidget *RecordCreditPaymentScreen::buildBody()
{
    const CustomersStrings s(l10nOf(this));
    const KivoCurrency money = currency();
    const bool settled = m_view == View::settled;
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("paymentColumn"));
    QVBoxLayout *col = column.layout;

    auto *summary = new QWidget;
    auto *lines = new QVBoxLayout(summary);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    QLabel *name = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("customerName"));
    name->setText(m_customerName.value_or(s.unknown()));
    name->setWordWrap(true);
    lines->addWidget(name);
    if (m_customerPhone && !m_customerPhone->isEmpty()) {
        QLabel *phone = kivoLabel(AppTextStyles::mono(14, QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                  QStringLiteral("customerPhone"));
        phone->setText(*m_customerPhone);
        lines->addWidget(phone);
    }
    lines->addWidget(summaryDivider());
    lines->addWidget(
        summaryRow(QStringLiteral("originalCredit"), s.originalCredit(), money.format(m_credit->originalAmount)));
    lines->addWidget(summaryRow(QStringLiteral("alreadyPaid"), s.alreadyPaid(), money.format(m_credit->amountPaid),
                                QColor::fromRgba(KivoColors::success)));
    lines->addWidget(summaryDivider());
    QLabel *caption =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
    caption->setText(s.remainingBalance());
    lines->addWidget(caption);
    QLabel *balance = kivoLabel(settled ? AppTextStyles::heading2(QColor::fromRgba(KivoColors::success))
                                        : AppTextStyles::currency(32, QColor::fromRgba(KivoColors::accent)),
                                std::nullopt, QStringLiteral("remainingBalance"));
    // A settled credit shows words here, so a balance of 0 or below is not printed as money.
    balance->setText(settled ? s.fullySettled() : money.format(m_credit->remainingBalance));
    lines->addWidget(balance);
    auto *card = new KivoCard(summary);
    card->setObjectName(QStringLiteral("creditCard"));
    card->setBorderColor(settled ? QColor::fromRgba(KivoColors::success) : QColor::fromRgba(KivoColors::accent));
    col->addWidget(card);
    col->addSpacing(16);
    // The figure changes after a payment: the new one fades in.
    playKivoEntrance(balance, KivoEntrance::fade(200));

    // Stands before the settled branch, so that the payment that clears the balance still gets its
    // receipt button.
    if (m_lastPayment) {
        m_share = new KivoButton(s.shareReceipt(), [this] { Guarded::startDetached(sharePaymentReceipt()); });
        m_share->setObjectName(QStringLiteral("shareReceipt"));
        m_share->setOutlined(true);
        m_share->setColor(QColor::fromRgba(KivoColors::accent));
        m_share->setIcon(KivoIcons::material(QStringLiteral("receipt"), QColor::fromRgba(KivoColors::accent)));
        // If the body is rebuilt while a receipt is being made, the new button takes up the
        // loading state of the old one.
        m_share->setLoading(m_sharing);
        col->addWidget(m_share);
        col->addSpacing(12);
    }
    // Returns before the form is built: m_amount stays null, which recordPayment takes as a reason
    // to stop.
    if (settled) {
        auto *back = new KivoButton(s.back(), [this] { leave(); });
        back->setObjectName(QStringLiteral("backButton"));
        back->setColor(QColor::fromRgba(KivoColors::navy));
        col->addWidget(back);
        col->addStretch(1);
        return column.root;
    }

    m_amount = new KivoTextField({.label = s.amountBeingPaidNow(),
                                  .keyboardType = KivoKeyboardType::number,
                                  .style = AppTextStyles::currency(18)});
    m_amount->setObjectName(QStringLiteral("amountField"));
    col->addWidget(m_amount);
    col->addSpacing(16);
    QLabel *methodCaption =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
    methodCaption->setText(s.paymentMethod().toUpper());
    col->addWidget(methodCaption);
    col->addSpacing(8);
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    // choice.label is a pointer to a member function of CustomersStrings, called on s to get the
    // wording in the current language. The lambda captures id by value because the loop's variable
    // is gone by the time the chip is tapped.
    for (const CreditMethodChoice &choice : kCreditMethods) {
        const QString id = QString::fromLatin1(choice.id);
        auto *chip = new KivoFilterChip((s.*choice.label)(), id == m_method, [this, id] { chooseMethod(id); });
        chip->setObjectName(QStringLiteral("method_") + id);
        // chooseMethod reads the id back from here to find the chip to select; the visible label
        // changes with the language and could not serve as a key.
        chip->setProperty("methodId", id);
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    col->addWidget(chips);
    col->addSpacing(16);
    m_notes = new KivoTextField({.label = s.notesOptional(), .capitalization = KivoTextCapitalization::sentences});
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setText(m_notesText);
    col->addWidget(m_notes);
    col->addSpacing(20);
    m_payFull = new KivoButton(s.payFullAmount(), [this] { Guarded::startDetached(recordPayment(true)); });
    m_payFull->setObjectName(QStringLiteral("payFullAmount"));
    m_payFull->setColor(QColor::fromRgba(KivoColors::success));
    m_payFull->setLoading(m_saving);
    col->addWidget(m_payFull);
    col->addSpacing(12);
    m_payPartial = new KivoButton(s.recordPartialPayment(), [this] { Guarded::startDetached(recordPayment(false)); });
    m_payPartial->setObjectName(QStringLiteral("recordPartialPayment"));
    m_payPartial->setOutlined(true);
    m_payPartial->setColor(QColor::fromRgba(KivoColors::warning));
    m_payPartial->setLoading(m_saving);
    col->addWidget(m_payPartial);
    col->addSpacing(8);
    m_permissionCaption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::failure)), std::nullopt,
                                    QStringLiteral("noPermission"));
    m_permissionCaption->setText(s.noCollectPermission());
    m_permissionCaption->setWordWrap(true);
    m_permissionCaption->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_permissionCaption);
    col->addStretch(1);
    return column.root;
}

void RecordCreditPaymentScreen::applyPermission()
{
    const bool allowed = mayCollect();
    if (m_payFull)
        m_payFull->setEnabled(allowed);
    if (m_payPartial)
        m_payPartial->setEnabled(allowed);
    kivoExplainPermission(l10nOf(this), m_payFull, StorePermission::canCollectCredit, allowed);
    kivoExplainPermission(l10nOf(this), m_payPartial, StorePermission::canCollectCredit, allowed);
    // The caption tells why, when a store is known to refuse it.
    if (m_permissionCaption)
        m_permissionCaption->setVisible(!allowed && currentStore().has_value());
}

// Texts are handed to the widgets as they are built, so a language change needs a new body.
void RecordCreditPaymentScreen::retranslate()
{
    if (m_view != View::loading)
        rebuild();
}

// Updates the chips in place; a rebuild would empty the amount field.
void RecordCreditPaymentScreen::chooseMethod(const QString &id)
{
    m_method = id;
    for (KivoFilterChip *chip : m_chips)
        chip->setSelected(chip->property("methodId").toString() == id);
}

// Checks the amount against the balance as last loaded, writes the repayment, then reloads. The
// body has no co_await, so nothing suspends it between the checks and the write, and m_saving
// refuses a second entry while the write is under way. After a failed write the form stays as
// typed and m_lastPayment is left alone.
QCoro::Task<> RecordCreditPaymentScreen::recordPayment(bool inFull)
{
    if (!m_credit || m_view != View::open || m_saving || !m_amount)
        co_return;
    const CustomersStrings s(l10nOf(this));
    bool whole = false;
    // Text that is not a whole number, such as an empty field or "12.5", becomes 0 and is refused
    // by the range check below. With 5000 remaining, "2000" passes while "0" and "5001" are
    // refused.
    qint64 amount = m_amount->text().trimmed().toLongLong(&whole);
    if (!whole)
        amount = 0;
    // Overrides whatever was typed, so a full payment works with an empty field.
    if (inFull)
        amount = m_credit->remainingBalance;
    if (amount < 1 || amount > m_credit->remainingBalance) {
        kivoShowSnackBar(this, s.invalidAmount(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    KivoHaptics::mediumImpact();
    m_saving = true;
    for (KivoButton *b : {m_payFull, m_payPartial})
        if (b)
            b->setLoading(true);

    // What the write needs is copied out of the members first. The credit is kept as it was before
    // the payment, because the receipt figures below are worked out from that state.
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    const CreditTransactionModel credit = *m_credit;
    const QString method = m_method;
    const QString notes = m_notes ? m_notes->text().trimmed() : QString();
    const bool french = l10nOf(this).isFrench();
    std::exception_ptr error;
    QDateTime paidAt;
    try {
        const std::optional<QString> storeId = deps.session->storeId();
        const std::optional<QString> &employeeId = deps.session->employeeId();
        // A blank store id counts as missing. The throw sends it down the same path as a failed
        // write, with nothing recorded.
        if (!storeId || storeId->trimmed().isEmpty())
            throw std::runtime_error("No store ID");
        CustomerRepository::Repayment repayment;
        repayment.amountPaid = amount;
        repayment.collectedByEmployeeId = employeeId;
        repayment.creditTransactionId = credit.id;
        repayment.customerId = credit.customerId;
        repayment.notes = notes;
        repayment.paymentMethod = method;
        repayment.storeId = *storeId;
        paidAt = QDateTime::currentDateTime();
        deps.customers->recordCreditPayment(repayment);
    } catch (...) {
        error = std::current_exception();
    }
    // Comes before the first use of a member after the write, error handling included.
    if (!*alive)
        co_return;
    // Cleared before the reload, since the buttons rebuilt there take their loading state from it.
    m_saving = false;
    if (error) {
        for (KivoButton *b : {m_payFull, m_payPartial})
            if (b)
                b->setLoading(false);
        kivoShowSnackBar(this, failureText(error, BootstrapStrings{french}, FailureWording::brief),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    RecordedPayment recorded;
    recorded.amount = amount;
    recorded.previouslyPaid = credit.amountPaid;
    // With 10000 lent, 3000 paid earlier and 2000 paid now, previouslyPaid is 3000 and left is
    // 7000 - 2000 = 5000.
    recorded.left = std::clamp<qint64>(credit.remainingBalance - amount, 0, kMaxReceiptBalance);
    recorded.method = method;
    recorded.paidAt = paidAt;
    // Has to be set before loadTransaction, whose rebuild adds the receipt button when it finds a
    // payment here.
    m_lastPayment = recorded;
    KivoHaptics::heavyImpact();
    // The notes and the method stay; the amount field starts empty again.
    if (m_notes)
        m_notesText = m_notes->text();
    loadTransaction();
}

// Makes the PDF for m_lastPayment and hands it to shareOrPrintPdf, waiting at both steps. The
// screen may be closed or rebuilt in the meantime, so the inputs are copied before the first wait.
// receiptShared is emitted when neither step throws; a failure is logged and shown in a snack bar.
QCoro::Task<> RecordCreditPaymentScreen::sharePaymentReceipt()
{
    if (!m_lastPayment || !m_credit || m_sharing)
        co_return;
    const std::optional<StoreModel> store = currentStore();
    if (!store)
        co_return;
    const CustomersStrings s(l10nOf(this));
    const QString failedText = s.receiptFailed();
    const QString language = s.localizations().localeName();
    m_sharing = true;
    if (m_share)
        m_share->setLoading(true);

    QPointer<RecordCreditPaymentScreen> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    // The paid, previous and left amounts come from the recorded payment, so they agree with each
    // other even if the credit has been loaded again since.
    PaymentReceiptService::Repayment repayment;
    repayment.amountPaid = m_lastPayment->amount;
    repayment.previouslyPaid = m_lastPayment->previouslyPaid;
    repayment.remainingBalance = m_lastPayment->left;
    repayment.originalAmount = m_credit->originalAmount;
    repayment.paymentMethod = m_lastPayment->method;
    repayment.paidAt = m_lastPayment->paidAt;
    repayment.customerName = m_customerName.value_or(s.unknown());
    bool failed = false;
    QString number;
    try {
        // A null service is allowed for; the throw leads to the same message as a failed build.
        if (!deps.receipts)
            throw std::runtime_error("no receipt service");
        auto buildTask = deps.receipts->build(repayment, *store, language);
        const PaymentReceiptService::Receipt receipt = co_await std::move(buildTask);
        number = receipt.number;
        // If the screen closed while the PDF was being built, there is no member to store the
        // number in and no window to present the receipt from.
        if (*alive) {
            m_lastReceiptNumber = number;
            auto present =
                shareOrPrintPdf(self, receipt.pdf, receipt.fileName, s.receiptTitle(store->name, number), deps.output);
            co_await std::move(present);
        }
    } catch (...) {
        logErrorPrivately(std::current_exception());
        failed = true;
    }
    if (!*alive)
        co_return;
    m_sharing = false;
    // m_share is read afresh after the wait, because a rebuild may have replaced the button that
    // was tapped.
    if (m_share)
        m_share->setLoading(false);
    if (failed)
        kivoShowSnackBar(this, failedText, QColor::fromRgba(KivoColors::failure));
    else
        emit receiptShared(number);
}
