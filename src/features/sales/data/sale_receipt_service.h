#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;
class DevicePreferences;
class QObject;
class ReceiptTemplateRepository;
class Session;

// The documents of a recorded sale: the sale row (watched, for whether it reached the server),
// its lines (those of a synced sale without local lines fetched back from the server), and the
// receipt, the credit note of its refund and its invoice, each a PDF assembled from the local
// database, the store's settings and the receipt builder. Amounts print in the store's own
// currency and the payment cell names the method the sale was really paid with.
class SaleReceiptService {
public:
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ApiClient> api;                       // none: lines are never fetched
        std::shared_ptr<ReceiptTemplateRepository> templates; // none: the standard layout
        std::shared_ptr<const Session> session;               // the member whose phone a document may show
        std::shared_ptr<const DevicePreferences> preferences; // the store's tax and receipt phone; none: neither
    };

    // The sale as it was recorded: what the receipt prints beside its lines.
    struct Sale {
        QString saleId;
        qint64 totalAmount = 0;
        qint64 subtotal = 0;
        qint64 discountAmount = 0;
        QDateTime timestamp;
        std::optional<QString> customerName; // as typed; a blank name looks up no contact

        // A sale row as it is stored.
        static Sale of(const LocalSale &row);
    };

    struct Receipt {
        QString number;
        QByteArray pdf;
    };

    explicit SaleReceiptService(Dependencies deps);

    // The sale row, read again whenever it changes; it lives as a child of `parent`. Without a
    // database the handle holds no value and never changes.
    OpsWatch<std::optional<LocalSale>> watchSale(const QString &saleId, QObject *parent) const;

    // The sale's lines; a synced sale without local lines has them fetched from the server
    // (GET "/sales/<server id>?storeId=<store id>") and stored first. Never fails: any problem
    // gives an empty list.
    QCoro::Task<QList<LocalSaleItem>> ensureSaleItems(QString saleId, StoreModel store);

    // Builds the sale's receipt for the store in the language ("fr" or "en"). The first
    // receipt of a sale takes the next receipt number of the day, which is kept with the sale;
    // every later copy prints that same number. Throws std::exception on any failure (a sale
    // without lines included).
    QCoro::Task<Receipt> buildReceipt(Sale sale, StoreModel store, QString languageCode);

    // The credit note of the sale's refund, numbered "REFUND-" + the next receipt number of
    // the day: the sale's local lines only (none: nothing is built and none is given), the
    // store's city as its place, no customer and no shop phone, the refund's time and reason.
    // Throws std::exception when it cannot be built.
    QCoro::Task<std::optional<Receipt>> buildRefundReceipt(LocalSale sale, StoreModel store,
                                                           std::optional<QString> reason, QDateTime refundedAt,
                                                           QString languageCode);

    // An A4 invoice of the sale, numbered after its recorded time (invoiceNumber), issued on
    // that time, with the sale's lines, amounts and customer name, the shop's phone, and the
    // tax the store charges shown as contained in the total (the total is the sale's, unchanged).
    // Takes no receipt number. Throws std::exception on any failure (a sale without lines
    // included).
    QCoro::Task<Receipt> buildInvoice(LocalSale sale, StoreModel store, QString languageCode);

    // "INV-" + the local date and time of `recordedAt` as yyyyMMdd-HHmmss: the same for every
    // print of one sale.
    static QString invoiceNumber(const QDateTime &recordedAt);

private:
    Dependencies m_deps;
};
