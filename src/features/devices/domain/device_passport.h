#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

struct ProductUnit;

// A device passport is the record of one physical device, keyed by its IMEI, that
// follows it from shop to shop: intake, sale, swap, refund. One row of device_passports
// per IMEI; every change is queued for upload as "device_passport".

// Raised when a stored passport row lacks its IMEI or store id as texts.
class PassportRowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class PassportStatus { active, inStock, swapped, resold, blocked };
enum class WarrantySource { none, network, shopHonoured };
enum class PassportOrigin { inNetwork, external };

// Stored texts; a text that matches none reads as the default (active, none, inNetwork).
QString passportStatusName(PassportStatus status);
PassportStatus passportStatusFromName(const QString &stored);
QString warrantySourceName(WarrantySource source);
WarrantySource warrantySourceFromName(const QString &stored);
QString passportOriginName(PassportOrigin origin);
PassportOrigin passportOriginFromName(const QString &stored);

struct PassportEvent {
    QString type;
    QDateTime at;
    std::optional<QString> storeId;
    std::optional<QString> storeName;
    std::optional<QString> note;
    std::optional<qint64> amount; // only ever read from stored JSON

    // "type" missing or null reads as "unknown"; "at" and "amount" are any numbers taken
    // as whole values ("at" missing is the epoch); the other keys are texts or absent.
    static PassportEvent fromJson(const QJsonObject &json);
    // "type" and "at" (ms) always; the others only when set.
    QJsonObject toJson() const;
};

struct DevicePassport {
    QString imei; // digits only
    QString storeId;
    std::optional<QString> unitId;
    std::optional<QString> productId;
    std::optional<QString> model;
    std::optional<QString> variantLabel;
    std::optional<QString> soldByStoreId;
    std::optional<QString> soldByStoreName;
    std::optional<QString> saleId;
    std::optional<QDateTime> saleDate;
    std::optional<QString> ownerCustomerId;
    std::optional<QString> ownerName;
    std::optional<QString> ownerPhone;
    int warrantyMonths = 0;
    std::optional<QDateTime> warrantyUntil;
    WarrantySource warrantySource = WarrantySource::none;
    PassportStatus status = PassportStatus::active;
    PassportOrigin origin = PassportOrigin::inNetwork;
    std::optional<QString> externalReceiptNote;
    QVariantMap condition;
    QList<PassportEvent> history; // oldest first
    std::optional<QDateTime> createdAt;

    // A passport from a device_passports row keyed by column name. Damaged condition or
    // history JSON reads as empty; unknown enumeration texts read as their defaults.
    // Throws PassportRowError when imei or store_id is not a text.
    static DevicePassport fromRow(const QVariantMap &row);

    // The row handed to the database: every column but sync_status and updated_at, times
    // in milliseconds since the epoch, null where a field is not set.
    QVariantMap toRow() const;

    // Changes for copyWith; a value left out keeps the current one (nothing is cleared).
    struct Changes {
        std::optional<QList<PassportEvent>> history;
        std::optional<QString> ownerName;
        std::optional<QString> ownerPhone;
        std::optional<QDateTime> saleDate;
        std::optional<QString> saleId;
        std::optional<QString> soldByStoreId;
        std::optional<QString> soldByStoreName;
        std::optional<PassportStatus> status;
        std::optional<QString> storeId;
        std::optional<int> warrantyMonths;
        std::optional<WarrantySource> warrantySource;
        std::optional<QDateTime> warrantyUntil;
    };
    DevicePassport copyWith(const Changes &changes) const;

    // A copy with the event appended to the history.
    DevicePassport withEvent(const PassportEvent &event) const;

    // What a device's passport becomes when a shop takes it into stock.
    struct Intake {
        QString imei; // digits only
        std::optional<QString> model;
        QDateTime now;
        QString storeId;
        QString storeName;
        std::optional<QString> externalReceiptNote;
        bool warrantyFromNetwork = true;
    };
    static inline const QString kOffNetworkNote = QStringLiteral("Off-network intake, receipt unverified");
    // A blocked passport stays blocked through every change below: a block comes only
    // from the network.
    //
    // The passport after an intake of the unit: status inStock, owner cleared, warranty
    // months 0 with source none, the first seller, sale and warranty end kept from the
    // existing passport, and an "intake" event appended. The origin of an existing passport
    // never changes; a new one is external when a receipt note is given or the warranty
    // does not come from the network.
    static DevicePassport openedOnIntake(const std::optional<DevicePassport> &existing, const ProductUnit &unit,
                                         const Intake &intake);

    struct Sale {
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        QDateTime at;
        QString saleId;
        QString storeId;
        QString storeName;
        // The piece sold under this IMEI, when known: the passport then names it and its variant.
        const ProductUnit *unit = nullptr;
    };
    // The passport after a sale: new warranty end and source when it has warranty months,
    // the first seller kept for ever (a blank one counts as none), the owner set (an absent
    // or blank name or phone keeps the stored one), status active (in network) or resold
    // (external), a "sold" event. With the piece sold, its id, product and variant.
    DevicePassport sold(const Sale &sale) const;

    // How a piece's variant reads on its passport: its variant label, else what its own
    // variant values read as; none when it names neither.
    static std::optional<QString> variantOf(const ProductUnit &unit);

    // The passport with a new status and an event of that status' stored name.
    DevicePassport withStatus(PassportStatus newStatus, const QDateTime &at, const QString &storeId,
                              const QString &storeName, const std::optional<QString> &note = std::nullopt) const;

    // The calendar date months after the day, at local midnight, rolling over like a
    // date constructor (31 January + 1 month is 3 March, or 2 March in a leap year).
    static QDateTime warrantyEnd(const QDateTime &saleDate, int months);

    // False without a warranty source or end; else whether the end is after now.
    bool warrantyValid(const QDateTime &now = QDateTime::currentDateTime()) const;
    // Whole days from now to the warranty end, truncated toward zero; none without a
    // source or end.
    std::optional<qint64> warrantyDaysLeft(const QDateTime &now = QDateTime::currentDateTime()) const;
};
