/*
 * Checks the valuation engine's numbers end to end: how recorded condition turns into a price, how
 * that price turns into a trade-in offer, and when old stock earns a suggested markdown. Rows
 * built by the `_data` slots are fetched by the test of the same name, run through a fresh engine
 * and compared with hand-worked results, with the arithmetic often kept in the row name. Device
 * attributes are matched against a shared field list that stands in for the shop's template. Stock
 * age is measured from a fixed moment passed in by the test, so results do not depend on the day
 * the tests run.
 */
#include "features/devices/domain/valuation_engine.h"
#include "support/test_main.h"

#include <QObject>

namespace {

// Sets a French label every time, so the tests for an absent French label build their options by
// hand with std::nullopt instead of using this helper.
ValuationOption opt(const char *value, const char *en, const char *fr, int severity)
{
    return {QString::fromUtf8(value), QString::fromUtf8(en), QString::fromUtf8(fr), severity};
}

// The condition fields of the phones template, in template order, with the options,
// labels and severities the shop's intake form offers.
QList<ValuationField> phoneFields()
{
    // The order of this list matters, since factors are expected in field order, not in the order
    // attributes are written. Both storage options have severity 0, so storage can be recorded
    // without yielding a factor. Options that share a severity, such as the spider and full screen
    // cracks at 3, price the same and differ only in label.
    return {
        {"storage",
         "Storage",
         QStringLiteral("Stockage"),
         {opt("128", "128 GB", "128 Go", 0), opt("256", "256 GB", "256 Go", 0)}},
        {"cond_screen",
         "Screen",
         QStringLiteral("Écran"),
         {opt("perfect", "Perfect", "Parfait", 0), opt("scratched", "Scratched", "Rayé", 1),
          opt("cracked_corner", "Cracked, corner", "Fissuré, coin", 2),
          opt("cracked_spider", "Cracked, spider", "Fissuré, toile", 3),
          opt("cracked_full", "Cracked, full", "Fissuré, complet", 3)}},
        {"cond_back",
         "Back",
         QStringLiteral("Face arrière"),
         {opt("perfect", "Perfect", "Parfait", 0), opt("scratched", "Scratched", "Rayé", 1),
          opt("cracked", "Cracked", "Fissurée", 2), opt("replaced", "Replaced", "Remplacée", 2)}},
        {"cond_frame",
         "Frame & body",
         QStringLiteral("Châssis et coque"),
         {opt("perfect", "Perfect", "Parfait", 0), opt("minor_dents", "Minor dents", "Petites bosses", 1),
          opt("heavy_dents", "Heavy dents", "Grosses bosses", 2), opt("bent", "Bent", "Tordu", 3)}},
        {"cond_camera",
         "Camera lens",
         QStringLiteral("Objectif photo"),
         {opt("perfect", "Perfect", "Parfait", 0), opt("scratched", "Scratched", "Rayé", 1),
          opt("cracked", "Cracked", "Fissuré", 2)}},
        {"cond_buttons",
         "Buttons",
         QStringLiteral("Boutons"),
         {opt("all_working", "All working", "Tous fonctionnels", 0),
          opt("some_faulty", "Some faulty", "Certains défectueux", 2)}},
        {"cond_port",
         "Charging port",
         QStringLiteral("Port de charge"),
         {opt("working", "Working", "Fonctionnel", 0), opt("loose", "Loose", "Instable", 1),
          opt("faulty", "Faulty", "Défectueux", 3)}},
        {"biometrics",
         "Face ID / fingerprint",
         QStringLiteral("Face ID / empreinte"),
         {opt("working", "Working", "Fonctionne", 0), opt("not_working", "Not working", "Ne fonctionne pas", 3),
          opt("not_fitted", "Not fitted", "Non équipé", 0)}},
        {"network_lock",
         "Network lock",
         QStringLiteral("Verrouillage réseau"),
         {opt("unlocked", "Unlocked", "Déverrouillé", 0),
          opt("carrier_locked", "Carrier locked", "Verrouillé opérateur", 2), opt("unknown", "Unknown", "Inconnu", 1)}},
        {"activation_lock",
         "iCloud / Google (FRP) lock",
         QStringLiteral("Verrouillage iCloud / Google (FRP)"),
         {opt("clean", "Clean, signed out", "Propre, déconnecté", 0),
          opt("locked", "Locked, do not accept", "Verrouillé, ne pas accepter", 4),
          opt("not_checked", "Not checked", "Non vérifié", 2)}},
        // A store's own field with a severity but no weight: never read.
        {"cond_overall", "Overall condition", std::nullopt, {opt("used", "Used", "Utilisé", 1)}},
    };
}

// Handed to checkStale as "now" and also used to date the units, so both ends of the age come from
// one value and the clock is never read.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::LocalTime);
}

// Builds a unit aged `days` days and 23 hours. With 59 days and a threshold of 60 the age is
// almost 60 days, so a count that rounded up would give advice where the table expects none. The
// status is left at its default, which the rows that expect advice rely on to count as in stock;
// tests for other statuses overwrite it afterwards.
ProductUnit unitInStockFor(qint64 days, qint64 price, qint64 cost)
{
    ProductUnit unit;
    unit.id = QStringLiteral("u");
    unit.productId = QStringLiteral("p");
    unit.storeId = QStringLiteral("s");
    unit.sellingPrice = price;
    unit.costPrice = cost;
    // 23 hours more than the whole days: the count truncates.
    unit.createdAt = fixedNow().addDays(-days).addSecs(-23 * 3600);
    return unit;
}

// Shaped like the shop's category template: a `fields` list whose fields and options
// carry optional French labels.
struct TemplateLike {
    // Has no tie to ValuationOption, so the engine can reach these values only through the member
    // names. Renaming one breaks the build of the test that passes this type. The order of members
    // matters too, because that test fills them by position: value, English, French, severity.
    struct Option {
        QString value;
        QString labelEn;
        std::optional<QString> labelFr;
        int severity = 0;
    };
    struct Field {
        QString key;
        QString labelEn;
        std::optional<QString> labelFr;
        QList<Option> options;
    };
    // The engine finds the list by this name when it is given the whole template instead of a
    // QList<ValuationField>.
    QList<Field> fields;
};

// Turns the factors into one line for failure messages, such as "Screen: Scratched 0.9400 |
// Battery health 70% 0.9400". Four decimals are enough to read, but the comparison is tighter
// (1e-9), so a very small mismatch can print as equal numbers.
QString factorsText(const Valuation &v)
{
    QStringList parts;
    for (const ValuationFactor &f : v.factors)
        parts << QStringLiteral("%1 %2").arg(f.labelEn).arg(f.multiplier, 0, 'f', 4);
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in `_data` is not a test
// itself but fills the table for the slot without that suffix. Renaming one of a pair without the
// other cuts the test off from its rows.
class TestValuationEngine : public QObject {
    Q_OBJECT
private slots:
    // --- priceUnit: worked examples -----------------------------------------------------
    // Each multiplier is f = 1 - (1 - m) x w (m by severity, w by part); battery
    // f = clamp((b - 50) / 40 x 0.12 + 0.88, 0.88, 1); then round(base x product) and the
    // vendor figure: nearest 500 below 10,000, 1,000 to 99,999, 5,000 above.

    void pricesFromTheRecordedCondition_data()
    {
        // Column names and types must match the QFETCH calls exactly, and the values in a row must
        // follow this column order. That is why amounts are wrapped in qint64(): a bare literal is
        // an int and would not fit the column. `labels` and `multipliers` run in parallel, one
        // entry per expected factor.
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("multipliers");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<double>("confidence");

        // Storage is recorded but has severity 0, so only the screen counts. 141000 is 28.2 steps
        // of 5000, which rounds to 28 steps, or 140000. One factor gives a confidence of 0.1.
        QTest::newRow("screen scratched: 150000 x 0.94 = 141000 -> 140000")
            << QVariantMap{{"cond_screen", "scratched"}, {"storage", "128"}} << qint64(150000)
            << QStringList{"Screen: Scratched"} << QList<double>{0.94} << qint64(140000) << 0.1;
        // Battery health is not a field of the template; the engine looks for that key itself and
        // puts its factor after those of the fields. 132540 is 26.5 steps of 5000 and a little
        // more, so it goes up to 27 steps.
        QTest::newRow("+ battery 70: f 0.5x0.12+0.88=0.94; 150000 x 0.8836 = 132540 -> 135000")
            << QVariantMap{{"cond_screen", "scratched"}, {"battery_health", 70}} << qint64(150000)
            << QStringList{"Screen: Scratched", "Battery health 70%"} << QList<double>{0.94, 0.94} << qint64(135000)
            << 0.2;
        QTest::newRow("back cracked 1-0.18x0.45=0.919, frame bent 1-0.38x0.4=0.848; "
                      "200000 x 0.779312 = 155862 -> 155000")
            << QVariantMap{{"cond_frame", "bent"}, {"cond_back", "cracked"}} << qint64(200000)
            << QStringList{"Back: Cracked", "Frame & body: Bent"} << QList<double>{0.919, 0.848} << qint64(155000)
            << 0.2;
        // Water damage and accessories are also read by key, outside the template, in that order.
        // An empty accessories list counts as a finding: it records that nothing came with the
        // device.
        QTest::newRow("water 0.55 x no accessories 0.97: 80000 x 0.5335 = 42680 -> 43000")
            << QVariantMap{{"water_damage", true}, {"accessories", QVariantList{}}} << qint64(80000)
            << QStringList{"Water damage indicator tripped", "No box or accessories"} << QList<double>{0.55, 0.97}
            << qint64(43000) << 0.2;
        // The weights behind these are 0.55 for the camera, 0.35 for the buttons and 0.6 for the
        // port: 1 - 0.18 x 0.55 = 0.901, 1 - 0.18 x 0.35 = 0.937, 1 - 0.38 x 0.6 = 0.772. Three
        // factors at 0.1 each would make 0.3, so this row also meets the 0.25 cap on confidence.
        QTest::newRow("camera 0.901, buttons 0.937, port 0.772: 60000 x 0.651751 = 39105 -> 39000")
            << QVariantMap{{"cond_camera", "cracked"}, {"cond_buttons", "some_faulty"}, {"cond_port", "faulty"}}
            << qint64(60000) << QStringList{"Camera lens: Cracked", "Buttons: Some faulty", "Charging port: Faulty"}
            << QList<double>{0.901, 0.937, 0.772} << qint64(39000) << 0.25;
        // A weight may exceed 1: activation at severity 2 gives 1 - 0.18 x 1.2 = 0.784, a deeper
        // cut than the bare severity multiplier of 0.82. Biometrics weigh 0.7 and the network lock
        // 0.8. The result, 4433, is 8.87 steps of 500, hence 4500.
        QTest::newRow("biometrics 0.734, network 0.856, activation 0.784: "
                      "9000 x 0.492590 = 4433 -> 4500")
            << QVariantMap{{"biometrics", "not_working"},
                           {"network_lock", "carrier_locked"},
                           {"activation_lock", "not_checked"}}
            << qint64(9000)
            << QStringList{"Face ID / fingerprint: Not working", "Network lock: Carrier locked",
                           "iCloud / Google (FRP) lock: Not checked"}
            << QList<double>{0.734, 0.856, 0.784} << qint64(4500) << 0.25;
        // Water damage arrives here as the text "true" and must act like the boolean used in the
        // earlier row.
        QTest::newRow("four factors: confidence stays at 0.25")
            << QVariantMap{{"cond_screen", "scratched"},
                           {"cond_back", "scratched"},
                           {"cond_frame", "minor_dents"},
                           {"water_damage", "true"}}
            << qint64(100000)
            // 0.94 x 0.973 x 0.976 x 0.55 = 0.490968 x 100000 = 49097 -> 49000
            << QStringList{"Screen: Scratched", "Back: Scratched", "Frame & body: Minor dents",
                           "Water damage indicator tripped"}
            << QList<double>{0.94, 0.973, 0.976, 0.55} << qint64(49000) << 0.25;
        // Whether a factor is listed depends on severity, not on the multiplier. Severities 0 and
        // 4 both multiply by 1.0, yet 0 is left out while 4 is listed and counts toward
        // confidence. A locked device therefore keeps its full price, and the label alone carries
        // the warning.
        QTest::newRow("activation locked (severity 4): factor 1.0 listed, amount unchanged")
            << QVariantMap{{"activation_lock", "locked"}} << qint64(150000)
            << QStringList{"iCloud / Google (FRP) lock: Locked, do not accept"} << QList<double>{1.0} << qint64(150000)
            << 0.1;
        // The spaces show that text is trimmed before it is read as a number. Rounding base x
        // product to a whole number first matters on a half like this one: a product a hair under
        // 98500 in binary would otherwise drop to 98000.
        QTest::newRow("battery ' 85 ': f 35/40x0.12+0.88=0.985; 98500 is a half -> 99000")
            << QVariantMap{{"battery_health", " 85 "}} << qint64(100000) << QStringList{"Battery health 85%"}
            << QList<double>{0.985} << qint64(99000) << 0.1;
        // Without the clamp the formula would give (30 - 50) / 40 x 0.12 + 0.88 = 0.82. The label
        // still shows the recorded 30.
        QTest::newRow("battery 30: clamped to 0.88; 50000 x 0.88 = 44000")
            << QVariantMap{{"battery_health", 30}} << qint64(50000) << QStringList{"Battery health 30%"}
            << QList<double>{0.88} << qint64(44000) << 0.1;
        // Only the label uses the rounded figure. The limit of 90 and the formula both work on
        // 89.5, so a factor is listed even though it reads 90%, while a true 90 adds none.
        QTest::newRow("battery 89.5: n rounds half away to 90; f 0.9985; 99850 -> 100000")
            << QVariantMap{{"battery_health", 89.5}} << qint64(100000) << QStringList{"Battery health 90%"}
            << QList<double>{0.9985} << qint64(100000) << 0.1;
        // The rounding step is picked from the reduced price, not from the base: 9700 falls in the
        // 500 band and becomes 9500, whereas steps of 1000 would give 10000. The key being present
        // is what counts here, since leaving accessories out altogether adds no factor.
        QTest::newRow("accessories key present but null: 0.97; 10000 x 0.97 = 9700 -> 9500")
            << QVariantMap{{"accessories", QVariant()}} << qint64(10000) << QStringList{"No box or accessories"}
            << QList<double>{0.97} << qint64(9500) << 0.1;
    }
    void pricesFromTheRecordedCondition()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(qint64, base);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, multipliers);
        QFETCH(qint64, amount);
        QFETCH(double, confidence);

        const Valuation v = ValuationEngine().priceUnit(attributes, base, phoneFields());
        QStringList gotLabels;
        for (const ValuationFactor &f : v.factors)
            gotLabels << f.labelEn;
        // Must come before the loop below. A failed QCOMPARE leaves the function, so by the time
        // factors are indexed there are known to be as many as the row has labels, and each row
        // has as many multipliers as labels.
        QCOMPARE(gotLabels, labels);
        for (int i = 0; i < multipliers.size(); ++i)
            QVERIFY2(qAbs(v.factors[i].multiplier - multipliers[i]) < 1e-9, qPrintable(factorsText(v)));
        QCOMPARE(v.amount, amount);
        QCOMPARE(v.base, base);
        // qFuzzyCompare works on relative difference and is of no use when one side is 0, so both
        // sides are shifted by 1. The other confidence checks do the same.
        QVERIFY(qFuzzyCompare(1.0 + v.confidence, 1.0 + confidence));
        QCOMPARE(v.comparables, 0);
    }

    void findingsThatAddNothing_data()
    {
        // Each row must leave the factor list empty, the price untouched and the confidence at 0.
        // The near misses matter most, because they mark where a value stops being a finding.
        QTest::addColumn<QVariantMap>("attributes");
        QTest::newRow("nothing recorded") << QVariantMap{};
        QTest::newRow("severity 0 options are not listed")
            << QVariantMap{{"cond_screen", "perfect"}, {"biometrics", "not_fitted"}};
        QTest::newRow("value matching no option") << QVariantMap{{"cond_screen", "shattered"}};
        QTest::newRow("null value") << QVariantMap{{"cond_screen", QVariant()}};
        // The same text outside a list would match an option and cut the price; wrapped in a list
        // it is not unpacked.
        QTest::newRow("a list where one choice is expected") << QVariantMap{{"cond_screen", QVariantList{"scratched"}}};
        QTest::newRow("field without a weight") << QVariantMap{{"cond_overall", "used"}};
        QTest::newRow("battery 95") << QVariantMap{{"battery_health", 95}};
        // At exactly 90 the formula gives 40 / 40 x 0.12 + 0.88 = 1, so nothing is lost by listing
        // no factor from there up.
        QTest::newRow("battery exactly 90") << QVariantMap{{"battery_health", "90"}};
        QTest::newRow("battery text spelling no number") << QVariantMap{{"battery_health", "good"}};
        // Text has to be a number as a whole once trimmed: " 85 " is accepted elsewhere, "85%" is
        // ignored rather than read as 85.
        QTest::newRow("battery with a percent sign") << QVariantMap{{"battery_health", "85%"}};
        QTest::newRow("water false") << QVariantMap{{"water_damage", false}};
        QTest::newRow("water 'false'") << QVariantMap{{"water_damage", "false"}};
        QTest::newRow("water 'TRUE' is not 'true'") << QVariantMap{{"water_damage", "TRUE"}};
        // One entry of either kind is enough to avoid the accessories cut, and the list may be a
        // QVariantList or a QStringList.
        QTest::newRow("accessories: charger only") << QVariantMap{{"accessories", QVariantList{"charger"}}};
        QTest::newRow("accessories: box") << QVariantMap{{"accessories", QStringList{"box"}}};
    }
    void findingsThatAddNothing()
    {
        QFETCH(QVariantMap, attributes);
        const Valuation v = ValuationEngine().priceUnit(attributes, 150000, phoneFields());
        QVERIFY2(v.factors.isEmpty(), qPrintable(factorsText(v)));
        // 150000 is already a multiple of 5000, so the vendor rounding cannot hide or cause a
        // change here.
        QCOMPARE(v.amount, 150000);
        QCOMPARE(v.confidence, 0.0);
    }

    void frenchLabelsComeFromFieldAndOption()
    {
        // Mixes the two sources of French text: the screen label is joined from the field and the
        // option, while the battery, water and accessories labels come from the engine, as the
        // template has no field for them.
        const Valuation v = ValuationEngine().priceUnit({{"cond_screen", "scratched"},
                                                         {"battery_health", 70},
                                                         {"water_damage", "true"},
                                                         {"accessories", QVariantList{}}},
                                                        150000, phoneFields());
        QCOMPARE(v.factors.size(), 4);
        QCOMPARE(v.factors[0].labelFr, QStringLiteral("Écran: Rayé"));
        QCOMPARE(v.factors[1].labelFr, QStringLiteral("Santé batterie 70%"));
        QCOMPARE(v.factors[2].labelFr, QStringLiteral("Témoin de dégât des eaux déclenché"));
        QCOMPARE(v.factors[3].labelFr, QStringLiteral("Sans boîte ni accessoires"));
    }

    void frenchFallsBackToEnglishWhenAbsent()
    {
        // Both the field and the option lack a French label, so the English text has to fill both
        // halves around the colon.
        QList<ValuationField> fields{
            {"cond_screen", "Screen", std::nullopt, {{"scratched", "Scratched", std::nullopt, 1}}}};
        const Valuation v = ValuationEngine().priceUnit({{"cond_screen", "scratched"}}, 1000, fields);
        QCOMPARE(v.factors.first().labelFr, QStringLiteral("Screen: Scratched"));
    }

    void theFirstMatchingOptionDecides()
    {
        // Two options share the value "worn" to show that the search stops at the first. Taking
        // the second would give severity 1 and 1 - 0.06 x 0.45 = 0.973. The key must stay
        // "cond_back", since the weight of 0.45 hangs on the key and a key without a weight yields
        // no factor.
        QList<ValuationField> fields{{"cond_back",
                                      "Back",
                                      std::nullopt,
                                      {{"worn", "Worn", std::nullopt, 3}, {"worn", "Worn again", std::nullopt, 1}}}};
        const Valuation v = ValuationEngine().priceUnit({{"cond_back", "worn"}}, 100000, fields);
        QCOMPARE(v.factors.first().labelEn, QStringLiteral("Back: Worn"));
        // 1 - 0.38 x 0.45 = 0.829
        QVERIFY(qAbs(v.factors.first().multiplier - 0.829) < 1e-9);
    }

    void fieldsAreWalkedInTemplateOrder()
    {
        // QVariantMap sorts its keys, and "cond_port" sorts before "cond_screen", which is also
        // the order expected here. With the normal list the screen comes first, as in the other
        // tests, so the two directions together show that the field list decides.
        QList<ValuationField> fields = phoneFields();
        std::reverse(fields.begin(), fields.end());
        const Valuation v =
            ValuationEngine().priceUnit({{"cond_screen", "scratched"}, {"cond_port", "loose"}}, 100000, fields);
        QCOMPARE(v.factors.size(), 2);
        QCOMPARE(v.factors[0].labelEn, QStringLiteral("Charging port: Loose"));
        QCOMPARE(v.factors[1].labelEn, QStringLiteral("Screen: Scratched"));
    }

    void aBaseOfZeroOrLessIsWorthNothing_data()
    {
        QTest::addColumn<qint64>("base");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-50000);
    }
    void aBaseOfZeroOrLessIsWorthNothing()
    {
        QFETCH(qint64, base);
        const ValuationEngine engine;
        // The finding would only scale a negative base to another negative number, so the price
        // has to be stopped at 0. The trade-in below must stay at 0 as well, though its margin is
        // still to be applied.
        QCOMPARE(engine.priceUnit({{"cond_screen", "scratched"}}, base, phoneFields()).amount, 0);
        QCOMPARE(engine.valueTradeIn({}, base, phoneFields()).amount, 0);
    }

    void acceptsACategoryTemplateShapedType()
    {
        TemplateLike tmpl;
        // "model" has no options and no recorded value, so it must be passed over without a
        // factor. The expected 140000 equals the first worked example, which shows that both kinds
        // of input are priced alike.
        tmpl.fields = {
            {"model", "Model", QStringLiteral("Modèle"), {}},
            {"cond_screen",
             "Screen",
             QStringLiteral("Écran"),
             {{"perfect", "Perfect", QStringLiteral("Parfait"), 0},
              {"scratched", "Scratched", QStringLiteral("Rayé"), 1}}},
        };
        const ValuationEngine engine;
        const Valuation v = engine.priceUnit({{"cond_screen", "scratched"}}, 150000, tmpl);
        QCOMPARE(v.amount, 140000);
        QCOMPARE(v.factors.size(), 1);
        QCOMPARE(v.factors.first().labelFr, QStringLiteral("Écran: Rayé"));
        // 140000 x 0.75 = 105000, already a multiple of 5000. valueTradeIn has to accept the same
        // template type as priceUnit.
        QCOMPARE(engine.valueTradeIn({{"cond_screen", "scratched"}}, 150000, tmpl).amount, 105000);
    }

    // --- trade-in offer -------------------------------------------------------------------

    void tradeInOfferTakesTheShopMargin_data()
    {
        // `priced` is what priceUnit returns for the row, and `offer` is what remains once the
        // margin is taken from it and rounded again.
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<qint64>("resale");
        QTest::addColumn<qint64>("priced");
        QTest::addColumn<qint64>("offer");
        QTest::addColumn<double>("confidence");
        QTest::newRow("140000 x 0.75 = 105000")
            << QVariantMap{{"cond_screen", "scratched"}} << qint64(150000) << qint64(140000) << qint64(105000) << 0.1;
        // Tells the order of rounding apart. The margin is taken from the rounded 135000, giving
        // 101250 and then 100000. Taken from the unrounded 132540 it would be 99405, which rounds
        // to 99000.
        QTest::newRow("135000 x 0.75 = 101250 -> 100000")
            << QVariantMap{{"cond_screen", "scratched"}, {"battery_health", 70}} << qint64(150000) << qint64(135000)
            << qint64(100000) << 0.2;
        QTest::newRow("43000 x 0.75 = 32250 -> 32000")
            << QVariantMap{{"water_damage", true}, {"accessories", QVariantList{}}} << qint64(80000) << qint64(43000)
            << qint64(32000) << 0.2;
        // The margin applies even when no fault is recorded. The step changes on the way: 12000 is
        // in the 1000 band, the offer of 9000 in the 500 band.
        QTest::newRow("no findings: 12000 x 0.75 = 9000")
            << QVariantMap{} << qint64(12000) << qint64(12000) << qint64(9000) << 0.0;
    }
    void tradeInOfferTakesTheShopMargin()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(qint64, resale);
        QFETCH(qint64, priced);
        QFETCH(qint64, offer);
        QFETCH(double, confidence);
        const ValuationEngine engine;
        const Valuation p = engine.priceUnit(attributes, resale, phoneFields());
        const Valuation v = engine.valueTradeIn(attributes, resale, phoneFields());
        QCOMPARE(p.amount, priced);
        QCOMPARE(v.base, priced); // the priced value, not the resale price
        QCOMPARE(v.amount, offer);
        // The offer keeps the pricing factors and adds the margin as the last one, so code that
        // shows the breakdown can read it from top to bottom. With no findings the margin is the
        // only factor.
        QCOMPARE(v.factors.size(), p.factors.size() + 1);
        const ValuationFactor &margin = v.factors.last();
        QCOMPARE(margin.labelEn, QStringLiteral("Shop margin 25%"));
        QCOMPARE(margin.labelFr, QStringLiteral("Marge boutique 25%"));
        QCOMPARE(margin.multiplier, 0.75);
        QCOMPARE(margin.percentDelta(), -25);
        // The margin does not count toward confidence.
        QVERIFY(qFuzzyCompare(1.0 + v.confidence, 1.0 + confidence));
        QCOMPARE(v.confidence, p.confidence);
        QCOMPARE(v.comparables, 0);
    }

    // --- the parts -----------------------------------------------------------------------

    void vendorFigures_data()
    {
        // Rows sit on both sides of each half step and of each change of band. The band is chosen
        // from the amount before rounding: 99999 still uses steps of 1000 and reaches 100000,
        // while 102499 uses steps of 5000 and falls back to 100000. Small positive amounts can
        // vanish, as 249 becomes 0.
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("figure");
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-700) << qint64(0);
        QTest::newRow("1: 0.002 steps of 500") << qint64(1) << qint64(0);
        QTest::newRow("249") << qint64(249) << qint64(0);
        QTest::newRow("250 half -> 500") << qint64(250) << qint64(500);
        QTest::newRow("9749") << qint64(9749) << qint64(9500);
        QTest::newRow("9750 half -> 10000") << qint64(9750) << qint64(10000);
        QTest::newRow("10000 steps of 1000") << qint64(10000) << qint64(10000);
        QTest::newRow("12499") << qint64(12499) << qint64(12000);
        QTest::newRow("12500 half") << qint64(12500) << qint64(13000);
        QTest::newRow("99500 half -> 100000") << qint64(99500) << qint64(100000);
        QTest::newRow("99999") << qint64(99999) << qint64(100000);
        QTest::newRow("100000 steps of 5000") << qint64(100000) << qint64(100000);
        QTest::newRow("102499") << qint64(102499) << qint64(100000);
        QTest::newRow("102500 half") << qint64(102500) << qint64(105000);
        QTest::newRow("1234567") << qint64(1234567) << qint64(1235000);
    }
    void vendorFigures()
    {
        QFETCH(qint64, amount);
        QFETCH(qint64, figure);
        QCOMPARE(ValuationEngine::roundToVendorFigure(amount), figure);
    }

    void confidenceBands_data()
    {
        // Confidence is a sum of two capped parts. Each factor adds 0.1 up to 0.25; comparables
        // give 0.5 at four and 0.75 at eight. Eight comparables with three factors already reach
        // 1.0, and larger counts cannot pass it. Pricing by condition alone has no comparables, so
        // it stays at 0.25 or less.
        QTest::addColumn<int>("comparables");
        QTest::addColumn<int>("factors");
        QTest::addColumn<double>("confidence");
        QTest::newRow("0, 0") << 0 << 0 << 0.0;
        QTest::newRow("0, 1") << 0 << 1 << 0.1;
        QTest::newRow("0, 2") << 0 << 2 << 0.2;
        QTest::newRow("0, 3 capped") << 0 << 3 << 0.25;
        QTest::newRow("0, 9 capped") << 0 << 9 << 0.25;
        QTest::newRow("4 comparables: 0.5") << 4 << 0 << 0.5;
        QTest::newRow("8, 3: 0.75 + 0.25") << 8 << 3 << 1.0;
        QTest::newRow("100, 100 capped") << 100 << 100 << 1.0;
    }
    void confidenceBands()
    {
        QFETCH(int, comparables);
        QFETCH(int, factors);
        QFETCH(double, confidence);
        QVERIFY(qFuzzyCompare(1.0 + ValuationEngine::confidence(comparables, factors), 1.0 + confidence));
    }

    void percentDeltas_data()
    {
        // Halves go away from zero in both directions: -1.5 becomes -2 and 0.5 becomes 1. The
        // 1.005 row is the delicate one, because the nearest double lies just below 1.005, so a
        // plain (m - 1) x 100 comes out slightly under 0.5 and would round to 0.
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<int>("percent");
        QTest::newRow("0.94") << 0.94 << -6;
        QTest::newRow("0.75") << 0.75 << -25;
        QTest::newRow("1.0") << 1.0 << 0;
        QTest::newRow("0.985 half away") << 0.985 << -2;
        QTest::newRow("0.995 half away") << 0.995 << -1;
        QTest::newRow("1.005 half away") << 1.005 << 1;
        QTest::newRow("0.973") << 0.973 << -3;
        QTest::newRow("1.2") << 1.2 << 20;
    }
    void percentDeltas()
    {
        QFETCH(double, multiplier);
        QFETCH(int, percent);
        // The outer parentheses are needed: QCOMPARE is a macro, and the commas inside the braces
        // would otherwise split its arguments.
        QCOMPARE((ValuationFactor{"", "", multiplier}.percentDelta()), percent);
    }

    void severityMultipliers()
    {
        // These are the values before the part's weight is applied. Only severities 1 to 3 reduce
        // a price; a number outside that range, below or above, leaves it unchanged instead of
        // failing.
        QCOMPARE(ValuationEngine::severityMultiplier(0), 1.0);
        QCOMPARE(ValuationEngine::severityMultiplier(1), 0.94);
        QCOMPARE(ValuationEngine::severityMultiplier(2), 0.82);
        QCOMPARE(ValuationEngine::severityMultiplier(3), 0.62);
        QCOMPARE(ValuationEngine::severityMultiplier(4), 1.0);
        QCOMPARE(ValuationEngine::severityMultiplier(-1), 1.0);
    }

    void numbersFromValues_data()
    {
        // A boolean must yield no number even though QVariant itself would convert true to 1, and
        // a list is refused even when its single entry is a number.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("number"); // invalid = none
        QTest::newRow("integer") << QVariant(85) << QVariant(85.0);
        QTest::newRow("real") << QVariant(3.5) << QVariant(3.5);
        QTest::newRow("padded text") << QVariant("  85 ") << QVariant(85.0);
        QTest::newRow("decimal text") << QVariant("72.5") << QVariant(72.5);
        QTest::newRow("word") << QVariant("good") << QVariant();
        QTest::newRow("empty text") << QVariant("") << QVariant();
        QTest::newRow("yes/no") << QVariant(true) << QVariant();
        QTest::newRow("list") << QVariant(QVariantList{85}) << QVariant();
        QTest::newRow("null") << QVariant() << QVariant();
    }
    void numbersFromValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, number);
        const auto got = ValuationEngine::asNumber(value);
        // Compares presence first, so that a value found where none is expected, or the reverse,
        // fails here before the optional is read.
        QCOMPARE(got.has_value(), number.isValid());
        if (got)
            QCOMPARE(*got, number.toDouble());
    }

    // --- stale stock ------------------------------------------------------------------------

    void staleStockAdvice_data()
    {
        // The markdown is 5% for each whole threshold period in stock, at most 30%, and the
        // suggestion is not allowed below cost. With a threshold of 30, 95 days make 95 / 30 = 3
        // periods, so 15% off 100000 gives 85000. A cost of 90000 then lifts it to 90000.
        QTest::addColumn<int>("threshold");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("suggested"); // -1 = no advice
        QTest::newRow("30 d, 95 d: 3 steps 15%, 85000 raised to cost 90000")
            << 30 << qint64(95) << qint64(100000) << qint64(90000) << qint64(90000);
        QTest::newRow("30 d, 95 d, low cost: 85000")
            << 30 << qint64(95) << qint64(100000) << qint64(50000) << qint64(85000);
        QTest::newRow("60 d, 59 d: too early") << 60 << qint64(59) << qint64(100000) << qint64(0) << qint64(-1);
        // The threshold day itself counts: 60 days give one full period, where 59 give no advice.
        QTest::newRow("60 d, 60 d: 5% -> 95000") << 60 << qint64(60) << qint64(100000) << qint64(0) << qint64(95000);
        QTest::newRow("60 d, 119 d: still 5%") << 60 << qint64(119) << qint64(100000) << qint64(0) << qint64(95000);
        QTest::newRow("60 d, 120 d: 10% -> 90000") << 60 << qint64(120) << qint64(100000) << qint64(0) << qint64(90000);
        QTest::newRow("60 d, 179 d: 10%") << 60 << qint64(179) << qint64(100000) << qint64(0) << qint64(90000);
        // Six periods reach the 30% cap exactly. The next row would be 16 x 5 = 80% without it.
        QTest::newRow("60 d, 360 d: cap 30% -> 70000")
            << 60 << qint64(360) << qint64(100000) << qint64(0) << qint64(70000);
        QTest::newRow("60 d, 1000 d: 16 steps capped at 30%")
            << 60 << qint64(1000) << qint64(100000) << qint64(0) << qint64(70000);
        // The suggestion is rounded to a vendor figure too: 6935 is 13.87 steps of 500, so 7000.
        QTest::newRow("30 d, 31 d: 7300 x 0.95 = 6935 -> 7000")
            << 30 << qint64(31) << qint64(7300) << qint64(0) << qint64(7000);
        QTest::newRow("90 d, 200 d: 2 steps 10%, 250000 -> 225000")
            << 90 << qint64(200) << qint64(250000) << qint64(0) << qint64(225000);
        // A threshold of 0 has to be turned away before the days are divided by it.
        QTest::newRow("threshold 0 is no valid input") << 0 << qint64(100) << qint64(100000) << qint64(0) << qint64(-1);
    }
    void staleStockAdvice()
    {
        QFETCH(int, threshold);
        QFETCH(qint64, days);
        QFETCH(qint64, price);
        QFETCH(qint64, cost);
        QFETCH(qint64, suggested);
        const auto advice = ValuationEngine().checkStale(threshold, unitInStockFor(days, price, cost), fixedNow());
        // -1 stands for "no advice" in the table. The return keeps the checks below from reading
        // an empty optional.
        if (suggested < 0) {
            QVERIFY(!advice);
            return;
        }
        QVERIFY(advice);
        // Confirms that the extra 23 hours on the unit's age are dropped from the reported days.
        QCOMPARE(advice->daysInStock, days);
        QCOMPARE(advice->currentPrice, price);
        QCOMPARE(advice->suggestedPrice, suggested);
    }

    void noAdviceForUnitsNotInStockOrWithoutCreationTime()
    {
        // At 400 days and a threshold of 30 these units are far past due, so the status or the
        // absent creation time is the only thing that can hold the advice back.
        const ValuationEngine engine;
        ProductUnit sold = unitInStockFor(400, 100000, 0);
        sold.status = UnitStatus::sold;
        QVERIFY(!engine.checkStale(30, sold, fixedNow()));
        ProductUnit writtenOff = unitInStockFor(400, 100000, 0);
        writtenOff.status = UnitStatus::written0ff;
        QVERIFY(!engine.checkStale(30, writtenOff, fixedNow()));
        ProductUnit undated = unitInStockFor(400, 100000, 0);
        undated.createdAt = std::nullopt;
        QVERIFY(!engine.checkStale(30, undated, fixedNow()));
    }
};

// The test class is declared in this source file, so the moc output has to be included here, after
// the class. Without it the build lacks the meta-object code that Q_OBJECT declares.
KIVO_TEST_MAIN(TestValuationEngine)
#include "tst_valuation_engine.moc"
