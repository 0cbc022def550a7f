#pragma once

#include "core/models/store_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DevicePreferences;
class ReceiptTemplateRepository;
class Session;

// The receipt of a credit repayment, assembled from the store (its name, city, logo, layout
// and receipt phone), the store's next receipt number of the day and the receipt builder.
class PaymentReceiptService {
public:
    struct Dependencies {
        std::shared_ptr<ReceiptTemplateRepository> templates; // none: the standard layout
        std::shared_ptr<const Session> session;               // the member whose phone the receipt may show
        std::shared_ptr<const DevicePreferences> preferences; // whether receipts show the phone; none: they do not
    };

    // The repayment as it was recorded.
    struct Repayment {
        qint64 amountPaid = 0;
        qint64 previouslyPaid = 0;
        qint64 remainingBalance = 0;
        qint64 originalAmount = 0;
        QString paymentMethod; // its id, as recorded
        QDateTime paidAt;
        QString customerName; // the caller's "Unknown" when the customer is not known
    };

    struct Receipt {
        QString number;
        QByteArray pdf;
        QString fileName; // "kivo_payment_" + number + ".pdf"
    };

    explicit PaymentReceiptService(Dependencies deps);

    // Builds the receipt for the store in the language ("fr" or "en"), taking the store's next
    // receipt number (every call takes one, even when a later step fails). Throws
    // std::exception on any failure.
    QCoro::Task<Receipt> build(Repayment repayment, StoreModel store, QString languageCode);

private:
    Dependencies m_deps;
};
