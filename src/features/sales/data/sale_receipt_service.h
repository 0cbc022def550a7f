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
class QObject;
class ReceiptTemplateRepository;
class SecureStorageService;

// The receipt of a recorded sale: the sale row (watched, for whether it reached the server),
// its lines (those of a synced sale without local lines fetched back from the server), and the
// receipt PDF assembled from the local database, the store's settings and the receipt builder.
class SaleReceiptService {
public:
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ApiClient> api;                       // none: lines are never fetched
        std::shared_ptr<ReceiptTemplateRepository> templates; // none: the standard layout
        std::shared_ptr<SecureStorageService> secureStorage;  // the stored user, when none is signed in now
    };

    // The sale as it was recorded: what the receipt prints beside its lines.
    struct Sale {
        QString saleId;
        qint64 totalAmount = 0;
        qint64 subtotal = 0;
        qint64 discountAmount = 0;
        QDateTime timestamp;
        std::optional<QString> customerName; // as typed; a blank name looks up no contact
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

    // Builds the sale's receipt for the store in the language ("fr" or "en"), taking the next
    // receipt number of the day. `signedInUser` is the user of the sign-in state (none after a
    // restart: the user stored on the device stands in). Throws std::exception on any failure
    // (a sale without lines included).
    QCoro::Task<Receipt> buildReceipt(Sale sale, StoreModel store, QString languageCode,
                                      std::optional<QJsonObject> signedInUser);

private:
    Dependencies m_deps;
};
