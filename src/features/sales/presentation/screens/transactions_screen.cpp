/*
 * Shows the current store's ledger of sales and device swaps, keeps it live, and narrows it by
 * receipt number and by days. Store changes, watch callbacks, typed searches and date choices
 * change the fields and then call render(), which picks a body; showBody() swaps the widgets and
 * refreshRows() feeds the list model. Sheets, documents and refunds run as detached coroutines
 * that can outlast the screen. They therefore copy what they need before their first wait, and
 * look at m_alive or a QPointer before touching the screen again.
 */
#include "features/sales/presentation/screens/transactions_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/sales_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_date_range_picker.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/attestation_service.h"
#include "features/devices/domain/swap/swap_attestation.h"
#include "features/pos/services/pdf_share.h"
#include "features/sales/data/sale_receipt_service.h"
#include "features/sales/data/sale_refund_service.h"
#include "features/sales/presentation/transactions_list.h"
#include "features/sales/presentation/transactions_sheets.h"
#include "features/sales/presentation/transactions_strings.h"
#include "features/sales/presentation/transactions_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

// A finished task with an empty list, so that loadLines in openSaleDetails() returns the same task
// type whether or not there is a receipt service.
QCoro::Task<QList<LocalSaleItem>> noLines()
{
    co_return QList<LocalSaleItem>();
}

// Starts a task of the screen without waiting for it.
void start(QCoro::Task<> task)
{
    Guarded::startDetached(std::move(task));
}

} // namespace

// The model and the chrome must exist before the first bindStore() or render(), since drawing uses
// the search field, the body layout and the model without checking them.
TransactionsScreen::TransactionsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("transactionsScreen"));
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    m_model = new TransactionsListModel(this);
    buildChrome();
    // The empty states get an icon already drawn in the accent colour, so a theme change has to
    // build the body anew; clearing m_bodyBuilt forces that in showBody().
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        buildChrome();
        m_bodyBuilt = false;
        render();
    });
    if (m_deps.session) {
        // The session may signal a change while the store stays the same; bindStore() then keeps
        // its watches and only redraws.
        connect(m_deps.session.get(), &Session::changed, this, [this] { bindStore(sessionStore(m_deps.session)); });
        bindStore(sessionStore(m_deps.session));
    } else {
        // Without a session the screen starts on the no-store state and waits for
        // setCurrentStore().
        render();
    }
}

// Running coroutines hold their own share of this flag, so they can still read it after the screen
// is destroyed and stop there.
TransactionsScreen::~TransactionsScreen()
{
    *m_alive = false;
}

// Runs at construction and again on each theme or language change. The widgets are made on the
// first run only, so the typed search keeps its text; the title and the hint are renewed each
// time.
void TransactionsScreen::buildChrome()
{
    // The list wears the page's colour from the application style (TransactionsListView).
    if (!m_search) {
        auto *column = new QWidget;
        auto *col = new QVBoxLayout(column);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        // The search by receipt number, kept across the list's rebuilds.
        KivoTextField::Options searchOptions;
        m_search = new KivoTextField(searchOptions, column);
        m_search->setObjectName(QStringLiteral("receiptSearch"));
        connect(m_search, &KivoTextField::textChanged, this, [this](const QString &text) { setSearchText(text); });
        auto *searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(16, 4, 16, 4);
        searchRow->addWidget(m_search);
        col->addLayout(searchRow);
        m_bodyLayout = new QVBoxLayout;
        m_bodyLayout->setContentsMargins(0, 0, 0, 0);
        col->addLayout(m_bodyLayout, 1);
        setBody(column);
    }
    const TransactionsStrings s(l10nOf(this));
    setTitle(s.title());
    m_search->setHint(s.searchReceipts());
}

// ---- the store and its ledger --------------------------------------------------------------

void TransactionsScreen::setCurrentStore(const std::optional<StoreModel> &store)
{
    bindStore(store);
}

// Follows a store. The same store id only takes over the new store values, such as currency or
// name, and redraws; another store, or none, drops the watches and everything loaded for the old
// one before new watches start.
void TransactionsScreen::bindStore(const std::optional<StoreModel> &store)
{
    // Two missing stores do not count as the same, so that case goes through the reset below and
    // ends on the no-store state.
    const bool sameStore = store && m_store && store->id == m_store->id;
    m_store = store;
    if (sameStore) {
        render();
        return;
    }
    m_ledgerWatch.cancel();
    m_refundWatch.cancel();
    m_ledgerWatch = {};
    m_refundWatch = {};
    m_ledger.clear();
    m_found.clear();
    m_refunded.clear();
    // Tells a ledger that has not arrived yet from one that is empty; without it a new store would
    // show the empty state instead of the loader.
    m_ledgerLoaded = false;
    if (store && m_deps.sales) {
        m_refundWatch = m_deps.sales->watchRefundedSaleIds(store->id, this);
        m_refundWatch.onChange(this, [this](const QSet<QString> &ids) {
            m_refunded = ids;
            render();
        });
        m_ledgerWatch = m_deps.sales->watchLedgerForStore(store->id, this);
        m_ledgerWatch.onChange(this, [this](const QList<LedgerEntry> &entries) {
            m_ledger = entries;
            m_ledgerLoaded = true;
            runSearch(); // a new or changed sale may answer the search
            render();
        });
    }
    // The typed text and the date range outlive a change of store, so the search is asked again
    // for the new one.
    runSearch();
    render();
}

// ---- the search by receipt number ------------------------------------------------------------

void TransactionsScreen::setSearchText(const QString &text)
{
    // Serves both the field and callers in code. A call from code sets the field, whose signal
    // re-enters here and does the work; the outer call then finds the trimmed text already stored
    // and returns.
    if (m_search && m_search->text() != text)
        m_search->setText(text); // comes back here through the field
    const QString trimmed = text.trimmed();
    // Blanks around the text do not count: going from "12" to "12 " runs no new search.
    if (trimmed == m_searchText)
        return;
    m_searchText = trimmed;
    runSearch();
    render();
}

// Fills m_found only; the callers draw afterwards. The list is cleared first, so a return without
// a search leaves no hits of an earlier one.
void TransactionsScreen::runSearch()
{
    m_found.clear();
    // A reference is typed as the rows show it, the "#" before it included or not.
    const QString wanted = m_searchText.startsWith(QLatin1Char('#')) ? m_searchText.mid(1).trimmed() : m_searchText;
    // A lone "#" leaves nothing to look for, yet m_searchText is not empty, so the screen shows
    // the no-match state rather than the whole ledger.
    if (wanted.isEmpty() || !m_store || !m_deps.sales)
        return;
    // The hits come from the sales service, not from m_ledger, and are sales only: swaps drop out
    // of the list while a search is typed.
    for (const LocalSale &sale : m_deps.sales->findSalesByReceipt(m_store->id, wanted))
        m_found.append(SaleEntry{sale});
}

// The date filter applies to the search hits as well as to the ledger, so a sale found by its
// number is still left out when it lies outside the chosen days.
QList<LedgerEntry> TransactionsScreen::shownEntries() const
{
    QList<LedgerEntry> out;
    for (const LedgerEntry &entry : m_searchText.isEmpty() ? m_ledger : m_found)
        if (matchesDateFilter(ledgerEntryTime(entry)))
            out.append(entry);
    return out;
}

// Outside the list bodies showBody() returns before refreshRows(), so the model may still hold
// earlier rows; the test on m_body keeps them from being counted.
int TransactionsScreen::rowCount() const
{
    return m_view && m_body == Body::list ? m_model->rowCount() : 0;
}

// ---- drawing -------------------------------------------------------------------------------

void TransactionsScreen::render()
{
    // The first test that holds wins. An empty ledger with a search typed goes on to the no-match
    // state instead of the empty-ledger one, because the latter hides the search field and the
    // user could not clear the text.
    Body body = Body::list;
    if (!m_store)
        body = Body::noStore;
    else if (!m_ledgerLoaded)
        body = Body::loading;
    else if (m_ledger.isEmpty() && m_searchText.isEmpty())
        body = Body::emptyLedger;
    else if (shownEntries().isEmpty())
        body = Body::noMatches;
    showBody(body);
}

void TransactionsScreen::showBody(Body body)
{
    // The list and the no-match state share one widget tree, so typing or changing dates moves
    // between them without building a new list view.
    const auto group = [](Body b) { return b == Body::noMatches ? Body::list : b; };
    // Compared before m_body takes the new value, since the old one tells which widgets are
    // standing.
    const bool rebuild = !m_bodyBuilt || group(body) != group(m_body);
    m_body = body;
    const TransactionsStrings s(l10nOf(this));
    // The search shows while there is a ledger to search (and while a search is typed).
    m_search->setVisible(group(body) == Body::list);
    if (rebuild) {
        // Hidden at once because deleteLater() acts only when control is back in the event loop,
        // and the old body would stay visible until then. The date bar, view and no-match state
        // are its children, so their pointers are cleared with it.
        if (m_bodyWidget) {
            m_bodyWidget->hide();
            m_bodyWidget->deleteLater();
        }
        m_bodyWidget = nullptr;
        m_dateBar = nullptr;
        m_view = nullptr;
        m_noMatches = nullptr;
        m_bodyBuilt = true;
        const QColor accent = QColor::fromRgba(KivoColors::accent);
        switch (group(body)) {
        case Body::noStore:
            m_bodyWidget = new KivoEmptyState(KivoIcons::material(QStringLiteral("storefront"), accent, 32),
                                              s.noActiveStore(), s.selectStore(), {}, {}, this);
            m_bodyWidget->setObjectName(QStringLiteral("noStoreState"));
            break;
        case Body::loading: {
            auto *loader = new KivoLoading(36, this);
            loader->setObjectName(QStringLiteral("ledgerLoader"));
            m_bodyWidget = loader;
            break;
        }
        case Body::emptyLedger:
            m_bodyWidget = new KivoEmptyState(KivoIcons::material(QStringLiteral("receipt_long"), accent, 32),
                                              s.noResults(), s.noTransactionsYet(), {}, {}, this);
            m_bodyWidget->setObjectName(QStringLiteral("emptyLedgerState"));
            break;
        case Body::list:
        // group() turns noMatches into list, so this label is never reached by itself; it lets the
        // switch name each body.
        case Body::noMatches: {
            m_bodyWidget = new QWidget(this);
            m_bodyWidget->setObjectName(QStringLiteral("ledgerColumn"));
            auto *col = new QVBoxLayout(m_bodyWidget);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(0);
            m_view = new TransactionsListView(m_model, m_bodyWidget);
            // Only sale rows open a sheet; a swap row is ignored here and acts through its button.
            // The sale and the store are copied into the coroutine, which outlives this row.
            connect(m_view, &TransactionsListView::saleActivated, this, [this](int row) {
                if (const auto *entry = std::get_if<SaleEntry>(&m_model->entryAt(row)); entry && m_store)
                    start(openSaleDetails(entry->sale, *m_store));
            });
            connect(m_view, &TransactionsListView::buttonActivated, this, [this](int row) { activateButton(row); });
            col->addWidget(m_view, 1);
            break;
        }
        }
        m_bodyLayout->addWidget(m_bodyWidget, 1);
        m_bodyWidget->show();
    }
    if (group(body) != Body::list)
        return;

    // The date bar, then the rows or the no-match state.
    auto *col = static_cast<QVBoxLayout *>(m_bodyWidget->layout());
    // The bar gets its range and texts when constructed, so each draw replaces it. Its own clear
    // action can be what led here, which is why it is deleted later and not on the spot.
    if (m_dateBar) {
        m_dateBar->hide();
        m_dateBar->deleteLater();
    }
    // Without a range the bar gets an empty clear callback, as there is nothing to clear.
    const bool ranged = m_range.has_value();
    m_dateBar = new TransactionsDateBar(
        m_range, s, [this] { start(pickDateRange()); },
        ranged ? std::function<void()>([this] { clearDateFilter(); }) : std::function<void()>(), m_bodyWidget);
    col->insertWidget(0, m_dateBar);
    m_dateBar->show();
    if (body == Body::noMatches) {
        m_view->hide();
        // The state says what found nothing: the search, or the dates.
        const QString why = m_searchText.isEmpty() ? s.noMatches() : s.noSaleForSearch();
        // The state's text and icon are fixed at construction, so the "why" property remembers its
        // reason. Typing on from "12" to "123" keeps the widget; clearing the search while the
        // dates still match nothing replaces it.
        if (m_noMatches && m_noMatches->property("why").toString() != why) {
            m_noMatches->hide();
            m_noMatches->deleteLater();
            m_noMatches = nullptr;
        }
        if (!m_noMatches) {
            m_noMatches = new KivoEmptyState(KivoIcons::material(m_searchText.isEmpty() ? QStringLiteral("event_busy")
                                                                                        : QStringLiteral("search_off"),
                                                                 QColor::fromRgba(KivoColors::accent), 32),
                                             s.noResults(), why, {}, {}, m_bodyWidget);
            m_noMatches->setObjectName(QStringLiteral("noMatchesState"));
            m_noMatches->setProperty("why", why);
            col->addWidget(m_noMatches, 1);
        }
        m_noMatches->show();
    } else {
        if (m_noMatches) {
            m_noMatches->hide();
            m_noMatches->deleteLater();
            m_noMatches = nullptr;
        }
        m_view->show();
    }
    // Also needed for the no-match state, where it empties the model.
    refreshRows();
}

// Hands the model everything a row depends on. Language, currency, refunds and the sale being
// shared go in before the entries, so new rows meet current values.
void TransactionsScreen::refreshRows()
{
    const StoreModel *store = m_store ? &*m_store : nullptr;
    m_model->setLocalizations(&l10nOf(this));
    if (store)
        m_model->setCurrency(currencyForCode(store->currency));
    m_model->setRefunded(m_refunded);
    m_model->setSharing(m_sharingReceipt);
    // rowsRebuilt is emitted on this path too, so a listener hears of each refresh, even one that
    // leaves no rows.
    if (m_body != Body::list || !store) {
        m_model->setEntries({}, {});
        emit rowsRebuilt();
        return;
    }
    // The ids of the shown sales are gathered first so that one call fetches all their receipt
    // numbers; this must happen before the entries are moved into the model.
    QList<LedgerEntry> shown = shownEntries();
    QStringList saleIds;
    for (const LedgerEntry &entry : shown)
        if (const auto *saleEntry = std::get_if<SaleEntry>(&entry))
            saleIds.append(saleEntry->sale.id);
    QHash<QString, QString> printed =
        m_deps.sales ? m_deps.sales->saleReceiptNumbers(saleIds) : QHash<QString, QString>();
    m_model->setEntries(std::move(shown), std::move(printed));
    emit rowsRebuilt();
}

// Shares the receipt of a sale row or reprints the attestation of a swap row. A row outside the
// model or a missing store is ignored.
void TransactionsScreen::activateButton(int row)
{
    if (!m_store || row < 0 || row >= m_model->rowCount())
        return;
    const StoreModel store = *m_store;
    // This stops a repeat for the same sale only. A press on another sale's button gets through,
    // and shareDocument() drops it while the receipt slot is taken.
    if (const auto *entry = std::get_if<SaleEntry>(&m_model->entryAt(row))) {
        // A second press while its receipt is being produced does nothing.
        if (m_sharingReceipt != entry->sale.id)
            start(shareReceiptForSale(entry->sale, store));
        return;
    }
    // Whatever is not a sale must be a swap here; std::get would throw for a third kind of entry,
    // so adding one means adding a branch above.
    start(reprintAttestation(std::get<SwapEntry>(m_model->entryAt(row)).swap, store));
}

// Does nothing until buildChrome() has made the search field. The whole body is rebuilt because
// the empty states take their texts at construction.
void TransactionsScreen::retranslate()
{
    if (!m_search)
        return;
    buildChrome();
    m_bodyBuilt = false;
    render();
}

QDateTime TransactionsScreen::now() const
{
    return m_deps.clock ? m_deps.clock() : QDateTime::currentDateTime();
}

// Any language other than French gives "en", so documents come out in one of these two.
QString TransactionsScreen::languageCode() const
{
    return l10nOf(this).isFrench() ? QStringLiteral("fr") : QStringLiteral("en");
}

bool TransactionsScreen::canRefund(const StoreModel &store) const
{
    return m_deps.refunds && currentStoreGrants(&store, StorePermission::canRefund);
}

// ---- the date filter -----------------------------------------------------------------------

void TransactionsScreen::setRange(const QDateTime &first, const QDateTime &last)
{
    m_range = TransactionsDateRange::days(first, last);
    render();
}

void TransactionsScreen::clearDateFilter()
{
    m_range.reset();
    render();
}

bool TransactionsScreen::matchesDateFilter(const QDateTime &time) const
{
    // The leading :: is needed: inside the class the plain name finds this method and hides the
    // free function.
    return ::matchesDateFilter(m_range, time);
}

// Opens the sheet and resumes once it has closed (accepted or not), or is gone with its window.
QCoro::Task<bool> TransactionsScreen::present(KivoSheetContent *sheet, std::function<void()> onFinished)
{
    // Remembered so that openSheet() can give out the sheet shown last.
    m_openSheet = sheet;
    // The caller's callback reads the sheet's result as it finishes, so the coroutine need not
    // touch the sheet pointer after the wait, when the sheet may be gone.
    std::function<void(bool)> whenFinished = [onFinished](bool) {
        if (onFinished)
            onFinished();
    };
    const bool accepted = co_await sheet->openAndWait(this, std::move(whenFinished));
    co_return accepted;
}

// First step of the date choice: a preset sets the range here, while the custom entry leads on to
// pickCustomRange(). A dismissed sheet leaves the current range as it was.
QCoro::Task<> TransactionsScreen::pickDateRange()
{
    QPointer<TransactionsScreen> self = this;
    // Taken before the sheet opens, so a preset counts from that moment even if midnight passes
    // while the sheet is up.
    const QDateTime opened = now();
    auto *sheet = new TransactionsPresetSheet(this);
    // Captured by reference below. That holds because these locals live in the coroutine's frame,
    // which stays in place while it waits for the sheet.
    bool custom = false;
    std::optional<TransactionsDatePreset> preset;
    auto shown = present(sheet, [sheet, &custom, &preset] {
        custom = sheet->customChosen();
        preset = sheet->preset();
    });
    const bool accepted = co_await std::move(shown);
    if (!self || !accepted)
        co_return;
    // The custom choice comes before any preset the sheet may also report.
    if (custom) {
        auto next = self->pickCustomRange();
        co_await std::move(next);
        co_return;
    }
    if (preset) {
        const TransactionsDateRange range = presetDateRange(*preset, opened);
        self->m_range = range;
        self->render();
    }
}

// Second step: a range typed by hand, with the current one passed in to start from. The sheet can
// send the user on to the calendar instead, and then its typed result is not used.
QCoro::Task<> TransactionsScreen::pickCustomRange()
{
    QPointer<TransactionsScreen> self = this;
    auto *sheet = new TransactionsTypedRangeSheet(this, m_range);
    bool calendar = false;
    std::optional<TransactionsDateRange> range;
    auto shown = present(sheet, [sheet, &calendar, &range] {
        calendar = sheet->calendarChosen();
        range = sheet->result();
    });
    const bool accepted = co_await std::move(shown);
    if (!self || !accepted)
        co_return;
    if (calendar) {
        auto next = self->pickCustomRangeCalendar();
        co_await std::move(next);
        co_return;
    }
    if (range) {
        self->m_range = *range;
        self->render();
    }
}

QCoro::Task<> TransactionsScreen::pickCustomRangeCalendar()
{
    QPointer<TransactionsScreen> self = this;
    const QDateTime opened = now();
    const TransactionsStrings s(l10nOf(this));
    KivoDateRangePicker::Options options;
    options.helpText = s.calendarHelp();
    // The calendar reaches back to 1 January five years before the current one and ends today:
    // opened during 2030, it starts with 2025.
    options.firstDate = QDate(opened.date().year() - 5, 1, 1);
    options.lastDate = opened.date();
    if (m_range)
        options.initialRange = KivoDateRangePicker::Range{m_range->firstDay(), m_range->lastDay()};
    options.cancelText = s.cancel();
    options.saveText = s.save();
    options.french = s.isFrench();
    auto *picker = new KivoDateRangePicker(this, options);
    std::optional<KivoDateRangePicker::Range> picked;
    auto shown = present(picker, [picker, &picked] { picked = picker->result(); });
    const bool accepted = co_await std::move(shown);
    if (!self || !accepted)
        co_return;
    if (picked) {
        self->m_range = TransactionsDateRange::days(picked->first, picked->second, opened);
        self->render();
    }
}

// ---- the sale sheet ------------------------------------------------------------------------

KivoSheetContent *TransactionsScreen::openSheet() const
{
    return m_openSheet;
}

// Sale and store are taken by value, because a ledger update can replace the model's rows while
// the sheet is open. The actions hold their own copies too, and the ones that need the screen
// check that it still exists.
QCoro::Task<> TransactionsScreen::openSaleDetails(LocalSale sale, StoreModel store)
{
    QPointer<TransactionsScreen> self = this;
    SaleDetailsSheet::Actions actions;
    const std::shared_ptr<SaleReceiptService> receipts = m_deps.receipts;
    // Captures the service and not the screen, so loading the lines does not depend on the screen
    // staying alive.
    actions.loadLines = [receipts, sale, store] {
        return receipts ? receipts->ensureSaleItems(sale.id, store) : noLines();
    };
    actions.shareReceipt = [self, sale, store] {
        if (self)
            start(self->shareReceiptForSale(sale, store));
    };
    actions.shareInvoice = [self, sale, store] {
        if (self)
            start(self->shareInvoiceForSale(sale, store));
    };
    // Without the right to refund, or without the service, the sheet gets no refund action at all.
    if (canRefund(store)) {
        actions.refund = [self, sale, store](SaleRefundControl *control) {
            if (self)
                start(self->confirmAndRefund(control, sale, store));
        };
        actions.refunded = m_deps.refunds->isRefunded(sale.id);
    }
    // A sheet opened while this sale's document is being made starts out in the sharing state. An
    // empty slot equals no sale id.
    actions.sharingReceipt = m_sharingReceipt == sale.id;
    actions.sharingInvoice = m_sharingInvoice == sale.id;
    actions.canInvoice = currentStoreGrants(&store, StorePermission::canInvoice);
    const QString printed = m_deps.sales ? m_deps.sales->saleReceiptNumber(sale.id).value_or(QString()) : QString();
    auto *sheet = new SaleDetailsSheet(this, sale, saleReference(sale.id, printed), currencyForCode(store.currency),
                                       std::move(actions));
    auto shown = present(sheet);
    co_await std::move(shown);
}

// ---- documents -----------------------------------------------------------------------------

QCoro::Task<> TransactionsScreen::shareReceiptForSale(LocalSale sale, StoreModel store)
{
    return shareDocument(Document::receipt, std::move(sale), std::move(store));
}

QCoro::Task<> TransactionsScreen::shareInvoiceForSale(LocalSale sale, StoreModel store)
{
    return shareDocument(Document::invoice, std::move(sale), std::move(store));
}

// One document of each kind at a time: its slot holds the sale it is being made for.
QCoro::Task<> TransactionsScreen::shareDocument(Document kind, LocalSale sale, StoreModel store)
{
    const bool invoice = kind == Document::invoice;
    // The sheet was told about this right when it opened; it is asked again here because the press
    // can come later.
    if (invoice && !currentStoreGrants(&store, StorePermission::canInvoice))
        co_return;
    // Points to the slot of the wanted kind, so the rest of the method serves both. While sale A's
    // receipt is being made, a receipt for sale B is dropped, but an invoice for B goes ahead.
    std::optional<QString> TransactionsScreen::*slot =
        invoice ? &TransactionsScreen::m_sharingInvoice : &TransactionsScreen::m_sharingReceipt;
    if (this->*slot)
        co_return;
    QPointer<TransactionsScreen> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    // The copy keeps the shared services alive across the waits and spares the code from reading
    // m_deps after the screen has gone.
    const Dependencies deps = m_deps;
    const QString language = languageCode();
    const QString failedText = TransactionsStrings(l10nOf(this)).receiptFailed();
    // The slot is taken before drawing, so the row shows the work at once and a further press
    // finds it taken.
    this->*slot = sale.id;
    render();

    QString number;
    bool ok = false;
    try {
        // Thrown into the handler below, so a missing service ends like any other failure:
        // message, signal and a freed slot.
        if (!deps.receipts)
            throw std::runtime_error("no receipt service");
        auto build = invoice ? deps.receipts->buildInvoice(sale, store, language)
                             : deps.receipts->buildReceipt(SaleReceiptService::Sale::of(sale), store, language);
        const SaleReceiptService::Receipt document = co_await std::move(build);
        number = document.number;
        // With the screen gone the built document is not handed out. Its slot went with the
        // screen, so there is nothing to release.
        if (!*alive)
            co_return;
        const QString fileName = (invoice ? QStringLiteral("kivo_invoice_") : QStringLiteral("kivo_receipt_")) + number;
        auto hand = shareOrPrintPdf(self, document.pdf, fileName, QString(), deps.output);
        co_await std::move(hand);
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Transactions]" << (invoice ? "invoice" : "receipt") << "failed:" << e.what();
    }
    // Checked again because the hand-over above waits as well, and both success and failure arrive
    // here.
    if (!*alive)
        co_return;
    if (!ok) {
        kivoShowSnackBar(self, failedText, QColor::fromRgba(KivoColors::failure));
        emit self->documentFailed();
    } else if (invoice) {
        emit self->invoiceShared(number);
    } else {
        emit self->receiptShared(number);
    }
    (self->*slot).reset();
    // Drawn after the slot is freed, which takes the row out of its sharing state.
    self->render();
}

// ---- the swap attestation ------------------------------------------------------------------

QCoro::Task<> TransactionsScreen::reprintAttestation(QVariantMap swap, StoreModel store)
{
    QPointer<TransactionsScreen> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    // A reference, so it is used only up to the first wait; the text needed afterwards is copied
    // into failedText.
    const AppLocalizations &l10n = l10nOf(this);
    const QString language = languageCode();
    const QString failedText = TransactionsStrings(l10n).attestationFailed();
    const SwapRecord record = SwapRecord::fromRow(swap);
    bool ok = false;
    try {
        const Attestation attestation =
            attestationForSwap(record, currencyForCode(store.currency), l10n, store, store.name);
        const QByteArray pdf = AttestationService().generate(attestation, language);
        // The document follows the screen's language, while the title passed along here is always
        // the English one.
        auto hand = shareOrPrintPdf(self, pdf, attestationFileName(record.id),
                                    AttestationService::title(QStringLiteral("en")), deps.output);
        co_await std::move(hand);
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Transactions] attestation failed:" << e.what();
    }
    if (!*alive)
        co_return;
    if (!ok) {
        kivoShowSnackBar(self, failedText, QColor::fromRgba(KivoColors::failure));
        emit self->documentFailed();
    } else {
        emit self->attestationShared(record.id);
    }
}

// ---- the refund ----------------------------------------------------------------------------

QCoro::Task<> TransactionsScreen::confirmAndRefund(SaleRefundControl *refundControl, LocalSale sale, StoreModel store)
{
    // The control belongs to the sheet and can vanish during any wait, hence the guarded pointer
    // and the repeated tests. A busy or already refunded control stops a second press here.
    QPointer<SaleRefundControl> control = refundControl;
    if (!control || control->isBusy() || control->state() != SaleRefundControl::State::available || !m_deps.refunds)
        co_return;
    QPointer<TransactionsScreen> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    // Held here so that the refund can run after the dialog without reading m_deps.
    const std::shared_ptr<SaleRefundService> refunds = m_deps.refunds;
    const TransactionsStrings s(l10nOf(this));
    const QString amount = currencyForCode(store.currency).format(sale.grandTotal);
    const QString refundedText = s.saleRefunded();
    const QString failedText = s.refundFailed();
    // Taken now: the credit note follows the screen's language even once the sheet is gone.
    const QString language = languageCode();

    auto asking = RefundConfirmDialog::ask(amount, control);
    const std::optional<RefundConfirmDialog::Answer> answer = co_await std::move(asking);
    if (!answer)
        co_return;
    // Closes the sheet that holds the control.
    auto closeSheet = [&control] {
        // Climbs from the control to the sheet around it. If the control is already gone the loop
        // does not start, and nothing is closed.
        for (QWidget *w = control; w; w = w->parentWidget())
            if (auto *sheet = qobject_cast<SaleDetailsSheet *>(w)) {
                sheet->reject();
                return;
            }
    };
    if (control)
        control->setBusy(true);
    try {
        SaleRefundService::Request request;
        request.sale = sale;
        request.storeId = store.id;
        request.storeName = store.name;
        request.reason = answer->reason;
        request.restock = answer->restock;
        // Runs without a wait, so the outcome is known before the sheet is closed or any message
        // is shown.
        const SaleRefundService::Result result = refunds->refund(request);
        if (!result.refunded) {
            // Refunded meanwhile (another screen, another press): nothing more to do.
            if (control) {
                control->setRefunded(true);
                closeSheet();
                control->setBusy(false);
            }
            if (*alive)
                emit self->refundFinished(sale.id, false);
            co_return;
        }
        if (*alive) {
            kivoShowSnackBar(self, refundedText, QColor::fromRgba(KivoColors::success));
            // Started apart from the refund, which is already done: a credit note that cannot be
            // built or handed out does not turn it into a failure.
            self->startRefundReceipt(sale, store, result.reason, result.refundedAt, language);
            emit self->refundFinished(sale.id, true);
        }
        if (control) {
            closeSheet();
            control->setBusy(false);
        }
    } catch (const std::exception &e) {
        // The sheet stays open and the control is freed, so the user can try again.
        qWarning().noquote() << "[Transactions] refund failed:" << e.what();
        if (*alive)
            kivoShowSnackBar(self, failedText, QColor::fromRgba(KivoColors::failure));
        if (control)
            control->setBusy(false);
    }
}

// The lambda captures nothing and gets everything as parameters. Parameters are kept in the
// coroutine's frame, whereas captures would live in the temporary closure and be gone after the
// first wait.
void TransactionsScreen::startRefundReceipt(LocalSale sale, StoreModel store, std::optional<QString> reason,
                                            QDateTime refundedAt, QString language)
{
    // Runs on after the sheet (and even the screen) has gone; no failure is reported.
    start([](QPointer<TransactionsScreen> self, Dependencies deps, LocalSale sale, StoreModel store,
             std::optional<QString> reason, QDateTime refundedAt, QString language) -> QCoro::Task<> {
        try {
            if (!deps.receipts)
                co_return;
            auto build = deps.receipts->buildRefundReceipt(sale, store, reason, refundedAt, language);
            const std::optional<SaleReceiptService::Receipt> note = co_await std::move(build);
            if (!note)
                co_return;
            // Cuts the seven characters of the prefix, which the number is expected to carry:
            // "REFUND-0042" gives "0042" and the file name kivo_refund_0042.
            const QString number = note->number.mid(QStringLiteral("REFUND-").size());
            // The window is used because the sheet is closing; with the screen gone the parent is
            // null and the note is still handed out.
            QWidget *parent = self ? self->window() : nullptr;
            auto hand =
                shareOrPrintPdf(parent, note->pdf, QStringLiteral("kivo_refund_") + number, QString(), deps.output);
            co_await std::move(hand);
            if (self)
                emit self->refundReceiptShared(note->number);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Transactions] credit note not handed out:" << e.what();
        }
    }(this, m_deps, std::move(sale), std::move(store), std::move(reason), std::move(refundedAt), std::move(language)));
}
