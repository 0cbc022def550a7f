/*
 * Tests the category intake controller, which holds the values, text controllers and error marks
 * for one form built from a category template. Most tests build a new controller on the built-in
 * phones template; the missing-value rules use a one-field template instead. Input arrives through
 * text controllers, setValue or the toggles, ends up in one value map, and is read back through
 * valueOf, the typed readers and values(). Submitting goes through markErrors, which combines
 * missing required fields with invalid identifiers, so the later tests fill fields step by step
 * and watch completion and the marks move together.
 */
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "support/test_main.h"

#include <QObject>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The lookup result is dereferenced directly, so the id has to name an existing built-in.
const CategoryTemplate &phones()
{
    return *builtInCategoryById(u"kivo.builtin.phones"_s);
}

// A key the template lacks stops the whole run through qFatal, so a mistyped key can't show up
// later as a null dereference.
const CategoryField &phoneField(const QString &key)
{
    const CategoryField *f = phones().fieldFor(key);
    if (!f)
        qFatal("no phones field %s", qPrintable(key));
    return *f;
}

// Passes the Luhn check used for IMEI numbers: doubling each second digit and summing the digits
// of the results gives 29, the other digits before the last give 20, and the check digit 1 brings
// the total to 50, a multiple of ten.
const QString kGoodImei = u"352766390132371"_s;

// Keeps the order of the list, so comparing the result also checks the order of the fields.
QStringList keysOf(const QList<CategoryField> &fields)
{
    QStringList keys;
    for (const CategoryField &f : fields)
        keys << f.key;
    return keys;
}

// A template with one required field of a given type, for the missing/empty rules.
CategoryTemplate oneRequired(CategoryFieldType type)
{
    CategoryTemplate t;
    CategoryField f;
    f.key = u"f"_s;
    f.type = type;
    f.isRequired = true;
    // The rest of the template stays at its defaults; the tests that use it look at the single
    // field and its key "f".
    t.fields = {f};
    return t;
}

} // namespace

class TestCategoryIntake : public QObject {
    Q_OBJECT
private slots:
    // ---- creation ------------------------------------------------------------

    void startsFromTheTemplateSeeds()
    {
        CategoryIntakeController c(phones());
        // Number seeds are stored as text, the same form that typing produces, while the toggle
        // seed is a real bool.
        QCOMPARE(c.valueOf(u"battery_health"_s), QVariant(u"100"_s));
        QCOMPARE(c.valueOf(u"water_damage"_s), QVariant(false));
        QCOMPARE(c.valueOf(u"source"_s), QVariant(u"new"_s));
        QCOMPARE(c.valueOf(u"warranty_months"_s), QVariant(u"12"_s));
        // Exactly the four seeded keys have entries; a field without a seed has no entry at all,
        // not an empty one.
        QCOMPARE(c.state().values.size(), 4);
        QVERIFY(c.controllerFor(u"warranty_months"_s));
        QCOMPARE(c.controllerFor(u"warranty_months"_s)->text(), u"12"_s);
        // The seeded fields are not required ones, so seeds alone give no progress.
        QCOMPARE(c.completion(), 0.0);
        QVERIFY(c.state().errorKeys.isEmpty());
        QVERIFY(!c.productId());
    }

    void textControllersOnlyForTextLikeFields()
    {
        CategoryIntakeController c(phones(), {}, u"p-1"_s);
        QCOMPARE(c.productId(), std::optional<QString>(u"p-1"_s));
        for (const CategoryField &f : phones().fields) {
            // These five types are edited as text. The comparison below works both ways: the
            // listed types must have a controller, and the others, such as toggles, selects and
            // photos, must return null.
            const bool textLike = f.type == CategoryFieldType::Text || f.type == CategoryFieldType::LongText ||
                                  f.type == CategoryFieldType::Number || f.type == CategoryFieldType::Money ||
                                  f.type == CategoryFieldType::Identifier;
            QCOMPARE(c.controllerFor(f.key) != nullptr, textLike);
        }
        QVERIFY(!c.controllerFor(u"unknown"_s));
    }

    void initialValuesWinOverSeeds()
    {
        CategoryIntakeController c(
            phones(), {{u"warranty_months"_s, 24}, {u"source"_s, u"traded_in"_s}, {u"legacy_key"_s, u"kept"_s}});
        // An int handed in at creation is turned into text for the controller, but the stored
        // value is not rewritten.
        QCOMPARE(c.controllerFor(u"warranty_months"_s)->text(), u"24"_s);
        // The number stays until the text controller first changes.
        QCOMPARE(c.valueOf(u"warranty_months"_s), QVariant(24));
        QCOMPARE(c.valueOf(u"source"_s), QVariant(u"traded_in"_s));
        // A key that the template doesn't know is carried through to the saved values, so data
        // stored under an older field is not lost when a product is edited.
        QCOMPARE(c.values().value(u"legacy_key"_s), QVariant(u"kept"_s));

        // The detour over "240" is needed: the controller already holds "24", so setting that text
        // directly would change nothing and the int would stay. After the detour the value is the
        // text "24", no longer the number 24.
        c.controllerFor(u"warranty_months"_s)->setText(u"240"_s);
        QCOMPARE(c.valueOf(u"warranty_months"_s), QVariant(u"240"_s));
        c.controllerFor(u"warranty_months"_s)->setText(u"24"_s);
        QCOMPARE(c.valueOf(u"warranty_months"_s), QVariant(u"24"_s));
    }

    // ---- typing and setting ------------------------------------------------

    void typingStoresTextAsTyped()
    {
        CategoryIntakeController c(phones());
        QSignalSpy spy(&c, &CategoryIntakeController::stateChanged);
        IntakeTextController *model = c.controllerFor(u"model"_s);
        // The surrounding blanks are kept in the stored value; trimming here would alter the text
        // while the user is still typing.
        model->setText(u" iPhone 13 "_s);
        QCOMPARE(c.valueOf(u"model"_s), QVariant(u" iPhone 13 "_s));
        QCOMPARE(spy.count(), 1);
        model->setText(u"  "_s);
        QCOMPARE(c.valueOf(u"model"_s), QVariant(u"  "_s)); // blanks stored
        QVERIFY(!c.values().contains(u"model"_s));          // but not saved
        // Empty text removes the entry, unlike the two blanks before it. That is the third change,
        // hence three notifications in all.
        model->setText(u""_s);
        QVERIFY(!c.state().values.contains(u"model"_s));
        QCOMPARE(spy.count(), 3);
    }

    void blankRequiredTextIsMissing()
    {
        CategoryIntakeController c(oneRequired(CategoryFieldType::Text));
        // The missing check ignores surrounding blanks, so three spaces count as nothing entered
        // although they are stored.
        c.controllerFor(u"f"_s)->setText(u"   "_s);
        QVERIFY(c.isMissing(c.categoryTemplate().fields.first()));
        c.controllerFor(u"f"_s)->setText(u" x "_s);
        QVERIFY(!c.isMissing(c.categoryTemplate().fields.first()));
    }

    void setValueRules()
    {
        CategoryIntakeController c(phones());
        // For text, setValue works in both directions: it stores the value and also pushes it into
        // the field's controller, so the form shows it.
        c.setValue(u"model"_s, u"Spark"_s);
        QCOMPARE(c.controllerFor(u"model"_s)->text(), u"Spark"_s);
        QCOMPARE(c.valueOf(u"model"_s), QVariant(u"Spark"_s));

        // An empty string removes the entry and empties the controller, the same result as
        // deleting the text by hand.
        c.setValue(u"model"_s, u""_s);
        QVERIFY(!c.state().values.contains(u"model"_s));
        QCOMPARE(c.controllerFor(u"model"_s)->text(), u""_s);

        c.setValue(u"model"_s, u"   "_s);
        QCOMPARE(c.valueOf(u"model"_s), QVariant(u"   "_s));
        QCOMPARE(c.controllerFor(u"model"_s)->text(), u"   "_s);

        // An invalid QVariant is the way to clear a value; here it removes a seeded one.
        c.setValue(u"battery_health"_s, QVariant());
        QVERIFY(!c.state().values.contains(u"battery_health"_s));

        c.setValue(u"water_damage"_s, true);
        QCOMPARE(c.valueOf(u"water_damage"_s), QVariant(true));

        // A non-text value for a text field leaves its controller alone.
        c.setValue(u"warranty_months"_s, 6);
        QCOMPARE(c.valueOf(u"warranty_months"_s), QVariant(6));
        QCOMPARE(c.controllerFor(u"warranty_months"_s)->text(), u"12"_s);
    }

    void stateChangedOnlyWhenSomethingChanged()
    {
        CategoryIntakeController c(phones());
        QSignalSpy spy(&c, &CategoryIntakeController::stateChanged);
        c.setValue(u"model"_s, u"A"_s); // value + controller text: one notification
        QCOMPARE(spy.count(), 1);
        // Repeating a value must stay silent whether it comes through setValue or, as below,
        // through the text controller.
        c.setValue(u"model"_s, u"A"_s);
        QCOMPARE(spy.count(), 1);
        c.controllerFor(u"model"_s)->setText(u"A"_s);
        QCOMPARE(spy.count(), 1);
        // Clearing a key that has no entry changes nothing, so it is not announced either.
        c.setValue(u"absent"_s, QVariant());
        QCOMPARE(spy.count(), 1);
        // The marks are part of the state: the first call adds error keys and notifies, the second
        // finds the same set and doesn't.
        QVERIFY(!c.markErrors());
        QCOMPARE(spy.count(), 2);
        QVERIFY(!c.markErrors()); // same marks
        QCOMPARE(spy.count(), 2);
    }

    void toggleSingleChoosesAndClears()
    {
        CategoryIntakeController c(phones());
        c.toggleSingle(u"cond_screen"_s, u"scratched"_s);
        QCOMPARE(c.valueOf(u"cond_screen"_s), QVariant(u"scratched"_s));
        // Choosing another option replaces the first; choosing the current option again, as in the
        // next step, clears the entry.
        c.toggleSingle(u"cond_screen"_s, u"perfect"_s);
        QCOMPARE(c.valueOf(u"cond_screen"_s), QVariant(u"perfect"_s));
        c.toggleSingle(u"cond_screen"_s, u"perfect"_s);
        QVERIFY(!c.state().values.contains(u"cond_screen"_s));
        QVERIFY(!c.valueOf(u"cond_screen"_s).isValid());
    }

    void toggleMultiAddsAndRemoves()
    {
        CategoryIntakeController c(phones());
        // Each added option goes to the end, so the list keeps the order of choosing.
        c.toggleMulti(u"accessories"_s, u"box"_s);
        c.toggleMulti(u"accessories"_s, u"charger"_s);
        QCOMPARE(c.listValueOf(u"accessories"_s), (QStringList{u"box"_s, u"charger"_s}));
        c.toggleMulti(u"accessories"_s, u"box"_s);
        QCOMPARE(c.listValueOf(u"accessories"_s), (QStringList{u"charger"_s}));
        c.toggleMulti(u"accessories"_s, u"charger"_s);
        // Removing the last option drops the entry altogether and leaves no empty list behind.
        QVERIFY(!c.state().values.contains(u"accessories"_s));

        // A stored list (decoded JSON) is read too, and only the first copy goes.
        CategoryIntakeController d(phones(), {{u"accessories"_s, QVariantList{u"case"_s, u"box"_s, u"case"_s}}});
        d.toggleMulti(u"accessories"_s, u"case"_s);
        QCOMPARE(d.listValueOf(u"accessories"_s), (QStringList{u"box"_s, u"case"_s}));
    }

    // ---- typed readers -------------------------------------------------------

    void readers()
    {
        // These keys are not phone fields: the readers go by the stored value alone and need no
        // matching field in the template.
        CategoryIntakeController c(phones(), {{u"t"_s, u"true"_s},
                                              {u"T"_s, u"TRUE"_s},
                                              {u"b"_s, false},
                                              {u"n"_s, 87.5},
                                              {u"s87"_s, u"87"_s},
                                              {u"word"_s, u"abc"_s},
                                              {u"single"_s, u"box"_s},
                                              {u"list"_s, QVariantList{u"a"_s, 3}}});
        // The text "true" counts as true, but the comparison is case-sensitive, so "TRUE" reads as
        // false. A number such as 87.5 is not taken for true either.
        QCOMPARE(c.boolValueOf(u"t"_s), true);
        QCOMPARE(c.boolValueOf(u"T"_s), false);
        QCOMPARE(c.boolValueOf(u"b"_s), false);
        QCOMPARE(c.boolValueOf(u"n"_s), false);
        QCOMPARE(c.boolValueOf(u"missing"_s), false);
        // Numeric text is parsed. Text that isn't a number, a bool and a missing key all give the
        // caller's fallback; the bool is not converted to 0.
        QCOMPARE(c.doubleValueOf(u"s87"_s, -1), 87.0);
        QCOMPARE(c.doubleValueOf(u"n"_s, -1), 87.5);
        QCOMPARE(c.doubleValueOf(u"word"_s, -1), -1.0);
        QCOMPARE(c.doubleValueOf(u"b"_s, -1), -1.0);
        QCOMPARE(c.doubleValueOf(u"missing"_s, 4), 4.0);
        // A lone string is not wrapped into a one-item list.
        QCOMPARE(c.listValueOf(u"single"_s), QStringList());
        // Items that aren't text are converted, so the number 3 becomes "3".
        QCOMPARE(c.listValueOf(u"list"_s), (QStringList{u"a"_s, u"3"_s}));
        QCOMPARE(c.listValueOf(u"missing"_s), QStringList());
    }

    // ---- values, missing -------------------------------------------------------

    void valuesDropOnlyEmptyEntries()
    {
        CategoryIntakeController c(
            phones(),
            {{u"photos"_s, QVariantMap{}}, {u"accessories"_s, QStringList{}}, {u"blank"_s, u" \t"_s}, {u"zero"_s, 0}});
        const QVariantMap v = c.values();
        QCOMPARE(v.value(u"water_damage"_s), QVariant(false));
        // The empty map stays in the saved values although an empty photos field counts as
        // missing; the two rules differ, see the "empty map" row in missingRules_data().
        QVERIFY(v.contains(u"photos"_s));
        QVERIFY(!v.contains(u"accessories"_s));
        QVERIFY(!v.contains(u"blank"_s));
        QCOMPARE(v.value(u"zero"_s), QVariant(0));
    }

    void missingRules_data()
    {
        // The field type travels as an int and is cast back to the enum in missingRules().
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value"); // invalid: no entry
        QTest::addColumn<bool>("missing");

        const int text = int(CategoryFieldType::Text);
        QTest::newRow("no entry") << text << QVariant() << true;
        QTest::newRow("blank text") << text << QVariant(u"  "_s) << true;
        QTest::newRow("text") << text << QVariant(u"x"_s) << false;
        QTest::newRow("empty list") << int(CategoryFieldType::MultiSelect) << QVariant(QVariantList{}) << true;
        QTest::newRow("list") << int(CategoryFieldType::MultiSelect) << QVariant(QStringList{u"a"_s}) << false;
        QTest::newRow("empty map") << int(CategoryFieldType::Photos) << QVariant(QVariantMap{}) << true;
        QTest::newRow("map") << int(CategoryFieldType::Photos) << QVariant(QVariantMap{{u"front"_s, u"/p.jpg"_s}})
                             << false;
        QTest::newRow("false is a value") << int(CategoryFieldType::Toggle) << QVariant(false) << false;
        QTest::newRow("zero is a value") << int(CategoryFieldType::Number) << QVariant(0) << false;
        // The variant is valid but holds a null pointer, so missingRules() does insert it; the
        // controller must still treat it as no value.
        QTest::newRow("json null") << text << QVariant::fromValue(nullptr) << true;
    }

    void missingRules()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QVariantMap initial;
        // An invalid variant means the key is left out completely, not stored with an empty value.
        if (value.isValid())
            initial.insert(u"f"_s, value);
        CategoryIntakeController c(oneRequired(CategoryFieldType(type)), initial);
        const CategoryField &f = c.categoryTemplate().fields.first();
        QTEST(c.isMissing(f), "missing");
        // With a single required field, completion can be nothing but 0 of 1 or 1 of 1.
        QCOMPARE(c.completion(), c.isMissing(f) ? 0.0 : 1.0);

        // The same key and value with isRequired switched off: an optional field is not reported
        // missing, whatever it holds.
        CategoryField optional = f;
        optional.isRequired = false;
        QVERIFY(!c.isMissing(optional));
    }

    // ---- IMEI ----------------------------------------------------------------

    void imeiChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The two verdicts are separate: invalid means the form of the number is wrong, suspect
        // means the form is right but the check digit doesn't match.
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<bool>("suspect");

        QTest::newRow("good") << u"imei"_s << kGoodImei << false << false;
        // Blanks are ignored for the check; 15 digits remain, the same number as kGoodImei.
        QTest::newRow("good with spaces") << u"imei"_s << u" 35 2766 3901 32371 "_s << false << false;
        QTest::newRow("14 digits") << u"imei"_s << u"35276639013237"_s << true << false;
        // With 4 in place of 1 at the end, the Luhn total is 53 and not 50, so the number is
        // suspect but has the right form.
        QTest::newRow("bad check digit") << u"imei"_s << u"352766390132374"_s << false << true;
        // Digits with a letter among them are a malformed IMEI, whereas text without a single
        // digit, as in the next row, counts as no IMEI given.
        QTest::newRow("letters mixed in") << u"imei"_s << u"3527663901323a1"_s << true << false;
        QTest::newRow("letters only: no IMEI") << u"imei"_s << u"abc"_s << false << false;
        QTest::newRow("blank: no IMEI") << u"imei"_s << u"   "_s << false << false;
        QTest::newRow("serial not checked") << u"serial"_s << u"12ab"_s << false << false;
    }

    void imeiChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The serial field is looked up in the computers template, the other rows use phones; the
        // lookup result is dereferenced below, so the key must exist there.
        const CategoryTemplate &t = key == u"serial"_s ? *builtInCategoryById(u"kivo.builtin.computers"_s) : phones();
        CategoryIntakeController c(t);
        c.setValue(key, value);
        const CategoryField &f = *t.fieldFor(key);
        QTEST(c.isInvalid(f), "invalid");
        QTEST(c.isSuspect(f), "suspect");
        QFETCH(bool, invalid);
        // A suspect number must not appear in invalidFields(), or it would block the submit.
        QCOMPARE(c.invalidFields().size(), invalid ? 1 : 0);
    }

    void imeiFieldOfAnotherTypeIsNotChecked()
    {
        CategoryTemplate t;
        CategoryField f;
        // The key "imei" alone doesn't switch the check on: with the type Text, even "12" passes.
        f.key = u"imei"_s;
        f.type = CategoryFieldType::Text;
        t.fields = {f};
        CategoryIntakeController c(t, {{u"imei"_s, u"12"_s}});
        QVERIFY(!c.imeiProblem(f));
        QVERIFY(!c.isInvalid(f));
    }

    void invalidImeiBlocksSubmitButCountsAsFilled()
    {
        CategoryIntakeController c(phones());
        c.setValue(u"imei"_s, u"35276639013237"_s);
        // One of the five required fields has an entry, so 1 / 5 = 0.2; progress asks whether a
        // field is filled, not whether its content is valid.
        QCOMPARE(c.completion(), 0.2);
        QVERIFY(!c.markErrors());
        QVERIFY(c.state().errorKeys.contains(u"imei"_s));
        QVERIFY(c.showsError(phoneField(u"imei"_s)));
    }

    // ---- submit --------------------------------------------------------------

    void markErrorsOnAPhoneWithOnlyAnImei()
    {
        CategoryIntakeController c(phones());
        c.setValue(u"imei"_s, kGoodImei);
        QSignalSpy spy(&c, &CategoryIntakeController::stateChanged);
        QVERIFY(!c.markErrors());
        QCOMPARE(spy.count(), 1);
        // The missing fields come as a list in a fixed order, while the marks below are a set. The
        // valid IMEI is in neither.
        QCOMPARE(keysOf(c.missingRequired()),
                 (QStringList{u"cond_screen"_s, u"cond_back"_s, u"cond_frame"_s, u"photos"_s}));
        QCOMPARE(c.state().errorKeys, (QSet<QString>{u"cond_screen"_s, u"cond_back"_s, u"cond_frame"_s, u"photos"_s}));
        QVERIFY(c.showsError(phoneField(u"cond_screen"_s)));

        // Choosing an option clears the mark of that field at once and leaves the other marks
        // standing.
        c.toggleSingle(u"cond_screen"_s, u"perfect"_s);
        QVERIFY(!c.state().errorKeys.contains(u"cond_screen"_s));
        QVERIFY(!c.showsError(phoneField(u"cond_screen"_s)));
        QVERIFY(c.showsError(phoneField(u"cond_back"_s)));
    }

    void typingDoesNotClearAMarkButACorrectedFieldShowsNoError()
    {
        CategoryIntakeController c(phones());
        QVERIFY(!c.markErrors());
        QVERIFY(c.state().errorKeys.contains(u"imei"_s));
        // An error shows when a field is marked and is still wrong at this moment. Typing leaves
        // the mark alone, so the error goes away through the second condition as soon as the
        // number is complete.
        c.controllerFor(u"imei"_s)->setText(u"3527"_s); // still invalid
        QVERIFY(c.state().errorKeys.contains(u"imei"_s));
        QVERIFY(c.showsError(phoneField(u"imei"_s)));
        c.controllerFor(u"imei"_s)->setText(kGoodImei);
        QVERIFY(c.state().errorKeys.contains(u"imei"_s)); // mark stays
        QVERIFY(!c.showsError(phoneField(u"imei"_s)));    // but no error shows
        QVERIFY(!c.showsError(phoneField(u"model"_s)));   // never marked
    }

    void completePhoneIntakeWithOnlyTheFiveRequiredFields()
    {
        CategoryIntakeController c(phones());
        c.setValue(u"imei"_s, u"352766390132374"_s); // suspect only: does not block
        c.toggleSingle(u"cond_screen"_s, u"perfect"_s);
        c.toggleSingle(u"cond_back"_s, u"perfect"_s);
        // IMEI, screen and back are filled: 3 / 5 = 0.6. A suspect IMEI counts like a good one.
        QCOMPARE(c.completion(), 0.6);
        // Any choice fills a condition field, including one that reports damage.
        c.toggleSingle(u"cond_frame"_s, u"bent"_s);
        // Photos are a map from slot to path, and a single slot is enough to satisfy the field.
        c.setValue(u"photos"_s, QVariantMap{{u"front"_s, u"/tmp/f.jpg"_s}});
        QCOMPARE(c.completion(), 1.0);
        // A true result means there is nothing to correct and the values may be saved.
        QVERIFY(c.markErrors());
        QVERIFY(c.state().errorKeys.isEmpty());
        const QVariantMap saved = c.values();
        QCOMPARE(saved.value(u"imei"_s), QVariant(u"352766390132374"_s));
        QCOMPARE(saved.value(u"photos"_s).toMap().value(u"front"_s), QVariant(u"/tmp/f.jpg"_s));
    }

    void templateWithoutRequiredFieldsIsComplete()
    {
        CategoryIntakeController c(*builtInCategoryById(u"kivo.builtin.groceries"_s));
        // With nothing required, completion is defined as 1.0, which avoids 0 / 0.
        QCOMPARE(c.completion(), 1.0);
        QVERIFY(c.markErrors());
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it.
KIVO_TEST_MAIN(TestCategoryIntake)
#include "tst_category_intake.moc"
