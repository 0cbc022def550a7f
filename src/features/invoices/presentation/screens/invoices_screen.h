#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/ops_support.h"
#include "core/widgets/kivo_page.h"
#include "features/invoices/domain/invoice.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class InvoiceListModel;
class InvoiceRepository;
class InvoiceStrings;
class KivoButton;
class KivoCardList;
class KivoEmptyState;
class KivoFilterChip;
class QLabel;
class QScrollArea;
class Navigator;
class QToolButton;
class Session;

// The invoice book of the current store: what customers still owe on unpaid invoices, the
// invoices of the chosen state (unpaid at first, then paid, cancelled or all), each with its
// number, customer, total and status. A row opens the invoice; "New invoice" and "Payment
// details" open their pages. Without "can_invoice" the page only says so. The list follows
// the invoice book by itself.
class InvoicesScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<InvoiceRepository> invoices;
        std::shared_ptr<const Session> session;
        std::function<QDateTime()> now;       // none: the system clock
        std::shared_ptr<Navigator> navigator; // where its rows and buttons lead
    };

    explicit InvoicesScreen(Dependencies deps, QWidget *parent = nullptr);

    // "unpaid", "paid", "cancelled" or "all".
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    // The invoices of the filter, in the order received.
    static QList<Invoice> apply(const QList<Invoice> &invoices, const QString &filter);
    // The sum of the unpaid totals written in the store's currency (or with none).
    static qint64 owed(const QList<Invoice> &invoices, const QString &storeCurrencyCode);

    std::optional<QList<Invoice>> invoices() const { return m_invoices; }
    QList<KivoFilterChip *> chips() const { return m_chips; }
    // The rows of the invoices of the filter, and the list painting them (none while the
    // list does not show).
    InvoiceListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
    KivoButton *newButton() const { return m_new; }
    QToolButton *detailsButton() const { return m_details; }
    bool mayInvoice() const;

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchStore();
    void rebuild();
    void buildList();
    void fillChips();
    QWidget *owedBanner(const InvoiceStrings &s);
    void placeNewButton();
    QDateTime now() const;

    Dependencies m_deps;
    QString m_storeId;
    QString m_filter = QStringLiteral("unpaid");
    OpsWatch<QList<Invoice>> m_watch;
    std::optional<QList<Invoice>> m_invoices;
    // What the body shows: "loading", "refused" or "list".
    QString m_shown;
    QList<KivoFilterChip *> m_chips;
    QScrollArea *m_chipScroll = nullptr;
    InvoiceListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    QWidget *m_bannerHost = nullptr;
    QWidget *m_banner = nullptr; // the owed banner, or the room above the chips when nothing is owed
    QLabel *m_owed = nullptr;
    QWidget *m_emptyHost = nullptr;
    KivoEmptyState *m_empty = nullptr;
    KivoButton *m_new = nullptr;
    QToolButton *m_details = nullptr;
};
