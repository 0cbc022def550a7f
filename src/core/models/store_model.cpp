/*
 * Converts a shop between JSON and a plain value, and answers what the signed-in user may do in it
 * and what kind of business it is. fromJson checks types but not the words themselves, so a role
 * or business type it does not know is stored as it came. The permission and business checks then
 * compare against exact words and answer false for the rest.
 */
#include "core/models/store_model.h"

#include "core/models/json_fields.h"

StoreModel StoreModel::fromJson(const QJsonObject &json)
{
    const JsonFields f(json, "StoreModel");
    StoreModel s;
    // This and "name" are the two members that must be present; an empty text is accepted for
    // both.
    s.id = f.requiredText(QStringLiteral("id"));
    s.ownerId = f.optionalText(QStringLiteral("ownerId"));
    s.ownerPhone = f.optionalText(QStringLiteral("ownerPhone"));
    s.name = f.requiredText(QStringLiteral("name"));
    // The fallbacks for category, currency, accessStatus and businessType repeat the member
    // defaults in the header and must change with them.
    s.category = f.text(QStringLiteral("category"), QStringLiteral("general"));
    s.city = f.text(QStringLiteral("city"), QString());
    s.address = f.optionalText(QStringLiteral("address"));
    s.logoUrl = f.optionalText(QStringLiteral("logoUrl"));
    s.currency = f.text(QStringLiteral("currency"), QStringLiteral("XAF"));
    s.inviteCode = f.optionalText(QStringLiteral("inviteCode"));
    s.role = f.optionalText(QStringLiteral("role"));
    s.accessStatus = f.text(QStringLiteral("accessStatus"), QStringLiteral("active"));
    s.pendingSyncCount = f.optionalInteger(QStringLiteral("pendingSyncCount"));
    s.lastActiveAt = f.dateTime(QStringLiteral("lastActiveAt"));
    s.createdAt = f.dateTime(QStringLiteral("createdAt"));
    s.employeeSettings = f.optionalObject(QStringLiteral("employeeSettings"));
    s.businessType = f.text(QStringLiteral("businessType"), QStringLiteral("retail"));
    return s;
}

QJsonObject StoreModel::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("ownerId"), jsonOrNull(ownerId)},
        {QStringLiteral("ownerPhone"), jsonOrNull(ownerPhone)},
        {QStringLiteral("name"), name},
        {QStringLiteral("category"), category},
        {QStringLiteral("city"), city},
        {QStringLiteral("logoUrl"), jsonOrNull(logoUrl)},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("inviteCode"), jsonOrNull(inviteCode)},
        {QStringLiteral("role"), jsonOrNull(role)},
        {QStringLiteral("accessStatus"), accessStatus},
        {QStringLiteral("pendingSyncCount"), jsonOrNull(pendingSyncCount)},
        {QStringLiteral("lastActiveAt"), jsonOrNull(lastActiveAt)},
        {QStringLiteral("createdAt"), jsonOrNull(createdAt)},
        {QStringLiteral("employeeSettings"), jsonOrNull(employeeSettings)},
        {QStringLiteral("businessType"), businessType},
    };
    // fromJson reads an absent key and a null alike, so leaving the address out still reads back
    // as unset. An empty address is written.
    if (address)
        o.insert(QStringLiteral("address"), *address);
    return o;
}

StoreModel StoreModel::copyWith(const Changes &changes) const
{
    StoreModel s = *this;
    if (changes.address)
        s.address = changes.address;
    if (changes.businessType)
        s.businessType = *changes.businessType;
    if (changes.currency)
        s.currency = *changes.currency;
    // An empty text counts as a given value and replaces the logo, whereas an unset one keeps it.
    if (changes.logoUrl)
        s.logoUrl = changes.logoUrl;
    return s;
}

bool StoreModel::hasPermission(const QString &key) const
{
    if (!role)
        return false;
    // Decided before the settings are looked at, so a flag set to false does not limit an owner or
    // an admin.
    if (*role == QLatin1String("owner") || *role == QLatin1String("admin"))
        return true;
    if (*role != QLatin1String("salesperson"))
        return false;
    if (!employeeSettings || employeeSettings->isEmpty())
        return false;
    // A key that is not there gives Undefined, which fails the isBool() test below. The text
    // "true" and the number 1 grant nothing either.
    const QJsonValue flag = employeeSettings->value(key);
    return flag.isBool() && flag.toBool();
}

bool StoreModel::offersServices() const
{
    // "hybrid" counts here and in sellsProducts(), so both can be true; an unknown type makes both
    // false.
    return businessType == QLatin1String("service") || businessType == QLatin1String("hybrid");
}

bool StoreModel::sellsProducts() const
{
    return businessType == QLatin1String("retail") || businessType == QLatin1String("hybrid");
}
