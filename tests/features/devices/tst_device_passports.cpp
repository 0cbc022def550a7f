/*
 * Checks the value type that follows one handset by its IMEI through intake, sale, status change
 * and warranty, with no database and no widgets. The builders in the anonymous namespace give
 * fixed inputs: a passport already sold by store-A, and a unit, an intake and a sale of store-B,
 * so that a test can move the device from one shop to the other. A test takes a passport, calls a
 * transition, which returns a new passport, and compares its fields and its last history event.
 * Times are passed in instead of read from the clock, so the day of the run does not matter. A
 * slot ending in `_data` fills the table its namesake reads, and the column names and types must
 * agree on both sides.
 */
#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/product_unit.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>

namespace {

// The unit, the intake and the sold passport share this number, so they speak of the same device.
// It is a text because fromRow refuses an IMEI held as a number.
const QString kImei = QStringLiteral("356938035643809");

// Builds local times because warranty ends fall on local midnight. QDateTime compares instants, so
// an expected value in UTC would miss by the zone's offset on a machine that is not on UTC.
// Leaving out hour and minute gives midnight.
QDateTime localAt(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// The attributes double as the expected condition: a passport opened from this unit must hold the
// same map. Each call returns a new value, so a test may change its copy.
ProductUnit intakeUnit()
{
    ProductUnit unit;
    unit.id = QStringLiteral("unit-2");
    unit.productId = QStringLiteral("prod-2");
    unit.storeId = QStringLiteral("store-B");
    unit.imei = kImei;
    unit.variantLabel = QStringLiteral("128 · Black");
    unit.attributes = {{"cond_screen", "scratched"}, {"battery_health", "88"}};
    return unit;
}

// The receipt note and the network flag keep their defaults here. Tests whose outcome hangs on the
// passport's origin set them.
DevicePassport::Intake intakeAt(const QDateTime &now)
{
    DevicePassport::Intake intake;
    intake.imei = kImei;
    // Differs from the A51 of soldPassport, so that a comparison shows which side a model came
    // from.
    intake.model = QStringLiteral("Galaxy A52");
    intake.now = now;
    intake.storeId = QStringLiteral("store-B");
    intake.storeName = QStringLiteral("Shop B");
    return intake;
}

// A passport as a first shop left it after selling the device.
DevicePassport soldPassport()
{
    DevicePassport p;
    p.imei = kImei;
    p.storeId = QStringLiteral("store-A");
    p.unitId = QStringLiteral("unit-1");
    p.productId = QStringLiteral("prod-1");
    p.model = QStringLiteral("Galaxy A51");
    p.variantLabel = QStringLiteral("64 · Blue");
    p.soldByStoreId = QStringLiteral("store-A");
    p.soldByStoreName = QStringLiteral("Shop A");
    p.saleId = QStringLiteral("sale-1");
    p.saleDate = localAt(2025, 1, 10, 14);
    p.ownerCustomerId = QStringLiteral("cust-1");
    p.ownerName = QStringLiteral("Awa");
    p.ownerPhone = QStringLiteral("+237600000001");
    p.warrantyMonths = 12;
    // Midnight of the sale day twelve months on, as warrantyEnd would give it: 10 Jan 2025 14:00
    // becomes 10 Jan 2026 00:00.
    p.warrantyUntil = localAt(2026, 1, 10);
    p.warrantySource = WarrantySource::network;
    p.status = PassportStatus::active;
    p.origin = PassportOrigin::inNetwork;
    p.externalReceiptNote = std::nullopt;
    // Oldest event first. Transitions append, so the tests expect a size of 3 after one step, with
    // the new event at last().
    p.history = {PassportEvent{"intake", localAt(2025, 1, 2), "store-A", "Shop A", {}, {}},
                 PassportEvent{"sold", localAt(2025, 1, 10, 14), "store-A", "Shop A", {}, {}}};
    p.createdAt = localAt(2025, 1, 2);
    return p;
}

// Names no customer, so used as it stands it is a sale without one. Its sale id and store differ
// from those in soldPassport, which shows whether a sale replaced them.
DevicePassport::Sale saleAt(const QDateTime &at)
{
    DevicePassport::Sale sale;
    sale.at = at;
    sale.saleId = QStringLiteral("sale-7");
    sale.storeId = QStringLiteral("store-B");
    sale.storeName = QStringLiteral("Shop B");
    return sale;
}

// The two columns fromRow cannot do without. The reading tests add one column to this row and
// check what comes of it, the others staying absent.
QVariantMap minimalRow()
{
    return {{"imei", kImei}, {"store_id", "store-A"}};
}

} // namespace

class TestDevicePassports : public QObject {
    Q_OBJECT
private slots:
    // --- stored enumerations ---------------------------------------------------------

    void enumerationTextsRoundTrip_data()
    {
        // The first column says which pair of name functions a row goes through. Members travel as
        // int so that three enum types can share one column.
        QTest::addColumn<QString>("enumeration");
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("text");
        QTest::newRow("status active") << "status" << int(PassportStatus::active) << "active";
        QTest::newRow("status inStock") << "status" << int(PassportStatus::inStock) << "in_stock";
        QTest::newRow("status swapped") << "status" << int(PassportStatus::swapped) << "swapped";
        QTest::newRow("status resold") << "status" << int(PassportStatus::resold) << "resold";
        QTest::newRow("status blocked") << "status" << int(PassportStatus::blocked) << "blocked";
        QTest::newRow("source none") << "source" << int(WarrantySource::none) << "none";
        QTest::newRow("source network") << "source" << int(WarrantySource::network) << "network";
        QTest::newRow("source shopHonoured") << "source" << int(WarrantySource::shopHonoured) << "shop_honoured";
        QTest::newRow("origin inNetwork") << "origin" << int(PassportOrigin::inNetwork) << "in_network";
        QTest::newRow("origin external") << "origin" << int(PassportOrigin::external) << "external";
    }
    void enumerationTextsRoundTrip()
    {
        QFETCH(QString, enumeration);
        QFETCH(int, member);
        QFETCH(QString, text);
        // Both directions are checked, member to text and text to member. Rows that are neither
        // status nor source fall into the last branch, so a fourth enumeration would need a branch
        // of its own before it.
        if (enumeration == "status") {
            QCOMPARE(passportStatusName(PassportStatus(member)), text);
            QCOMPARE(int(passportStatusFromName(text)), member);
        } else if (enumeration == "source") {
            QCOMPARE(warrantySourceName(WarrantySource(member)), text);
            QCOMPARE(int(warrantySourceFromName(text)), member);
        } else {
            QCOMPARE(passportOriginName(PassportOrigin(member)), text);
            QCOMPARE(int(passportOriginFromName(text)), member);
        }
    }

    // Reading a stored text does not fail: one that is not known gives the default member. A null
    // text counts as unknown too.
    void unknownTextsReadAsTheDefaults()
    {
        QCOMPARE(passportStatusFromName("stolen"), PassportStatus::active);
        QCOMPARE(passportStatusFromName(QString()), PassportStatus::active);
        // This is the spelling of the C++ member, while the stored one is shop_honoured. The next
        // line shows that case counts as well.
        QCOMPARE(warrantySourceFromName("shopHonoured"), WarrantySource::none);
        QCOMPARE(passportOriginFromName("EXTERNAL"), PassportOrigin::inNetwork);
    }

    // --- row and JSON forms ----------------------------------------------------------------

    void rowFormRoundTrips()
    {
        // Sends a passport with nested values through its row and back. The fields set below are
        // ones soldPassport leaves empty, so that the condition, the receipt note and an event's
        // amount take part.
        DevicePassport p = soldPassport();
        p.condition = {{"cond_screen", "perfect"}, {"accessories", QVariantList{"box"}}};
        p.externalReceiptNote = QStringLiteral("receipt 42");
        p.history.last().amount = 95000;
        const QVariantMap row = p.toRow();
        QCOMPARE(row.value("status").toString(), QStringLiteral("active"));
        QCOMPARE(row.value("warranty_source").toString(), QStringLiteral("network"));
        QCOMPARE(row.value("origin").toString(), QStringLiteral("in_network"));
        // Dates are stored as milliseconds since the epoch, not as text.
        QCOMPARE(row.value("sale_date").toLongLong(), p.saleDate->toMSecsSinceEpoch());
        QCOMPARE(row.value("warranty_until").toLongLong(), p.warrantyUntil->toMSecsSinceEpoch());
        // The two sync columns are no part of the row form, so a passport's row must not carry
        // values for them.
        QVERIFY(!row.contains("sync_status"));
        QVERIFY(!row.contains("updated_at"));

        const DevicePassport back = DevicePassport::fromRow(row);
        // Comparing the second row with the first covers every column toRow writes, also those not
        // checked by name here.
        QCOMPARE(back.toRow(), row);
        QCOMPARE(back.history.size(), 2);
        QCOMPARE(back.history.last().amount, std::optional<qint64>(95000));
        QCOMPARE(back.condition.value("accessories").toStringList(), QStringList{"box"});
        QCOMPARE(back.ownerCustomerId, std::optional<QString>("cust-1"));
    }

    // Unset optionals read as null, while the month count and the two JSON columns hold something
    // that can be read back: 0, an empty object and an empty array.
    void rowOfABarePassportHoldsNullsAndDefaults()
    {
        DevicePassport p;
        p.imei = kImei;
        p.storeId = QStringLiteral("s");
        const QVariantMap row = p.toRow();
        QVERIFY(row.value("unit_id").isNull());
        QVERIFY(row.value("sale_date").isNull());
        QVERIFY(row.value("created_at").isNull());
        QCOMPARE(row.value("warranty_months").toInt(), 0);
        QCOMPARE(row.value("condition_json").toString(), QStringLiteral("{}"));
        QCOMPARE(row.value("history_json").toString(), QStringLiteral("[]"));
    }

    void readingAMinimalRowGivesDefaults()
    {
        QVariantMap row = minimalRow();
        // A null in the column and a column that is absent, as the rest are here, must both lead
        // to the default.
        row.insert("warranty_months", QVariant());
        const DevicePassport p = DevicePassport::fromRow(row);
        QCOMPARE(p.warrantyMonths, 0);
        QCOMPARE(p.status, PassportStatus::active);
        QCOMPARE(p.warrantySource, WarrantySource::none);
        QCOMPARE(p.origin, PassportOrigin::inNetwork);
        QVERIFY(!p.saleDate);
        QVERIFY(p.condition.isEmpty());
        QVERIFY(p.history.isEmpty());
    }

    // The number below has the same digits as the IMEI and could be converted, yet fromRow must
    // throw: it asks for a text. The row is built anew for the second case, so that only the
    // missing store can be the cause.
    void imeiAndStoreMustBeTexts()
    {
        QVariantMap row = minimalRow();
        row.insert("imei", qlonglong(356938035643809));
        QVERIFY_THROWS_EXCEPTION(PassportRowError, DevicePassport::fromRow(row));
        row = minimalRow();
        row.remove("store_id");
        QVERIFY_THROWS_EXCEPTION(PassportRowError, DevicePassport::fromRow(row));
    }

    void historyReading_data()
    {
        QTest::addColumn<QVariant>("json");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<qint64>>("times");
        // An entry that is not an object is passed over and does not spoil its neighbours: from
        // `[5, {...}]` one event remains.
        QTest::newRow("number skipped, object read")
            << QVariant(R"([5, {"type":"sold","at":0}])") << QStringList{"sold"} << QList<qint64>{0};
        // A text that does not parse, or parses to something other than an array, gives an empty
        // history and no exception, as null and empty text do.
        QTest::newRow("not JSON") << QVariant("[{oops") << QStringList{} << QList<qint64>{};
        QTest::newRow("object, not array") << QVariant(R"({"type":"sold"})") << QStringList{} << QList<qint64>{};
        QTest::newRow("null") << QVariant() << QStringList{} << QList<qint64>{};
        QTest::newRow("empty text") << QVariant("") << QStringList{} << QList<qint64>{};
        // Traced: the first entry has no type and a time of 1500.9, giving "unknown" at 1500; the
        // second has a null type and no time, giving "unknown" at 0; the third is complete.
        QTest::newRow("missing type is unknown, missing at is the epoch, fraction dropped")
            << QVariant(R"([{"at":1500.9}, {"type":null}, {"type":"swapped","at":86400000}])")
            << QStringList{"unknown", "unknown", "swapped"} << QList<qint64>{1500, 0, 86400000};
    }
    void historyReading()
    {
        QFETCH(QVariant, json);
        QFETCH(QStringList, types);
        QFETCH(QList<qint64>, times);
        // The JSON goes in through fromRow rather than straight to the event parser, so the
        // handling of null and unparsable columns is covered too.
        QVariantMap row = minimalRow();
        row.insert("history_json", json);
        const DevicePassport p = DevicePassport::fromRow(row);
        QStringList gotTypes;
        QList<qint64> gotTimes;
        for (const PassportEvent &event : p.history) {
            gotTypes << event.type;
            gotTimes << event.at.toMSecsSinceEpoch();
        }
        QCOMPARE(gotTypes, types);
        QCOMPARE(gotTimes, times);
    }

    void conditionReading_data()
    {
        QTest::addColumn<QVariant>("json");
        QTest::addColumn<int>("entries");
        // Only an object yields entries, here its two keys. An array, a broken text and null each
        // leave the condition empty.
        QTest::newRow("object") << QVariant(R"({"cond_screen":"perfect","battery_health":"91"})") << 2;
        QTest::newRow("array") << QVariant(R"(["a"])") << 0;
        QTest::newRow("not JSON") << QVariant("{cond") << 0;
        QTest::newRow("null") << QVariant() << 0;
    }
    void conditionReading()
    {
        QFETCH(QVariant, json);
        QFETCH(int, entries);
        QVariantMap row = minimalRow();
        row.insert("condition_json", json);
        QCOMPARE(DevicePassport::fromRow(row).condition.size(), entries);
    }

    void eventJsonHoldsOnlyTheKeysThatAreSet()
    {
        PassportEvent bare{"intake", QDateTime::fromMSecsSinceEpoch(1234), {}, {}, {}, {}};
        QJsonObject json = bare.toJson();
        // QJsonObject gives its keys in sorted order, so the expected lists are alphabetical and
        // not in the order of the struct's fields.
        QCOMPARE(json.keys(), (QStringList{"at", "type"}));
        QCOMPARE(json.value("at").toInteger(), 1234);

        PassportEvent full{"sold", QDateTime::fromMSecsSinceEpoch(99), "s", "Shop", "note", 5000};
        json = full.toJson();
        QCOMPARE(json.keys(), (QStringList{"amount", "at", "note", "storeId", "storeName", "type"}));
        const PassportEvent back = PassportEvent::fromJson(json);
        QCOMPARE(back.type, full.type);
        QCOMPARE(back.at, full.at);
        QCOMPARE(back.storeName, full.storeName);
        QCOMPARE(back.note, full.note);
        QCOMPARE(back.amount, full.amount);
    }

    // --- copies --------------------------------------------------------------------------

    void copyWithKeepsWhatIsNotGiven()
    {
        const DevicePassport p = soldPassport();
        // Fields named in the braces replace the stored ones and the rest are carried over.
        // Designated initialisers must follow the order in which the struct declares them.
        const DevicePassport copy =
            p.copyWith({.ownerName = QStringLiteral("Bello"), .status = PassportStatus::swapped});
        QCOMPARE(copy.ownerName, std::optional<QString>("Bello"));
        QCOMPARE(copy.status, PassportStatus::swapped);
        QCOMPARE(copy.ownerPhone, p.ownerPhone);
        QCOMPARE(copy.saleId, p.saleId);
        QCOMPARE(copy.warrantyUntil, p.warrantyUntil);
        QCOMPARE(copy.history.size(), p.history.size());
        QCOMPARE(p.ownerName, std::optional<QString>("Awa"));
    }

    void withEventAppendsWithoutChangingTheOriginal()
    {
        const DevicePassport p = soldPassport();
        const DevicePassport more = p.withEvent({"note", localAt(2025, 3, 1), {}, {}, "x", {}});
        QCOMPARE(p.history.size(), 2);
        QCOMPARE(more.history.size(), 3);
        QCOMPARE(more.history.last().type, QStringLiteral("note"));
    }

    // --- intake --------------------------------------------------------------------------

    void newPassportOriginAtIntake_data()
    {
        // An invalid QVariant stands for "no note". A device is external as soon as a receipt note
        // is given or the warranty is not from the network; the second row shows that the note
        // alone is enough, even with the network flag set. An external intake also puts a fixed
        // note on its event.
        QTest::addColumn<QVariant>("receiptNote");
        QTest::addColumn<bool>("fromNetwork");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QVariant>("eventNote");
        const QVariant off("Off-network intake, receipt unverified");
        QTest::newRow("network warranty, no receipt")
            << QVariant() << true << int(PassportOrigin::inNetwork) << QVariant();
        QTest::newRow("receipt note from another shop")
            << QVariant("Receipt #88, Phone City") << true << int(PassportOrigin::external) << off;
        QTest::newRow("warranty not from the network") << QVariant() << false << int(PassportOrigin::external) << off;
    }
    void newPassportOriginAtIntake()
    {
        QFETCH(QVariant, receiptNote);
        QFETCH(bool, fromNetwork);
        QFETCH(int, origin);
        QFETCH(QVariant, eventNote);
        const QDateTime now = localAt(2025, 6, 1, 9);
        DevicePassport::Intake intake = intakeAt(now);
        if (receiptNote.isValid())
            intake.externalReceiptNote = receiptNote.toString();
        intake.warrantyFromNetwork = fromNetwork;

        // No earlier passport is given, so the origin is decided here and the creation time is
        // that of the intake.
        const DevicePassport p = DevicePassport::openedOnIntake(std::nullopt, intakeUnit(), intake);
        QCOMPARE(int(p.origin), origin);
        QCOMPARE(p.status, PassportStatus::inStock);
        QCOMPARE(p.imei, kImei);
        QCOMPARE(p.storeId, QStringLiteral("store-B"));
        QCOMPARE(p.unitId, std::optional<QString>("unit-2"));
        QCOMPARE(p.productId, std::optional<QString>("prod-2"));
        QCOMPARE(p.model, std::optional<QString>("Galaxy A52"));
        QCOMPARE(p.variantLabel, std::optional<QString>("128 · Black"));
        QCOMPARE(p.condition, intakeUnit().attributes);
        QCOMPARE(p.createdAt, std::optional<QDateTime>(now));
        QCOMPARE(p.externalReceiptNote,
                 receiptNote.isValid() ? std::optional<QString>(receiptNote.toString()) : std::nullopt);
        QCOMPARE(p.history.size(), 1);
        const PassportEvent &event = p.history.first();
        QCOMPARE(event.type, QStringLiteral("intake"));
        QCOMPARE(event.at, now);
        QCOMPARE(event.storeId, std::optional<QString>("store-B"));
        QCOMPARE(event.storeName, std::optional<QString>("Shop B"));
        QCOMPARE(event.note, eventNote.isValid() ? std::optional<QString>(eventNote.toString()) : std::nullopt);
    }

    void intakeAfterASaleKeepsTheStoryAndClearsTheOwner()
    {
        // The device comes back to another shop. What tells of the first sale stays, while what
        // belongs to the last owner goes. Model and variant are taken out of the new input below,
        // to show that missing values do not wipe the stored ones.
        const DevicePassport before = soldPassport();
        const QDateTime now = localAt(2025, 6, 1, 9);
        DevicePassport::Intake intake = intakeAt(now);
        intake.model = std::nullopt;
        intake.externalReceiptNote = QStringLiteral("their receipt"); // origin stays in network
        ProductUnit unit = intakeUnit();
        unit.variantLabel = std::nullopt;

        const DevicePassport p = DevicePassport::openedOnIntake(before, unit, intake);
        QCOMPARE(p.soldByStoreId, before.soldByStoreId);
        QCOMPARE(p.soldByStoreName, before.soldByStoreName);
        QCOMPARE(p.saleId, before.saleId);
        QCOMPARE(p.saleDate, before.saleDate);
        QCOMPARE(p.warrantyUntil, before.warrantyUntil);
        QVERIFY(!p.ownerName);
        QVERIFY(!p.ownerPhone);
        QVERIFY(!p.ownerCustomerId);
        // Months and source are cleared although warrantyUntil keeps its date. With source none
        // the warranty does not count as valid, whatever that date says.
        QCOMPARE(p.warrantyMonths, 0);
        QCOMPARE(p.warrantySource, WarrantySource::none);
        QCOMPARE(p.status, PassportStatus::inStock);
        QCOMPARE(p.origin, PassportOrigin::inNetwork);
        QCOMPARE(p.model, before.model);               // none given: existing kept
        QCOMPARE(p.variantLabel, before.variantLabel); // unit has none: existing kept
        QCOMPARE(p.externalReceiptNote, std::optional<QString>("their receipt"));
        QCOMPARE(p.storeId, QStringLiteral("store-B"));
        QCOMPARE(p.unitId, std::optional<QString>("unit-2"));
        QCOMPARE(p.createdAt, before.createdAt);
        QCOMPARE(p.history.size(), 3);
        QCOMPARE(p.history.last().type, QStringLiteral("intake"));
        QVERIFY(!p.history.last().note); // in network: no off-network note
        QCOMPARE(p.history.first().type, before.history.first().type);
    }

    // Attributes become the passport's condition, but a key in them that looks like a warranty
    // must not grant one.
    void intakeIgnoresWarrantyMonthsInTheAttributes()
    {
        ProductUnit unit = intakeUnit();
        unit.attributes.insert("warranty_months", "12");
        const DevicePassport p = DevicePassport::openedOnIntake(std::nullopt, unit, intakeAt(localAt(2025, 6, 1)));
        QCOMPARE(p.warrantyMonths, 0);
        QCOMPARE(p.warrantySource, WarrantySource::none);
    }

    // --- sale ---------------------------------------------------------------------------

    void warrantyEndRollsOverLikeADate_data()
    {
        // The months are added to the month number and the day is kept; days beyond the month's
        // end run into the next month, and the time of day is dropped. QDate::addMonths would stop
        // at the last day instead, giving 28 Feb for 31 Jan plus 1. Traced: 31 Aug 2025 plus 18 is
        // 31 Feb 2027, three days past the 28th, so 3 Mar 2027.
        QTest::addColumn<QDateTime>("saleDate");
        QTest::addColumn<int>("months");
        QTest::addColumn<QDateTime>("end");
        QTest::newRow("31 Jan 2025 + 12 -> 31 Jan 2026 midnight")
            << localAt(2025, 1, 31, 15, 30) << 12 << localAt(2026, 1, 31);
        QTest::newRow("31 Jan 2025 + 1 -> 3 Mar 2025 (31 Feb rolls over)")
            << localAt(2025, 1, 31, 10) << 1 << localAt(2025, 3, 3);
        QTest::newRow("31 Jan 2024 + 1 -> 2 Mar 2024 (leap year)") << localAt(2024, 1, 31) << 1 << localAt(2024, 3, 2);
        QTest::newRow("15 Nov 2025 + 3 -> 15 Feb 2026 (year rolls)")
            << localAt(2025, 11, 15, 8) << 3 << localAt(2026, 2, 15);
        QTest::newRow("31 Aug 2025 + 18 -> 31 Feb 2027 = 3 Mar 2027")
            << localAt(2025, 8, 31) << 18 << localAt(2027, 3, 3);
    }
    void warrantyEndRollsOverLikeADate()
    {
        QFETCH(QDateTime, saleDate);
        QFETCH(int, months);
        QFETCH(QDateTime, end);
        QCOMPARE(DevicePassport::warrantyEnd(saleDate, months), end);
    }

    // Selling moves the passport to the selling store and replaces sale and owner, but the first
    // seller stays. The new end counts from this sale: 31 Jan 2025 16:00 plus 12 months is 31 Jan
    // 2026 at midnight.
    void saleOfAnInNetworkPassportGrantsANetworkWarranty()
    {
        DevicePassport p = soldPassport();
        p.warrantyMonths = 12;
        const QDateTime at = localAt(2025, 1, 31, 16);
        DevicePassport::Sale sale = saleAt(at);
        sale.customerName = QStringLiteral("Chantal");
        sale.customerPhone = QStringLiteral("+237699999999");
        const DevicePassport after = p.sold(sale);
        QCOMPARE(after.warrantyUntil, std::optional<QDateTime>(localAt(2026, 1, 31)));
        QCOMPARE(after.warrantySource, WarrantySource::network);
        QCOMPARE(after.status, PassportStatus::active);
        QCOMPARE(after.storeId, QStringLiteral("store-B"));
        QCOMPARE(after.soldByStoreId, std::optional<QString>("store-A")); // the first seller stays
        QCOMPARE(after.soldByStoreName, std::optional<QString>("Shop A"));
        QCOMPARE(after.saleId, std::optional<QString>("sale-7"));
        QCOMPARE(after.saleDate, std::optional<QDateTime>(at));
        QCOMPARE(after.ownerName, std::optional<QString>("Chantal"));
        QCOMPARE(after.ownerPhone, std::optional<QString>("+237699999999"));
        QCOMPARE(after.warrantyMonths, 12);
        QCOMPARE(after.history.size(), 3);
        const PassportEvent &event = after.history.last();
        QCOMPARE(event.type, QStringLiteral("sold"));
        QCOMPARE(event.at, at);
        QCOMPARE(event.storeId, std::optional<QString>("store-B"));
        QCOMPARE(event.storeName, std::optional<QString>("Shop B"));
        QVERIFY(!event.note);
    }

    // The intake built in place switches the network flag off, which makes the origin external.
    // From there a sale leads to status resold and a shop-honoured warranty, where an in-network
    // passport would become active with a network one.
    void firstSaleSetsTheFirstSellerAndExternalIsResold()
    {
        DevicePassport p = DevicePassport::openedOnIntake(std::nullopt, intakeUnit(), [] {
            auto intake = intakeAt(localAt(2025, 5, 1));
            intake.warrantyFromNetwork = false;
            return intake;
        }());
        // Intake leaves the months at 0, and with 0 the sale would grant nothing. Six months from
        // 20 May 11:00 end on 20 Nov at midnight.
        p.warrantyMonths = 6; // as a pulled passport may carry
        const DevicePassport after = p.sold(saleAt(localAt(2025, 5, 20, 11)));
        QCOMPARE(after.soldByStoreId, std::optional<QString>("store-B"));
        QCOMPARE(after.soldByStoreName, std::optional<QString>("Shop B"));
        QCOMPARE(after.status, PassportStatus::resold);
        QCOMPARE(after.warrantySource, WarrantySource::shopHonoured);
        QCOMPARE(after.warrantyUntil, std::optional<QDateTime>(localAt(2025, 11, 20)));
    }

    void saleWithoutWarrantyMonthsLeavesNoWarranty()
    {
        DevicePassport p = soldPassport();
        p.warrantyMonths = 0;
        const DevicePassport after = p.sold(saleAt(localAt(2025, 7, 1)));
        QCOMPARE(after.warrantySource, WarrantySource::none);
        // The stored end, 10 Jan 2026, lies after the day asked about, so the date alone would
        // speak for a running warranty. It is source none that makes it invalid and leaves no day
        // count.
        QCOMPARE(after.warrantyUntil, p.warrantyUntil); // no new end; the stored one stays
        QVERIFY(!after.warrantyValid(localAt(2025, 7, 2)));
        QVERIFY(!after.warrantyDaysLeft(localAt(2025, 7, 2)));
    }

    // saleAt gives no customer, and a missing name or phone must not erase the stored one.
    void saleWithoutCustomerKeepsTheStoredOwner()
    {
        const DevicePassport after = soldPassport().sold(saleAt(localAt(2025, 7, 1)));
        QCOMPARE(after.ownerName, std::optional<QString>("Awa"));
        QCOMPARE(after.ownerPhone, std::optional<QString>("+237600000001"));
    }

    // The event's type is the status text as stored, so inStock appears as "in_stock" in the
    // history.
    void statusChangeAppendsAnEventOfItsStoredName_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("note");
        QTest::newRow("swapped") << int(PassportStatus::swapped) << "swapped" << QVariant();
        QTest::newRow("in_stock with note") << int(PassportStatus::inStock) << "in_stock" << QVariant("refund");
    }
    void statusChangeAppendsAnEventOfItsStoredName()
    {
        QFETCH(int, status);
        QFETCH(QString, type);
        QFETCH(QVariant, note);
        const DevicePassport p = soldPassport();
        const auto n = note.isValid() ? std::optional<QString>(note.toString()) : std::nullopt;
        const DevicePassport after = p.withStatus(PassportStatus(status), localAt(2025, 8, 1), "store-C", "Shop C", n);
        QCOMPARE(int(after.status), status);
        // The passport stays with its own store; the store handed to withStatus is noted on the
        // event alone.
        QCOMPARE(after.storeId, p.storeId);
        QCOMPARE(after.history.size(), 3);
        QCOMPARE(after.history.last().type, type);
        QCOMPARE(after.history.last().storeId, std::optional<QString>("store-C"));
        QCOMPARE(after.history.last().note, n);
    }

    // Intake, sale and status change each start from the same blocked passport, which works
    // because they return copies. The status must not move, yet the event is still recorded, so
    // the history shows what was done with a blocked device.
    void aBlockStaysThroughEveryLocalChange()
    {
        DevicePassport blocked = soldPassport();
        blocked.status = PassportStatus::blocked;
        const QDateTime at = localAt(2025, 9, 1);

        const DevicePassport reopened = DevicePassport::openedOnIntake(blocked, intakeUnit(), intakeAt(at));
        QCOMPARE(reopened.status, PassportStatus::blocked);
        const DevicePassport sold = blocked.sold(saleAt(at));
        QCOMPARE(sold.status, PassportStatus::blocked);
        QCOMPARE(sold.history.last().type, QStringLiteral("sold"));
        const DevicePassport restocked = blocked.withStatus(PassportStatus::inStock, at, "store-A", "Shop A");
        QCOMPARE(restocked.status, PassportStatus::blocked);
        QCOMPARE(restocked.history.last().type, QStringLiteral("in_stock"));
    }

    // --- warranty figures ---------------------------------------------------------------

    void warrantyFigures_data()
    {
        // Days are whole and cut towards zero, so 0 can mean half a day left or half a day over.
        // Code that needs to know whether the warranty runs has to ask warrantyValid.
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariant>("until"); // invalid = none
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QVariant>("daysLeft"); // invalid = none
        const QDateTime end = localAt(2026, 1, 31);
        QTest::newRow("ten days ahead") << int(WarrantySource::network) << QVariant(end) << end.addDays(-10) << true
                                        << QVariant(10);
        QTest::newRow("half a day ahead truncates to 0")
            << int(WarrantySource::shopHonoured) << QVariant(end) << end.addSecs(-12 * 3600) << true << QVariant(0);
        QTest::newRow("over by half a day: invalid, still 0 days")
            << int(WarrantySource::network) << QVariant(end) << end.addSecs(12 * 3600) << false << QVariant(0);
        QTest::newRow("over by three days")
            << int(WarrantySource::network) << QVariant(end) << end.addDays(3) << false << QVariant(-3);
        // Ten days remain by the date, but without a source there is neither a valid warranty nor
        // a day count.
        QTest::newRow("source none") << int(WarrantySource::none) << QVariant(end) << end.addDays(-10) << false
                                     << QVariant();
        QTest::newRow("no end") << int(WarrantySource::network) << QVariant() << end << false << QVariant();
    }
    void warrantyFigures()
    {
        QFETCH(int, source);
        QFETCH(QVariant, until);
        QFETCH(QDateTime, now);
        QFETCH(bool, valid);
        QFETCH(QVariant, daysLeft);
        DevicePassport p;
        p.warrantySource = WarrantySource(source);
        if (until.isValid())
            p.warrantyUntil = until.toDateTime();
        QCOMPARE(p.warrantyValid(now), valid);
        QCOMPARE(p.warrantyDaysLeft(now),
                 daysLeft.isValid() ? std::optional<qint64>(daysLeft.toLongLong()) : std::nullopt);
    }
};

// The class with Q_OBJECT is defined in this source file, so what moc generates for it has to be
// included below it.
KIVO_TEST_MAIN(TestDevicePassports)
#include "tst_device_passports.moc"
