/*
 * Checks how category templates are read from and written to JSON, what is derived from them, and
 * the exact contents of the built-in set. Most checks are table-driven: a slot ending in _data
 * adds rows, and the slot of the same name runs once per row, fetching its columns by name. Small
 * helpers turn JSON literals into objects and optional properties into text, so that plain string
 * columns can also describe unset values. The built-in tables complement each other: one pins the
 * field counts, others pin each field and its options, and sweeps over the whole set catch entries
 * that no table lists.
 */
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/domain/category_template.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Turns a literal from a test into an object and aborts the whole run if it is malformed. A typo
// in a literal therefore can't pass for a rejection by the code under test, which matters most in
// wrongJsonTypeFailsTheWholeTemplate.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    // The isObject() check is needed besides the parse error: a literal such as [1] is valid JSON,
    // but object() would turn it into an empty object and the test would go on with the wrong
    // input.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", json);
    return doc.object();
}

// "-" in the tables below stands for a property that is not set.
std::optional<QString> opt(const QString &text)
{
    // Only this exact text means unset. An empty string stays a value that is set but empty, so
    // "-" gives nullopt while "" gives an optional holding "". The tables rely on that difference.
    if (text == u"-"_s)
        return std::nullopt;
    return text;
}

// Reverse of opt(), for the actual side of a comparison. A property that really held "-" would
// look the same as an unset one, so test data must not use that text as a value.
QString show(const std::optional<QString> &value)
{
    return value.value_or(u"-"_s);
}

// Tests for presence and not for a non-zero number, so a bound of 0 shows as "0" and only a
// missing bound shows as "-".
QString show(const std::optional<int> &value)
{
    return value ? QString::number(*value) : u"-"_s;
}

// Builds a template whose optional properties are all set and whose numbers and flags differ from
// their defaults, so a key lost in either JSON direction shows up. isBuiltIn alone stays at its
// default. Several tests compare against these literals, so a change here has to be carried over
// to them.
CategoryTemplate richTemplate()
{
    CategoryTemplate t;
    t.id = u"tpl-1"_s;
    t.nameEn = u"Bikes"_s;
    t.nameFr = u"Vélos"_s;
    t.storeId = u"store-9"_s;
    t.iconKey = u"tag"_s;
    // Above the largest signed 32-bit number (2148676694 against 2147483647), so passing it
    // through a signed int would damage it. The four bytes also differ from each other, which
    // exposes swapped ones.
    t.colorValue = 0x80123456u;
    t.defaultWarrantyMonths = 6;
    t.tracksUnits = true;
    t.swapEligible = true;
    t.taglineEn = u"Two wheels"_s;
    t.taglineFr = u"Deux roues"_s;
    t.clonedFromId = u"origin"_s;
    t.sortOrder = -3;
    // Set on purpose although JSON never carries it: the tests can then tell a time that was
    // dropped from one that was never there.
    t.createdAt = QDateTime::fromMSecsSinceEpoch(1000);

    CategoryField frame;
    frame.key = u"frame"_s;
    frame.labelEn = u"Frame"_s;
    frame.labelFr = u"Cadre"_s;
    frame.hintEn = u"Steel"_s;
    frame.hintFr = u"Acier"_s;
    frame.type = CategoryFieldType::Select;
    frame.group = CategoryFieldGroup::Physical;
    frame.isRequired = true;
    frame.defaultValue = u"steel"_s;
    // The two options cover opposite cases. The first has a French label and severity 0, the
    // second has no French label and severity 3, so each optional key is once written and once
    // left out.
    frame.options = {CategoryFieldOption{u"steel"_s, u"Steel"_s, u"Acier"_s, 0},
                     CategoryFieldOption{u"bent"_s, u"Bent"_s, std::nullopt, 3}};
    frame.iconKey = u"ruler"_s;
    frame.suffix = u"cm"_s;
    frame.suffixFr = u"cm"_s;
    frame.minValue = -5;
    frame.maxValue = 90;
    frame.helpEn = u"Look closely"_s;
    frame.helpFr = u"Regardez bien"_s;

    // Has nothing but a key, so the same template also exercises a field whose optional properties
    // are all unset, right next to a full one.
    CategoryField plain;
    plain.key = u"note"_s;
    t.fields = {frame, plain};
    return t;
}

} // namespace

// Qt Test finds the cases through the meta-object: it calls the private slots in the order they
// are declared and skips those ending in _data, which it uses as row sources. A case placed
// outside the private slots section would compile but not run.
class TestCategoryTemplates : public QObject {
    Q_OBJECT
private slots:
    // ---- JSON form -------------------------------------------------------------

    void writesEveryKeyOfAFullTemplate()
    {
        const QJsonObject json = richTemplate().toJson();
        QCOMPARE(json.value("id"_L1).toString(), u"tpl-1"_s);
        QCOMPARE(json.value("nameFr"_L1).toString(), u"Vélos"_s);
        QCOMPARE(json.value("storeId"_L1).toString(), u"store-9"_s);
        // Read as a 64-bit integer because the value doesn't fit in an int.
        QCOMPARE(json.value("colorValue"_L1).toInteger(), qint64(0x80123456u));
        // The fallback is true, the opposite of what is expected. If the key were missing or not a
        // boolean, toBool() would return true and the check would fail, so this proves that false
        // is really written.
        QCOMPARE(json.value("isBuiltIn"_L1).toBool(true), false);
        QCOMPARE(json.value("sortOrder"_L1).toInt(), -3);
        QVERIFY(!json.contains("createdAt"_L1));

        const QJsonObject frame = json.value("fields"_L1).toArray().at(0).toObject();
        // Enumerations are stored by name and not by number, so reordering the enumerators does
        // not change stored templates, but renaming one in its name table does.
        QCOMPARE(frame.value("type"_L1).toString(), u"select"_s);
        QCOMPARE(frame.value("group"_L1).toString(), u"physical"_s);
        QCOMPARE(frame.value("isRequired"_L1).toBool(), true);
        QCOMPARE(frame.value("minValue"_L1).toInt(), -5);
        const QJsonArray options = frame.value("options"_L1).toArray();
        QCOMPARE(options.size(), 2);
        // Severity 0 is the default and is left out, while the second option's 3 is written. An
        // unset French label is likewise left out and not written as null.
        QVERIFY(!options.at(0).toObject().contains("severity"_L1));
        QCOMPARE(options.at(1).toObject().value("severity"_L1).toInt(), 3);
        QVERIFY(!options.at(1).toObject().contains("labelFr"_L1));
    }

    // Splits the template's keys into those that vanish when unset and those that are written
    // regardless. A template that was only default-constructed, plus one field with a key, is the
    // smallest input that shows both.
    void omitsUnsetAndDefaultKeys()
    {
        CategoryTemplate t;
        CategoryField field;
        field.key = u"k"_s;
        t.fields = {field};
        const QJsonObject json = t.toJson();
        for (const char *key : {"nameFr", "storeId", "taglineEn", "taglineFr", "clonedFromId"})
            QVERIFY2(!json.contains(QLatin1StringView(key)), key);
        // Always written, even when empty or default.
        for (const char *key : {"id", "nameEn", "iconKey", "colorValue", "isBuiltIn", "fields", "defaultWarrantyMonths",
                                "tracksUnits", "swapEligible", "sortOrder"})
            QVERIFY2(json.contains(QLatin1StringView(key)), key);

        const QJsonObject f = json.value("fields"_L1).toArray().at(0).toObject();
        const QStringList written = f.keys();
        // Compares the complete set of keys, so it fails on an extra key as well as on a missing
        // one. An "isRequired" of false or an empty "options" list would break it.
        QCOMPARE(QSet<QString>(written.cbegin(), written.cend()),
                 (QSet<QString>{u"key"_s, u"labelEn"_s, u"type"_s, u"group"_s}));
        // Leaving out the defaults loses nothing: a missing isRequired reads back as false and
        // missing options as an empty list.
        const CategoryField back = CategoryField::fromJson(f);
        QCOMPARE(back.isRequired, false);
        QVERIFY(back.options.isEmpty());
    }

    // Writes the rich template, sends it through compact JSON text and reads it back. The detour
    // through text matters because numbers and non-ASCII names must survive being serialised, not
    // only being held in a QJsonObject.
    void roundTripKeepsEveryFieldButCreationTime()
    {
        const CategoryTemplate source = richTemplate();
        const QJsonObject json = source.toJson();
        // Through text too, as the table stores it.
        const CategoryTemplate back = CategoryTemplate::fromJson(
            QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object());
        // Comparing JSON with JSON covers every written key at once, but it can't reveal a value
        // that toJson() itself writes wrongly. The lines after it therefore compare members of the
        // structs directly.
        QCOMPARE(back.toJson(), json);
        QCOMPARE(back.colorValue, source.colorValue);
        QCOMPARE(back.nameFr, source.nameFr);
        QCOMPARE(back.fields.size(), 2);
        // Must come back as unset and not as an empty string, because the reading side keeps the
        // two apart.
        QCOMPARE(back.fields.at(0).options.at(1).labelFr, std::optional<QString>());
        QCOMPARE(back.fields.at(0).options.at(1).severity, 3);
        QCOMPARE(back.fields.at(0).minValue, std::optional<int>(-5));
        QCOMPARE(back.fields.at(1).hintEn, std::optional<QString>());
        QVERIFY(!back.createdAt.has_value());
    }

    // Rows for input that is unusual but accepted. They share one pattern of defaults: empty id,
    // icon "category", colour 0xff6b7280, sort order 0, no fields, and an unset French name shown
    // as "-". Each row departs from it only where its JSON says so.
    void readsOddTemplates_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("iconKey");
        QTest::addColumn<quint32>("colorValue");
        QTest::addColumn<int>("sortOrder");
        QTest::addColumn<int>("fieldCount");
        QTest::addColumn<QString>("nameFr");

        QTest::newRow("empty object") << u"{}"_s << u""_s << u"category"_s << 0xff6b7280u << 0 << 0 << u"-"_s;
        // An explicit null is treated like a missing key, so each property falls back to its
        // default. Only a value that is present, not null and of the wrong type is an error; see
        // wrongJsonTypeFailsTheWholeTemplate.
        QTest::newRow("nulls read as absent")
            << uR"({"id":null,"nameFr":null,"iconKey":null,"colorValue":null,"fields":null,"sortOrder":null})"_s
            << u""_s << u"category"_s << 0xff6b7280u << 0 << 0 << u"-"_s;
        // The negative number tells truncation from rounding down: -2.9 must give -2, where a
        // floor would give -3. The colour 4278190080.7 loses its fraction and becomes 4278190080,
        // which is 0xff000000.
        QTest::newRow("fractions truncate toward zero") << uR"({"id":"a","sortOrder":-2.9,"colorValue":4278190080.7})"_s
                                                        << u"a"_s << u"category"_s << 0xff000000u << -2 << 0 << u"-"_s;
        // Five entries go in and only the object is kept, hence a field count of 1. Bad entries
        // inside the list are dropped quietly, whereas a "fields" value that is no list at all
        // makes reading fail.
        QTest::newRow("non-object fields skipped") << uR"({"fields":[1,"two",null,[],{"key":"only"}]})"_s << u""_s
                                                   << u"category"_s << 0xff6b7280u << 0 << 1 << u"-"_s;
        // Two points besides the unknown key: an empty French name stays set, so the last column
        // is "" and not "-", and a "createdAt" key has no effect on the result.
        QTest::newRow("unknown keys ignored") << uR"({"id":"x","nameFr":"","whatever":[1,2],"createdAt":"2020"})"_s
                                              << u"x"_s << u"category"_s << 0xff6b7280u << 0 << 0 << u""_s;
    }

    void readsOddTemplates()
    {
        QFETCH(QString, json);
        // The temporary byte array from toUtf8() lives until the end of this full expression, so
        // the pointer from constData() stays valid while parse() uses it. Splitting the line
        // without keeping the array would leave the pointer dangling.
        const CategoryTemplate t = CategoryTemplate::fromJson(parse(json.toUtf8().constData()));
        QTEST(t.id, "id");
        QTEST(t.iconKey, "iconKey");
        QTEST(t.colorValue, "colorValue");
        QTEST(t.sortOrder, "sortOrder");
        // QTEST needs the same type as the column was declared with. size() returns qsizetype, so
        // it is cast to match the int column.
        QTEST(int(t.fields.size()), "fieldCount");
        QTEST(show(t.nameFr), "nameFr");
        QCOMPARE(t.isBuiltIn, false);
        QVERIFY(!t.createdAt.has_value());
    }

    // Pins the defaults of a field in terms of the enumerators themselves, where readsOddFields
    // goes through their names. The number and the string in front show that skipped entries leave
    // no gap: the object becomes the first field.
    void fieldWithOnlyAKeyReadsAsPlainDetailsText()
    {
        const CategoryTemplate t = CategoryTemplate::fromJson(parse(R"({"fields":[3,"s",{"key":"only"}]})"));
        QCOMPARE(t.fields.size(), 1);
        const CategoryField &f = t.fields.first();
        QCOMPARE(f.key, u"only"_s);
        QCOMPARE(f.labelEn, u""_s);
        QCOMPARE(f.type, CategoryFieldType::Text);
        QCOMPARE(f.group, CategoryFieldGroup::Details);
        QCOMPARE(f.isRequired, false);
        QVERIFY(!f.defaultValue && !f.minValue && !f.maxValue);
    }

    // The bounds are text columns so that "-" can stand for no bound; show() renders the actual
    // numbers the same way.
    void readsOddFields_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("minValue");
        QTest::addColumn<QString>("maxValue");
        QTest::addColumn<int>("optionCount");

        // Names that aren't known fall back to text and details and don't throw, so a template
        // with an unfamiliar type can still be loaded. A type that isn't a string does throw.
        QTest::newRow("unknown type and group")
            << uR"({"type":"barcode","group":"misc"})"_s << u"text"_s << u"details"_s << u"-"_s << u"-"_s << 0;
        // "MultiSelect" and "Media" differ from the known names only in their first letter and
        // still count as unknown. The next row has the correct spelling of multiSelect.
        QTest::newRow("type name is case sensitive")
            << uR"({"type":"MultiSelect","group":"Media"})"_s << u"text"_s << u"details"_s << u"-"_s << u"-"_s << 0;
        QTest::newRow("every known name") << uR"({"type":"multiSelect","group":"provenance"})"_s << u"multiSelect"_s
                                          << u"provenance"_s << u"-"_s << u"-"_s << 0;
        // Bounds are truncated toward zero just like the sort order: -1.5 becomes -1 and 99.99
        // becomes 99.
        QTest::newRow("negative fraction bound") << uR"({"type":"percent","minValue":-1.5,"maxValue":99.99})"_s
                                                 << u"percent"_s << u"details"_s << u"-1"_s << u"99"_s << 0;
        QTest::newRow("options skip non-objects")
            << uR"({"type":"select","options":[{"value":"a"},"b",7,null,{"value":"c"}]})"_s << u"select"_s
            << u"details"_s << u"-"_s << u"-"_s << 2;
        // Reading doesn't check options against the field type. This object has no type and so
        // becomes a text field, yet its one option is kept.
        QTest::newRow("options on a text field are kept")
            << uR"({"options":[{"value":"a"}]})"_s << u"text"_s << u"details"_s << u"-"_s << u"-"_s << 1;
    }

    void readsOddFields()
    {
        QFETCH(QString, json);
        const CategoryField f = CategoryField::fromJson(parse(json.toUtf8().constData()));
        QTEST(CategoryFieldTypes::name(f.type), "type");
        QTEST(CategoryFieldGroups::name(f.group), "group");
        QTEST(show(f.minValue), "minValue");
        QTEST(show(f.maxValue), "maxValue");
        QTEST(int(f.options.size()), "optionCount");
    }

    // Shows that the two labels behave differently when absent: the English one falls back to the
    // option's value, while the French one stays unset, which the tables show as "-".
    void readsOddOptions_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("labelEn");
        QTest::addColumn<QString>("labelFr");
        QTest::addColumn<int>("severity");

        QTest::newRow("only value") << uR"({"value":"cracked"})"_s << u"cracked"_s << u"cracked"_s << u"-"_s << 0;
        QTest::newRow("nothing") << u"{}"_s << u""_s << u""_s << u"-"_s << 0;
        QTest::newRow("null label falls back to value")
            << uR"({"value":"v","labelEn":null,"labelFr":null})"_s << u"v"_s << u"v"_s << u"-"_s << 0;
        QTest::newRow("severity 2.9 reads as 2")
            << uR"({"value":"v","labelEn":"L","severity":2.9})"_s << u"v"_s << u"L"_s << u"-"_s << 2;
        // Reading does not clamp the severity to any range. The limits 0 to 4 are a rule for the
        // built-in options only and are checked in builtInKeysAndOptionValuesAreUnique.
        QTest::newRow("severity is not bounded")
            << uR"({"value":"v","severity":-7})"_s << u"v"_s << u"v"_s << u"-"_s << -7;
        // An empty French label is a set value and must not collapse into an unset one.
        QTest::newRow("empty french label kept")
            << uR"({"value":"v","labelFr":""})"_s << u"v"_s << u"v"_s << u""_s << 0;
    }

    void readsOddOptions()
    {
        QFETCH(QString, json);
        const CategoryFieldOption o = CategoryFieldOption::fromJson(parse(json.toUtf8().constData()));
        QTEST(o.value, "value");
        QTEST(o.labelEn, "labelEn");
        QTEST(show(o.labelFr), "labelFr");
        QTEST(o.severity, "severity");
    }

    // The fallback label becomes real data on reading, so writing the option again adds a
    // "labelEn" that the input did not have. Severity 0 and the unset French label still stay out.
    void optionWithOnlyValueWritesValueAndLabel()
    {
        const QJsonObject json = CategoryFieldOption::fromJson(parse(R"({"value":"v"})")).toJson();
        QCOMPARE(json, parse(R"({"value":"v","labelEn":"v"})"));
    }

    // The strict side of reading: a value of the wrong JSON type is never converted. The string
    // "true" is no boolean, neither is 1, and "3" is no number. The rows marked deep show that an
    // error in a nested field or option rejects the complete template and doesn't merely drop that
    // entry.
    void wrongJsonTypeFailsTheWholeTemplate_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("number as name") << uR"({"nameEn":5})"_s;
        QTest::newRow("string as bool") << uR"({"tracksUnits":"true"})"_s;
        QTest::newRow("number as bool") << uR"({"isBuiltIn":1})"_s;
        QTest::newRow("string as number") << uR"({"sortOrder":"3"})"_s;
        QTest::newRow("fields not a list") << uR"({"fields":{"key":"a"}})"_s;
        QTest::newRow("object as id") << uR"({"id":{}})"_s;
        QTest::newRow("deep: field label") << uR"({"fields":[{"key":"a","labelEn":false}]})"_s;
        QTest::newRow("deep: field required") << uR"({"fields":[{"isRequired":"yes"}]})"_s;
        QTest::newRow("deep: options not a list") << uR"({"fields":[{"options":"a,b"}]})"_s;
        QTest::newRow("deep: option value") << uR"({"fields":[{"options":[{"value":3}]}]})"_s;
        QTest::newRow("deep: option severity") << uR"({"fields":[{"options":[{"value":"a","severity":"2"}]}]})"_s;
        // Contrast with the row for an unknown type name, which falls back to text: here the type
        // isn't a string at all, so reading fails.
        QTest::newRow("deep: type as number") << uR"({"fields":[{"type":1}]})"_s;
    }

    void wrongJsonTypeFailsTheWholeTemplate()
    {
        QFETCH(QString, json);
        // Parsed ahead of the check, so the expression expected to throw contains only the
        // conversion under test.
        const QJsonObject object = parse(json.toUtf8().constData());
        QVERIFY_THROWS_EXCEPTION(CategoryTemplateFormatError, CategoryTemplate::fromJson(object));
    }

    // name() and fromName() must be inverses for every value listed in all(). Because fromName()
    // maps unknown names to a fallback, a missing entry in one direction would otherwise go
    // unnoticed and silently turn a stored type into text.
    void enumerationNamesRoundTrip()
    {
        for (CategoryFieldType type : CategoryFieldTypes::all())
            QCOMPARE(CategoryFieldTypes::fromName(CategoryFieldTypes::name(type)), type);
        for (CategoryFieldGroup group : CategoryFieldGroups::all())
            QCOMPARE(CategoryFieldGroups::fromName(CategoryFieldGroups::name(group)), group);
        QCOMPARE(CategoryFieldTypes::fromName(std::nullopt), CategoryFieldType::Text);
        QCOMPARE(CategoryFieldGroups::fromName(std::nullopt), CategoryFieldGroup::Details);
        // The loops above only see what all() returns, so a value left out of it would escape
        // them. The fixed counts guard against that and must be raised together with the lists
        // when an enumerator is added.
        QCOMPARE(CategoryFieldTypes::all().size(), 11);
        QCOMPARE(CategoryFieldGroups::all().size(), 6);
    }

    // ---- derived views ---------------------------------------------------------

    void optionsAreEqualByValueOnly()
    {
        const CategoryFieldOption a{u"cracked"_s, u"Cracked"_s, u"Fissuré"_s, 2};
        const CategoryFieldOption b{u"cracked"_s, u"Broken"_s, std::nullopt, 4};
        const CategoryFieldOption c{u"scratched"_s, u"Cracked"_s, u"Fissuré"_s, 2};
        QVERIFY(a == b);
        QVERIFY(a != c);
        // Equal options must have equal hashes, or a QSet could keep both a and b. The set of
        // three ends up with two members: one for "cracked" and one for "scratched".
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(QSet<CategoryFieldOption>({a, b, c}).size(), 2);
    }

    // Each row states a field type, its default text and the form value that should come out of
    // it. The type of the expected variant counts too: string list, boolean or string.
    void seedValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QVariant>("expected"); // invalid: no entry

        // Splitting "box,, charger," at the commas gives "box", "", " charger" and "". The empty
        // pieces go, but nothing is trimmed, so " charger" keeps its leading blank.
        QTest::newRow("multiSelect drops empty pieces, keeps blanks")
            << u"multiSelect"_s << u"box,, charger,"_s << QVariant(QStringList{u"box"_s, u" charger"_s});
        QTest::newRow("photos split too") << u"photos"_s << u"front"_s << QVariant(QStringList{u"front"_s});
        // A default of commas only is not empty text, so the field still gets an entry, namely an
        // empty list. That differs from an empty default, which yields no entry at all.
        QTest::newRow("multiSelect of commas only") << u"multiSelect"_s << u",,"_s << QVariant(QStringList{});
        QTest::newRow("toggle true") << u"toggle"_s << u"true"_s << QVariant(true);
        // Only the lower-case text counts as true here; "TRUE" and "yes" both give false without
        // an error.
        QTest::newRow("toggle in capitals") << u"toggle"_s << u"TRUE"_s << QVariant(false);
        QTest::newRow("toggle other") << u"toggle"_s << u"yes"_s << QVariant(false);
        // Numbers and selections are passed on as the original text, without conversion or
        // trimming.
        QTest::newRow("number kept as text") << u"number"_s << u"12"_s << QVariant(u"12"_s);
        QTest::newRow("select kept as text") << u"select"_s << u" new "_s << QVariant(u" new "_s);
        QTest::newRow("empty default seeds nothing") << u"text"_s << u""_s << QVariant();
        QTest::newRow("no default seeds nothing") << u"text"_s << u"-"_s << QVariant();
    }

    void seedValues()
    {
        QFETCH(QString, type);
        QFETCH(QString, defaultValue);
        QFETCH(QVariant, expected);
        CategoryTemplate t;
        CategoryField f;
        f.key = u"k"_s;
        f.type = CategoryFieldTypes::fromName(type);
        f.defaultValue = opt(defaultValue);
        t.fields = {f};
        const QVariantMap seeds = t.seedValues();
        // Presence is checked before the value because value() on a missing key also returns an
        // invalid variant. Looking at the value alone could not tell a missing entry from one that
        // holds an invalid variant.
        QCOMPARE(seeds.contains(u"k"_s), expected.isValid());
        if (expected.isValid())
            QCOMPARE(seeds.value(u"k"_s), expected);
    }

    void activeGroupsFollowSectionOrder()
    {
        CategoryTemplate t;
        CategoryField media;
        media.key = u"m"_s;
        media.group = CategoryFieldGroup::Media;
        CategoryField identity;
        identity.key = u"i"_s;
        identity.group = CategoryFieldGroup::Identity;
        // Media stands first and appears twice, so the expected result of Identity, then Media,
        // proves both that groups come in section order and that each is reported once. fieldsIn()
        // by contrast must return both media fields.
        t.fields = {media, identity, media};
        QCOMPARE(t.activeGroups(),
                 (QList<CategoryFieldGroup>{CategoryFieldGroup::Identity, CategoryFieldGroup::Media}));
        QCOMPARE(t.fieldsIn(CategoryFieldGroup::Media).size(), 2);
        QVERIFY(t.fieldsIn(CategoryFieldGroup::Details).isEmpty());
        QVERIFY(t.hasExtendedIntake());
        QVERIFY(!CategoryTemplate().hasExtendedIntake());
        QVERIFY(CategoryTemplate().activeGroups().isEmpty());
    }

    // Reads the number as alpha, red, green, blue from the highest byte down. The four bytes are
    // all different, so exchanging two channels makes at least two of these checks fail.
    void colorTakesChannelsFromTheTopByteDown()
    {
        CategoryTemplate t;
        t.colorValue = 0x80123456u;
        QCOMPARE(t.color().alpha(), 0x80);
        QCOMPARE(t.color().red(), 0x12);
        QCOMPARE(t.color().green(), 0x34);
        QCOMPARE(t.color().blue(), 0x56);
    }

    // Covers copyWith() in both forms: with only the new id, sort order and store, and with extra
    // overrides. What isn't passed is taken from the source, except that a copy of a built-in is
    // no longer marked as built in.
    void copyWithMakesACustomTemplate()
    {
        const CategoryTemplate &phones = *builtInCategoryById(u"kivo.builtin.phones"_s);
        const CategoryTemplate copy = phones.copyWith(u"new-id"_s, 7, u"store-1"_s);
        QCOMPARE(copy.id, u"new-id"_s);
        QCOMPARE(copy.sortOrder, 7);
        QCOMPARE(copy.storeId, std::optional<QString>(u"store-1"_s));
        QCOMPARE(copy.isBuiltIn, false);
        QCOMPARE(copy.nameEn, phones.nameEn);
        QCOMPARE(copy.nameFr, phones.nameFr);
        // The copy does not record its source by itself. A caller that wants the link has to pass
        // clonedFromId, as the second half of this test does.
        QCOMPARE(copy.clonedFromId, std::optional<QString>());
        // Compared as JSON because that looks into each field and its options in full; comparing
        // options directly would only look at their values.
        QCOMPARE(copy.toJson().value("fields"_L1), phones.toJson().value("fields"_L1));
        QCOMPARE(copy.tracksUnits, true);
        QCOMPARE(copy.defaultWarrantyMonths, 12);

        const QDateTime when = QDateTime::fromMSecsSinceEpoch(5);
        // Designated initialisers must follow the order in which the members are declared, so the
        // overrides can't be rearranged freely. The source already has "origin" as clonedFromId,
        // which shows that the override replaces an existing link.
        const CategoryTemplate renamed = richTemplate().copyWith(
            u"x"_s, 1, u"s"_s, {.clonedFromId = u"tpl-1"_s, .createdAt = when, .nameEn = u"B2"_s});
        QCOMPARE(renamed.nameEn, u"B2"_s);
        QCOMPARE(renamed.nameFr, std::optional<QString>(u"Vélos"_s)); // kept
        QCOMPARE(renamed.clonedFromId, std::optional<QString>(u"tpl-1"_s));
        QCOMPARE(renamed.createdAt, std::optional<QDateTime>(when));
        QCOMPARE(renamed.taglineFr, std::optional<QString>(u"Deux roues"_s));
    }

    // A free name is returned unchanged, and a taken one gets the first free suffix, counting from
    // 2. With "color" taken the result is color_2; once color_2 is taken as well it is color_3.
    // Option values within a field follow the same scheme.
    void uniqueKeysAndValues()
    {
        const CategoryTemplate &phones = *builtInCategoryById(u"kivo.builtin.phones"_s);
        QCOMPARE(uniqueFieldKey(phones, u"ram"_s), u"ram"_s);
        QCOMPARE(uniqueFieldKey(phones, u"color"_s), u"color_2"_s);
        // A copy is needed because the lookup gives const access to the shared built-in. Appending
        // to the copy leaves that one, and with it the other tests, unaffected.
        CategoryTemplate t = phones;
        CategoryField second;
        second.key = u"color_2"_s;
        t.fields.append(second);
        QCOMPARE(uniqueFieldKey(t, u"color"_s), u"color_3"_s);

        // Also a copy, for the same reason: an option is appended to it below.
        CategoryField f = *phones.fieldFor(u"source"_s);
        QCOMPARE(uniqueOptionValue(f, u"new"_s), u"new_2"_s);
        QCOMPARE(uniqueOptionValue(f, u"used"_s), u"used"_s);
        f.options.append(CategoryFieldOption{u"new_2"_s, u"New"_s, std::nullopt, 0});
        QCOMPARE(uniqueOptionValue(f, u"new"_s), u"new_3"_s);
    }

    // Icon keys resolve exactly and case matters: "Phone" is as unknown as "rocket", and both end
    // at "category", as does a missing key. The count has to change whenever a key is added or
    // removed.
    void iconKeys()
    {
        QCOMPARE(categoryIconKeys().size(), 29);
        // Two keys may share one icon. The results are compared with each other, so the test does
        // not depend on which icon that is.
        QCOMPARE(categoryIconFor(u"screen"_s), categoryIconFor(u"phone"_s));
        QCOMPARE(categoryIconFor(u"laptop"_s), u"laptop"_s);
        QCOMPARE(categoryIconFor(u"rocket"_s), u"category"_s);
        QCOMPARE(categoryIconFor(u"Phone"_s), u"category"_s);
        QCOMPARE(categoryIconFor(std::nullopt), u"category"_s);
    }

    // ---- built-ins -------------------------------------------------------------

    void builtInTemplates_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("nameEn");
        QTest::addColumn<QString>("nameFr");
        QTest::addColumn<QString>("taglineEn");
        QTest::addColumn<QString>("taglineFr");
        QTest::addColumn<QString>("iconKey");
        QTest::addColumn<quint32>("colorValue");
        QTest::addColumn<int>("warranty");
        QTest::addColumn<bool>("tracksUnits");
        QTest::addColumn<bool>("swapEligible");
        QTest::addColumn<int>("fieldCount");

        QTest::newRow("phones") << 0 << u"kivo.builtin.phones"_s << u"Phones & Electronics"_s
                                << u"Téléphones et électronique"_s << u"IMEI, condition checklist, warranty"_s
                                << u"IMEI, état détaillé, garantie"_s << u"phone"_s << 0xff3b82f6u << 12 << true << true
                                << 21;
        QTest::newRow("accessories") << 1 << u"kivo.builtin.accessories"_s << u"Phone accessories"_s
                                     << u"Accessoires téléphone"_s << u"Chargers, cases, earphones"_s
                                     << u"Chargeurs, coques, écouteurs"_s << u"headphones"_s << 0xff8b5cf6u << 0
                                     << false << false << 3;
        QTest::newRow("computers") << 2 << u"kivo.builtin.computers"_s << u"Laptops & computers"_s
                                   << u"Ordinateurs portables"_s << u"Serial number, specs, warranty"_s
                                   << u"Numéro de série, specs, garantie"_s << u"laptop"_s << 0xff0f3460u << 12 << true
                                   << false << 6;
        QTest::newRow("groceries") << 3 << u"kivo.builtin.groceries"_s << u"Groceries & food"_s << u"Alimentation"_s
                                   << u"Expiry date and batch"_s << u"Date de péremption et lot"_s << u"grocery"_s
                                   << 0xff10b981u << 0 << false << false << 2;
        QTest::newRow("fashion") << 4 << u"kivo.builtin.fashion"_s << u"Clothing & shoes"_s
                                 << u"Vêtements et chaussures"_s << u"Size, colour, material"_s
                                 << u"Taille, couleur, matière"_s << u"fashion"_s << 0xffe94560u << 0 << false << false
                                 << 3;
    }

    void builtInTemplates()
    {
        QFETCH(int, index);
        // Kept in a named variable because t below refers to an element inside it; a reference
        // into a temporary list would dangle.
        const QList<CategoryTemplate> all = builtInCategories();
        QCOMPARE(all.size(), 5);
        const CategoryTemplate &t = all.at(index);
        QTEST(t.id, "id");
        QTEST(t.nameEn, "nameEn");
        QTEST(show(t.nameFr), "nameFr");
        QTEST(show(t.taglineEn), "taglineEn");
        QTEST(show(t.taglineFr), "taglineFr");
        QTEST(t.iconKey, "iconKey");
        QTEST(t.colorValue, "colorValue");
        QTEST(t.defaultWarrantyMonths, "warranty");
        QTEST(t.tracksUnits, "tracksUnits");
        QTEST(t.swapEligible, "swapEligible");
        QTEST(int(t.fields.size()), "fieldCount");
        QCOMPARE(t.sortOrder, index);
        QCOMPARE(t.isBuiltIn, true);
        // Built-ins belong to no store, are no one's copy and have no creation time, so none of
        // these optionals may be set.
        QVERIFY(!t.storeId && !t.clonedFromId && !t.createdAt);
        // Two lookups of the same id must give the same address and not merely equal templates.
        QCOMPARE(builtInCategoryById(t.id), &builtInCategoryById(t.id)[0]);
        QCOMPARE(builtInCategoryById(t.id)->nameEn, t.nameEn);
    }

    // Lists every field of every built-in with all its texts and limits, in "-" notation for what
    // is unset. The options are too bulky for this table and are covered by builtInOptions.
    void builtInFields_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("labelEn");
        QTest::addColumn<QString>("labelFr");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("iconKey");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("suffixFr");
        QTest::addColumn<QString>("minValue");
        QTest::addColumn<QString>("maxValue");
        QTest::addColumn<QString>("hintEn");
        QTest::addColumn<QString>("hintFr");
        QTest::addColumn<QString>("helpEn");
        QTest::addColumn<QString>("helpFr");

        // Nearly all members are strings, so a value put in the wrong place in a row below still
        // compiles and shows up only as a failing comparison. The order here must match the order
        // of the rows.
        struct Row {
            const char *tpl;
            QString key, en, fr, type, group;
            bool required;
            QString def, icon, suffix, suffixFr, min, max, hintEn, hintFr, helpEn, helpFr;
        };
        const QString d = u"-"_s;
        const QList<Row> rows = {
            {"phones", u"imei"_s, u"IMEI"_s, u"IMEI"_s, u"identifier"_s, u"identity"_s, true, d, u"barcode"_s, d, d,
             u"15"_s, u"15"_s, u"Scan or type 15 digits"_s, u"Scannez ou saisissez 15 chiffres"_s,
             u"Checked against the Kivo network and the stolen-device list."_s,
             u"Vérifié sur le réseau Kivo et la liste des appareils volés."_s},
            {"phones", u"model"_s, u"Model"_s, u"Modèle"_s, u"text"_s, u"identity"_s, false, d, u"phone"_s, d, d, d, d,
             u"iPhone 13, Tecno Spark 10"_s, u"iPhone 13, Tecno Spark 10"_s, d, d},
            {"phones", u"storage"_s, u"Storage"_s, u"Stockage"_s, u"select"_s, u"identity"_s, false, d, u"memory"_s, d,
             d, d, d, d, d, d, d},
            {"phones", u"color"_s, u"Colour"_s, u"Couleur"_s, u"text"_s, u"identity"_s, false, d, u"palette"_s, d, d, d,
             d, u"Blue, Midnight, Starlight"_s, u"Bleu, Minuit, Lumière stellaire"_s, d, d},
            {"phones", u"cond_screen"_s, u"Screen"_s, u"Écran"_s, u"select"_s, u"physical"_s, true, d, u"screen"_s, d,
             d, d, d, d, d, d, d},
            {"phones", u"cond_back"_s, u"Back"_s, u"Face arrière"_s, u"select"_s, u"physical"_s, true, d, u"phone"_s, d,
             d, d, d, d, d, d, d},
            {"phones", u"cond_frame"_s, u"Frame & body"_s, u"Châssis et coque"_s, u"select"_s, u"physical"_s, true, d,
             u"ruler"_s, d, d, d, d, d, d, d, d},
            {"phones", u"cond_camera"_s, u"Camera lens"_s, u"Objectif photo"_s, u"select"_s, u"physical"_s, false, d,
             u"camera"_s, d, d, d, d, d, d, d, d},
            {"phones", u"cond_buttons"_s, u"Buttons"_s, u"Boutons"_s, u"select"_s, u"physical"_s, false, d, u"power"_s,
             d, d, d, d, d, d, d, d},
            {"phones", u"cond_port"_s, u"Charging port"_s, u"Port de charge"_s, u"select"_s, u"physical"_s, false, d,
             u"power"_s, d, d, d, d, d, d, d, d},
            {"phones", u"battery_health"_s, u"Battery health"_s, u"Santé de la batterie"_s, u"percent"_s,
             u"functional"_s, false, u"100"_s, u"battery"_s, u"%"_s, u"%"_s, u"0"_s, u"100"_s, d, d, d, d},
            {"phones", u"biometrics"_s, u"Face ID / fingerprint"_s, u"Face ID / empreinte"_s, u"select"_s,
             u"functional"_s, false, d, u"fingerprint"_s, d, d, d, d, d, d, d, d},
            {"phones", u"network_lock"_s, u"Network lock"_s, u"Verrouillage réseau"_s, u"select"_s, u"functional"_s,
             false, d, u"lock"_s, d, d, d, d, d, d, d, d},
            {"phones", u"activation_lock"_s, u"iCloud / Google (FRP) lock"_s, u"Verrouillage iCloud / Google (FRP)"_s,
             u"select"_s, u"functional"_s, false, d, u"lock"_s, d, d, d, d, d, d, d, d},
            {"phones", u"water_damage"_s, u"Water damage indicator tripped"_s, u"Témoin de dégât des eaux déclenché"_s,
             u"toggle"_s, u"functional"_s, false, u"false"_s, u"water"_s, d, d, d, d, d, d, d, d},
            {"phones", u"accessories"_s, u"Box & accessories included"_s, u"Boîte et accessoires inclus"_s,
             u"multiSelect"_s, u"provenance"_s, false, d, u"box"_s, d, d, d, d, d, d, d, d},
            {"phones", u"source"_s, u"Purchase source"_s, u"Provenance"_s, u"select"_s, u"provenance"_s, false,
             u"new"_s, u"tag"_s, d, d, d, d, d, d, d, d},
            {"phones", u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, u"number"_s, u"provenance"_s, false, u"12"_s,
             u"shield"_s, u"months"_s, u"mois"_s, u"0"_s, u"60"_s, d, d,
             u"Pre-filled from the category default. Change it per device."_s,
             u"Pré-rempli depuis la catégorie. Modifiable par appareil."_s},
            {"phones", u"repair_history"_s, u"Known repair history"_s, u"Historique de réparation connu"_s,
             u"longText"_s, u"provenance"_s, false, d, u"repair"_s, d, d, d, d,
             u"Screen replaced Jan 2026, battery swapped…"_s, u"Écran remplacé en janv. 2026, batterie changée…"_s, d,
             d},
            {"phones", u"photos"_s, u"Device photos"_s, u"Photos de l'appareil"_s, u"photos"_s, u"media"_s, true, d,
             u"camera"_s, d, d, d, d, d, d, u"Front, back and screen-on are required. Add damage close-ups."_s,
             u"Face, dos et écran allumé requis. Ajoutez les dégâts."_s},
            {"phones", u"condition_note"_s, u"Condition note"_s, u"Note sur l'état"_s, u"longText"_s, u"media"_s, false,
             d, u"note"_s, d, d, d, d, u"Anything the tags above don't cover"_s,
             u"Ce que les étiquettes ne couvrent pas"_s, d, d},

            {"accessories", u"accessory_type"_s, u"Type"_s, u"Type"_s, u"select"_s, u"identity"_s, false, d,
             u"headphones"_s, d, d, d, d, d, d, d, d},
            {"accessories", u"compatibility"_s, u"Works with"_s, u"Compatible avec"_s, u"text"_s, u"details"_s, false,
             d, u"phone"_s, d, d, d, d, u"iPhone, USB-C, universal"_s, u"iPhone, USB-C, universel"_s, d, d},
            {"accessories", u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, u"number"_s, u"details"_s, false,
             u"0"_s, u"shield"_s, u"months"_s, u"mois"_s, u"0"_s, u"24"_s, d, d, d, d},

            {"computers", u"serial"_s, u"Serial number"_s, u"Numéro de série"_s, u"identifier"_s, u"identity"_s, false,
             d, u"barcode"_s, d, d, d, d, d, d, d, d},
            {"computers", u"model"_s, u"Model"_s, u"Modèle"_s, u"text"_s, u"identity"_s, false, d, u"laptop"_s, d, d, d,
             d, u"MacBook Air M2, HP EliteBook"_s, u"MacBook Air M2, HP EliteBook"_s, d, d},
            {"computers", u"ram"_s, u"RAM"_s, u"RAM"_s, u"number"_s, u"identity"_s, false, d, u"memory"_s, u"GB"_s,
             u"Go"_s, d, d, d, d, d, d},
            {"computers", u"storage"_s, u"Storage"_s, u"Stockage"_s, u"number"_s, u"identity"_s, false, d, u"memory"_s,
             u"GB"_s, u"Go"_s, d, d, d, d, d, d},
            {"computers", u"cond_overall"_s, u"Overall condition"_s, u"État général"_s, u"select"_s, u"physical"_s,
             false, d, u"laptop"_s, d, d, d, d, d, d, d, d},
            {"computers", u"warranty_months"_s, u"Warranty"_s, u"Garantie"_s, u"number"_s, u"details"_s, false, u"12"_s,
             u"shield"_s, u"months"_s, u"mois"_s, u"0"_s, u"60"_s, d, d, d, d},

            {"groceries", u"brand"_s, u"Brand"_s, u"Marque"_s, u"text"_s, u"identity"_s, false, d, u"tag"_s, d, d, d, d,
             d, d, d, d},
            {"groceries", u"batch"_s, u"Batch number"_s, u"Numéro de lot"_s, u"text"_s, u"details"_s, false, d,
             u"barcode"_s, d, d, d, d, d, d, d, d},

            {"fashion", u"size"_s, u"Size"_s, u"Taille"_s, u"text"_s, u"identity"_s, false, d, u"ruler"_s, d, d, d, d,
             u"S, M, L, 42"_s, u"S, M, L, 42"_s, d, d},
            {"fashion", u"color"_s, u"Colour"_s, u"Couleur"_s, u"text"_s, u"identity"_s, false, d, u"palette"_s, d, d,
             d, d, d, d, d, d},
            {"fashion", u"material"_s, u"Material"_s, u"Matière"_s, u"text"_s, u"details"_s, false, d, u"fashion"_s, d,
             d, d, d, d, d, d, d},
        };
        // Counts the rows seen so far per template, which saves writing out the index. Rows of one
        // template must therefore be in the order of its fields: phones/imei gets 0 and
        // phones/model 1, while accessories/accessory_type starts again at 0.
        QHash<QString, int> position;
        for (const Row &r : rows) {
            const QString id = u"kivo.builtin."_s + QLatin1StringView(r.tpl);
            // operator[] inserts 0 for an id it has not met, and the postfix increment hands out
            // the current number before moving on.
            const int index = position[id]++;
            QTest::addRow("%s/%s", r.tpl, qPrintable(r.key))
                << id << index << r.key << r.en << r.fr << r.type << r.group << r.required << r.def << r.icon
                << r.suffix << r.suffixFr << r.min << r.max << r.hintEn << r.hintFr << r.helpEn << r.helpFr;
        }
    }

    void builtInFields()
    {
        QFETCH(QString, templateId);
        QFETCH(int, index);
        const CategoryTemplate *t = builtInCategoryById(templateId);
        QVERIFY(t);
        // QVERIFY leaves the slot when it fails, so the access by index below is reached only with
        // a valid position. Otherwise one missing field would stop the program instead of failing
        // a single row.
        QVERIFY(index < t->fields.size());
        const CategoryField &f = t->fields.at(index);
        QTEST(f.key, "key");
        QTEST(f.labelEn, "labelEn");
        QTEST(show(f.labelFr), "labelFr");
        QTEST(CategoryFieldTypes::name(f.type), "type");
        QTEST(CategoryFieldGroups::name(f.group), "group");
        QTEST(f.isRequired, "required");
        QTEST(show(f.defaultValue), "defaultValue");
        QTEST(show(f.iconKey), "iconKey");
        QTEST(show(f.suffix), "suffix");
        QTEST(show(f.suffixFr), "suffixFr");
        QTEST(show(f.minValue), "minValue");
        QTEST(show(f.maxValue), "maxValue");
        QTEST(show(f.hintEn), "hintEn");
        QTEST(show(f.hintFr), "hintFr");
        QTEST(show(f.helpEn), "helpEn");
        QTEST(show(f.helpFr), "helpFr");
    }

    // Each option is packed into one string, so a whole list fits into a single column. For
    // example "1024|1 TB|1 To|0" means value 1024, its English and French labels and severity 0.
    void builtInOptions_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("fieldKey");
        QTest::addColumn<QStringList>("options"); // "value|labelEn|labelFr|severity"

        // Takes the short template name, puts the common prefix in front for the lookup, and uses
        // the short form for a readable row name.
        auto add = [](const char *tpl, const QString &key, const QStringList &options) {
            QTest::addRow("%s/%s", tpl, qPrintable(key))
                << u"kivo.builtin."_s + QLatin1StringView(tpl) << key << options;
        };
        add("phones", u"storage"_s,
            {u"32|32 GB|32 Go|0"_s, u"64|64 GB|64 Go|0"_s, u"128|128 GB|128 Go|0"_s, u"256|256 GB|256 Go|0"_s,
             u"512|512 GB|512 Go|0"_s, u"1024|1 TB|1 To|0"_s, u"2048|2 TB|2 To|0"_s});
        add("phones", u"cond_screen"_s,
            {u"perfect|Perfect|Parfait|0"_s, u"scratched|Scratched|Rayé|1"_s,
             u"cracked_corner|Cracked, corner|Fissuré, coin|2"_s, u"cracked_spider|Cracked, spider|Fissuré, toile|3"_s,
             u"cracked_full|Cracked, full|Fissuré, complet|3"_s});
        add("phones", u"cond_back"_s,
            {u"perfect|Perfect|Parfait|0"_s, u"scratched|Scratched|Rayé|1"_s, u"cracked|Cracked|Fissurée|2"_s,
             u"replaced|Replaced|Remplacée|2"_s});
        add("phones", u"cond_frame"_s,
            {u"perfect|Perfect|Parfait|0"_s, u"minor_dents|Minor dents|Petites bosses|1"_s,
             u"heavy_dents|Heavy dents|Grosses bosses|2"_s, u"bent|Bent|Tordu|3"_s});
        add("phones", u"cond_camera"_s,
            {u"perfect|Perfect|Parfait|0"_s, u"scratched|Scratched|Rayé|1"_s, u"cracked|Cracked|Fissuré|2"_s});
        add("phones", u"cond_buttons"_s,
            {u"all_working|All working|Tous fonctionnels|0"_s, u"some_faulty|Some faulty|Certains défectueux|2"_s});
        add("phones", u"cond_port"_s,
            {u"working|Working|Fonctionnel|0"_s, u"loose|Loose|Instable|1"_s, u"faulty|Faulty|Défectueux|3"_s});
        add("phones", u"biometrics"_s,
            {u"working|Working|Fonctionne|0"_s, u"not_working|Not working|Ne fonctionne pas|3"_s,
             u"not_fitted|Not fitted|Non équipé|0"_s});
        add("phones", u"network_lock"_s,
            {u"unlocked|Unlocked|Déverrouillé|0"_s, u"carrier_locked|Carrier locked|Verrouillé opérateur|2"_s,
             u"unknown|Unknown|Inconnu|1"_s});
        // Contains the only severity of 4 among these rows, the upper limit that
        // builtInKeysAndOptionValuesAreUnique allows.
        add("phones", u"activation_lock"_s,
            {u"clean|Clean, signed out|Propre, déconnecté|0"_s,
             u"locked|Locked, do not accept|Verrouillé, ne pas accepter|4"_s,
             u"not_checked|Not checked|Non vérifié|2"_s});
        add("phones", u"accessories"_s,
            {u"box|Original box|Boîte d'origine|0"_s, u"charger|Charger|Chargeur|0"_s, u"cable|Cable|Câble|0"_s,
             u"earphones|Earphones|Écouteurs|0"_s, u"case|Case|Coque|0"_s});
        add("phones", u"source"_s,
            {u"new|New|Neuf|0"_s, u"traded_in|Traded in|Repris|0"_s, u"refurbished|Refurbished|Reconditionné|0"_s});
        add("phones", u"photos"_s,
            {u"front|Front|Face|0"_s, u"back|Back|Dos|0"_s, u"screen_on|Screen on|Écran allumé|0"_s,
             u"damage|Damage close-up|Gros plan dégâts|0"_s});
        add("accessories", u"accessory_type"_s,
            {u"charger|Charger|Chargeur|0"_s, u"cable|Cable|Câble|0"_s, u"case|Case|Coque|0"_s,
             u"earphones|Earphones|Écouteurs|0"_s, u"screen_protector|Screen protector|Protection d'écran|0"_s,
             u"power_bank|Power bank|Batterie externe|0"_s});
        add("computers", u"cond_overall"_s,
            {u"new|New|Neuf|0"_s, u"like_new|Like new|Comme neuf|0"_s, u"used|Used|Utilisé|1"_s,
             u"for_parts|For parts|Pour pièces|3"_s});
    }

    void builtInOptions()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, fieldKey);
        QFETCH(QStringList, options);
        const CategoryField *f = builtInCategoryById(templateId)->fieldFor(fieldKey);
        QVERIFY(f);
        QStringList actual;
        // Packs the actual options in the same form as the table. Comparing the two lists then
        // checks number, order and contents of the options at once, and an unset French label
        // would show as "-".
        for (const CategoryFieldOption &o : f->options)
            actual << u"%1|%2|%3|%4"_s.arg(o.value, o.labelEn, show(o.labelFr)).arg(o.severity);
        QCOMPARE(actual, options);
    }

    // The counterpart of builtInOptions: that test only visits the listed fields, while this one
    // visits all of them and demands that fields outside the list have no options. A field that
    // gains options needs an entry both here and there.
    void builtInFieldsWithoutListedOptionsHaveNone()
    {
        const QSet<QString> withOptions{
            u"phones/storage"_s,         u"phones/cond_screen"_s,         u"phones/cond_back"_s,
            u"phones/cond_frame"_s,      u"phones/cond_camera"_s,         u"phones/cond_buttons"_s,
            u"phones/cond_port"_s,       u"phones/biometrics"_s,          u"phones/network_lock"_s,
            u"phones/activation_lock"_s, u"phones/accessories"_s,         u"phones/source"_s,
            u"phones/photos"_s,          u"accessories/accessory_type"_s, u"computers/cond_overall"_s};
        int found = 0;
        for (const CategoryTemplate &t : builtInCategories()) {
            for (const CategoryField &f : t.fields) {
                // Cuts off the 13 characters of "kivo.builtin.", so the id and key become, for
                // example, "phones/storage". A different prefix length would make every name miss
                // the set.
                const QString name = t.id.mid(13) + u'/' + f.key;
                QCOMPARE(!f.options.isEmpty(), withOptions.contains(name));
                found += f.options.isEmpty() ? 0 : 1;
            }
        }
        // The loop can't notice a listed name that matches no field. Such a stale entry makes the
        // set larger than the number of fields found with options, and this comparison fails.
        QCOMPARE(found, withOptions.size());
    }

    void builtInKeysAndOptionValuesAreUnique()
    {
        for (const CategoryTemplate &t : builtInCategories()) {
            // Created anew for each template because keys have to be unique only within one;
            // "model" and "warranty_months" occur in several. In the same way, values are
            // collected per field.
            QSet<QString> keys;
            for (const CategoryField &f : t.fields) {
                QVERIFY2(!keys.contains(f.key), qPrintable(t.id + u' ' + f.key));
                keys.insert(f.key);
                QSet<QString> values;
                for (const CategoryFieldOption &o : f.options) {
                    QVERIFY2(!values.contains(o.value), qPrintable(f.key + u' ' + o.value));
                    values.insert(o.value);
                    QVERIFY(o.severity >= 0 && o.severity <= 4);
                }
            }
        }
    }

    // Writing, reading and writing again must give the same JSON, so a built-in loses none of the
    // properties that JSON carries. The comparison is between JSON objects because creation time
    // is not part of them.
    void builtInsSurviveTheirOwnJson()
    {
        for (const CategoryTemplate &t : builtInCategories()) {
            const QJsonObject json = t.toJson();
            QCOMPARE(CategoryTemplate::fromJson(json).toJson(), json);
        }
    }

    // The lookup needs the exact id. Empty and null strings, a different case and a trailing blank
    // all give a null pointer, so callers must check the result or pass an id known to exist.
    void builtInLookup()
    {
        QVERIFY(!builtInCategoryById(u""_s));
        QVERIFY(!builtInCategoryById(QString()));
        QVERIFY(!builtInCategoryById(u"KIVO.builtin.fashion"_s));
        QVERIFY(!builtInCategoryById(u"kivo.builtin.fashion "_s));
        QCOMPARE(builtInCategoryById(u"kivo.builtin.fashion"_s)->nameEn, u"Clothing & shoes"_s);
        // Shared values: two lookups and two lists see the same templates.
        QCOMPARE(builtInCategoryById(u"kivo.builtin.phones"_s), builtInCategoryById(u"kivo.builtin.phones"_s));
        QCOMPARE(builtInCategories().at(2).id, builtInCategories().at(2).id);
    }

    void builtInSeeds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("seeds");
        // These are the four fields with a default in the builtInFields table. The toggle's
        // "false" arrives as a boolean while the others stay text, so 100 and 12 are expected as
        // strings.
        QTest::newRow("phones") << u"kivo.builtin.phones"_s
                                << QVariantMap{{u"battery_health"_s, u"100"_s},
                                               {u"water_damage"_s, false},
                                               {u"source"_s, u"new"_s},
                                               {u"warranty_months"_s, u"12"_s}};
        // The default "0" is not empty text, so it is seeded like any other value. Groceries and
        // fashion have no defaults at all and so give an empty map.
        QTest::newRow("accessories") << u"kivo.builtin.accessories"_s << QVariantMap{{u"warranty_months"_s, u"0"_s}};
        QTest::newRow("computers") << u"kivo.builtin.computers"_s << QVariantMap{{u"warranty_months"_s, u"12"_s}};
        QTest::newRow("groceries") << u"kivo.builtin.groceries"_s << QVariantMap{};
        QTest::newRow("fashion") << u"kivo.builtin.fashion"_s << QVariantMap{};
    }

    void builtInSeeds()
    {
        QFETCH(QString, id);
        QTEST(builtInCategoryById(id)->seedValues(), "seeds");
    }

    void builtInActiveGroups_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("phones") << u"kivo.builtin.phones"_s
                                << QStringList{u"identity"_s, u"physical"_s, u"functional"_s, u"provenance"_s,
                                               u"media"_s};
        QTest::newRow("accessories") << u"kivo.builtin.accessories"_s << QStringList{u"identity"_s, u"details"_s};
        // Shows that the order isn't taken from the fields: the template lists its physical field
        // before the one in details, yet details comes first here. Combined with the phones row
        // this fixes the order of all six groups.
        QTest::newRow("computers") << u"kivo.builtin.computers"_s
                                   << QStringList{u"identity"_s, u"details"_s, u"physical"_s};
        QTest::newRow("groceries") << u"kivo.builtin.groceries"_s << QStringList{u"identity"_s, u"details"_s};
        QTest::newRow("fashion") << u"kivo.builtin.fashion"_s << QStringList{u"identity"_s, u"details"_s};
    }

    void builtInActiveGroups()
    {
        QFETCH(QString, id);
        QStringList names;
        // Turned into names so that the result fits a string list column and a failure shows
        // readable text.
        for (CategoryFieldGroup g : builtInCategoryById(id)->activeGroups())
            names << CategoryFieldGroups::name(g);
        QTEST(names, "groups");
    }

    // Collects the required fields across all built-ins and compares the complete list, so making
    // any other field required fails here too. The order counts: it follows the templates and then
    // the fields within each.
    void onlyFivePhoneFieldsAreRequired()
    {
        QStringList required;
        for (const CategoryTemplate &t : builtInCategories()) {
            for (const CategoryField &f : t.fields) {
                if (f.isRequired)
                    required << t.id + u':' + f.key;
            }
        }
        QCOMPARE(required, (QStringList{u"kivo.builtin.phones:imei"_s, u"kivo.builtin.phones:cond_screen"_s,
                                        u"kivo.builtin.phones:cond_back"_s, u"kivo.builtin.phones:cond_frame"_s,
                                        u"kivo.builtin.phones:photos"_s}));
    }
};

// The include below is needed because a Q_OBJECT class is defined in this source file itself: moc
// writes its output to that .moc file, and without it the class's meta-object code would be
// undefined when linking. It must come after the class definition.
KIVO_TEST_MAIN(TestCategoryTemplates)
#include "tst_category_templates.moc"
