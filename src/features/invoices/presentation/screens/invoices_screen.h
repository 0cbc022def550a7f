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

class InvoiceRepository;
class KivoButton;
class KivoFilterChip;
class KivoListItem;
class Navigator;
class QToolButton;
class StoreBloc;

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
        StoreBloc *storeBloc = nullptr;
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
    QList<KivoListItem *> rows() const { return m_rows; }
    KivoButton *newButton() const { return m_new; }
    QToolButton *detailsButton() const { return m_details; }
    bool mayInvoice() const;

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchStore();
    void rebuild();
    void placeNewButton();
    QDateTime now() const;

    Dependencies m_deps;
    QString m_storeId;
    QString m_filter = QStringLiteral("unpaid");
    OpsWatch<QList<Invoice>> m_watch;
    std::optional<QList<Invoice>> m_invoices;
    QList<KivoFilterChip *> m_chips;
    QList<KivoListItem *> m_rows;
    KivoButton *m_new = nullptr;
    QToolButton *m_details = nullptr;
};
