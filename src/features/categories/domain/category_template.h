#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <stdexcept>

// Product-type templates: a template is an ordered list of typed intake fields, each in
// one of six form sections. The JSON written and read here is the one stored form of a
// template, kept in the local table and exchanged with the backend unchanged.

// Raised by the JSON readers when a key holds a value of the wrong JSON type. The whole
// template read fails; callers that read stored JSON catch it and skip the template.
class CategoryTemplateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CategoryFieldType {
    Text,
    LongText,
    Number,
    Money,
    Percent,
    Select,
    MultiSelect,
    Toggle,
    Date,
    Identifier,
    Photos,
};

enum class CategoryFieldGroup {
    Identity,
    Details,
    Physical,
    Functional,
    Provenance,
    Media,
};

namespace CategoryFieldTypes {
// Every type, in declaration order.
const QList<CategoryFieldType> &all();
// The serialised name ("text", "longText", "multiSelect", ...).
QString name(CategoryFieldType type);
// The type of that name; an unknown or null name gives Text.
CategoryFieldType fromName(const std::optional<QString> &name);
} // namespace CategoryFieldTypes

namespace CategoryFieldGroups {
// Every group, in form section order.
const QList<CategoryFieldGroup> &all();
QString name(CategoryFieldGroup group);
// The group of that name; an unknown or null name gives Details.
CategoryFieldGroup fromName(const std::optional<QString> &name);
} // namespace CategoryFieldGroups

struct CategoryFieldOption {
    QString value;
    QString labelEn;
    std::optional<QString> labelFr;
    int severity = 0; // 0 no defect .. 4 do not accept

    static CategoryFieldOption fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // Two options are the same choice when their stored values are equal; labels and
    // severity take no part.
    friend bool operator==(const CategoryFieldOption &a, const CategoryFieldOption &b) { return a.value == b.value; }
};

size_t qHash(const CategoryFieldOption &option, size_t seed = 0) noexcept;

struct CategoryField {
    QString key;
    QString labelEn;
    std::optional<QString> labelFr;
    std::optional<QString> hintEn;
    std::optional<QString> hintFr;
    CategoryFieldType type = CategoryFieldType::Text;
    CategoryFieldGroup group = CategoryFieldGroup::Details;
    bool isRequired = false;
    std::optional<QString> defaultValue;
    QList<CategoryFieldOption> options;
    std::optional<QString> iconKey;
    std::optional<QString> suffix;
    std::optional<QString> suffixFr;
    std::optional<int> minValue;
    std::optional<int> maxValue;
    std::optional<QString> helpEn;
    std::optional<QString> helpFr;

    static CategoryField fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The option with that value, or null.
    const CategoryFieldOption *optionFor(const QString &value) const;
};

struct CategoryTemplate {
    static constexpr quint32 kDefaultColorValue = 0xff6b7280u; // opaque grey

    QString id;
    QString nameEn;
    std::optional<QString> nameFr;
    std::optional<QString> storeId;
    QString iconKey = QStringLiteral("category");
    quint32 colorValue = kDefaultColorValue;
    bool isBuiltIn = false;
    QList<CategoryField> fields;
    int defaultWarrantyMonths = 0;
    bool tracksUnits = false;
    bool swapEligible = false;
    std::optional<QString> taglineEn;
    std::optional<QString> taglineFr;
    std::optional<QString> clonedFromId;
    int sortOrder = 0;
    // Creation time of a copy; kept in memory only, never in JSON.
    std::optional<QDateTime> createdAt;

    static CategoryTemplate fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    struct CopyOptions {
        std::optional<QString> clonedFromId;
        std::optional<QDateTime> createdAt;
        std::optional<QString> nameEn;
        std::optional<QString> nameFr;
    };
    // A custom copy under a new id, sort order and store; an option not given keeps the
    // source's value. The copy is never built in.
    CategoryTemplate copyWith(const QString &newId, int newSortOrder, const QString &newStoreId,
                              const CopyOptions &options = {}) const;

    // Field key -> starting value, from the fields' defaults.
    QVariantMap seedValues() const;
    // The groups, in section order, that hold at least one field.
    QList<CategoryFieldGroup> activeGroups() const;
    QList<CategoryField> fieldsIn(CategoryFieldGroup group) const;
    // The field with that key, or null.
    const CategoryField *fieldFor(const QString &key) const;
    QColor color() const;
    bool hasExtendedIntake() const { return !fields.isEmpty(); }
};

// Field keys are unique within a template and option values within a field: a wanted
// key or value already in use gets "_2", "_3", ... appended (the first free one).
QString uniqueFieldKey(const CategoryTemplate &categoryTemplate, const QString &wanted);
QString uniqueOptionValue(const CategoryField &field, const QString &wanted);

// The key of the icon drawn for an icon key: "screen" shares the "phone" icon, and an
// unknown or absent key falls back to "category". The widget kit draws the icon itself.
QString categoryIconFor(const std::optional<QString> &iconKey);
// The 29 icon keys a template or field may name.
const QStringList &categoryIconKeys();

// Whether an attribute's value is a list (the answers of a multiple-choice field).
inline bool isListValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}
