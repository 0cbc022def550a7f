#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sales_ops.h"
#include "core/widgets/kivo_page.h"
#include "features/sales/domain/transactions_date_filter.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SalesOps;
class DocumentOutput;
class KivoSheetContent;
class Navigator;
class KivoTextField;
class QVBoxLayout;
class SaleReceiptService;
class SaleRefundControl;
class SaleRefundService;
class Session;
class TransactionsDateBar;
class TransactionsListModel;
class TransactionsListView;

// The ledger of the current store: its newest 100 sales and device swaps together, newest
// first, read live from the local database, as a list whose rows are painted as they come
// into view; a change of the date filter only narrows the entries already read. A sale row shows the number its
// receipts carry; the search finds any sale of the store by that number (or by its id), however old. A date filter
// narrows what is shown; a sale opens its sheet (lines, totals, its receipt and invoice, and its refund); every sale
// row shares its receipt again. Documents go to the print-and-share hand-off. One receipt and one invoice are produced
// at a time: a request of the same kind meanwhile is dropped. A page: the way back goes back.
class TransactionsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<SalesOps> sales;              // the store's sales, refunds and receipt numbers
        std::shared_ptr<SaleReceiptService> receipts; // none: documents fail
        std::shared_ptr<SaleRefundService> refunds;   // none: no refund control
        std::shared_ptr<const Session> session;       // none: setCurrentStore drives it
        DocumentOutput *output = nullptr;             // none: the print-and-share dialog
        std::function<QDateTime()> clock;             // "now" of the date filter; none: the system clock
        std::shared_ptr<Navigator> navigator;
    };
    enum class Body { noStore, loading, emptyLedger, list, noMatches };

    explicit TransactionsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~TransactionsScreen() override;

    // Without a session: the store to show (none: "No active store").
    void setCurrentStore(const std::optional<StoreModel> &store);
    std::optional<StoreModel> currentStore() const { return m_store; }

    Body body() const { return m_body; }
    // The ledger as last read, and the entries the filter lets through, in order.
    QList<LedgerEntry> ledger() const { return m_ledger; }
    QList<LedgerEntry> shownEntries() const;
    // The list of the entries shown (none until the ledger is first listed), its model, and
    // the number of rows it shows.
    TransactionsListView *listView() const { return m_view; }
    TransactionsListModel *listModel() const { return m_model; }
    int rowCount() const;
    TransactionsDateBar *dateBar() const { return m_dateBar; }
    QSet<QString> refundedIds() const { return m_refunded; }

    // ---- the search by receipt number ------------------------------------------------------
    KivoTextField *searchField() const { return m_search; }
    // The sales found for `text` (trimmed; blank: the ledger again).
    void setSearchText(const QString &text);
    QString searchText() const { return m_searchText; }

    // ---- the date filter ----------------------------------------------------------------
    std::optional<TransactionsDateRange> range() const { return m_range; }
    // The whole days from `first`'s date to `last`'s.
    void setRange(const QDateTime &first, const QDateTime &last);
    void clearDateFilter();
    bool matchesDateFilter(const QDateTime &time) const;
    // The preset sheet; "Custom range…" goes on to the typed sheet, which can go on to the
    // calendar.
    QCoro::Task<> pickDateRange();
    QCoro::Task<> pickCustomRange();
    QCoro::Task<> pickCustomRangeCalendar();

    // ---- the sale sheet and the documents -----------------------------------------------
    // Shows the sale's sheet until it closes.
    QCoro::Task<> openSaleDetails(LocalSale sale, StoreModel store);
    QCoro::Task<> shareReceiptForSale(LocalSale sale, StoreModel store);
    QCoro::Task<> shareInvoiceForSale(LocalSale sale, StoreModel store);
    QCoro::Task<> reprintAttestation(QVariantMap swap, StoreModel store);
    std::optional<QString> sharingReceiptSaleId() const { return m_sharingReceipt; }
    std::optional<QString> sharingInvoiceSaleId() const { return m_sharingInvoice; }
    // The sheet or picker this screen opened last, while it lives.
    KivoSheetContent *openSheet() const;

    // The refund control's press: asks, refunds, then hands out the credit note.
    QCoro::Task<> confirmAndRefund(SaleRefundControl *control, LocalSale sale, StoreModel store);

signals:
    // A document went to the hand-off (its number), or could not be produced.
    void receiptShared(const QString &number);
    void invoiceShared(const QString &number);
    void refundReceiptShared(const QString &number);
    // A swap's attestation went to the hand-off (the swap id).
    void attestationShared(const QString &swapId);
    void documentFailed();
    // A refund was stored (or found already stored).
    void refundFinished(const QString &saleId, bool refunded);
    // The list's rows were set again.
    void rowsRebuilt();

protected:
    void retranslate() override;

private:
    void buildChrome();
    void bindStore(const std::optional<StoreModel> &store);
    void render();
    void showBody(Body body);
    // Sets the list's rows: the entries the filter lets through, with their receipt numbers.
    void refreshRows();
    void activateButton(int row);
    // Reads the sales the search text finds.
    void runSearch();
    QDateTime now() const;
    QString languageCode() const;
    bool canRefund(const StoreModel &store) const;
    void startRefundReceipt(LocalSale sale, StoreModel store, std::optional<QString> reason, QDateTime refundedAt,
                            QString language);
    // Opens the sheet and resumes once it has closed; `onFinished` runs as it closes, while the
    // sheet still lives (to read what was chosen).
    QCoro::Task<bool> present(KivoSheetContent *sheet, std::function<void()> onFinished = {});
    enum class Document { receipt, invoice };
    QCoro::Task<> shareDocument(Document kind, LocalSale sale, StoreModel store);

    Dependencies m_deps;
    std::optional<StoreModel> m_store;
    OpsWatch<QList<LedgerEntry>> m_ledgerWatch;
    OpsWatch<QSet<QString>> m_refundWatch;
    QList<LedgerEntry> m_ledger;
    bool m_ledgerLoaded = false;
    QString m_searchText;
    QList<LedgerEntry> m_found; // the sales the search found, newest first
    QSet<QString> m_refunded;
    std::optional<TransactionsDateRange> m_range;
    std::optional<QString> m_sharingReceipt;
    std::optional<QString> m_sharingInvoice;
    QPointer<KivoSheetContent> m_openSheet;
    Body m_body = Body::loading;
    bool m_bodyBuilt = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    KivoTextField *m_search = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_bodyWidget = nullptr;
    TransactionsDateBar *m_dateBar = nullptr;
    TransactionsListModel *m_model = nullptr;
    TransactionsListView *m_view = nullptr;
    QWidget *m_noMatches = nullptr;
};
