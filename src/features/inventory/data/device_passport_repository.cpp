/*
 * Keeps one passport per device in device_passports, keyed by the digits of its IMEI, and queues
 * each change for upload. The changing methods share one path: look the passport up with byImei(),
 * derive a changed copy from it, and hand that to save(), which writes row and queue entry in one
 * transaction. Only openOnIntake() creates a passport; the sale, status and write-off methods
 * return nothing and write nothing when the device has none. The methods are also called from
 * inside a transaction of the unit repository, so transactions have to nest.
 */
#include "features/inventory/data/device_passport_repository.h"

#include "core/storage/database/app_database.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

const QString kPassports = QStringLiteral("device_passports");

// The switch has no default, so a compiler can warn when a new reason lacks a text. The return
// after it covers a value outside the enumerators.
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

// The message names the reason but not the IMEI, which is kept in its own member; for a blocked
// device it reads "intake refused: the device is blocked".
IntakeRefused::IntakeRefused(Reason reason, const QString &imei)
    : std::runtime_error(QStringLiteral("intake refused: %1").arg(reasonText(reason)).toStdString()), m_reason(reason),
      m_imei(imei)
{
}

// Keeps just the ASCII digits 0 to 9, so "35-209900 176148/1" becomes "352099001761481". Digits of
// other scripts are dropped too. A text without digits gives an empty result, which callers have
// to check. findBy() uses it for phone numbers as well.
QString device_storage::imeiDigits(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// One queue entry per entity: the id joins type and local id, and a repeated change replaces
// payload and operation and starts the attempts again from 0. It opens no transaction itself; call
// it in the one that writes the row, or the two can come apart.
void device_storage::enqueueEntity(AppDatabase &db, const QString &entityType, const QString &localId,
                                   const QString &operation, const QJsonObject &payload)
{
    const QString id = entityType + QLatin1Char('_') + localId;
    const QString json = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const qint64 nowSeconds = QDateTime::currentSecsSinceEpoch();
    db.execute(QStringLiteral("INSERT INTO sync_queue (id, entity_type, operation, local_id, payload, status, "
                              "attempts, created_at, next_retry_at) VALUES (?, ?, ?, ?, ?, 'pending', 0, ?, NULL) "
                              "ON CONFLICT(id) DO UPDATE SET entity_type = excluded.entity_type, "
                              "operation = excluded.operation, local_id = excluded.local_id, "
                              "payload = excluded.payload, status = 'pending', attempts = 0, "
                              "created_at = excluded.created_at, next_retry_at = NULL"),
               {id, entityType, operation, localId, json, nowSeconds}, {QStringLiteral("sync_queue")});
}

DevicePassportRepository::DevicePassportRepository(std::shared_ptr<AppDatabase> db) : m_db(std::move(db)) {}

// Accepts an IMEI in the form it was typed, since the lookup uses its digits. A text without
// digits ends here without a query.
std::optional<DevicePassport> DevicePassportRepository::byImei(const QString &imei)
{
    const QString digits = device_storage::imeiDigits(imei);
    if (digits.isEmpty())
        return std::nullopt;
    const auto row = m_db->selectOne(QStringLiteral("SELECT * FROM device_passports WHERE imei = ?"), {digits});
    if (!row)
        return std::nullopt;
    return DevicePassport::fromRow(*row);
}

// The phone takes precedence: when it is given, the sale id is not looked at. Both ways return at
// most 50 passports, the most recently updated first.
QList<DevicePassport> DevicePassportRepository::findBy(const std::optional<QString> &ownerPhone,
                                                       const std::optional<QString> &saleId)
{
    constexpr int kLimit = 50;
    QList<DevicePassport> found;
    if (ownerPhone) {
        // Phones are stored as typed ("+237 6 99 ..", "699-.."), so both sides are compared
        // by their digits.
        const QString wanted = device_storage::imeiDigits(*ownerPhone);
        if (wanted.isEmpty())
            return found;
        // The query has no LIMIT because the match is made here on the digits; a limit in SQL
        // would cut off rows before they were compared. The loop stops at the limit instead.
        const auto rows = m_db->select(QStringLiteral("SELECT * FROM device_passports WHERE owner_phone IS NOT NULL "
                                                      "ORDER BY updated_at DESC"));
        for (const QVariantMap &row : rows) {
            if (device_storage::imeiDigits(row.value(QStringLiteral("owner_phone")).toString()) != wanted)
                continue;
            found.append(DevicePassport::fromRow(row));
            if (found.size() == kLimit)
                break;
        }
        return found;
    }
    const auto rows = m_db->select(QStringLiteral("SELECT * FROM device_passports WHERE sale_id = ? "
                                                  "ORDER BY updated_at DESC LIMIT %1")
                                       .arg(kLimit),
                                   {saleId.value_or(QString())});
    for (const QVariantMap &row : rows)
        found.append(DevicePassport::fromRow(row));
    return found;
}

// A known passport is carried on, not replaced: it goes into openedOnIntake() together with the
// new unit. The blocked check comes before the first write, so a refusal leaves the stored
// passport as it was. The IMEI should contain a digit, because the digits become the key.
DevicePassport DevicePassportRepository::openOnIntake(const OpenOnIntake &args)
{
    const QString digits = device_storage::imeiDigits(args.imei);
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

// The queue payload holds just the store id, not the passport's values.
void DevicePassportRepository::save(const DevicePassport &passport)
{
    m_db->transaction([&] {
        upsertPassport(passport.toRow());
        device_storage::enqueueEntity(*m_db, kEntityType, passport.imei, QStringLiteral("update"),
                                      QJsonObject{{QStringLiteral("storeId"), passport.storeId}});
    });
}

// A sale without a time counts as made now. An empty result means that the device has no passport,
// which is no error.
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

// Adds a "written_off" event through withEvent(), where setStatus() goes through withStatus(); the
// reason becomes the event's note.
std::optional<DevicePassport> DevicePassportRepository::recordWriteOff(const QString &imei, const QDateTime &now,
                                                                       const QString &storeId,
                                                                       const std::optional<QString> &reason)
{
    const auto passport = byImei(imei);
    if (!passport)
        return std::nullopt;
    PassportEvent event;
    event.type = QStringLiteral("written_off");
    event.at = now;
    event.storeId = storeId;
    event.note = reason;
    const DevicePassport after = passport->withEvent(event);
    save(after);
    return after;
}

// Expects to run inside the transaction of save(), so that the check for a known IMEI and the
// write that depends on it belong together.
void DevicePassportRepository::upsertPassport(const QVariantMap &row)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const QString imei = row.value(QStringLiteral("imei")).toString();
    const bool known =
        m_db->selectOne(QStringLiteral("SELECT 1 FROM device_passports WHERE imei = ?"), {imei}).has_value();
    if (!known) {
        QVariantMap insert;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            // NULL values are left out, because a column named in an INSERT with NULL does not
            // take its default.
            if (it.value().isValid() && !it.value().isNull())
                insert.insert(it.key(), it.value());
        }
        insert.insert(QStringLiteral("sync_status"), QStringLiteral("pending_create"));
        if (!insert.contains(QStringLiteral("created_at")))
            insert.insert(QStringLiteral("created_at"), nowMs);
        insert.insert(QStringLiteral("updated_at"), nowMs);
        // Columns left out take the table's defaults (warranty 0 and "none", status
        // "active", origin "in_network", empty condition and history).
        m_db->insertMap(kPassports, insert);
        return;
    }
    // Here NULL values stay in, unlike in the insert, so a field that was cleared in the passport
    // is cleared in the row too.
    QVariantMap set = row;
    // The key and the creation time stay as first stored, even when the passport carries another
    // created_at.
    set.remove(QStringLiteral("imei"));
    set.remove(QStringLiteral("created_at"));
    set.insert(QStringLiteral("sync_status"), QStringLiteral("pending_update"));
    set.insert(QStringLiteral("updated_at"), nowMs);
    m_db->updateMap(kPassports, set, QStringLiteral("imei = ?"), {imei});
}
