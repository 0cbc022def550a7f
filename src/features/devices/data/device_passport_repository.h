#pragma once

#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/product_unit.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class AppDatabase;

// Raised when a piece may not be taken into stock. Nothing has been written.
class IntakeRefused : public std::runtime_error {
public:
    enum class Reason {
        deviceBlocked, // the IMEI's passport is blocked (reported stolen or locked by the network)
        imeiInStock,   // another in-stock piece of the same store holds the IMEI
    };
    IntakeRefused(Reason reason, const QString &imei);
    Reason reason() const { return m_reason; }
    QString imei() const { return m_imei; }

private:
    Reason m_reason;
    QString m_imei;
};

// Stores device passports (one device_passports row per IMEI) and queues each change for
// upload as "device_passport". It never asks for an upload itself: its callers do, once
// their whole change is written.
class DevicePassportRepository {
public:
    explicit DevicePassportRepository(std::shared_ptr<AppDatabase> db);

    // The passport of the IMEI (separators allowed), or none.
    std::optional<DevicePassport> byImei(const QString &imei);

    // Passports whose owner phone has the same digits as ownerPhone when one is given, else
    // those of the sale; newest change first, at most 50.
    QList<DevicePassport> findBy(const std::optional<QString> &ownerPhone, const std::optional<QString> &saleId);

    struct OpenOnIntake {
        std::optional<QString> externalReceiptNote;
        QString imei;
        std::optional<QString> model;
        QDateTime now;
        QString storeId;
        QString storeName;
        ProductUnit unit;
        bool warrantyFromNetwork = true;
    };
    // Opens (or reopens) the device's passport for an intake and saves it. Throws
    // IntakeRefused when the stored passport is blocked: a local intake never lifts a block.
    DevicePassport openOnIntake(const OpenOnIntake &args);

    // Writes the row and queues its upload (operation "update", payload {"storeId"}).
    void save(const DevicePassport &passport);

    struct RecordSale {
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        QString imei;
        std::optional<QDateTime> now; // the current time when absent
        QString saleId;
        QString storeId;
        QString storeName;
        std::optional<ProductUnit> unit; // the piece sold under the IMEI, when known
    };
    // The passport after the sale, or none (nothing written) when the IMEI has none.
    std::optional<DevicePassport> recordSale(const RecordSale &args);

    // The passport with the new status and its event, or none when the IMEI has none.
    std::optional<DevicePassport> setStatus(const QString &imei, const QDateTime &now, PassportStatus status,
                                            const QString &storeId, const QString &storeName,
                                            const std::optional<QString> &note = std::nullopt);

    // Appends a "written_off" event (status unchanged) and saves; none when the IMEI has
    // no passport.
    std::optional<DevicePassport> recordWriteOff(const QString &imei, const QDateTime &now, const QString &storeId,
                                                 const std::optional<QString> &reason);

    static inline const QString kEntityType = QStringLiteral("device_passport");

private:
    std::shared_ptr<AppDatabase> m_db;
};
