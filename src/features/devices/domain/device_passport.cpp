/*
 * Converts device passports between database rows and objects, and works out what a passport
 * becomes after an intake, a sale or a change of status. Reading is strict about the IMEI and
 * store id and falls back to defaults for other damaged values. The transitions leave the current
 * object untouched and return a changed copy with one more history event, so the caller has to
 * store the result. A blocked status survives each of them, though the event is still recorded.
 * Warranty answers depend on both the source and the end date: with source none, a stored end date
 * counts for nothing.
 */
#include "features/devices/domain/device_passport.h"

#include "core/utils/variant_kinds.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/variant_group.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <cmath>
#include <utility>

namespace {

// These texts are what the database holds, so renaming one makes rows already stored read as
// active. The first place matters too: a missing or unknown status reads as active.
constexpr std::array<std::pair<PassportStatus, const char *>, 5> kPassportStatusNames{{
    {PassportStatus::active, "active"},
    {PassportStatus::inStock, "in_stock"},
    {PassportStatus::swapped, "swapped"},
    {PassportStatus::resold, "resold"},
    {PassportStatus::blocked, "blocked"},
}};

constexpr std::array<std::pair<WarrantySource, const char *>, 3> kSourceNames{{
    {WarrantySource::none, "none"},
    {WarrantySource::network, "network"},
    {WarrantySource::shopHonoured, "shop_honoured"},
}};

constexpr std::array<std::pair<PassportOrigin, const char *>, 2> kOriginNames{{
    {PassportOrigin::inNetwork, "in_network"},
    {PassportOrigin::external, "external"},
}};

// A value absent from its table is written as the first entry's text, without any error. A new
// enumeration member therefore needs its table entry, or it would be stored as the default.
template <class Enum, std::size_t N>
QString nameOf(const std::array<std::pair<Enum, const char *>, N> &table, Enum value)
{
    for (const auto &[member, text] : table) {
        if (member == value)
            return QString::fromLatin1(text);
    }
    return QString::fromLatin1(table.front().second);
}

// The first entry of each table is its default.
template <class Enum, std::size_t N>
Enum valueOf(const std::array<std::pair<Enum, const char *>, N> &table, const QString &stored)
{
    // The comparison is exact and case-sensitive: "In_Stock" matches nothing and gives the
    // default.
    for (const auto &[member, text] : table) {
        if (stored == QLatin1String(text))
            return member;
    }
    return table.front().first;
}

// No conversion is tried: an IMEI stored as a number throws just as a missing one does, and the
// message names the column.
QString requiredColumnText(const QVariantMap &row, const QString &column)
{
    const QVariant value = row.value(column);
    if (!variantIsPresent(value) || value.typeId() != QMetaType::QString)
        throw PassportRowError(QStringLiteral("device_passports.%1 is not a text").arg(column).toStdString());
    return value.toString();
}

// Applies the same test as requiredColumnText(), but a value of the wrong type reads as unset
// instead of throwing.
std::optional<QString> optionalColumnText(const QVariantMap &row, const QString &column)
{
    const QVariant value = row.value(column);
    if (!variantIsPresent(value) || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QDateTime> optionalTime(const QVariantMap &row, const QString &column)
{
    const QVariant value = row.value(column);
    if (!variantIsPresent(value) || !variantIsNumber(value))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

// Returns an empty text for anything that is not a text. No table holds an empty name, so the
// enumeration then takes its default.
QString storedColumnText(const QVariantMap &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Absent, empty and malformed JSON all give a null document, for which isObject() and isArray()
// are both false. fromRow() relies on this to leave condition and history empty.
QJsonDocument decode(const QVariant &value)
{
    if (!variantIsPresent(value))
        return {};
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return doc;
}

QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

QVariant msOrNull(const std::optional<QDateTime> &time)
{
    return time ? QVariant(time->toMSecsSinceEpoch()) : QVariant();
}

// Only a JSON string counts; null, a number or a missing key reads as unset, while an empty string
// is kept.
std::optional<QString> jsonText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A JSON number taken as a whole number (a fraction is dropped).
qint64 wholeNumber(const QJsonValue &value)
{
    // Truncates toward zero: 1500.9 becomes 1500 and -1.5 becomes -1. Doubles hold whole numbers
    // exactly up to 2^53, far above present-day millisecond times.
    return static_cast<qint64>(std::trunc(value.toDouble()));
}

} // namespace

QString passportStatusName(PassportStatus status)
{
    return nameOf(kPassportStatusNames, status);
}
PassportStatus passportStatusFromName(const QString &stored)
{
    return valueOf(kPassportStatusNames, stored);
}
QString warrantySourceName(WarrantySource source)
{
    return nameOf(kSourceNames, source);
}
WarrantySource warrantySourceFromName(const QString &stored)
{
    return valueOf(kSourceNames, stored);
}
QString passportOriginName(PassportOrigin origin)
{
    return nameOf(kOriginNames, origin);
}
PassportOrigin passportOriginFromName(const QString &stored)
{
    return valueOf(kOriginNames, stored);
}

PassportEvent PassportEvent::fromJson(const QJsonObject &json)
{
    PassportEvent event;
    event.type = jsonText(json, QStringLiteral("type")).value_or(QStringLiteral("unknown"));
    const QJsonValue at = json.value(QStringLiteral("at"));
    // An "at" that is present but not a number is treated like a missing one and gives the epoch.
    event.at = QDateTime::fromMSecsSinceEpoch(at.isDouble() ? wholeNumber(at) : 0);
    event.storeId = jsonText(json, QStringLiteral("storeId"));
    event.storeName = jsonText(json, QStringLiteral("storeName"));
    event.note = jsonText(json, QStringLiteral("note"));
    const QJsonValue amount = json.value(QStringLiteral("amount"));
    if (amount.isDouble())
        event.amount = wholeNumber(amount);
    return event;
}

// Unset fields are left out and fromJson() reads a missing key as unset, so an event survives a
// round trip. An amount read from storage is written back too, though no transition here sets one.
QJsonObject PassportEvent::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("type"), type);
    json.insert(QStringLiteral("at"), at.toMSecsSinceEpoch());
    if (storeId)
        json.insert(QStringLiteral("storeId"), *storeId);
    if (storeName)
        json.insert(QStringLiteral("storeName"), *storeName);
    if (note)
        json.insert(QStringLiteral("note"), *note);
    if (amount)
        json.insert(QStringLiteral("amount"), *amount);
    return json;
}

// The two required columns are read first, so an unusable row throws before anything else is
// decoded.
DevicePassport DevicePassport::fromRow(const QVariantMap &row)
{
    DevicePassport p;
    p.imei = requiredColumnText(row, QStringLiteral("imei"));
    p.storeId = requiredColumnText(row, QStringLiteral("store_id"));
    p.unitId = optionalColumnText(row, QStringLiteral("unit_id"));
    p.productId = optionalColumnText(row, QStringLiteral("product_id"));
    p.model = optionalColumnText(row, QStringLiteral("model"));
    p.variantLabel = optionalColumnText(row, QStringLiteral("variant_label"));
    p.soldByStoreId = optionalColumnText(row, QStringLiteral("sold_by_store_id"));
    p.soldByStoreName = optionalColumnText(row, QStringLiteral("sold_by_store_name"));
    p.saleId = optionalColumnText(row, QStringLiteral("sale_id"));
    p.saleDate = optionalTime(row, QStringLiteral("sale_date"));
    p.ownerCustomerId = optionalColumnText(row, QStringLiteral("owner_customer_id"));
    p.ownerName = optionalColumnText(row, QStringLiteral("owner_name"));
    p.ownerPhone = optionalColumnText(row, QStringLiteral("owner_phone"));
    const QVariant months = row.value(QStringLiteral("warranty_months"));
    // A value that cannot be converted to an integer gives 0, the same as no warranty.
    p.warrantyMonths = variantIsPresent(months) ? months.toInt() : 0;
    p.warrantyUntil = optionalTime(row, QStringLiteral("warranty_until"));
    p.warrantySource = warrantySourceFromName(storedColumnText(row, QStringLiteral("warranty_source")));
    p.status = passportStatusFromName(storedColumnText(row, QStringLiteral("status")));
    p.origin = passportOriginFromName(storedColumnText(row, QStringLiteral("origin")));
    p.externalReceiptNote = optionalColumnText(row, QStringLiteral("external_receipt_note"));

    const QJsonDocument condition = decode(row.value(QStringLiteral("condition_json")));
    if (condition.isObject())
        p.condition = condition.object().toVariantMap();

    const QJsonDocument history = decode(row.value(QStringLiteral("history_json")));
    if (history.isArray()) {
        for (const QJsonValue &element : history.array()) {
            // Elements that are not objects are skipped and the others keep their order. Once the
            // passport is saved again through toRow(), the skipped ones are gone.
            if (element.isObject())
                p.history.append(PassportEvent::fromJson(element.toObject()));
        }
    }
    p.createdAt = optionalTime(row, QStringLiteral("created_at"));
    return p;
}

// Counterpart of fromRow(). Empty condition and history are written as "{}" and "[]", not as null,
// and the enumerations as their stored names.
QVariantMap DevicePassport::toRow() const
{
    QJsonArray events;
    for (const PassportEvent &event : history)
        events.append(event.toJson());

    QVariantMap row;
    row.insert(QStringLiteral("imei"), imei);
    row.insert(QStringLiteral("store_id"), storeId);
    row.insert(QStringLiteral("unit_id"), textOrNull(unitId));
    row.insert(QStringLiteral("product_id"), textOrNull(productId));
    row.insert(QStringLiteral("model"), textOrNull(model));
    row.insert(QStringLiteral("variant_label"), textOrNull(variantLabel));
    row.insert(QStringLiteral("sold_by_store_id"), textOrNull(soldByStoreId));
    row.insert(QStringLiteral("sold_by_store_name"), textOrNull(soldByStoreName));
    row.insert(QStringLiteral("sale_id"), textOrNull(saleId));
    row.insert(QStringLiteral("sale_date"), msOrNull(saleDate));
    row.insert(QStringLiteral("owner_customer_id"), textOrNull(ownerCustomerId));
    row.insert(QStringLiteral("owner_name"), textOrNull(ownerName));
    row.insert(QStringLiteral("owner_phone"), textOrNull(ownerPhone));
    row.insert(QStringLiteral("warranty_months"), warrantyMonths);
    row.insert(QStringLiteral("warranty_until"), msOrNull(warrantyUntil));
    row.insert(QStringLiteral("warranty_source"), warrantySourceName(warrantySource));
    row.insert(QStringLiteral("status"), passportStatusName(status));
    row.insert(QStringLiteral("origin"), passportOriginName(origin));
    row.insert(QStringLiteral("external_receipt_note"), textOrNull(externalReceiptNote));
    row.insert(QStringLiteral("condition_json"),
               QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(condition)).toJson(QJsonDocument::Compact)));
    row.insert(QStringLiteral("history_json"), QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact)));
    row.insert(QStringLiteral("created_at"), msOrNull(createdAt));
    return row;
}

// What decides is whether the optional is set, not what it holds: warrantyMonths 0 or an empty
// owner name does replace the current value. Fields without an entry in Changes, such as unitId
// and variantLabel, have to be assigned on the copy, as sold() does.
DevicePassport DevicePassport::copyWith(const Changes &c) const
{
    DevicePassport copy = *this;
    if (c.history)
        copy.history = *c.history;
    if (c.ownerName)
        copy.ownerName = c.ownerName;
    if (c.ownerPhone)
        copy.ownerPhone = c.ownerPhone;
    if (c.saleDate)
        copy.saleDate = c.saleDate;
    if (c.saleId)
        copy.saleId = c.saleId;
    if (c.soldByStoreId)
        copy.soldByStoreId = c.soldByStoreId;
    if (c.soldByStoreName)
        copy.soldByStoreName = c.soldByStoreName;
    if (c.status)
        copy.status = *c.status;
    if (c.storeId)
        copy.storeId = *c.storeId;
    if (c.warrantyMonths)
        copy.warrantyMonths = *c.warrantyMonths;
    if (c.warrantySource)
        copy.warrantySource = *c.warrantySource;
    if (c.warrantyUntil)
        copy.warrantyUntil = c.warrantyUntil;
    return copy;
}

// Appends at the end, so the history stays oldest first only if events are added in the order they
// happened.
DevicePassport DevicePassport::withEvent(const PassportEvent &event) const
{
    DevicePassport copy = *this;
    copy.history.append(event);
    return copy;
}

// The comparison is strict. warrantyEnd() gives a midnight, so a warranty ending on 10 May is
// valid through 9 May and no longer at 00:00 on the 10th.
bool DevicePassport::warrantyValid(const QDateTime &now) const
{
    if (warrantySource == WarrantySource::none || !warrantyUntil)
        return false;
    return *warrantyUntil > now;
}

std::optional<qint64> DevicePassport::warrantyDaysLeft(const QDateTime &now) const
{
    if (!warrantyUntil || warrantySource == WarrantySource::none)
        return std::nullopt;
    // 36 hours left gives 1 and 12 hours left gives 0, although warrantyValid() is still true
    // then. A result of 0 alone does not tell whether the warranty has ended.
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    // Integer division truncates toward zero, so an end passed by less than a day is 0.
    return (warrantyUntil->toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / msPerDay;
}

// Starts from an empty passport and copies over what should survive. The owner fields are cleared
// simply by not being copied, so a new field that must outlive an intake has to be added to the
// copying below.
DevicePassport DevicePassport::openedOnIntake(const std::optional<DevicePassport> &existing, const ProductUnit &unit,
                                              const Intake &intake)
{
    PassportOrigin origin;
    // An existing origin wins over both the receipt note and warrantyFromNetwork.
    if (existing)
        origin = existing->origin;
    else if (intake.externalReceiptNote || !intake.warrantyFromNetwork)
        origin = PassportOrigin::external;
    else
        origin = PassportOrigin::inNetwork;

    DevicePassport p;
    p.imei = intake.imei;
    p.storeId = intake.storeId;
    p.unitId = unit.id;
    p.productId = unit.productId;
    // A model given with the intake, even an empty one, replaces the stored one; only an unset
    // model falls back to it.
    p.model = intake.model ? intake.model : (existing ? existing->model : std::nullopt);
    const std::optional<QString> variant = variantOf(unit);
    p.variantLabel = variant ? variant : (existing ? existing->variantLabel : std::nullopt);
    if (existing) {
        p.soldByStoreId = existing->soldByStoreId;
        p.soldByStoreName = existing->soldByStoreName;
        p.saleId = existing->saleId;
        p.saleDate = existing->saleDate;
        p.warrantyUntil = existing->warrantyUntil;
        // Copied before the intake event is appended, so the new event ends up last.
        p.history = existing->history;
        p.createdAt = existing->createdAt;
    }
    p.warrantyMonths = 0;
    // This disables the warranty end kept above: warrantyValid() becomes false and
    // warrantyDaysLeft() gives none.
    p.warrantySource = WarrantySource::none;
    // A block comes only from the network; no local change lifts it.
    p.status =
        (existing && existing->status == PassportStatus::blocked) ? PassportStatus::blocked : PassportStatus::inStock;
    p.origin = origin;
    p.externalReceiptNote = intake.externalReceiptNote ? intake.externalReceiptNote
                                                       : (existing ? existing->externalReceiptNote : std::nullopt);
    // The condition is replaced as a whole by the unit's attributes; nothing from the earlier
    // condition is merged in.
    p.condition = unit.attributes;
    if (!p.createdAt)
        p.createdAt = intake.now;

    PassportEvent event;
    event.type = QStringLiteral("intake");
    event.at = intake.now;
    event.storeId = intake.storeId;
    event.storeName = intake.storeName;
    // Tests the resolved origin, so a device already known as external gets the note at each
    // intake.
    if (origin == PassportOrigin::external)
        event.note = kOffNetworkNote;
    p.history.append(event);
    return p;
}

// The months already on the passport decide the warranty. With 12 months, a sale on 15 March 2024
// ends it on 15 March 2025, with source network for an in-network device and shopHonoured for an
// external one.
DevicePassport DevicePassport::sold(const Sale &sale) const
{
    const int months = warrantyMonths;
    Changes changes;
    if (months >= 1)
        changes.warrantyUntil = warrantyEnd(sale.at, months);
    // An older warrantyUntil stays in place here, since copyWith() cannot clear it; source none is
    // what makes it ineffective.
    if (months < 1)
        changes.warrantySource = WarrantySource::none;
    else
        changes.warrantySource =
            origin == PassportOrigin::inNetwork ? WarrantySource::network : WarrantySource::shopHonoured;
    // Turns a blank text into an unset one, which makes copyWith() keep the stored owner. A text
    // with content is returned as it is, surrounding spaces included.
    const auto given = [](const std::optional<QString> &text) {
        return text && !text->trimmed().isEmpty() ? text : std::nullopt;
    };
    changes.storeId = sale.storeId;
    changes.saleId = sale.saleId;
    changes.saleDate = sale.at;
    changes.ownerName = given(sale.customerName);
    changes.ownerPhone = given(sale.customerPhone);
    // When blocked, the status is left out of the changes, yet the sale, owner, warranty and event
    // are still recorded.
    if (status != PassportStatus::blocked)
        changes.status = origin == PassportOrigin::inNetwork ? PassportStatus::active : PassportStatus::resold;

    PassportEvent event;
    event.type = QStringLiteral("sold");
    event.at = sale.at;
    event.storeId = sale.storeId;
    event.storeName = given(sale.storeName);
    DevicePassport after = copyWith(changes).withEvent(event);
    // The first store that ever sold the device stays; its name is this sale's store's when
    // it is this store, or when no first seller was known yet. A blank name is no name.
    const std::optional<QString> firstId = given(soldByStoreId);
    after.soldByStoreId = firstId ? firstId : std::optional<QString>(sale.storeId);
    after.soldByStoreName = given(soldByStoreName);
    // If the first seller is store A with no known name, a sale by store B leaves the name unset,
    // so B's name is never attached to A's id. A later sale by A fills it in.
    if (!after.soldByStoreName && (!firstId || *firstId == sale.storeId))
        after.soldByStoreName = given(sale.storeName);
    // Without a unit the ids and variant stay as they were. A unit that names no variant updates
    // the ids but keeps the stored variant label.
    if (sale.unit) {
        after.unitId = sale.unit->id;
        after.productId = sale.unit->productId;
        if (const std::optional<QString> variant = variantOf(*sale.unit))
            after.variantLabel = variant;
    }
    return after;
}

// Labels made only of spaces count as missing. When neither source gives a variant, callers keep
// the one already on the passport.
std::optional<QString> DevicePassport::variantOf(const ProductUnit &unit)
{
    if (unit.variantLabel && !unit.variantLabel->trimmed().isEmpty())
        return unit.variantLabel;
    if (unit.variantKey && !unit.variantKey->trimmed().isEmpty())
        return ProductVariantGroup::labelFromKey(*unit.variantKey);
    return std::nullopt;
}

DevicePassport DevicePassport::withStatus(PassportStatus newStatus, const QDateTime &at, const QString &storeIdOfEvent,
                                          const QString &storeNameOfEvent,
                                          const std::optional<QString> &eventNote) const
{
    PassportEvent event;
    event.type = passportStatusName(newStatus);
    event.at = at;
    event.storeId = storeIdOfEvent;
    event.storeName = storeNameOfEvent;
    event.note = eventNote;
    // The event is named after the requested status even when it is not applied: asking for
    // inStock on a blocked passport adds an "in_stock" event while the status stays blocked.
    if (status == PassportStatus::blocked)
        return withEvent(event);
    return copyWith({.status = newStatus}).withEvent(event);
}

QDateTime DevicePassport::warrantyEnd(const QDateTime &saleDate, int months)
{
    // The day is taken in local time, so a sale near midnight UTC may count for the neighbouring
    // date.
    const QDate day = saleDate.toLocalTime().date();
    // Counts months from zero so that years carry over by division. For 15 November 2024 plus 3
    // months: 10 + 3 = 13, so the year becomes 2025 and month index 1 is February.
    const int monthIndex = day.month() - 1 + months;
    int year = day.year() + monthIndex / 12;
    int month = monthIndex % 12;
    // Needed only for negative months, as C++ remainders keep the sign: January minus 1 gives -1,
    // corrected to index 11, December of the year before.
    if (month < 0) {
        month += 12;
        year -= 1;
    }
    // Starts from the first of the month because a date such as 31 February would be invalid. For
    // 31 January 2023 plus 1 month, 1 February plus 30 days is 3 March.
    const QDate end = QDate(year, month + 1, 1).addDays(day.day() - 1);
    return QDateTime(end, QTime(0, 0), Qt::LocalTime);
}
