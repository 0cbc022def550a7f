#pragma once

#include "core/utils/imei.h"
#include "features/categories/domain/category_template.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The text behind one text-like input of the intake form. The form binds its line edit to
// it; the intake controller listens to it and keeps the value map in step.
class IntakeTextController : public QObject {
    Q_OBJECT
public:
    explicit IntakeTextController(const QString &text = {}, QObject *parent = nullptr);

    QString text() const { return m_text; }
    // Emits textChanged only when the text differs.
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// Holds one template being filled in: the attribute value map (field key -> value), a
// text controller per text-like field and the fields marked in error after a failed
// submit. It validates the required fields and the IMEI, and measures completion.
//
// Attribute values by field type: text-like types, numbers, amounts, percents and dates
// as text; select as the option value; multiSelect as a list of option values; toggle as
// a bool; photos as a map slot -> picture (address or local path). Keys that are no field
// of the template are carried along unchanged.
class CategoryIntakeController : public QObject {
    Q_OBJECT
public:
    struct State {
        QVariantMap values;      // raw map, empty entries included
        QSet<QString> errorKeys; // keys marked by the last markErrors()
        bool operator==(const State &) const = default;
    };

    explicit CategoryIntakeController(CategoryTemplate categoryTemplate, const QVariantMap &initialValues = {},
                                      std::optional<QString> productId = std::nullopt, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    const CategoryTemplate &categoryTemplate() const { return m_template; }
    const std::optional<QString> &productId() const { return m_productId; }

    // The value map without empty entries (null, blank text, empty list): what is saved.
    QVariantMap values() const;
    // The raw value, or an invalid QVariant.
    QVariant valueOf(const QString &key) const;
    // A list value as texts; anything else (a single text too) gives an empty list.
    QStringList listValueOf(const QString &key) const;
    // A bool as it is; a text is true when it is exactly "true"; anything else false.
    bool boolValueOf(const QString &key) const;
    // A number, or a text that reads as a decimal number; otherwise the fallback.
    double doubleValueOf(const QString &key, double fallback) const;
    // The text controller of a text, longText, number, money or identifier field, or null.
    IntakeTextController *controllerFor(const QString &key) const;

    // A null value or the empty text removes the key; any other value is stored as it
    // is. Clears the key's error mark.
    void setValue(const QString &key, const QVariant &value);
    // Chooses the option, or clears the choice when it is already chosen.
    void toggleSingle(const QString &key, const QString &optionValue);
    // Adds the option to the list, or removes its first occurrence.
    void toggleMulti(const QString &key, const QString &optionValue);

    bool isMissing(const CategoryField &field) const;
    // Only for the identifier field "imei": the problem of its trimmed text, if any.
    std::optional<ImeiProblem> imeiProblem(const CategoryField &field) const;
    // Unusable IMEI (letters or wrong length); blocks the submit.
    bool isInvalid(const CategoryField &field) const;
    // IMEI with a failing check digit; warned about, never blocks.
    bool isSuspect(const CategoryField &field) const;
    // Marked and, at this moment, still missing or invalid.
    bool showsError(const CategoryField &field) const;

    QList<CategoryField> missingRequired() const;
    QList<CategoryField> invalidFields() const;
    // Marks every missing required and invalid field; true when there is none.
    bool markErrors();
    // Share of the required fields that are filled, 0..1; 1 when none is required.
    double completion() const;

signals:
    void stateChanged();

private:
    void onText(const QString &key, const QString &text);
    void publish();

    CategoryTemplate m_template;
    std::optional<QString> m_productId;
    State m_state;
    State m_published;
    QHash<QString, IntakeTextController *> m_textControllers;
    int m_depth = 0;
};
