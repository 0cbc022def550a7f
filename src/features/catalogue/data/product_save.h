#pragma once

#include "core/sync/sync_pass_request.h"
#include "features/categories/domain/category_template.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class AppDatabase;
class ProductAttributesRepository;
class ProductUnitRepository;

// A new product as the add-product form hands it over (amounts already worked out).
struct NewProduct {
    QString id;        // made when the form opened
    QString storeId;   // not empty
    QString storeName; // for the device passport of a first unit
    QString name;      // trimmed, not empty
    std::optional<QString> globalProductId;
    qint64 costPerUnit = 0;
    qint64 sellingPrice = 0;
    std::optional<qint64> minPrice; // the minimum-price text read as money; none when empty
    bool tracksStock = true;
    qint64 quantity = 0; // the typed quantity while stock is tracked, else 0
    qint64 lowStockThreshold = 0;
    QString category; // trimmed
    QString unit;     // trimmed
    std::optional<QString> imageUrl;
    std::optional<QString> imagePublicId;
    std::optional<QDate> expiryDate;
    std::optional<CategoryTemplate> categoryTemplate; // the applied template
    QVariantMap attributes;                           // the intake's values
    bool willTrackUnits = false;
};

// Writes a new product locally and queues its creation: the product row (its quantity
// seeding the stock ledger with an opening movement that is not uploaded), the category
// attributes when a template is applied, the first device when the intake holds a usable
// IMEI, and the queue row "sync_<id>" with the payload keys in a fixed order, all in one
// transaction: a failure anywhere leaves nothing behind. Then asks for an upload pass.
class ProductSave {
public:
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ProductAttributesRepository> attributes;
        std::shared_ptr<ProductUnitRepository> units;
        SyncPassRequest triggerSync;
    };

    enum class Outcome { saved, duplicateName, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        // The IMEI taken in as the first device (its digits), when there was one.
        std::optional<QString> acceptedImei;
        QString error; // the reason of a failure, for the log
    };

    explicit ProductSave(Dependencies deps);

    // The IMEI of the intake's "imei" value that the save takes in: its digits when it has
    // no problem or only a bad check digit; none otherwise.
    static std::optional<QString> acceptedImei(const QVariantMap &attributes);
    // The local quantity: 0 when devices are tracked or an IMEI was accepted, else the
    // quantity.
    static qint64 localQuantity(const NewProduct &product, const std::optional<QString> &imei);
    // The creation payload as JSON text, keys in order: storeId, customName, costPrice,
    // sellingPrice, quantity, lowStockThreshold, tracksStock, then globalProductId,
    // category, unit, minPrice (above 0), expiryDate, categoryTemplateId, attributes (not
    // empty), imageUrl and imagePublicId, each only when set.
    static QString payload(const NewProduct &product, qint64 quantity);
    // "YYYY-MM-DD".
    static QString isoDate(const QDate &date);

    Result save(const NewProduct &product, const QDateTime &now = QDateTime::currentDateTime());

private:
    Dependencies m_deps;
};
