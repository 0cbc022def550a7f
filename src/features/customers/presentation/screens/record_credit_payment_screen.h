#pragma once

#include "core/models/credit_transaction_model.h"
#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CustomerRepository;
class DocumentOutput;
class KivoButton;
class KivoFilterChip;
class KivoTextField;
class PaymentReceiptService;
class QLabel;

// A repayment against one credit: what was lent, what has been paid and what is left; the
// amount paid now (the whole balance in one tap, or part of it), the method and a note. The
// payment goes through the credit book; afterwards the page offers the payment's receipt (PDF,
// to print or save) and, once nothing is left, shows the credit settled.
//
// With a current store that refuses "can_collect_credit" (or without a current store) both
// payment buttons are disabled. A credit id that names no credit on this device shows a
// message and the way back.
class RecordCreditPaymentScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<PaymentReceiptService> receipts; // none: no receipt can be made
        std::shared_ptr<const Session> session;          // the current store, the employee, the currency
        DocumentOutput *output = nullptr;                // none: the print-and-share dialog
    };

    // The last payment recorded during this visit: what its receipt prints.
    struct RecordedPayment {
        qint64 amount = 0;
        qint64 previouslyPaid = 0;
        qint64 left = 0;
        QString method;
        QDateTime paidAt;
    };

    enum class View { loading, notFound, open, settled };

    RecordCreditPaymentScreen(Dependencies deps, QString transactionId, QWidget *parent = nullptr);
    ~RecordCreditPaymentScreen() override;

    View view() const { return m_view; }
    const std::optional<CreditTransactionModel> &credit() const { return m_credit; }
    const std::optional<RecordedPayment> &lastPayment() const { return m_lastPayment; }
    QString method() const { return m_method; }
    bool isSaving() const { return m_saving; }
    bool isSharing() const { return m_sharing; }
    bool mayCollect() const;
    QString lastReceiptNumber() const { return m_lastReceiptNumber; }

    // Reads the credit and its customer again.
    void loadTransaction();
    // "Pay Full Amount" (inFull) or "Record Partial Payment".
    QCoro::Task<> recordPayment(bool inFull);
    // "Share Receipt": the receipt of the last payment of this visit.
    QCoro::Task<> sharePaymentReceipt();

signals:
    void receiptShared(const QString &receiptNumber);

protected:
    void retranslate() override;

private:
    void rebuild();
    QWidget *buildBody();
    void chooseMethod(const QString &id);
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;
    void applyPermission();

    Dependencies m_deps;
    QString m_transactionId;
    View m_view = View::loading;
    std::optional<CreditTransactionModel> m_credit;
    std::optional<QString> m_customerName;
    std::optional<QString> m_customerPhone;
    QString m_method = QStringLiteral("cash");
    QString m_notesText;
    bool m_saving = false;
    bool m_sharing = false;
    std::optional<RecordedPayment> m_lastPayment;
    QString m_lastReceiptNumber;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    KivoTextField *m_amount = nullptr;
    KivoTextField *m_notes = nullptr;
    QList<KivoFilterChip *> m_chips;
    KivoButton *m_payFull = nullptr;
    KivoButton *m_payPartial = nullptr;
    KivoButton *m_share = nullptr;
    QLabel *m_permissionCaption = nullptr;
};
