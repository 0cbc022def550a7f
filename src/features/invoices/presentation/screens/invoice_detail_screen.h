#pragma once

#include "core/models/store_model.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"
#include "features/invoices/domain/invoice.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class InvoiceOps;
class DocumentOutput;
class InvoiceRepository;
class KivoButton;
class QToolButton;
class Session;
struct InvoiceDocumentRequest;

// One invoice: its status, customer, lines, totals and where to pay. While it is unpaid a
// member with "can_invoice" marks it paid (which books its sale) or cancels it, each after a
// question; the invoice is shared as an A4 PDF through the print-and-share hand-off.
class InvoiceDetailScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<InvoiceRepository> invoices;
        std::shared_ptr<InvoiceOps> book;       // the store's payment details printed on the invoice
        std::shared_ptr<const Session> session; // the employee a settlement names
        DocumentOutput *output = nullptr;       // none: the desktop dialog
        std::function<QDateTime()> now;         // none: the system clock
    };

    InvoiceDetailScreen(Dependencies deps, QString invoiceId, QWidget *parent = nullptr);
    ~InvoiceDetailScreen() override;

    std::optional<Invoice> invoice() const { return m_invoice; }
    bool isBusy() const { return m_busy; }
    bool mayWorkWithInvoices() const;
    KivoButton *markPaidButton() const { return m_markPaid; }
    KivoButton *cancelButton() const { return m_cancel; }
    QToolButton *shareButton() const { return m_share; }
    // The account lines shown under the payment method.
    QStringList accountLines() const;

    // Ask first; on yes the invoice is settled or cancelled. Nothing without "can_invoice".
    void markAsPaid();
    void cancelInvoice();
    QCoro::Task<> share();

    // The document of the invoice as this screen prints it.
    InvoiceDocumentRequest documentRequest(const std::optional<QByteArray> &logo) const;

protected:
    void retranslate() override;

private:
    void load();
    void rebuild();
    void setBusy(bool busy);
    KivoCurrency money() const;
    QCoro::Task<> settleNow();
    QCoro::Task<> cancelNow();

    Dependencies m_deps;
    QString m_id;
    std::optional<Invoice> m_invoice;
    QVariantMap m_details;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    KivoButton *m_markPaid = nullptr;
    KivoButton *m_cancel = nullptr;
    QLabel *m_actionsReason = nullptr;
    QToolButton *m_share = nullptr;
};
