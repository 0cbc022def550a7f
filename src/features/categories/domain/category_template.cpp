/*
 * Turns product-type templates, with their fields and options, into JSON and back, and answers
 * lookups on them. Reading runs from template to field to option through shared typed readers,
 * where a missing key falls back to a default and a wrong JSON type throws out of the whole read.
 * Writing leaves out unset optional values, which the readers then give back as unset. Lookups
 * scan the lists in order, and the code that finds unused keys and values relies on them.
 * Enumerations are stored by name through tables whose order must match the enum declarations.
 */
#include "features/categories/domain/category_template.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace Qt::StringLiterals;

// Being noreturn lets the readers test the type, call this, and go on as if the value were right,
// with no else branch.
[[noreturn]] void wrongType(QLatin1StringView key, const char *expected)
{
    throw CategoryTemplateFormatError(
        QStringLiteral("category template: \"%1\" is not a %2").arg(key, QLatin1StringView(expected)).toStdString());
}

bool absent(const QJsonValue &v)
{
    // A missing key reads as undefined. An explicit null counts as missing too, so it yields the
    // fallback instead of a format error.
    return v.isUndefined() || v.isNull();
}

// Has three outcomes: nullopt when absent, the text when it is a string, a throw for other types.
// An empty string counts as set.
std::optional<QString> optString(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue v = json.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "string");
    return v.toString();
}

QString string(const QJsonObject &json, QLatin1StringView key, const QString &fallback = {})
{
    // The fallback stands in for an absent key, not for an empty string, which is returned as it
    // is.
    return optString(json, key).value_or(fallback);
}

bool boolean(const QJsonObject &json, QLatin1StringView key, bool fallback)
{
    const QJsonValue v = json.value(key);
    if (absent(v))
        return fallback;
    if (!v.isBool())
        wrongType(key, "boolean");
    return v.toBool();
}

// A JSON number read as a whole number, any fraction truncated toward zero; values past
// the range of qint64 are held at its ends.
std::optional<qint64> optWhole(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue v = json.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isDouble())
        wrongType(key, "number");
    // 3.9 becomes 3 and -3.9 becomes -3. The value passes through a double, so whole numbers
    // beyond 2^53 can lose their last digits.
    const double d = std::trunc(v.toDouble());
    // The literal is 2^63, one more than the largest qint64. Converting such a double to an
    // integer is undefined behaviour, so both ends are tested before the cast.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

std::optional<int> optInt(const QJsonObject &json, QLatin1StringView key)
{
    const auto whole = optWhole(json, key);
    if (!whole)
        return std::nullopt;
    // Clamping comes before the narrowing cast, so 3000000000 reads as 2147483647 instead of
    // wrapping to a negative number.
    return static_cast<int>(
        std::clamp<qint64>(*whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int integer(const QJsonObject &json, QLatin1StringView key, int fallback)
{
    return optInt(json, key).value_or(fallback);
}

// Array entries that are JSON objects; other entries are skipped.
QList<QJsonObject> objectsOf(const QJsonObject &json, QLatin1StringView key)
{
    // An absent list reads as empty, while a value that is present but not an array throws. Array
    // order is kept.
    const QJsonValue v = json.value(key);
    QList<QJsonObject> out;
    if (absent(v))
        return out;
    if (!v.isArray())
        wrongType(key, "list");
    const QJsonArray array = v.toArray();
    for (const QJsonValue &entry : array) {
        if (entry.isObject())
            out.append(entry.toObject());
    }
    return out;
}

// An unset value leaves the key out instead of writing null. A set but empty string is written, so
// the two states stay distinct after a round trip.
void putIfSet(QJsonObject &json, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

void putIfSet(QJsonObject &json, QLatin1StringView key, const std::optional<int> &value)
{
    if (value)
        json.insert(key, *value);
}

const QStringList &typeNames()
{
    // Positions must match the declaration order of CategoryFieldType, because name() indexes this
    // list by the enum value and fromName() casts the found index back. An enumerator added in the
    // middle needs its name at the same place. Stored JSON holds these strings, so a renamed one
    // would make existing fields read as Text.
    static const QStringList names{u"text"_s,    u"longText"_s,   u"number"_s,      u"money"_s,
                                   u"percent"_s, u"select"_s,     u"multiSelect"_s, u"toggle"_s,
                                   u"date"_s,    u"identifier"_s, u"photos"_s};
    return names;
}

const QStringList &groupNames()
{
    // The same pairing by position holds here, with CategoryFieldGroup.
    static const QStringList names{u"identity"_s,   u"details"_s,    u"physical"_s,
                                   u"functional"_s, u"provenance"_s, u"media"_s};
    return names;
}

} // namespace

// ---- enumerations ------------------------------------------------------------------

const QList<CategoryFieldType> &CategoryFieldTypes::all()
{
    // Written out by hand, so a new enumerator has to be added here as well as to the name table.
    static const QList<CategoryFieldType> types{
        CategoryFieldType::Text,        CategoryFieldType::LongText, CategoryFieldType::Number,
        CategoryFieldType::Money,       CategoryFieldType::Percent,  CategoryFieldType::Select,
        CategoryFieldType::MultiSelect, CategoryFieldType::Toggle,   CategoryFieldType::Date,
        CategoryFieldType::Identifier,  CategoryFieldType::Photos};
    return types;
}

QString CategoryFieldTypes::name(CategoryFieldType type)
{
    return typeNames().at(static_cast<int>(type));
}

CategoryFieldType CategoryFieldTypes::fromName(const std::optional<QString> &name)
{
    if (!name)
        return CategoryFieldType::Text;
    // The match is exact and case-sensitive: "multiSelect" is at index 6 and gives MultiSelect,
    // while "multiselect" gives -1 and so Text. Writing the field again then stores "text" in
    // place of the unknown name.
    const qsizetype index = typeNames().indexOf(*name);
    return index < 0 ? CategoryFieldType::Text : static_cast<CategoryFieldType>(index);
}

const QList<CategoryFieldGroup> &CategoryFieldGroups::all()
{
    // activeGroups() walks this list, so its order decides the order of the sections returned
    // there.
    static const QList<CategoryFieldGroup> groups{CategoryFieldGroup::Identity,   CategoryFieldGroup::Details,
                                                  CategoryFieldGroup::Physical,   CategoryFieldGroup::Functional,
                                                  CategoryFieldGroup::Provenance, CategoryFieldGroup::Media};
    return groups;
}

QString CategoryFieldGroups::name(CategoryFieldGroup group)
{
    return groupNames().at(static_cast<int>(group));
}

CategoryFieldGroup CategoryFieldGroups::fromName(const std::optional<QString> &name)
{
    if (!name)
        return CategoryFieldGroup::Details;
    const qsizetype index = groupNames().indexOf(*name);
    return index < 0 ? CategoryFieldGroup::Details : static_cast<CategoryFieldGroup>(index);
}

// ---- option -----------------------------------------------------------------------

CategoryFieldOption CategoryFieldOption::fromJson(const QJsonObject &json)
{
    CategoryFieldOption option;
    const auto value = optString(json, "value"_L1);
    option.value = value.value_or(QString());
    // The stored value serves as the label when none is given, so value has to be read first.
    // toJson() then writes that label out explicitly.
    option.labelEn = optString(json, "labelEn"_L1).value_or(option.value);
    option.labelFr = optString(json, "labelFr"_L1);
    option.severity = integer(json, "severity"_L1, 0);
    return option;
}

QJsonObject CategoryFieldOption::toJson() const
{
    QJsonObject json;
    json.insert("value"_L1, value);
    json.insert("labelEn"_L1, labelEn);
    putIfSet(json, "labelFr"_L1, labelFr);
    // Zero is what the reader assumes for a missing severity, so leaving it out loses nothing.
    if (severity != 0)
        json.insert("severity"_L1, severity);
    return json;
}

// Hashes the value alone to agree with operator==, since options that compare equal must have
// equal hashes. Mixing in a label or the severity would break lookups in hashed containers.
size_t qHash(const CategoryFieldOption &option, size_t seed) noexcept
{
    return qHash(option.value, seed);
}

// ---- field ------------------------------------------------------------------------

CategoryField CategoryField::fromJson(const QJsonObject &json)
{
    CategoryField field;
    // A missing key or English label is no error here and reads as an empty string.
    field.key = string(json, "key"_L1);
    field.labelEn = string(json, "labelEn"_L1);
    field.labelFr = optString(json, "labelFr"_L1);
    field.hintEn = optString(json, "hintEn"_L1);
    field.hintFr = optString(json, "hintFr"_L1);
    field.type = CategoryFieldTypes::fromName(optString(json, "type"_L1));
    field.group = CategoryFieldGroups::fromName(optString(json, "group"_L1));
    field.isRequired = boolean(json, "isRequired"_L1, false);
    field.defaultValue = optString(json, "defaultValue"_L1);
    // An option with a wrongly typed value throws through this loop, so the field and the template
    // around it fail to load too.
    for (const QJsonObject &option : objectsOf(json, "options"_L1))
        field.options.append(CategoryFieldOption::fromJson(option));
    field.iconKey = optString(json, "iconKey"_L1);
    field.suffix = optString(json, "suffix"_L1);
    field.suffixFr = optString(json, "suffixFr"_L1);
    field.minValue = optInt(json, "minValue"_L1);
    field.maxValue = optInt(json, "maxValue"_L1);
    field.helpEn = optString(json, "helpEn"_L1);
    field.helpFr = optString(json, "helpFr"_L1);
    return field;
}

QJsonObject CategoryField::toJson() const
{
    QJsonObject json;
    json.insert("key"_L1, key);
    json.insert("labelEn"_L1, labelEn);
    putIfSet(json, "labelFr"_L1, labelFr);
    putIfSet(json, "hintEn"_L1, hintEn);
    putIfSet(json, "hintFr"_L1, hintFr);
    json.insert("type"_L1, CategoryFieldTypes::name(type));
    json.insert("group"_L1, CategoryFieldGroups::name(group));
    // False flags and empty option lists are left out, as the reader gives the same values for
    // missing keys.
    if (isRequired)
        json.insert("isRequired"_L1, true);
    putIfSet(json, "defaultValue"_L1, defaultValue);
    if (!options.isEmpty()) {
        QJsonArray array;
        for (const CategoryFieldOption &option : options)
            array.append(option.toJson());
        json.insert("options"_L1, array);
    }
    putIfSet(json, "iconKey"_L1, iconKey);
    putIfSet(json, "suffix"_L1, suffix);
    putIfSet(json, "suffixFr"_L1, suffixFr);
    putIfSet(json, "minValue"_L1, minValue);
    putIfSet(json, "maxValue"_L1, maxValue);
    putIfSet(json, "helpEn"_L1, helpEn);
    putIfSet(json, "helpFr"_L1, helpFr);
    return json;
}

// Returns the first match as a pointer into options. It stays usable while the field lives and its
// option list is not changed.
const CategoryFieldOption *CategoryField::optionFor(const QString &value) const
{
    for (const CategoryFieldOption &option : options) {
        if (option.value == value)
            return &option;
    }
    return nullptr;
}

// ---- template ---------------------------------------------------------------------

CategoryTemplate CategoryTemplate::fromJson(const QJsonObject &json)
{
    CategoryTemplate t;
    t.id = string(json, "id"_L1);
    t.nameEn = string(json, "nameEn"_L1);
    t.nameFr = optString(json, "nameFr"_L1);
    t.storeId = optString(json, "storeId"_L1);
    t.iconKey = string(json, "iconKey"_L1, QStringLiteral("category"));
    // Read as a 64-bit number because an opaque ARGB colour does not fit an int: 0xff6b7280 is
    // 4285231744, which optInt() would clamp. The mask keeps the low 32 bits, so the signed form
    // -9735552 gives the same colour. An absent key leaves kDefaultColorValue in place.
    if (const auto color = optWhole(json, "colorValue"_L1))
        t.colorValue = static_cast<quint32>(static_cast<quint64>(*color) & 0xffffffffu);
    t.isBuiltIn = boolean(json, "isBuiltIn"_L1, false);
    for (const QJsonObject &field : objectsOf(json, "fields"_L1))
        t.fields.append(CategoryField::fromJson(field));
    t.defaultWarrantyMonths = integer(json, "defaultWarrantyMonths"_L1, 0);
    t.tracksUnits = boolean(json, "tracksUnits"_L1, false);
    t.swapEligible = boolean(json, "swapEligible"_L1, false);
    t.taglineEn = optString(json, "taglineEn"_L1);
    t.taglineFr = optString(json, "taglineFr"_L1);
    t.clonedFromId = optString(json, "clonedFromId"_L1);
    t.sortOrder = integer(json, "sortOrder"_L1, 0);
    return t;
}

QJsonObject CategoryTemplate::toJson() const
{
    QJsonObject json;
    json.insert("id"_L1, id);
    json.insert("nameEn"_L1, nameEn);
    putIfSet(json, "nameFr"_L1, nameFr);
    putIfSet(json, "storeId"_L1, storeId);
    json.insert("iconKey"_L1, iconKey);
    // Widened to qint64 so that colours with a high alpha are written as positive numbers.
    json.insert("colorValue"_L1, static_cast<qint64>(colorValue));
    json.insert("isBuiltIn"_L1, isBuiltIn);
    QJsonArray array;
    for (const CategoryField &field : fields)
        array.append(field.toJson());
    // Unlike a field's options, the list is written even when empty, as are the false flags and
    // zero numbers of a template.
    json.insert("fields"_L1, array);
    json.insert("defaultWarrantyMonths"_L1, defaultWarrantyMonths);
    json.insert("tracksUnits"_L1, tracksUnits);
    json.insert("swapEligible"_L1, swapEligible);
    putIfSet(json, "taglineEn"_L1, taglineEn);
    putIfSet(json, "taglineFr"_L1, taglineFr);
    putIfSet(json, "clonedFromId"_L1, clonedFromId);
    json.insert("sortOrder"_L1, sortOrder);
    return json;
}

CategoryTemplate CategoryTemplate::copyWith(const QString &newId, int newSortOrder, const QString &newStoreId,
                                            const CopyOptions &options) const
{
    // Starting from a full copy carries over the fields with their keys and options, so members
    // added later are copied without a change here.
    CategoryTemplate copy = *this;
    copy.id = newId;
    copy.sortOrder = newSortOrder;
    copy.storeId = newStoreId;
    copy.isBuiltIn = false;
    // The source's own id is not filled in by itself. Without this option the copy keeps whatever
    // clonedFromId the source had, and createdAt behaves the same way.
    if (options.clonedFromId)
        copy.clonedFromId = options.clonedFromId;
    if (options.createdAt)
        copy.createdAt = options.createdAt;
    if (options.nameEn)
        copy.nameEn = *options.nameEn;
    if (options.nameFr)
        copy.nameFr = options.nameFr;
    return copy;
}

// The value's type follows the field type: a string list, a bool or plain text, so number and date
// defaults stay text. A field with no default or an empty one gets no entry, which means a toggle
// without a default is missing, not false. If two fields share a key, the later one wins.
QVariantMap CategoryTemplate::seedValues() const
{
    QVariantMap seeds;
    for (const CategoryField &field : fields) {
        if (!field.defaultValue || field.defaultValue->isEmpty())
            continue;
        const QString &text = *field.defaultValue;
        switch (field.type) {
        // "red, blue,,green" gives "red", " blue" and "green". A default of "," alone seeds an
        // empty list.
        case CategoryFieldType::MultiSelect:
        case CategoryFieldType::Photos:
            // Pieces are kept as written (not trimmed); only empty ones are dropped.
            seeds.insert(field.key, text.split(u',', Qt::SkipEmptyParts));
            break;
        case CategoryFieldType::Toggle:
            // Exactly "true" switches it on; "True" or "1" seeds false.
            seeds.insert(field.key, text == u"true"_s);
            break;
        default:
            seeds.insert(field.key, text);
            break;
        }
    }
    return seeds;
}

QList<CategoryFieldGroup> CategoryTemplate::activeGroups() const
{
    QList<CategoryFieldGroup> groups;
    // Looping over groups outside and fields inside gives section order whatever the field order,
    // and the break adds a group once. Fields in Media, Identity, Media give Identity, Media.
    for (CategoryFieldGroup group : CategoryFieldGroups::all()) {
        for (const CategoryField &field : fields) {
            if (field.group == group) {
                groups.append(group);
                break;
            }
        }
    }
    return groups;
}

// Returns copies in template order, so changing them leaves the template as it was.
QList<CategoryField> CategoryTemplate::fieldsIn(CategoryFieldGroup group) const
{
    QList<CategoryField> out;
    for (const CategoryField &field : fields) {
        if (field.group == group)
            out.append(field);
    }
    return out;
}

// The pointer leads into fields, so adding or removing fields can invalidate it. With duplicate
// keys the first field is found.
const CategoryField *CategoryTemplate::fieldFor(const QString &key) const
{
    for (const CategoryField &field : fields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

QColor CategoryTemplate::color() const
{
    // fromRgba() takes the alpha from the top byte, whereas building a QColor straight from the
    // number would ignore it and give an opaque colour.
    return QColor::fromRgba(colorValue);
}

// ---- uniqueness -------------------------------------------------------------------

namespace {
// Tries the wanted text itself, then numbers from 2 upwards. With "size" and "size_2" taken the
// answer is "size_3"; a wanted "size_2" that is taken becomes "size_2_2", as an existing suffix is
// not parsed. The loop ends because the candidates all differ and the list searched is finite.
// Nothing is reserved, so add the result before asking for another.
template <class Taken> QString firstFree(const QString &wanted, Taken taken)
{
    if (!taken(wanted))
        return wanted;
    for (int n = 2;; ++n) {
        const QString candidate = wanted + u'_' + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}
} // namespace

QString uniqueFieldKey(const CategoryTemplate &categoryTemplate, const QString &wanted)
{
    // Uses the same exact comparison as fieldFor(), so keys that differ in case count as
    // different.
    return firstFree(wanted, [&](const QString &key) { return categoryTemplate.fieldFor(key) != nullptr; });
}

QString uniqueOptionValue(const CategoryField &field, const QString &wanted)
{
    return firstFree(wanted, [&](const QString &value) { return field.optionFor(value) != nullptr; });
}

// ---- icons ------------------------------------------------------------------------

const QStringList &categoryIconKeys()
{
    // categoryIconFor() checks against this list, so a new icon key has to be added here or it is
    // drawn as "category".
    static const QStringList keys{u"category"_s,    u"phone"_s,   u"headphones"_s, u"laptop"_s,   u"grocery"_s,
                                  u"fashion"_s,     u"drink"_s,   u"pharmacy"_s,   u"hardware"_s, u"beauty"_s,
                                  u"home"_s,        u"sparkle"_s, u"barcode"_s,    u"memory"_s,   u"palette"_s,
                                  u"screen"_s,      u"battery"_s, u"camera"_s,     u"lock"_s,     u"water"_s,
                                  u"fingerprint"_s, u"box"_s,     u"repair"_s,     u"shield"_s,   u"note"_s,
                                  u"calendar"_s,    u"tag"_s,     u"power"_s,      u"ruler"_s};
    return keys;
}

QString categoryIconFor(const std::optional<QString> &iconKey)
{
    // The test for an unset key comes first because the lookup dereferences it. An empty key is
    // not in the list and falls back too.
    if (!iconKey || !categoryIconKeys().contains(*iconKey))
        return u"category"_s;
    // "screen" stays in the list as a key that may be chosen; just the returned icon differs, and
    // the key held by the template or field is untouched.
    if (*iconKey == u"screen"_s)
        return u"phone"_s;
    return *iconKey;
}
