/*
 * Keeps the answers of one intake form in a value map and reports changes through one signal.
 * Typed text comes in through the text controllers and onText; other values come in through
 * setValue and the toggles. Each path edits m_state and then calls publish, which compares it with
 * the last published copy. The readers and validators work from m_state on demand, so they hold no
 * results that could grow stale. markErrors is the submit check: it stores the offending keys, and
 * showsError reads them back.
 */
#include "features/categories/presentation/category_intake_controller.h"

#include <QMetaType>

namespace {

bool isNullValue(const QVariant &v)
{
    // In Qt 6 isNull is about the variant itself: one holding an empty or null QString is not
    // null, which is why callers test for empty text separately.
    return !v.isValid() || v.isNull();
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool isVariantMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isBool(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool;
}

// The text form of a single value: texts as they are, numbers and booleans written out;
// null, lists and maps have none.
QString singleValueText(const QVariant &v)
{
    if (isNullValue(v))
        return {};
    if (isText(v))
        return v.toString();
    if (isBool(v))
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumeric(v))
        return v.toString();
    return {};
}

// A value that is no list, such as a number, would come out as empty here, so callers test
// isListValue first.
bool listIsEmpty(const QVariant &v)
{
    return v.typeId() == QMetaType::QStringList ? v.toStringList().isEmpty() : v.toList().isEmpty();
}

// Dropped when saving: null, a blank text, an empty list.
bool isEmptyForSaving(const QVariant &v)
{
    if (isNullValue(v))
        return true;
    if (isText(v))
        return v.toString().trimmed().isEmpty();
    if (isListValue(v))
        return listIsEmpty(v);
    return false;
}

// Decides which fields get an IntakeTextController. Percent and Date fall to the default, so
// controllerFor gives null for them.
bool isTextLike(CategoryFieldType type)
{
    switch (type) {
    case CategoryFieldType::Text:
    case CategoryFieldType::LongText:
    case CategoryFieldType::Number:
    case CategoryFieldType::Money:
    case CategoryFieldType::Identifier:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- text controller -----------------------------------------------------------

IntakeTextController::IntakeTextController(const QString &text, QObject *parent) : QObject(parent), m_text(text) {}

void IntakeTextController::setText(const QString &text)
{
    // The guard ends a round trip: a listener that sets the same text back causes no second
    // signal.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

// ---- intake controller ---------------------------------------------------------

CategoryIntakeController::CategoryIntakeController(CategoryTemplate categoryTemplate, const QVariantMap &initialValues,
                                                   std::optional<QString> productId, QObject *parent)
    : QObject(parent), m_template(std::move(categoryTemplate)), m_productId(std::move(productId))
{
    // Saved values win over the template's defaults.
    m_state.values = m_template.seedValues();
    for (auto it = initialValues.cbegin(); it != initialValues.cend(); ++it)
        m_state.values.insert(it.key(), it.value());

    for (const CategoryField &field : std::as_const(m_template.fields)) {
        if (!isTextLike(field.type) || m_textControllers.contains(field.key))
            continue;
        // A list or map has no single text, so its input starts empty while the stored value stays
        // in the map until something is typed.
        auto *controller = new IntakeTextController(singleValueText(m_state.values.value(field.key)), this);
        const QString key = field.key;
        connect(controller, &IntakeTextController::textChanged, this,
                [this, key](const QString &text) { onText(key, text); });
        m_textControllers.insert(key, controller);
    }
    // The starting state counts as published, so the first stateChanged waits for a real change.
    m_published = m_state;
}

// Stores typed text, and drops the key when the input is cleared. When setValue causes the call,
// the depth is already 1, goes to 2 and back to 1, so the publish here returns at once and
// setValue's own publish sends the signal.
void CategoryIntakeController::onText(const QString &key, const QString &text)
{
    ++m_depth;
    if (text.isEmpty())
        m_state.values.remove(key);
    else
        m_state.values.insert(key, text); // as typed, not trimmed
    --m_depth;
    publish();
}

void CategoryIntakeController::publish()
{
    if (m_depth > 0 || m_state == m_published)
        return;
    // Copied before the signal, so a slot that changes the form again is compared with the state
    // it was told about.
    m_published = m_state;
    emit stateChanged();
}

QVariantMap CategoryIntakeController::values() const
{
    QVariantMap out;
    for (auto it = m_state.values.cbegin(); it != m_state.values.cend(); ++it) {
        if (!isEmptyForSaving(it.value()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QVariant CategoryIntakeController::valueOf(const QString &key) const
{
    return m_state.values.value(key);
}

QStringList CategoryIntakeController::listValueOf(const QString &key) const
{
    const QVariant v = m_state.values.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    const QVariantList items = v.toList();
    // Each item keeps its place: a null becomes "null", a nested list or map an empty text.
    for (const QVariant &item : items)
        out.append(isNullValue(item) ? QStringLiteral("null") : singleValueText(item));
    return out;
}

bool CategoryIntakeController::boolValueOf(const QString &key) const
{
    const QVariant v = m_state.values.value(key);
    if (isBool(v))
        return v.toBool();
    if (isText(v))
        return v.toString() == QLatin1StringView("true");
    return false;
}

double CategoryIntakeController::doubleValueOf(const QString &key, double fallback) const
{
    const QVariant v = m_state.values.value(key);
    if (isNumeric(v))
        return v.toDouble();
    if (isText(v)) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return fallback;
}

IntakeTextController *CategoryIntakeController::controllerFor(const QString &key) const
{
    return m_textControllers.value(key, nullptr);
}

void CategoryIntakeController::setValue(const QString &key, const QVariant &value)
{
    // Holds back the publish that onText would do in the middle, so that the new value and the
    // cleared error mark arrive in one signal.
    ++m_depth;
    if (isNullValue(value) || (isText(value) && value.toString().isEmpty()))
        m_state.values.remove(key);
    else
        m_state.values.insert(key, value);
    m_state.errorKeys.remove(key);
    if (IntakeTextController *controller = controllerFor(key)) {
        if (isText(value) && value.toString() != controller->text())
            controller->setText(value.toString()); // its listener stores the text again
    }
    --m_depth;
    publish();
}

void CategoryIntakeController::toggleSingle(const QString &key, const QString &optionValue)
{
    const QVariant current = m_state.values.value(key);
    if (isText(current) && current.toString() == optionValue)
        m_state.values.remove(key);
    else
        m_state.values.insert(key, optionValue);
    m_state.errorKeys.remove(key);
    publish();
}

void CategoryIntakeController::toggleMulti(const QString &key, const QString &optionValue)
{
    // A value that is no list reads as empty here, so toggling "b" over the single text "a" leaves
    // a list with just "b".
    QStringList list = listValueOf(key);
    const qsizetype at = list.indexOf(optionValue);
    if (at >= 0)
        list.removeAt(at);
    else
        list.append(optionValue);
    if (list.isEmpty())
        m_state.values.remove(key);
    else
        m_state.values.insert(key, list);
    m_state.errorKeys.remove(key);
    publish();
}

// A stored false or 0 counts as filled; blank text, an empty list and an empty map count as
// missing.
bool CategoryIntakeController::isMissing(const CategoryField &field) const
{
    if (!field.isRequired)
        return false;
    const QVariant v = m_state.values.value(field.key);
    if (isNullValue(v))
        return true;
    if (isText(v))
        return v.toString().trimmed().isEmpty();
    if (isListValue(v))
        return listIsEmpty(v);
    if (isVariantMap(v))
        return v.toMap().isEmpty();
    return false;
}

std::optional<ImeiProblem> CategoryIntakeController::imeiProblem(const CategoryField &field) const
{
    if (field.type != CategoryFieldType::Identifier || field.key != QLatin1StringView("imei"))
        return std::nullopt;
    // An empty text is no IMEI problem but a matter for isMissing, so one field is never both
    // missing and invalid.
    const QString text = singleValueText(m_state.values.value(field.key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return Imei::check(text).problem;
}

bool CategoryIntakeController::isInvalid(const CategoryField &field) const
{
    const auto problem = imeiProblem(field);
    return problem == ImeiProblem::NotNumeric || problem == ImeiProblem::WrongLength;
}

bool CategoryIntakeController::isSuspect(const CategoryField &field) const
{
    return imeiProblem(field) == ImeiProblem::BadCheckDigit;
}

bool CategoryIntakeController::showsError(const CategoryField &field) const
{
    // Typing leaves the mark in place, so the present value is checked too: a marked field that
    // gets a good value loses its error, and shows it again if emptied.
    return m_state.errorKeys.contains(field.key) && (isMissing(field) || isInvalid(field));
}

QList<CategoryField> CategoryIntakeController::missingRequired() const
{
    QList<CategoryField> out;
    for (const CategoryField &field : m_template.fields) {
        if (isMissing(field))
            out.append(field);
    }
    return out;
}

QList<CategoryField> CategoryIntakeController::invalidFields() const
{
    QList<CategoryField> out;
    for (const CategoryField &field : m_template.fields) {
        if (isInvalid(field))
            out.append(field);
    }
    return out;
}

bool CategoryIntakeController::markErrors()
{
    const QList<CategoryField> wrong = missingRequired() + invalidFields();
    QSet<QString> keys;
    for (const CategoryField &field : wrong)
        keys.insert(field.key);
    // Replaces the earlier marks. A second submit with the same faults leaves the state equal, so
    // publish sends nothing; the return value still tells the outcome.
    m_state.errorKeys = keys;
    publish();
    return wrong.isEmpty();
}

double CategoryIntakeController::completion() const
{
    int required = 0;
    int filled = 0;
    for (const CategoryField &field : m_template.fields) {
        if (!field.isRequired)
            continue;
        ++required;
        // Only missing counts here: an IMEI of the wrong length is filled, so 1.0 does not promise
        // that markErrors passes. With 4 required fields and 3 filled the result is 0.75.
        if (!isMissing(field))
            ++filled;
    }
    return required == 0 ? 1.0 : static_cast<double>(filled) / required;
}
