#include "features/invoices/presentation/screens/invoices_screen.h"

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "features/invoices/data/invoice_repository.h"
#include "features/invoices/presentation/invoice_list_model.h"
#include "features/invoices/presentation/invoice_strings.h"
#include "features/invoices/presentation/invoice_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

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
    m_details->setIcon(
        KivoIcons::material(QStringLiteral("account_balance"), QColor::fromRgba(KivoColors::secondaryText), 22));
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
    m_model = new InvoiceListModel(this);
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

QDateTime InvoicesScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

bool InvoicesScreen::mayInvoice() const
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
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
    if (m_chipScroll)
        fillChips();
    rebuild();
}

void InvoicesScreen::watchStore()
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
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
    m_details->setToolTip(s.paymentDetails());
    m_new->setLabel(s.newInvoice());
    const auto show = [this](const QString &shown, QWidget *body) {
        m_shown = shown;
        m_chips.clear();
        m_chipScroll = nullptr;
        m_list = nullptr;
        m_bannerHost = nullptr;
        m_banner = nullptr;
        m_owed = nullptr;
        m_emptyHost = nullptr;
        m_empty = nullptr;
        m_model->setRows({});
        setBody(body);
    };
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    if (!store || store->id.isEmpty()) {
        m_new->hide();
        m_details->hide();
        if (m_shown != QLatin1String("loading"))
            show(QStringLiteral("loading"), new KivoLoading(36));
        return;
    }
    if (!mayInvoice()) {
        m_new->hide();
        m_details->hide();
        if (m_shown != QLatin1String("refused")) {
            auto *refusal = new KivoEmptyState(
                KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::accent), 32), s.noPermission(),
                s.noPermissionLine());
            refusal->setObjectName(QStringLiteral("invoicesNoPermission"));
            show(QStringLiteral("refused"), refusal);
        }
        return;
    }
    m_details->show();
    m_new->show();
    if (!m_invoices) {
        if (m_shown != QLatin1String("loading"))
            show(QStringLiteral("loading"), new KivoLoading(36));
        placeNewButton();
        return;
    }
    if (m_shown != QLatin1String("list")) {
        show(QStringLiteral("list"), nullptr);
        buildList();
    }

    // The list stays; what it shows follows the invoice book and the filter.
    const KivoCurrency storeMoney = currencyOfStore(store);
    const qint64 owedSum = owed(*m_invoices, storeMoney.code);
    if (owedSum == 0 && (!m_banner || m_owed)) {
        delete m_banner;
        m_owed = nullptr;
        m_banner = new QWidget;
        m_banner->setFixedHeight(8);
        m_bannerHost->layout()->addWidget(m_banner);
    } else if (owedSum != 0) {
        if (!m_owed) {
            delete m_banner;
            m_banner = owedBanner(s);
            m_bannerHost->layout()->addWidget(m_banner);
        }
        m_owed->setText(storeMoney.format(owedSum));
    }

    const QList<Invoice> shown = apply(*m_invoices, m_filter);
    const QDateTime at = now();
    QList<InvoiceRowLook> rows;
    for (const Invoice &invoice : shown) {
        InvoiceRowLook look;
        look.id = invoice.id;
        look.number = invoice.number;
        const QString name = invoice.customerName.value_or(QString()).trimmed();
        look.customer = name.isEmpty() ? s.customer() : name;
        look.total = invoiceCurrency(invoice, storeMoney).format(invoice.grandTotal);
        look.status = invoiceStatusLook(invoice, s, at);
        rows.append(look);
    }
    m_model->setRows(rows);
    if (shown.isEmpty() && !m_empty) {
        m_empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("receipt_long"), QColor::fromRgba(KivoColors::accent), 32),
            emptyTitle(m_filter, s), s.noInvoicesLine());
        m_empty->setObjectName(QStringLiteral("noInvoices"));
        m_emptyHost->layout()->addWidget(m_empty);
    } else if (shown.isEmpty()) {
        m_empty->titleLabel()->setText(emptyTitle(m_filter, s));
    } else if (m_empty) {
        delete m_empty;
        m_empty = nullptr;
    }
    m_list->setVisible(!shown.isEmpty());
    placeNewButton();
}

void InvoicesScreen::fillChips()
{
    // The chips are made again with the filter chosen (the one tapped may be the one
    // handling this: the old row goes once the event is over).
    if (QWidget *old = m_chipScroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_chips.clear();
    const InvoiceStrings s(l10nOf(this));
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
    m_chipScroll->setWidget(chips);
    // The scroll area paints what it holds; the chips stay on the page's background.
    chips->setAutoFillBackground(false);
    m_chipScroll->setFixedHeight(chips->sizeHint().height() + 4);
}

QWidget *InvoicesScreen::owedBanner(const InvoiceStrings &s)
{
    auto *holder = new QWidget;
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 12);
    auto *banner = new QWidget;
    banner->setObjectName(QStringLiteral("owedBanner"));
    AppStyle::mark(banner, AppStyle::Look::accentPanel);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("receipt_long"), QColor::fromRgba(KivoColors::accent), 22).pixmap(22, 22));
    row->addWidget(icon);
    QLabel *caption = kivoLabel(AppTextStyles::label(QColor::fromRgba(KivoColors::accent)));
    caption->setText(s.stillOwed());
    row->addWidget(caption);
    row->addStretch(1);
    m_owed = kivoLabel(AppTextStyles::currency(20, QColor::fromRgba(KivoColors::accent)), std::nullopt,
                       QStringLiteral("owedAmount"));
    row->addWidget(m_owed);
    box->addWidget(banner);
    return holder;
}

void InvoicesScreen::buildList()
{
    const InvoiceStrings s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("invoicesColumn"));
    QVBoxLayout *col = column.layout;

    // The banner of what is still owed comes and goes in its own place above the chips.
    m_bannerHost = new QWidget;
    auto *bannerBox = new QVBoxLayout(m_bannerHost);
    bannerBox->setContentsMargins(0, 0, 0, 0);
    bannerBox->setSpacing(0);
    col->addWidget(m_bannerHost);

    m_chipScroll = new QScrollArea;
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AppStyle::mark(m_chipScroll, AppStyle::Look::transparent);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    fillChips();
    col->addWidget(m_chipScroll);
    col->addSpacing(12);

    m_emptyHost = new QWidget;
    auto *emptyBox = new QVBoxLayout(m_emptyHost);
    emptyBox->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_emptyHost);
    m_list = new KivoCardList;
    m_list->setObjectName(QStringLiteral("invoicesList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new InvoiceRowDelegate(m_model, m_list));
    connect(m_list, &KivoCardList::rowActivated, this, [this](int row) {
        if (m_deps.navigator)
            m_deps.navigator->open(this, InvoiceRoute{m_model->rowAt(row).id});
    });
    col->addWidget(m_list);
    // Room under the last row for the floating button.
    col->addSpacing(96);
    col->addStretch(1);
    setBody(column.root);
}

void InvoicesScreen::retranslate()
{
    m_shown.clear();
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
    KivoPage::placeFloating(this, m_new, {w, KivoButton::kHeight});
}
