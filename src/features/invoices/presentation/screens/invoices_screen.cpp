#include "features/invoices/presentation/screens/invoices_screen.h"

#include "core/bloc/store_bloc.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/invoice_strings.h"
#include "features/invoices/presentation/invoice_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kAccent = QColor::fromRgba(KivoColors::accent);
const QColor kGrey = QColor::fromRgba(KivoColors::secondaryText);

const char *const kFilters[] = {"unpaid", "paid", "cancelled", "all"};

QString filterLabel(const QString &filter, const InvoiceStrings &s)
{
    if (filter == QLatin1String("paid"))
        return s.filterPaid();
    if (filter == QLatin1String("cancelled"))
        return s.filterCancelled();
    if (filter == QLatin1String("all"))
        return s.filterAll();
    return s.filterUnpaid();
}

// What an empty list says: none of the chosen kind, or none at all under "all".
QString emptyTitle(const QString &filter, const InvoiceStrings &s)
{
    if (filter == QLatin1String("paid"))
        return s.noPaidInvoices();
    if (filter == QLatin1String("cancelled"))
        return s.noCancelledInvoices();
    if (filter == QLatin1String("all"))
        return s.noInvoices();
    return s.noUnpaidInvoices();
}

} // namespace

InvoicesScreen::InvoicesScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("invoicesScreen"));
    m_details = new QToolButton(appBar());
    m_details->setObjectName(QStringLiteral("paymentDetailsButton"));
    m_details->setIcon(KivoIcons::material(QStringLiteral("account_balance"), kGrey, 22));
    m_details->setIconSize(QSize(22, 22));
    m_details->setAutoRaise(true);
    m_details->setCursor(Qt::PointingHandCursor);
    connect(m_details, &QToolButton::clicked, this, [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::invoicePaymentDetails);
    });
    appBar()->layout()->addWidget(m_details);

    m_new = new KivoButton(QString(), [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::newInvoice);
    });
    m_new->setParent(this);
    m_new->setObjectName(QStringLiteral("newInvoice"));
    m_new->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_new->hide();
    if (m_deps.storeBloc)
        connect(m_deps.storeBloc, &StoreBloc::stateChanged, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

QDateTime InvoicesScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

bool InvoicesScreen::mayInvoice() const
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    return store && store->hasPermission(StorePermission::canInvoice);
}

QList<Invoice> InvoicesScreen::apply(const QList<Invoice> &invoices, const QString &filter)
{
    if (filter == QLatin1String("all"))
        return invoices;
    QList<Invoice> out;
    for (const Invoice &invoice : invoices)
        if (invoiceStatusId(invoice.status) == filter)
            out.append(invoice);
    return out;
}

qint64 InvoicesScreen::owed(const QList<Invoice> &invoices, const QString &storeCurrencyCode)
{
    qint64 sum = 0;
    for (const Invoice &invoice : invoices) {
        if (invoice.status != InvoiceStatus::unpaid)
            continue;
        // Amounts of another currency are not added to the store's.
        if (invoice.currency && invoice.currency->compare(storeCurrencyCode, Qt::CaseInsensitive) != 0)
            continue;
        sum += invoice.grandTotal;
    }
    return sum;
}

void InvoicesScreen::setFilter(const QString &filter)
{
    m_filter = filter;
    rebuild();
}

void InvoicesScreen::watchStore()
{
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    const QString storeId = store ? store->id : QString();
    if (storeId != m_storeId || (!storeId.isEmpty() && !m_watch.object())) {
        m_watch.cancel();
        m_watch = {};
        m_invoices.reset();
        m_storeId = storeId;
        if (!storeId.isEmpty() && m_deps.invoices) {
            m_watch = m_deps.invoices->watchAll(storeId, this);
            m_watch.onChange(this, [this](const QList<Invoice> &invoices) {
                m_invoices = invoices;
                rebuild();
            });
            if (m_watch.hasValue())
                m_invoices = m_watch.value();
        }
    }
    rebuild();
}

void InvoicesScreen::rebuild()
{
    const InvoiceStrings s(l10nOf(this));
    setTitle(s.invoices());
    m_chips.clear();
    m_rows.clear();
    m_details->setToolTip(s.paymentDetails());
    m_new->setLabel(s.newInvoice());
    const std::optional<StoreModel> store = currentStoreOf(m_deps.storeBloc);
    if (!store || store->id.isEmpty()) {
        m_new->hide();
        m_details->hide();
        setBody(new KivoLoading(36));
        return;
    }
    if (!mayInvoice()) {
        m_new->hide();
        m_details->hide();
        auto *refusal = new KivoEmptyState(KivoIcons::material(QStringLiteral("lock"), kAccent, 32), s.noPermission(),
                                           s.noPermissionLine());
        refusal->setObjectName(QStringLiteral("invoicesNoPermission"));
        setBody(refusal);
        return;
    }
    m_details->show();
    m_new->show();
    if (!m_invoices) {
        setBody(new KivoLoading(36));
        placeNewButton();
        return;
    }
    const KivoCurrency storeMoney = currencyOfStore(store);
    const Column column = makeColumn(720, QStringLiteral("invoicesColumn"));
    QVBoxLayout *col = column.layout;

    const qint64 owedSum = owed(*m_invoices, storeMoney.code);
    if (owedSum == 0) {
        col->addSpacing(8);
    } else {
        auto *banner = new QWidget;
        banner->setObjectName(QStringLiteral("owedBanner"));
        banner->setStyleSheet(QStringLiteral("#owedBanner{background:%1;border-radius:14px;}")
                                  .arg(KivoColors::css(KivoColors::accent, 0.08)));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(10);
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::material(QStringLiteral("receipt_long"), kAccent, 22).pixmap(22, 22));
        row->addWidget(icon);
        QLabel *caption = kivoLabel(AppTextStyles::label(kAccent));
        caption->setText(s.stillOwed());
        row->addWidget(caption);
        row->addStretch(1);
        QLabel *sum = kivoLabel(AppTextStyles::currency(20, kAccent), std::nullopt, QStringLiteral("owedAmount"));
        sum->setText(storeMoney.format(owedSum));
        row->addWidget(sum);
        col->addWidget(banner);
        col->addSpacing(12);
    }

    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const char *f : kFilters) {
        const QString id = QString::fromLatin1(f);
        auto *chip = new KivoFilterChip(filterLabel(id, s), id == m_filter, [this, id] { setFilter(id); });
        chip->setObjectName(QStringLiteral("filter_") + id);
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    chipRow->addStretch(1);
    auto *chipScroll = new QScrollArea;
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(chips->sizeHint().height() + 4);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    chipScroll->viewport()->setAutoFillBackground(false);
    chips->setAutoFillBackground(false);
    col->addWidget(chipScroll);
    col->addSpacing(12);

    const QList<Invoice> shown = apply(*m_invoices, m_filter);
    if (shown.isEmpty()) {
        auto *empty = new KivoEmptyState(KivoIcons::material(QStringLiteral("receipt_long"), kAccent, 32),
                                         emptyTitle(m_filter, s), s.noInvoicesLine());
        empty->setObjectName(QStringLiteral("noInvoices"));
        col->addWidget(empty);
    }
    const QDateTime at = now();
    for (const Invoice &invoice : shown) {
        auto *inner = new QWidget;
        auto *line = new QHBoxLayout(inner);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto *left = new QVBoxLayout;
        left->setSpacing(4);
        QLabel *number = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("invoiceNumber"));
        number->setText(invoice.number);
        left->addWidget(number);
        auto *customer = new KivoElidedLabel;
        customer->setObjectName(QStringLiteral("invoiceCustomer"));
        customer->setFont(AppTextStyles::caption().font());
        customer->setStyleSheet(QStringLiteral("color:%1;").arg(kGrey.name()));
        const QString name = invoice.customerName.value_or(QString()).trimmed();
        customer->setFullText(name.isEmpty() ? s.customer() : name);
        left->addWidget(customer);
        line->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        right->setSpacing(6);
        QLabel *total = kivoLabel(AppTextStyles::currency(15), std::nullopt, QStringLiteral("invoiceTotal"));
        total->setText(invoiceCurrency(invoice, storeMoney).format(invoice.grandTotal));
        total->setAlignment(Qt::AlignRight);
        right->addWidget(total, 0, Qt::AlignRight);
        right->addWidget(new InvoiceStatusChip(invoiceStatusLook(invoice, s, at)), 0, Qt::AlignRight);
        line->addLayout(right);
        const QString id = invoice.id;
        auto *item = new KivoListItem(inner, [this, id] {
            if (m_deps.navigator)
                m_deps.navigator->open(this, InvoiceRoute{id});
        });
        item->setObjectName(QStringLiteral("invoice_") + invoice.number);
        col->addWidget(item);
        m_rows.append(item);
    }
    // Room under the last row for the floating button.
    col->addSpacing(96);
    col->addStretch(1);
    setBody(column.root);
    placeNewButton();
}

void InvoicesScreen::retranslate()
{
    rebuild();
}

void InvoicesScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeNewButton();
}

void InvoicesScreen::placeNewButton()
{
    const int w = std::max(m_new->sizeHint().width(), 200);
    m_new->setGeometry(width() - w - 24, height() - KivoButton::kHeight - 24, w, KivoButton::kHeight);
    m_new->raise();
}
