/*
 * Shows one stored invoice as a page and runs the work that can be done on it: sharing it as a
 * PDF, recording its payment and cancelling it. load() reads the invoice and the payment details
 * into members, and rebuild() draws a whole new body from them, so a language or currency change
 * needs no new read. The payment and cancel buttons first ask for confirmation, then start a task
 * that calls the repository and, unless it failed, loads again. A shared busy flag keeps these
 * jobs from overlapping, and setBusy() combines it with the member's permission to enable the
 * buttons. A separate alive flag, held by shared pointer, tells a task whether the screen still
 * exists.
 */
#include "features/invoices/presentation/screens/invoice_detail_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/storage/database/invoice_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_permission_reason.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/invoice_strings.h"
#include "features/invoices/presentation/invoice_widgets.h"
#include "features/pos/services/invoice_service.h"
#include "features/pos/services/pdf_share.h"
#include "features/pos/services/store_logo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A label and its figure; the total's label is a heading and its figure in the money style.
QWidget *amountRow(const QString &name, const QString &label, const QString &value, bool total = false)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    QLabel *left = kivoLabel(total ? AppTextStyles::heading4() : AppTextStyles::bodyMedium());
    left->setText(label);
    layout->addWidget(left, 1);
    // The figure's label is named after the row, so a row called "total" holds a label called
    // "totalValue".
    QLabel *right = kivoLabel(total ? AppTextStyles::currency(20, accent) : AppTextStyles::bodyMedium(), std::nullopt,
                              name + QStringLiteral("Value"));
    right->setText(value);
    layout->addWidget(right);
    return row;
}

QFrame *amountsDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    AppStyle::mark(line, AppStyle::Look::divider);
    return line;
}

bool isBlankText(const std::optional<QString> &text)
{
    // A missing text, an empty one and one of spaces only all count as blank, so none of them
    // leaves an empty label on the page.
    return !text || text->trimmed().isEmpty();
}

} // namespace

InvoiceDetailScreen::InvoiceDetailScreen(Dependencies deps, QString invoiceId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_id(std::move(invoiceId))
{
    setObjectName(QStringLiteral("invoiceDetailScreen"));
    m_share = new QToolButton(appBar());
    m_share->setObjectName(QStringLiteral("shareInvoice"));
    m_share->setIcon(KivoIcons::material(QStringLiteral("share"), QColor::fromRgba(KivoColors::secondaryText), 22));
    m_share->setIconSize(QSize(22, 22));
    m_share->setAutoRaise(true);
    m_share->setCursor(Qt::PointingHandCursor);
    // share() is a coroutine and the click handler can't wait for it, so it is started detached
    // and has to deal with its own errors and with the screen closing meanwhile.
    connect(m_share, &QToolButton::clicked, this, [this] { Guarded::startDetached(share()); });
    appBar()->layout()->addWidget(m_share);
    // Only the way amounts are written depends on this, so the invoice in memory is drawn again
    // without reading the database.
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    // The actions follow the right in the current store.
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] { setBusy(m_busy); });
    // Comes last because load() ends in rebuild(), which uses the share button created above.
    load();
}

// Tasks hold their own copy of the m_alive pointer, so they can still read the flag after the
// screen's members are gone. Clearing it here tells them to stop before they touch the screen.
InvoiceDetailScreen::~InvoiceDetailScreen()
{
    *m_alive = false;
}

bool InvoiceDetailScreen::mayWorkWithInvoices() const
{
    // The store is looked up in the session on each call, so a switch of store or a changed right
    // counts from the next check. The pointer passed on refers to this local copy and is valid
    // only during the call.
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canInvoice);
}

KivoCurrency InvoiceDetailScreen::money() const
{
    const KivoCurrency store = currencyOfStore(sessionStore(m_deps.session));
    // Once an invoice is loaded its currency is worked out from the invoice together with the
    // store's; before that the store's currency stands alone. The page and the PDF both take their
    // currency from here, so they agree.
    return m_invoice ? invoiceCurrency(*m_invoice, store) : store;
}

QStringList InvoiceDetailScreen::accountLines() const
{
    return m_invoice ? invoiceAccountLines(m_invoice->paymentMethod, m_details) : QStringList();
}

void InvoiceDetailScreen::load()
{
    try {
        // With no repository, or no invoice under this id, m_invoice becomes empty and rebuild()
        // shows the loader.
        m_invoice = m_deps.invoices ? m_deps.invoices->byId(m_id) : std::nullopt;
        // The details are looked up by the store written on the invoice, not by the session's
        // current store. The invoice must therefore be read first.
        m_details = m_invoice && m_deps.book ? m_deps.book->invoicePaymentDetails(m_invoice->storeId) : QVariantMap();
    } catch (...) {
        // If byId() throws, the assignment never happens and the invoice loaded earlier stays in
        // place. The rebuild below then draws that one again, or the loader when there was none.
        logErrorPrivately(std::current_exception());
        const InvoiceStrings s(l10nOf(this));
        kivoShowSnackBar(this, failureText(std::current_exception(), s, FailureWording::brief),
                         QColor::fromRgba(KivoColors::failure));
    }
    rebuild();
}

void InvoiceDetailScreen::setBusy(bool busy)
{
    // The flag is stored even when no action buttons exist, because rebuild() passes it back in
    // here to bring new buttons into the right state.
    m_busy = busy;
    // Without the right (or without a current store) the actions are shown disabled.
    const bool allowed = mayWorkWithInvoices();
    m_share->setEnabled(!busy && allowed);
    // Both action buttons exist only while an unpaid invoice is shown, hence the null checks.
    if (m_markPaid) {
        m_markPaid->setEnabled(!busy && allowed);
        m_markPaid->setLoading(busy);
    }
    if (m_cancel)
        m_cancel->setEnabled(!busy && allowed);
    // A member without the right reads which permission the actions need.
    const InvoiceStrings s(l10nOf(this));
    kivoExplainPermission(s.localizations(), m_share, StorePermission::canInvoice, allowed);
    // The ordinary tooltip is set only for a member with the right, so it does not write over the
    // explanation otherwise given.
    if (allowed)
        m_share->setToolTip(s.shareInvoice());
    // The caption under the buttons goes with this call alone, as the two actions need the same
    // permission and one written reason serves both.
    kivoExplainPermission(s.localizations(), m_markPaid, StorePermission::canInvoice, allowed, m_actionsReason);
    kivoExplainPermission(s.localizations(), m_cancel, StorePermission::canInvoice, allowed);
}

void InvoiceDetailScreen::rebuild()
{
    const InvoiceStrings s(l10nOf(this));
    // These pointers refer to widgets of the body about to be replaced. They are cleared first so
    // that the path without an invoice, or with one no longer unpaid, leaves no pointer to an old
    // button for setBusy() to use.
    m_markPaid = m_cancel = nullptr;
    m_actionsReason = nullptr;
    if (!m_invoice) {
        // An invoice this device does not hold keeps the loader, with the way back.
        setTitle(QString());
        m_share->hide();
        setBody(new KivoLoading(36));
        return;
    }
    m_share->show();
    const Invoice &inv = *m_invoice;
    setTitle(s.invoiceNumber(inv.number));
    const KivoCurrency cur = money();

    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("invoiceColumn"));
    QVBoxLayout *col = column.layout;

    auto *status = new QHBoxLayout;
    // The chip's look depends on the present time as well as on the invoice. The clock can be
    // supplied through the dependencies, and the system time is used when none is given.
    status->addWidget(
        new InvoiceStatusChip(invoiceStatusLook(inv, s, m_deps.now ? m_deps.now() : QDateTime::currentDateTime())));
    status->addStretch(1);
    if (inv.dueDate) {
        QLabel *due = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                QStringLiteral("dueDate"));
        due->setText(s.dueOn(mediumDate(inv.dueDate->date(), s.isFrench())));
        status->addWidget(due);
    }
    col->addLayout(status);
    col->addSpacing(16);

    // Phone and address sit inside this block, so they are shown only when the customer has a
    // name.
    if (!isBlankText(inv.customerName)) {
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        QLabel *name = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("customerName"));
        name->setText(inv.customerName->trimmed());
        lines->addWidget(name);
        for (const auto &[key, value] :
             {std::pair{"customerPhone", inv.customerPhone}, std::pair{"customerAddress", inv.customerAddress}}) {
            if (isBlankText(value))
                continue;
            QLabel *l = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                  QString::fromLatin1(key));
            l->setText(value->trimmed());
            lines->addWidget(l);
        }
        col->addWidget(new KivoCard(box));
        col->addSpacing(16);
    }

    auto *items = new QWidget;
    auto *itemLines = new QVBoxLayout(items);
    itemLines->setContentsMargins(0, 0, 0, 0);
    itemLines->setSpacing(6);
    QLabel *itemsLabel = kivoLabel(AppTextStyles::label());
    itemsLabel->setText(s.items());
    itemLines->addWidget(itemsLabel);
    // A line of 2 pieces named "Cable" reads "2 × Cable", with the total of that line, not the
    // unit price, on the right.
    for (const InvoiceLine &line : inv.lines)
        itemLines->addWidget(amountRow(QStringLiteral("line"),
                                       QString::number(line.quantity) + QStringLiteral(" × ") + line.itemName,
                                       cur.format(line.total())));
    itemLines->addSpacing(6);
    itemLines->addWidget(amountsDivider());
    itemLines->addWidget(amountRow(QStringLiteral("subtotal"), s.subtotal(), cur.format(inv.subtotal)));
    // A zero discount gets no row. The subtotal, discount and grand total are printed as the
    // invoice stores them; nothing is added up here, so the page can't differ from the record.
    if (inv.discountAmount > 0)
        itemLines->addWidget(
            amountRow(QStringLiteral("discount"), s.discount(), QStringLiteral("- ") + cur.format(inv.discountAmount)));
    itemLines->addWidget(amountRow(QStringLiteral("total"), s.total(), cur.format(inv.grandTotal), true));
    col->addWidget(new KivoCard(items));
    col->addSpacing(16);

    auto *pay = new QWidget;
    pay->setObjectName(QStringLiteral("payInto"));
    // Asks Qt to draw this widget's background through the style, which a bare QWidget may
    // otherwise leave unpainted.
    pay->setAttribute(Qt::WA_StyledBackground);
    AppStyle::mark(pay, AppStyle::Look::accentPanel);
    auto *payLines = new QVBoxLayout(pay);
    payLines->setContentsMargins(16, 14, 16, 14);
    payLines->setSpacing(4);
    QLabel *payLabel = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    payLabel->setText(s.payInto());
    payLines->addWidget(payLabel);
    QLabel *method = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("paymentMethod"));
    method->setText(invoicePaymentMethodLabel(inv.paymentMethod, s.isFrench()));
    payLines->addWidget(method);
    for (const QString &line : accountLines()) {
        QLabel *l = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                              QStringLiteral("accountLine"));
        l->setText(line);
        payLines->addWidget(l);
    }
    col->addWidget(pay);

    if (!isBlankText(inv.notes)) {
        col->addSpacing(16);
        QLabel *notesLabel = kivoLabel(AppTextStyles::label());
        notesLabel->setText(s.notes());
        col->addWidget(notesLabel);
        QLabel *notes = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("notes"));
        // Notes are tested for blankness but shown untrimmed, so the spacing and line breaks
        // someone typed are kept.
        notes->setText(*inv.notes);
        notes->setWordWrap(true);
        col->addWidget(notes);
    }
    const bool unpaid = inv.status == InvoiceStatus::unpaid;
    if (unpaid) {
        col->addSpacing(16);
        QLabel *held = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("heldNote"));
        held->setText(s.heldNote());
        held->setWordWrap(true);
        col->addWidget(held);
    }
    // Takes up the spare height, so a short invoice stays at the top instead of spreading its
    // cards apart.
    col->addStretch(1);
    outer->addWidget(column.root, 1);

    // The bar is added to the outer layout, below the column rather than in it. An invoice that is
    // no longer unpaid gets no bar, and both button pointers stay null.
    if (unpaid) {
        auto *bar = new QWidget;
        bar->setObjectName(QStringLiteral("actionBar"));
        auto *barColumn = new QVBoxLayout(bar);
        barColumn->setContentsMargins(24, 12, 24, 20);
        barColumn->setSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        barColumn->addLayout(row);
        m_cancel = new KivoButton(s.cancelInvoice(), [this] { cancelInvoice(); });
        m_cancel->setObjectName(QStringLiteral("cancelInvoice"));
        m_cancel->setOutlined(true);
        m_cancel->setColor(QColor::fromRgba(KivoColors::failure));
        row->addWidget(m_cancel, 1);
        m_markPaid = new KivoButton(s.markAsPaid(), [this] { markAsPaid(); });
        m_markPaid->setObjectName(QStringLiteral("markAsPaid"));
        row->addWidget(m_markPaid, 2);
        m_actionsReason = kivoPermissionCaption();
        barColumn->addWidget(m_actionsReason);
        outer->addWidget(bar);
    }
    setBody(page);
    // New buttons know nothing of a running job or of the permission. A rebuild in the middle of
    // one, for example after a language change, would otherwise offer enabled buttons.
    setBusy(m_busy);
}

void InvoiceDetailScreen::retranslate()
{
    rebuild();
}

void InvoiceDetailScreen::markAsPaid()
{
    // Checked here too, not only through the disabled button, since the state may have changed
    // since it was last drawn.
    if (!m_invoice || m_busy || !mayWorkWithInvoices())
        return;
    const InvoiceStrings s(l10nOf(this));
    QPointer<InvoiceDetailScreen> self = this;
    // The answer comes later, when the screen may already be closed. The QPointer turns null in
    // that case and the answer is dropped.
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.recordPaymentTitle(), s.recordPaymentMessage(), s.cancel(), s.markAsPaid(), false}, [self](bool yes) {
            if (self && yes)
                Guarded::startDetached(self->settleNow());
        });
    dialog->setObjectName(QStringLiteral("confirmMarkPaid"));
}

void InvoiceDetailScreen::cancelInvoice()
{
    if (!m_invoice || m_busy || !mayWorkWithInvoices())
        return;
    const InvoiceStrings s(l10nOf(this));
    QPointer<InvoiceDetailScreen> self = this;
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.cancelTitle(), s.cancelMessage(), s.cancel(), s.cancelInvoice(), true}, [self](bool yes) {
            if (self && yes)
                Guarded::startDetached(self->cancelNow());
        });
    dialog->setObjectName(QStringLiteral("confirmCancel"));
}

QCoro::Task<> InvoiceDetailScreen::settleNow()
{
    // Another job may have started while the dialog was open, so the busy flag is tested again
    // before the payment is recorded.
    if (m_busy)
        co_return;
    const InvoiceStrings s(l10nOf(this));
    const std::shared_ptr<bool> alive = m_alive;
    setBusy(true);
    // Local copies of the dependencies and the id keep the repository alive and the arguments
    // valid even if the screen is destroyed during the call.
    const Dependencies deps = m_deps;
    const QString id = m_id;
    std::exception_ptr error;
    std::optional<QString> saleId;
    try {
        const std::optional<QString> employee = deps.session ? deps.session->employeeId() : std::nullopt;
        // A missing repository is turned into an exception, so it is logged and reported the same
        // way as a failed write.
        if (!deps.invoices)
            throw std::runtime_error("no invoice book");
        saleId = deps.invoices->settle(id, employee);
    } catch (...) {
        error = std::current_exception();
    }
    // Past this point the code uses members and widgets, so it must stop if the screen has gone.
    // The payment itself is not undone by that.
    if (!*alive)
        co_return;
    setBusy(false);
    if (error) {
        logErrorPrivately(error);
        kivoShowSnackBar(this, failureText(error, s, FailureWording::brief), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    // The success message needs a sale id. When settle() returns none without throwing, no message
    // appears, and the reload shows whatever state the invoice is really in.
    if (saleId)
        kivoShowSnackBar(this, s.settled(), QColor::fromRgba(KivoColors::success));
    load();
}

QCoro::Task<> InvoiceDetailScreen::cancelNow()
{
    if (m_busy)
        co_return;
    const InvoiceStrings s(l10nOf(this));
    setBusy(true);
    std::exception_ptr error;
    bool cancelled = false;
    try {
        if (!m_deps.invoices)
            throw std::runtime_error("no invoice book");
        cancelled = m_deps.invoices->cancel(m_id);
    } catch (...) {
        error = std::current_exception();
    }
    setBusy(false);
    if (error) {
        logErrorPrivately(error);
        kivoShowSnackBar(this, failureText(error, s, FailureWording::brief), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    // A false result is not an error: nothing is announced, and the reload brings the page up to
    // date either way.
    if (cancelled)
        kivoShowSnackBar(this, s.cancelled(), KivoSnack::success);
    load();
}

InvoiceDocumentRequest InvoiceDetailScreen::documentRequest(const std::optional<QByteArray> &logo) const
{
    InvoiceDocumentRequest r;
    // Without an invoice the request is returned with its default values; share() checks for one
    // before it gets here.
    if (!m_invoice)
        return r;
    const Invoice &inv = *m_invoice;
    const bool french = l10nOf(this).isFrench();
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    if (store) {
        r.storeName = store->name;
        const QString address = store->address.value_or(QString()).trimmed();
        // The city stands in when the address is missing or only spaces: an address of "  " trims
        // to nothing and the city is used.
        r.storeLocation = address.isEmpty() ? store->city : address;
        r.storePhone = store->ownerPhone;
    }
    r.currency = money();
    r.customerName = inv.customerName;
    r.customerPhone = inv.customerPhone;
    r.customerAddress = inv.customerAddress;
    r.discountAmount = inv.discountAmount;
    r.grandTotal = inv.grandTotal;
    r.subtotal = inv.subtotal;
    r.invoiceNumber = inv.number;
    r.issuedAt = inv.issuedAt;
    r.dueDate = inv.dueDate;
    r.notes = inv.notes;
    r.languageCode = french ? QStringLiteral("fr") : QStringLiteral("en");
    r.paymentMethodLabel = invoicePaymentMethodLabel(inv.paymentMethod, french);
    // The same lines as in the payment panel on the page, so the document names the same account.
    r.paymentAccountLines = accountLines();
    r.storeLogoBytes = logo;
    for (const InvoiceLine &line : inv.lines)
        r.items.append({line.itemName, line.quantity, line.unitPrice});
    return r;
}

QCoro::Task<> InvoiceDetailScreen::share()
{
    if (!m_invoice || m_busy || !mayWorkWithInvoices())
        co_return;
    // Being busy also protects m_invoice during the waits below: the settle and cancel tasks
    // return at once, so neither can reload it meanwhile.
    setBusy(true);
    const std::shared_ptr<bool> alive = m_alive;
    const InvoiceStrings s(l10nOf(this));
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    std::exception_ptr error;
    try {
        // Fetching the logo can suspend the task, and the user may close the screen before it
        // resumes. That is why the alive flag was copied beforehand and is tested before any
        // member is used.
        const std::optional<QByteArray> logo =
            co_await StoreLogo::bytes(store ? store->logoUrl : std::optional<QString>());
        if (!*alive)
            co_return;
        // The request is built after the wait, so it takes the store, currency and language as
        // they are now, not as they were at the click.
        const QByteArray pdf = InvoiceService().generate(documentRequest(logo));
        const QString number = m_invoice->number;
        co_await shareOrPrintPdf(this, pdf, number + QStringLiteral(".pdf"), s.invoiceNumber(number), m_deps.output);
    } catch (...) {
        error = std::current_exception();
    }
    // Tested again because sharing can suspend too, and because an exception from either wait
    // skips the check inside the try block.
    if (!*alive)
        co_return;
    setBusy(false);
    if (error) {
        logErrorPrivately(error);
        kivoShowSnackBar(this, failureText(error, s, FailureWording::brief), QColor::fromRgba(KivoColors::failure));
    }
}
