/*
 * Checks the unit record of a stocked device and the variant groups built from such units, using
 * Qt Test. Database rows go in as QVariantMap, become ProductUnit values, and are compared field
 * by field, as a row written back, or as JSON. A second set of cases feeds attribute maps to the
 * static key and label builders, and a third groups units by variant key and looks at label, order
 * and price range. Where cases come from a table, the slot ending in _data fills it and Qt Test
 * then runs the slot of the same base name once per row, so the column names and types in the two
 * must agree.
 */
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/variant_group.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QObject>

namespace {

// A none-or-text expectation in a data table: an invalid QVariant is none.
std::optional<QString> optionalOf(const QVariant &value)
{
    // A valid QVariant holding an empty text still gives a present optional, so "no value" and
    // "empty value" stay two different expectations.
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A sold, traded-in unit with its optional columns filled. It also carries sync_status and
// updated_at, which toRow() leaves out. Other tests take a copy and change one column, so a
// failure there points at that column; changing a value here means changing the literals in the
// tests that read it.
QVariantMap fullRow()
{
    return {
        {"id", "u-1"},
        {"product_id", "p-1"},
        {"store_id", "s-1"},
        {"imei", "356938035643809"},
        {"variant_key", "storage=128|color=Black"},
        {"variant_label", "128 · Black"},
        {"cost_price", qlonglong(90000)},
        {"selling_price", qlonglong(120000)},
        {"attributes_json", R"({"storage":"128","accessories":["box","charger"],"water_damage":false})"},
        {"status", "sold"},
        {"sold_sale_id", "sale-9"},
        {"acquired_from", "traded_in"},
        {"note", "dented corner"},
        {"sync_status", "pending_update"},
        {"created_at", qlonglong(1700000000000)},
        {"updated_at", qlonglong(1700000360000)},
    };
}

// Sets just the fields that grouping and bare-unit tests depend on. Status, acquisition, cost,
// attributes and times stay at the defaults of ProductUnit, and the tests of bare rows and bare
// JSON rely on that.
ProductUnit unitWith(const QString &id, std::optional<QString> key, std::optional<QString> label, qint64 price)
{
    ProductUnit unit;
    unit.id = id;
    unit.productId = QStringLiteral("p");
    unit.storeId = QStringLiteral("s");
    unit.variantKey = std::move(key);
    unit.variantLabel = std::move(label);
    unit.sellingPrice = price;
    return unit;
}

// Keeps the order of the input, so a joined result such as "1,3" also proves the order of units
// inside a group.
QStringList idsOf(const QList<ProductUnit> &units)
{
    QStringList ids;
    for (const ProductUnit &unit : units)
        ids << unit.id;
    return ids;
}

} // namespace

// Qt Test finds the private slots through the meta-object and calls them itself, so adding a slot
// here is enough to have it run. The slots share no fields and build their own units.
class TestProductUnits : public QObject {
    Q_OBJECT
private slots:
    // --- stored enumerations ------------------------------------------------------

    void statusTextsRoundTrip_data()
    {
        // The enumerator travels through the table as an int and is cast back in the test, so the
        // same column serves both directions of the mapping.
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("text");
        QTest::newRow("inStock") << int(UnitStatus::inStock) << "in_stock";
        QTest::newRow("sold") << int(UnitStatus::sold) << "sold";
        QTest::newRow("swappedOut") << int(UnitStatus::swappedOut) << "swapped_out";
        QTest::newRow("reserved") << int(UnitStatus::reserved) << "reserved";
        QTest::newRow("returned") << int(UnitStatus::returned) << "returned";
        QTest::newRow("written0ff") << int(UnitStatus::written0ff) << "written_off";
    }
    void statusTextsRoundTrip()
    {
        QFETCH(int, member);
        QFETCH(QString, text);
        // Both directions are checked per row: a text that is written correctly but not recognised
        // on reading would turn into the fallback member without any error.
        QCOMPARE(unitStatusName(UnitStatus(member)), text);
        QCOMPARE(int(unitStatusFromName(text)), member);
    }

    void unknownStatusTextsReadAsInStock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // A null QString compares equal to an empty one but is a distinct state, hence a row of
        // its own beside "empty".
        QTest::newRow("null") << QString();
        QTest::newRow("other case") << "SOLD";
        QTest::newRow("member name, not stored text") << "writtenOff";
        // The match is exact: neither case nor surrounding blanks are normalised, so " sold" ends
        // up as inStock and not as sold.
        QTest::newRow("padded") << " sold";
    }
    void unknownStatusTextsReadAsInStock()
    {
        QFETCH(QString, text);
        // An unrecognised status is not an error. The unit reads as available stock, unlike a
        // column of the wrong kind, which makes the whole read throw.
        QCOMPARE(unitStatusFromName(text), UnitStatus::inStock);
    }

    void acquisitionTextsRoundTrip_data()
    {
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("text");
        QTest::newRow("newStock") << int(UnitAcquisition::newStock) << "new";
        QTest::newRow("tradedIn") << int(UnitAcquisition::tradedIn) << "traded_in";
        QTest::newRow("swappedIn") << int(UnitAcquisition::swappedIn) << "swapped_in";
        QTest::newRow("refurbished") << int(UnitAcquisition::refurbished) << "refurbished";
    }
    void acquisitionTextsRoundTrip()
    {
        // The text column holds what is stored in the row, so changing one of these texts changes
        // how existing rows are read: the old text would fall back to newStock.
        QFETCH(int, member);
        QFETCH(QString, text);
        QCOMPARE(unitAcquisitionName(UnitAcquisition(member)), text);
        QCOMPARE(int(unitAcquisitionFromName(text)), member);
    }

    void unknownAcquisitionReadsAsNewStock()
    {
        QCOMPARE(unitAcquisitionFromName(QString()), UnitAcquisition::newStock);
        QCOMPARE(unitAcquisitionFromName(QStringLiteral("bought")), UnitAcquisition::newStock);
    }

    // --- row form -----------------------------------------------------------------

    void readsEveryColumnOfARow()
    {
        const ProductUnit unit = ProductUnit::fromRow(fullRow());
        QCOMPARE(unit.id, QStringLiteral("u-1"));
        QCOMPARE(unit.productId, QStringLiteral("p-1"));
        QCOMPARE(unit.storeId, QStringLiteral("s-1"));
        // The expected text is wrapped in std::optional, so an absent value shows up as a failed
        // comparison and nothing has to be dereferenced first.
        QCOMPARE(unit.imei, std::optional<QString>(QStringLiteral("356938035643809")));
        QCOMPARE(unit.variantKey, std::optional<QString>(QStringLiteral("storage=128|color=Black")));
        QCOMPARE(unit.variantLabel, std::optional<QString>(QStringLiteral("128 · Black")));
        QCOMPARE(unit.costPrice, 90000);
        QCOMPARE(unit.sellingPrice, 120000);
        QCOMPARE(unit.attributes.value("storage").toString(), QStringLiteral("128"));
        // The attributes arrive as JSON text, yet a nested array can be read as a string list and
        // a JSON false as a bool: the parsed values keep their kinds.
        QCOMPARE(unit.attributes.value("accessories").toStringList(), QStringList({"box", "charger"}));
        QCOMPARE(unit.attributes.value("water_damage").toBool(), false);
        QCOMPARE(unit.status, UnitStatus::sold);
        QCOMPARE(unit.soldSaleId, std::optional<QString>(QStringLiteral("sale-9")));
        QCOMPARE(unit.acquiredFrom, UnitAcquisition::tradedIn);
        QCOMPARE(unit.note, std::optional<QString>(QStringLiteral("dented corner")));
        // QVERIFY leaves the slot on failure, so the dereferences of createdAt below are reached
        // with a value present.
        QVERIFY(unit.createdAt);
        QCOMPARE(unit.createdAt->toMSecsSinceEpoch(), 1700000000000);
        // An instant, kept in UTC: whoever shows it converts it to local time.
        QCOMPARE(unit.createdAt->timeSpec(), Qt::UTC);
        // QDateTime equality compares instants, not clock readings, so this holds in whatever time
        // zone the test runs.
        QCOMPARE(unit.createdAt->toLocalTime(), QDateTime::fromMSecsSinceEpoch(1700000000000));
        QCOMPARE(unit.updatedAt->toMSecsSinceEpoch(), 1700000360000);
    }

    void absentAndNullColumnsTakeTheirDefaults()
    {
        // The three ids are given because a row without them is refused. The rest covers two forms
        // of "nothing": imei, status and acquired_from are present but null, while columns such as
        // cost_price and variant_key are missing altogether.
        const QVariantMap row{{"id", "u"},          {"product_id", "p"},    {"store_id", "s"},
                              {"imei", QVariant()}, {"status", QVariant()}, {"acquired_from", QVariant()}};
        const ProductUnit unit = ProductUnit::fromRow(row);
        QVERIFY(!unit.imei);
        QVERIFY(!unit.variantKey);
        QVERIFY(!unit.soldSaleId);
        QCOMPARE(unit.costPrice, 0);
        QCOMPARE(unit.sellingPrice, 0);
        QVERIFY(unit.attributes.isEmpty());
        QCOMPARE(unit.status, UnitStatus::inStock);
        QCOMPARE(unit.acquiredFrom, UnitAcquisition::newStock);
        QVERIFY(!unit.createdAt);
    }

    void attributesThatAreNotAJsonObjectReadEmpty_data()
    {
        QTest::addColumn<QString>("json");
        // Valid JSON is not enough; the top level has to be an object. An array or a bare number
        // gives the same empty map as text that does not parse.
        QTest::newRow("array") << R"(["storage","128"])";
        QTest::newRow("not json") << "storage=128";
        QTest::newRow("number") << "42";
        QTest::newRow("empty text") << "";
    }
    void attributesThatAreNotAJsonObjectReadEmpty()
    {
        QFETCH(QString, json);
        QVariantMap row = fullRow();
        row.insert("attributes_json", json);
        // The bad text must not throw: the remaining columns still make a usable unit, just one
        // without attributes.
        QVERIFY(ProductUnit::fromRow(row).attributes.isEmpty());
    }

    void aColumnOfAnotherKindFailsTheRead_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("id as number") << "id" << QVariant(qlonglong(7));
        // An invalid QVariant in this table means "remove the column", not "store null"; the test
        // branches on isValid().
        QTest::newRow("product_id missing") << "product_id" << QVariant();
        // A null imei is accepted as absent, but a number is refused even though its digits would
        // form the same text. Values are checked by kind, not converted.
        QTest::newRow("imei as number") << "imei" << QVariant(qlonglong(356938035643809));
        QTest::newRow("cost_price as text") << "cost_price" << QVariant("90000");
        // Prices are whole numbers, so a real value throws instead of being rounded or cut to 1.
        QTest::newRow("selling_price as real") << "selling_price" << QVariant(1.5);
        QTest::newRow("created_at as text") << "created_at" << QVariant("yesterday");
    }
    void aColumnOfAnotherKindFailsTheRead()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QVariantMap row = fullRow();
        if (value.isValid())
            row.insert(column, value);
        else
            row.remove(column);
        // Passes when the call throws UnitRowError or a type derived from it; a read that returns
        // normally fails the row.
        QVERIFY_THROWS_EXCEPTION(UnitRowError, ProductUnit::fromRow(row));
    }

    void rowFormRoundTrips()
    {
        const ProductUnit unit = ProductUnit::fromRow(fullRow());
        const QVariantMap row = unit.toRow();
        // The source row did contain sync_status and updated_at, so their absence shows that
        // toRow() leaves them out deliberately, not for lack of a value.
        QVERIFY(!row.contains("sync_status"));
        QVERIFY(!row.contains("updated_at"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("sold"));
        QCOMPARE(row.value("acquired_from").toString(), QStringLiteral("traded_in"));
        QCOMPARE(row.value("created_at").toLongLong(), 1700000000000);
        const ProductUnit back = ProductUnit::fromRow(row);
        // JSON stands in for a field-by-field comparison of the two units. It carries no times, so
        // createdAt is compared separately, and updatedAt is not compared because the written row
        // does not hold it.
        QCOMPARE(back.toJson(), unit.toJson());
        QCOMPARE(back.createdAt, unit.createdAt);
    }

    void rowOfAUnitWithoutOptionalsHoldsNulls()
    {
        ProductUnit unit = unitWith("u", std::nullopt, std::nullopt, 10);
        const QVariantMap row = unit.toRow();
        QVERIFY(row.value("imei").isNull());
        QVERIFY(row.value("sold_sale_id").isNull());
        // Empty attributes are written as an empty JSON object, which reads back as an empty map.
        QCOMPARE(row.value("attributes_json").toString(), QStringLiteral("{}"));
        // An unset creation time is handled differently from the empty attributes: the column is
        // left out of the row.
        QVERIFY(!row.contains("created_at"));
    }

    // --- JSON form ----------------------------------------------------------------

    void jsonOfABareUnitHasOnlyTheRequiredKeys()
    {
        ProductUnit unit = unitWith("u", std::nullopt, std::nullopt, 5000);
        // Moves the status away from its default, so the check below proves that the field is
        // written and not a fixed "in_stock".
        unit.status = UnitStatus::written0ff;
        const QJsonObject json = unit.toJson();
        QStringList expected{"id",           "productId",  "storeId", "costPrice",
                             "sellingPrice", "attributes", "status",  "acquiredFrom"};
        // QJsonObject::keys() returns its keys sorted, so the expected list must be sorted too.
        // Comparing whole lists also catches an optional key that slips in without a value.
        expected.sort();
        QCOMPARE(json.keys(), expected);
        QCOMPARE(json.value("status").toString(), QStringLiteral("written_off"));
        QCOMPARE(json.value("acquiredFrom").toString(), QStringLiteral("new"));
        QCOMPARE(json.value("sellingPrice").toInteger(), 5000);
    }

    void jsonOfAFullUnitCarriesTheOptionalKeysButNoTimes()
    {
        const QJsonObject json = ProductUnit::fromRow(fullRow()).toJson();
        QCOMPARE(json.value("imei").toString(), QStringLiteral("356938035643809"));
        QCOMPARE(json.value("variantKey").toString(), QStringLiteral("storage=128|color=Black"));
        QCOMPARE(json.value("variantLabel").toString(), QStringLiteral("128 · Black"));
        QCOMPARE(json.value("soldSaleId").toString(), QStringLiteral("sale-9"));
        QCOMPARE(json.value("note").toString(), QStringLiteral("dented corner"));
        // The list attribute stays a nested JSON array with its two entries, "box" and "charger";
        // it is not flattened into text.
        QCOMPARE(json.value("attributes").toObject().value("accessories").toArray().size(), 2);
        QCOMPARE(json.value("costPrice").toInteger(), 90000);
        QVERIFY(!json.contains("createdAt"));
        QVERIFY(!json.contains("updatedAt"));
    }

    void copyWithReplacesOnlyTheSellingPrice()
    {
        const ProductUnit unit = ProductUnit::fromRow(fullRow());
        const ProductUnit cheaper = unit.copyWith(99000);
        QCOMPARE(cheaper.sellingPrice, 99000);
        QCOMPARE(unit.sellingPrice, 120000);
        // The expectation is the original's JSON with one key replaced: 120000 becomes 99000. A
        // copy that lost or altered another JSON field would differ here. The two times are not
        // part of the JSON, so they get their own comparisons.
        QJsonObject expected = unit.toJson();
        expected.insert("sellingPrice", 99000);
        QCOMPARE(cheaper.toJson(), expected);
        QCOMPARE(cheaper.createdAt, unit.createdAt);
        QCOMPARE(cheaper.updatedAt, unit.updatedAt);
    }

    // --- variant key and label --------------------------------------------------------

    void variantKeyAndLabel_data()
    {
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<QStringList>("keys");
        // Key and label are QVariant columns, not text, because a row must be able to say "none",
        // which is a different result from an empty text.
        QTest::addColumn<QVariant>("key");   // invalid = none
        QTest::addColumn<QVariant>("label"); // invalid = none

        // storage is a number here and color has blanks around it, yet the parts come out as "128"
        // and "Black". QVariantMap orders its entries by key, color before storage, so
        // "storage=128|color=Black" shows that the order of parts comes from the key list and not
        // from the map.
        const QVariantMap phone{{"storage", 128}, {"color", "  Black  "}, {"imei", "356938035643809"}};
        // An empty key list is treated differently by the two builders: the key falls back to a
        // built-in list, while the label has no such fallback and is none. The phone has no size,
        // so that part drops out.
        QTest::newRow("no keys: storage, color, size; IMEI never; no label")
            << phone << QStringList() << QVariant("storage=128|color=Black") << QVariant();
        QTest::newRow("keys storage and color give the label too")
            << phone << QStringList{"storage", "color"} << QVariant("storage=128|color=Black")
            << QVariant("128 · Black");
        // Of the four keys asked for, just model survives. Letting an IMEI into the key would give
        // each piece a variant of its own and defeat the grouping.
        QTest::newRow("imei, photos and __varies are skipped even when asked")
            << QVariantMap{{"imei", "1"},
                           {"photos", QVariantMap{{"front", "/a.jpg"}}},
                           {"__varies", QVariantList{"imei"}},
                           {"model", "A52"}}
            << QStringList{"imei", "photos", "__varies", "model"} << QVariant("model=A52") << QVariant("A52");
        // Entries keep their list order and are not sorted, which is why Charger comes before Box.
        // The same two accessories in the other order would therefore give a different key.
        QTest::newRow("list: trimmed, blanks dropped, joined with +")
            << QVariantMap{{"accessories", QVariantList{"Charger", "  ", " Box "}}} << QStringList{"accessories"}
            << QVariant("accessories=Charger+Box") << QVariant("Charger+Box");
        QTest::newRow("map value is skipped")
            << QVariantMap{{"storage", "64"}, {"extras", QVariantMap{{"a", "b"}}}} << QStringList{"extras", "storage"}
            << QVariant("storage=64") << QVariant("64");
        // The double 8.0 must read as "8"; a "8.0" here would put pieces with the same memory into
        // different variants, depending on how the number was stored.
        QTest::newRow("yes/no value as true/false, number plainly")
            << QVariantMap{{"dual_sim", true}, {"ram", 8.0}} << QStringList{"dual_sim", "ram"}
            << QVariant("dual_sim=true|ram=8") << QVariant("true · 8");
        // A text of blanks and an empty list both count as no value. With no part left, the result
        // is an absent optional rather than an empty text.
        QTest::newRow("nothing left gives none")
            << QVariantMap{{"color", "   "}, {"size", QVariantList{}}} << QStringList() << QVariant() << QVariant();
        // The caller's order wins over the built-in one, which puts storage first: the same
        // attributes with an empty key list would start with storage=256.
        QTest::newRow("absent key skipped, order of keys kept")
            << QVariantMap{{"color", "Blue"}, {"storage", "256"}} << QStringList{"color", "missing", "storage"}
            << QVariant("color=Blue|storage=256") << QVariant("Blue · 256");
    }
    void variantKeyAndLabel()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(QStringList, keys);
        QFETCH(QVariant, key);
        QFETCH(QVariant, label);
        QCOMPARE(ProductUnit::buildVariantKey(attributes, keys), optionalOf(key));
        QCOMPARE(ProductUnit::buildVariantLabel(attributes, keys), optionalOf(label));
    }

    void labelForTranslatesEachPart()
    {
        const QVariantMap attributes{{"storage", "128"}, {"color", "Black"}};
        // The optional third argument turns each key and value into display text before the parts
        // are joined: storage gives "128 GB", color gives "BLACK". It receives the key as well, so
        // the wording can depend on the attribute.
        const auto label = ProductUnit::buildVariantLabel(attributes, {"storage", "color"},
                                                          [](const QString &key, const QString &value) {
                                                              return key == "storage" ? value + " GB" : value.toUpper();
                                                          });
        QCOMPARE(label, std::optional<QString>(QStringLiteral("128 GB · BLACK")));
    }

    void variesIn_data()
    {
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blank and __price dropped, trimmed, in order")
            << QVariantMap{{"__varies", QVariantList{"cond_screen", "", "__price", "  battery_health "}}}
            << QStringList{"cond_screen", "battery_health"};
        // A QStringList inside a QVariant is another type than a QVariantList, and both have to be
        // accepted as a list.
        QTest::newRow("string list") << QVariantMap{{"__varies", QStringList{"color", "storage"}}}
                                     << QStringList{"color", "storage"};
        // QVariant's own toStringList() would turn this text into a list of one, so the result
        // depends on checking the stored type before converting.
        QTest::newRow("a single text is not a list") << QVariantMap{{"__varies", "cond_screen"}} << QStringList();
        QTest::newRow("absent") << QVariantMap{{"color", "Blue"}} << QStringList();
    }
    void variesIn()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(QStringList, expected);
        QCOMPARE(ProductUnit::variesIn(attributes), expected);
    }

    // --- variant groups -----------------------------------------------------------------

    void grouping_data()
    {
        // The three text columns run in parallel: entry n of labels, keys and members describes
        // the nth group in the expected order.
        QTest::addColumn<QList<ProductUnit>>("units");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("members"); // unit ids per group, joined by ","

        // Pieces 1 and 3 share the key "b" and form one group although piece 2 stands between
        // them. Piece 2 has no key and lands in a group with the empty key, shown as "Standard".
        QTest::newRow("b, none, b: Standard before b, input order kept")
            << QList<ProductUnit>{unitWith("1", "b", std::nullopt, 10), unitWith("2", std::nullopt, std::nullopt, 10),
                                  unitWith("3", "b", std::nullopt, 10)}
            << QStringList{"Standard", "b"} << QStringList{"", "b"} << QStringList{"2", "1,3"};
        // The fallback label is the part after the equals sign, so "storage=128" is shown as
        // "128". A key without an equals sign, like "b" in the row above, is shown as it is.
        QTest::newRow("key without label reads as its values, never the raw key")
            << QList<ProductUnit>{unitWith("1", "storage=128", std::nullopt, 10)} << QStringList{"128"}
            << QStringList{"storage=128"} << QStringList{"1"};
        // Groups are ordered by label, not by key: k2 precedes k1 because "Zebra" sorts before
        // "apple" when case counts. Piece 3 joins k1 by its key, and its differing label is
        // ignored.
        QTest::newRow("label of the first piece; case-sensitive order, Z before a")
            << QList<ProductUnit>{unitWith("1", "k1", "apple", 10), unitWith("2", "k2", "Zebra", 10),
                                  unitWith("3", "k1", "other label", 10)}
            << QStringList{"Zebra", "apple"} << QStringList{"k2", "k1"} << QStringList{"2", "1,3"};
        // An empty text is a present label, so the fallback to the key's values does not apply. It
        // also sorts ahead of "A", although its key k comes after a.
        QTest::newRow("an empty label text is kept, not replaced")
            << QList<ProductUnit>{unitWith("1", "k", QString(""), 10), unitWith("2", "a", "A", 10)}
            << QStringList{"", "A"} << QStringList{"k", "a"} << QStringList{"1", "2"};
        QTest::newRow("no pieces, no groups")
            << QList<ProductUnit>{} << QStringList{} << QStringList{} << QStringList{};
    }
    void grouping()
    {
        QFETCH(QList<ProductUnit>, units);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, members);
        const QList<ProductVariantGroup> groups = ProductVariantGroup::group(units);
        QStringList gotLabels, gotKeys, gotMembers;
        for (const ProductVariantGroup &g : groups) {
            gotLabels << g.label;
            gotKeys << g.key;
            gotMembers << idsOf(g.units).join(',');
            QCOMPARE(g.count(), g.units.size());
        }
        // Whole lists are compared, so a missing, extra or misplaced group fails as well as a
        // wrong label.
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotKeys, keys);
        QCOMPARE(gotMembers, members);
    }

    void groupFiguresShowThePriceSpread_data()
    {
        QTest::addColumn<QList<qint64>>("prices");
        QTest::addColumn<qint64>("minPrice");
        QTest::addColumn<qint64>("maxPrice");
        QTest::addColumn<bool>("spread");
        QTest::newRow("same price") << QList<qint64>{95000, 95000} << qint64(95000) << qint64(95000) << false;
        // With the lowest price last and the highest in the middle, taking the first or last unit
        // as minimum or maximum would be noticed.
        QTest::newRow("spread, lowest last")
            << QList<qint64>{100000, 120000, 90000} << qint64(90000) << qint64(120000) << true;
        // A group without units reports 0 for both prices instead of reading from an empty list,
        // and so has no spread.
        QTest::newRow("empty group") << QList<qint64>{} << qint64(0) << qint64(0) << false;
    }
    void groupFiguresShowThePriceSpread()
    {
        QFETCH(QList<qint64>, prices);
        QFETCH(qint64, minPrice);
        QFETCH(qint64, maxPrice);
        QFETCH(bool, spread);
        // The group is filled by hand, without ProductVariantGroup::group(), so the figures must
        // come from the units it holds at the time of the call.
        ProductVariantGroup group;
        int i = 0;
        for (qint64 price : prices)
            group.units << unitWith(QString::number(++i), "k", std::nullopt, price);
        QCOMPARE(group.count(), prices.size());
        QCOMPARE(group.minPrice(), minPrice);
        QCOMPARE(group.maxPrice(), maxPrice);
        QCOMPARE(group.hasPriceSpread(), spread);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the class; without it the meta-object would be undefined when linking.
KIVO_TEST_MAIN(TestProductUnits)
#include "tst_product_units.moc"
