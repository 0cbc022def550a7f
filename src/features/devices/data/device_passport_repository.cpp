/*
 * Loads and saves one passport per IMEI, and turns the events in a phone's life into new passport
 * versions. Lookups go through byImei, which reduces what was typed to digits. The changing
 * methods then share one path: read the stored passport, derive the changed one from it through
 * the domain type, and hand that to save, which writes the row and its queue entry together. No
 * upload pass is asked for here, so a caller can wrap several changes in its own transaction.
 */
#include "features/devices/data/device_passport_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/unit_ops.h"
#include "core/utils/imei.h"

#include <QDebug>

namespace {

QString reasonText(IntakeRefused::Reason reason)
{
    switch (reason) {
    case IntakeRefused::Reason::deviceBlocked:
        return QStringLiteral("the device is blocked");
    case IntakeRefused::Reason::imeiInStock:
        return QStringLiteral("the IMEI is already in stock in this store");
    }
    return {};
}

} // namespace

// what() carries the reason but not the IMEI; a handler that has to show the number reads it from
// imei().
IntakeRefused::IntakeRefused(Reason reason, const QString &imei)
    : std::runtime_error(QStringLiteral("intake refused: %1").arg(reasonText(reason)).toStdString()), m_reason(reason),
      m_imei(imei)
{
}

DevicePassportRepository::DevicePassportRepository(std::shared_ptr<AppDatabase> db) : m_db(std::move(db)) {}

std::optional<DevicePassport> DevicePassportRepository::byImei(const QString &imei)
{
    // Separators go before the lookup, so "35-2099 001" asks for "352099001". A text without
    // digits ends here, before any query.
    const QString digits = Imei::normalise(imei);
    if (digits.isEmpty())
        return std::nullopt;
    const auto row = m_db->units().loadPassport(digits);
    if (!row)
        return std::nullopt;
    return DevicePassport::fromRow(*row);
}

QList<DevicePassport> DevicePassportRepository::findBy(const std::optional<QString> &ownerPhone,
                                                       const std::optional<QString> &saleId)
{
    // Applied below to the phone search only, and after matching: the digits are compared here and
    // not in the query, so a limit on the rows read could cut off real matches.
    constexpr int kLimit = 50;
    QList<DevicePassport> found;
    if (ownerPhone) {
        // Phones are stored as typed ("+237 6 99 ..", "699-.."), so both sides are compared
        // by their digits.
        const QString wanted = Imei::normalise(*ownerPhone);
        // Without this, a search text with no digits would equal every stored phone that has none
        // either. The digits are compared whole: "+237 699" gives "237699" and does not match a
        // stored "699".
        if (wanted.isEmpty())
            return found;
        const auto rows = m_db->units().loadPassportsWithOwnerPhone();
        for (const QVariantMap &row : rows) {
            if (Imei::normalise(row.value(QStringLiteral("owner_phone")).toString()) != wanted)
                continue;
            found.append(DevicePassport::fromRow(row));
            if (found.size() == kLimit)
                break;
        }
        return found;
    }
    // Reached only when no phone was given; a phone, even one that matches nothing, means saleId
    // is not looked at.
    const auto rows = m_db->units().findPassportsBy(std::nullopt, saleId);
    for (const QVariantMap &row : rows)
        found.append(DevicePassport::fromRow(row));
    return found;
}

DevicePassport DevicePassportRepository::openOnIntake(const OpenOnIntake &args)
{
    const QString digits = Imei::normalise(args.imei);
    // May be none: a first intake opens a passport, a later one builds on what is stored. The
    // block is tested before anything is built or saved, so a refusal leaves the row as it was.
    const std::optional<DevicePassport> existing = byImei(digits);
    if (existing && existing->status == PassportStatus::blocked)
        throw IntakeRefused(IntakeRefused::Reason::deviceBlocked, digits);

    DevicePassport::Intake intake;
    intake.imei = digits;
    intake.model = args.model;
    intake.now = args.now;
    intake.storeId = args.storeId;
    intake.storeName = args.storeName;
    intake.externalReceiptNote = args.externalReceiptNote;
    intake.warrantyFromNetwork = args.warrantyFromNetwork;
    const DevicePassport passport = DevicePassport::openedOnIntake(existing, args.unit, intake);
    save(passport);
    return passport;
}

void DevicePassportRepository::save(const DevicePassport &passport)
{
    // The row and its queue entry stand or fall together; apart, a passport could change without
    // being uploaded, or be queued without its change. The payload names the store alone, so the
    // passport's new content is not in the queue entry.
    m_db->transaction([&] {
        m_db->units().upsertPassport(passport.toRow());
        enqueueChange(*m_db, {kEntityType, QStringLiteral("update"), passport.imei,
                              queuePayload({{QStringLiteral("storeId"), passport.storeId}}), QueueRowKey::entity});
    });
}

std::optional<DevicePassport> DevicePassportRepository::recordSale(const RecordSale &args)
{
    const QDateTime at = args.now.value_or(QDateTime::currentDateTime());
    const auto passport = byImei(args.imei);
    if (!passport)
        return std::nullopt;
    DevicePassport::Sale sale;
    sale.customerName = args.customerName;
    sale.customerPhone = args.customerPhone;
    sale.at = at;
    sale.saleId = args.saleId;
    sale.storeId = args.storeId;
    sale.storeName = args.storeName;
    // Points into args, which outlives the call to sold() below. The pointer must not be kept
    // beyond this method.
    if (args.unit)
        sale.unit = &*args.unit;
    const DevicePassport after = passport->sold(sale);
    save(after);
    return after;
}

std::optional<DevicePassport> DevicePassportRepository::setStatus(const QString &imei, const QDateTime &now,
                                                                  PassportStatus status, const QString &storeId,
                                                                  const QString &storeName,
                                                                  const std::optional<QString> &note)
{
    const auto passport = byImei(imei);
    if (!passport)
        return std::nullopt;
    const DevicePassport after = passport->withStatus(status, now, storeId, storeName, note);
    save(after);
    return after;
}

std::optional<DevicePassport> DevicePassportRepository::recordWriteOff(const QString &imei, const QDateTime &now,
                                                                       const QString &storeId,
                                                                       const std::optional<QString> &reason)
{
    const auto passport = byImei(imei);
    if (!passport)
        return std::nullopt;
    // The event is added through withEvent rather than withStatus, which is why a write-off leaves
    // the passport's status alone.
    PassportEvent event;
    event.type = QStringLiteral("written_off");
    event.at = now;
    event.storeId = storeId;
    event.note = reason;
    const DevicePassport after = passport->withEvent(event);
    save(after);
    return after;
}
