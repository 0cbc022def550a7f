/*
 * Checks how the store, product, employee and activity models read backend JSON, what they write
 * back, and the figures and decisions they derive. Most tests build an object from a literal, pass
 * it through fromJson and compare fields, a round trip through toJson, or the exception raised.
 * The models differ in strictness: stores and products reject wrong types, employees convert
 * several of them, and the activity report mixes both and also needs the raw text to tell 3 from
 * 3.0. The helpers at the top build a complete valid record and change one key at a time, so a
 * failure points to a single field.
 */
#include "core/models/employee_activity_model.h"
#include "core/models/employee_model.h"
#include "core/models/json_fields.h"
#include "core/models/product_model.h"
#include "core/models/store_model.h"
#include "core/widgets/kivo_icons.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>

namespace {

// Test JSON is written with single quotes to keep the literals readable.
QJsonObject parse(const char *json)
{
    // Each apostrophe is replaced, so a literal cannot contain one inside a text. Broken JSON
    // aborts the run instead of turning into an empty object, which many models would accept and
    // fill with defaults.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return doc.object();
}

// Takes the object by value, so the caller's record stays as it was and can serve many rows. An
// undefined value removes the key, whereas a null value is stored as an explicit null; the two are
// separate cases in the tables below.
QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

// A valid store with the fields filled in. The two dates differ on purpose: lastActiveAt ends in Z
// and is UTC, while createdAt has no zone and is local time. The settings mix a boolean, a text
// and a number to show that their values are not converted.
QJsonObject fullStoreJson()
{
    return parse("{ "
                 "'id': '7d0c5a52-3f0e-4b8e-9f57-2c1e0e9d4a11', 'ownerId': 'u-1', 'ownerPhone': '+237670000000', "
                 "'name': 'Chez Amina', 'category': 'grocery', 'city': 'Douala', 'address': 'Rue 12', "
                 "'logoUrl': 'https://img.example/logo.png', 'currency': 'XAF', 'inviteCode': 'K7P2Q9', "
                 "'role': 'salesperson', 'accessStatus': 'active', 'pendingSyncCount': 4, "
                 "'lastActiveAt': '2024-05-02T08:15:30.250Z', 'createdAt': '2023-11-20T10:00:00', "
                 "'employeeSettings': {'can_invoice': true, 'can_swap': 'true', 'commission': 12.5}, "
                 "'businessType': 'hybrid'}");
}

// Builds the smallest readable store, as id and name are required, and adds a role and settings if
// given. Undefined leaves the key out and null is written as null, so both kinds of absence can be
// tested.
QJsonObject storeWithRole(const QJsonValue &role, const QJsonValue &settings)
{
    QJsonObject o{{QStringLiteral("id"), QStringLiteral("s")}, {QStringLiteral("name"), QStringLiteral("S")}};
    if (!role.isUndefined())
        o.insert(QStringLiteral("role"), role);
    if (!settings.isUndefined())
        o.insert(QStringLiteral("employeeSettings"), settings);
    return o;
}

// A valid product whose values differ from the defaults, for instance false for tracksStock and
// isActive and 8 for the threshold. A field that was skipped in reading would show its default and
// fail the comparison.
QJsonObject fullProductJson()
{
    return parse("{ "
                 "'id': 'p-1', 'storeId': 's-1', 'globalProductId': 'g-9', 'customName': 'Riz parfumé 5kg', "
                 "'globalNameEn': 'Rice', 'globalNameFr': 'Riz', 'costPrice': 4500, 'sellingPrice': 6000000000, "
                 "'retailPrice': 6200, 'bulkPrice': 5800, 'bulkQuantity': 10, 'minPrice': 5500, 'quantity': 37, "
                 "'lowStockThreshold': 8, 'tracksStock': false, 'category': 'grocery', 'unit': 'bag', "
                 "'imageUrl': 'https://img.example/p1.jpg', 'imagePublicId': 'kivo/p1', 'expiryDate': '2025-12-31', "
                 "'isActive': false, 'createdAt': '2024-01-01T00:00:00Z', 'updatedAt': '2024-02-01T12:00:00Z', "
                 "'deletedAt': '2024-03-01T09:00:00Z'}");
}

} // namespace

// Each _data slot fills the table for the slot of the same name, which then runs once per row.
class TestModels : public QObject {
    Q_OBJECT
private slots:
    // ================= StoreModel =================

    void storeDefaultsForAbsentOrNullValues()
    {
        // Two fields are null and most others are absent. Both have to lead to the same default,
        // so null never overrides one.
        const StoreModel s =
            StoreModel::fromJson(parse("{'id': 's1', 'name': 'Shop', 'category': null, 'city': null}"));
        QCOMPARE(s.id, QStringLiteral("s1"));
        QCOMPARE(s.name, QStringLiteral("Shop"));
        QCOMPARE(s.category, QStringLiteral("general"));
        QCOMPARE(s.city, QString(""));
        QCOMPARE(s.currency, QStringLiteral("XAF"));
        QCOMPARE(s.accessStatus, QStringLiteral("active"));
        QCOMPARE(s.businessType, QStringLiteral("retail"));
        // Fields without a sensible default stay unset, which lets callers tell "not known" from
        // an empty text or a count of 0.
        QCOMPARE(s.ownerId, std::nullopt);
        QCOMPARE(s.address, std::nullopt);
        QCOMPARE(s.logoUrl, std::nullopt);
        QCOMPARE(s.role, std::nullopt);
        QCOMPARE(s.pendingSyncCount, std::nullopt);
        QCOMPARE(s.lastActiveAt, std::nullopt);
        QVERIFY(!s.employeeSettings.has_value());
    }

    // Defaults replace null and absent values, not empty ones. An empty currency stays empty
    // instead of becoming XAF, and an empty logo address counts as set, which is different from
    // having none.
    void storePresentEmptyTextsStayEmpty()
    {
        const StoreModel s =
            StoreModel::fromJson(parse("{'id': 's1', 'name': '', 'currency': '', 'category': '', 'logoUrl': ''}"));
        QCOMPARE(s.currency, QString(""));
        QCOMPARE(s.category, QString(""));
        QCOMPARE(s.name, QString(""));
        QCOMPARE(s.logoUrl, std::optional<QString>(QString("")));
    }

    void storeReadsEveryField()
    {
        const StoreModel s = StoreModel::fromJson(fullStoreJson());
        QCOMPARE(s.ownerPhone, std::optional<QString>(QStringLiteral("+237670000000")));
        QCOMPARE(s.address, std::optional<QString>(QStringLiteral("Rue 12")));
        QCOMPARE(s.inviteCode, std::optional<QString>(QStringLiteral("K7P2Q9")));
        QCOMPARE(s.pendingSyncCount, std::optional<qint64>(4));
        QCOMPARE(*s.lastActiveAt, QDateTime(QDate(2024, 5, 2), QTime(8, 15, 30, 250), Qt::UTC));
        QCOMPARE(s.lastActiveAt->timeSpec(), Qt::UTC);
        // Without a zone in the text the time is taken as local, so the expected value is built
        // without a zone too.
        QCOMPARE(*s.createdAt, QDateTime(QDate(2023, 11, 20), QTime(10, 0)));
        QCOMPARE(s.createdAt->timeSpec(), Qt::LocalTime);
        // Settings values are kept as they are: a text "true" stays a text.
        QCOMPARE(s.employeeSettings->value(QStringLiteral("can_swap")), QJsonValue(QStringLiteral("true")));
        QCOMPARE(s.employeeSettings->value(QStringLiteral("commission")), QJsonValue(12.5));
    }

    void storeStrictTypeFailures_data()
    {
        QTest::addColumn<QJsonObject>("json");
        // Each row starts from this valid record and breaks one field, so the exception can only
        // be caused by that field.
        const QJsonObject good = fullStoreJson();
        QTest::newRow("id missing") << with(good, "id", QJsonValue::Undefined);
        // For id and name, null is as bad as a missing key. The optional fields below fail only
        // because they hold a value of the wrong type.
        QTest::newRow("id null") << with(good, "id", QJsonValue::Null);
        QTest::newRow("id number") << with(good, "id", 17);
        QTest::newRow("name missing") << with(good, "name", QJsonValue::Undefined);
        QTest::newRow("name map") << with(good, "name", QJsonObject{});
        QTest::newRow("ownerId number") << with(good, "ownerId", 5);
        QTest::newRow("ownerPhone number") << with(good, "ownerPhone", 237670000000LL);
        QTest::newRow("category number") << with(good, "category", 3);
        QTest::newRow("city bool") << with(good, "city", false);
        QTest::newRow("address list") << with(good, "address", QJsonArray{});
        QTest::newRow("logoUrl map") << with(good, "logoUrl", QJsonObject{});
        QTest::newRow("currency number") << with(good, "currency", 950);
        QTest::newRow("inviteCode number") << with(good, "inviteCode", 123456);
        QTest::newRow("role bool") << with(good, "role", true);
        QTest::newRow("accessStatus number") << with(good, "accessStatus", 1);
        // A count is not rounded or cut: 1.5 fails the whole record, and so does the text "3". The
        // employee totals further down are more forgiving.
        QTest::newRow("pendingSyncCount fractional") << with(good, "pendingSyncCount", 1.5);
        QTest::newRow("pendingSyncCount text") << with(good, "pendingSyncCount", QStringLiteral("3"));
        // A date that is not a text is a type error. A text that is not a date is handled
        // differently: it leaves the field unset, as the next test shows.
        QTest::newRow("lastActiveAt number") << with(good, "lastActiveAt", 1714637730);
        QTest::newRow("createdAt bool") << with(good, "createdAt", true);
        QTest::newRow("employeeSettings list")
            << with(good, "employeeSettings", QJsonArray{QStringLiteral("can_invoice")});
        QTest::newRow("employeeSettings text") << with(good, "employeeSettings", QStringLiteral("{}"));
        QTest::newRow("businessType number") << with(good, "businessType", 2);
    }
    void storeStrictTypeFailures()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, StoreModel::fromJson(json));
    }

    void storeDatesThatDoNotParseBecomeUnset_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("expected");
        // Unreadable dates do not fail the record. The store is still usable without them, so the
        // field is simply left unset.
        QTest::newRow("not a date") << "yesterday" << false << QDateTime();
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << false << QDateTime();
        QTest::newRow("empty") << "" << false << QDateTime();
        QTest::newRow("utc") << "2024-05-02T08:15:30Z" << true
                             << QDateTime(QDate(2024, 5, 2), QTime(8, 15, 30), Qt::UTC);
        // The offset is removed by converting to UTC: 09:15:30 at +01:00 is 08:15:30 UTC.
        QTest::newRow("offset becomes utc")
            << "2024-05-02T09:15:30+01:00" << true << QDateTime(QDate(2024, 5, 2), QTime(8, 15, 30), Qt::UTC);
        // QDateTime keeps milliseconds, so of .123456 the first three digits, 123, are left.
        QTest::newRow("microseconds") << "2024-05-02T08:15:30.123456Z" << true
                                      << QDateTime(QDate(2024, 5, 2), QTime(8, 15, 30, 123), Qt::UTC);
        // A date without a time means midnight in local time, not in UTC.
        QTest::newRow("date only, local") << "2024-05-02" << true << QDateTime(QDate(2024, 5, 2), QTime(0, 0));
    }
    void storeDatesThatDoNotParseBecomeUnset()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QDateTime, expected);
        const StoreModel s = StoreModel::fromJson(with(fullStoreJson(), "lastActiveAt", text));
        QCOMPARE(s.lastActiveAt.has_value(), valid);
        if (valid) {
            QCOMPARE(*s.lastActiveAt, expected);
            // Comparing two QDateTime values compares the moment they stand for, so equal moments
            // in UTC and local time would pass. The kind of time needs this check of its own.
            QCOMPARE(s.lastActiveAt->timeSpec(), expected.timeSpec());
        }
    }

    void storeToJsonWritesEveryKey()
    {
        // Starts from a default-constructed store, so the JSON shows what is written for fields
        // that nobody filled.
        StoreModel s;
        s.id = QStringLiteral("s1");
        s.name = QStringLiteral("Shop");
        const QJsonObject json = s.toJson();
        QStringList keys = {"id",           "ownerId",   "ownerPhone",       "name",
                            "category",     "city",      "logoUrl",          "currency",
                            "inviteCode",   "role",      "accessStatus",     "pendingSyncCount",
                            "lastActiveAt", "createdAt", "employeeSettings", "businessType"};
        // QJsonObject returns its keys sorted, so the expected list, grouped by hand, has to be
        // sorted as well.
        keys.sort();
        QCOMPARE(json.keys(), keys); // no "address" when the store has none
        QVERIFY(json.value(QStringLiteral("ownerId")).isNull());
        QVERIFY(json.value(QStringLiteral("logoUrl")).isNull());
        QVERIFY(json.value(QStringLiteral("pendingSyncCount")).isNull());
        QVERIFY(json.value(QStringLiteral("employeeSettings")).isNull());
        QCOMPARE(json.value(QStringLiteral("category")).toString(), QStringLiteral("general"));
        QCOMPARE(json.value(QStringLiteral("currency")).toString(), QStringLiteral("XAF"));

        const StoreModel back = StoreModel::fromJson(json);
        // Null values read back as unset and the default texts as themselves, so writing and
        // reading an almost empty store loses nothing.
        QVERIFY(back == s);
        QCOMPARE(back.address, std::nullopt);
    }

    void storeRoundTripKeepsEveryFieldAndTheKindOfTime()
    {
        const StoreModel s = StoreModel::fromJson(fullStoreJson());
        const QJsonObject json = s.toJson();
        QCOMPARE(json.value(QStringLiteral("lastActiveAt")).toString(), QStringLiteral("2024-05-02T08:15:30.250Z"));
        // A local time is written without a Z and a UTC time with one. That suffix is all the
        // reader has to go by, so adding it here would turn the local time into another moment on
        // the way back.
        QCOMPARE(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2023-11-20T10:00:00.000"));
        QCOMPARE(json.value(QStringLiteral("address")).toString(), QStringLiteral("Rue 12"));
        QCOMPARE(json.value(QStringLiteral("employeeSettings")).toObject(), *s.employeeSettings);

        // Through text, as the cache stores it.
        const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
        const StoreModel back = StoreModel::fromJson(reread);
        QVERIFY(back == s);
        // Equality of the stores does not reveal the kind of time, so both dates are checked again
        // after the trip through text.
        QCOMPARE(back.lastActiveAt->timeSpec(), Qt::UTC);
        QCOMPARE(back.createdAt->timeSpec(), Qt::LocalTime);
        QCOMPARE(back.logoUrl, s.logoUrl);
    }

    void storeCopyWith()
    {
        const StoreModel s = StoreModel::fromJson(fullStoreJson());
        // With no changes given, the copy equals the original; an unset change means "keep", not
        // "clear".
        QVERIFY(s.copyWith() == s);

        // An empty text is a real change and replaces the logo address. The field is then set but
        // empty, as no argument here can make it unset.
        const StoreModel noLogo = s.copyWith({.logoUrl = QString("")});
        QCOMPARE(noLogo.logoUrl, std::optional<QString>(QString("")));
        QCOMPARE(noLogo.name, s.name);

        // Designated initialisers must follow the declaration order of the struct's members, so a
        // reordering of the two lists has to be done together.
        const StoreModel changed = s.copyWith({.address = QStringLiteral("Rue 14"),
                                               .businessType = QStringLiteral("service"),
                                               .currency = QStringLiteral("NGN")});
        QCOMPARE(changed.address, std::optional<QString>(QStringLiteral("Rue 14")));
        QCOMPARE(changed.businessType, QStringLiteral("service"));
        QCOMPARE(changed.currency, QStringLiteral("NGN"));
        // The fields that were not named must come through unchanged, including the nested
        // settings and the dates.
        QCOMPARE(changed.logoUrl, s.logoUrl);
        QCOMPARE(changed.employeeSettings, s.employeeSettings);
        QCOMPARE(changed.inviteCode, s.inviteCode);
        QCOMPARE(changed.lastActiveAt, s.lastActiveAt);
    }

    void hasPermission_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("granted");
        const QJsonValue none(QJsonValue::Undefined);
        // Each flag holds a different kind of value: true, false, the text "true", the number 1
        // and null. For a salesperson only the boolean true may grant anything.
        const QJsonObject granted{{QStringLiteral("can_invoice"), true},
                                  {QStringLiteral("can_swap"), false},
                                  {QStringLiteral("can_discount"), QStringLiteral("true")},
                                  {QStringLiteral("can_trade_in"), 1},
                                  {QStringLiteral("can_issue_iou"), QJsonValue::Null}};
        const QString invoice = StorePermission::canInvoice;
        QTest::newRow("owner, no settings") << storeWithRole(QStringLiteral("owner"), none) << invoice << true;
        // Owners and admins are granted everything without a look at the settings, so even a flag
        // that is explicitly false does not hold them back.
        QTest::newRow("owner, flag false")
            << storeWithRole(QStringLiteral("owner"), granted) << QStringLiteral("can_swap") << true;
        QTest::newRow("admin, empty settings")
            << storeWithRole(QStringLiteral("admin"), QJsonObject{}) << invoice << true;
        QTest::newRow("salesperson, true") << storeWithRole(QStringLiteral("salesperson"), granted) << invoice << true;
        QTest::newRow("salesperson, false")
            << storeWithRole(QStringLiteral("salesperson"), granted) << QStringLiteral("can_swap") << false;
        // fromJson keeps the settings as they came, so the text "true" is still a text here and
        // has to be refused by the permission check itself.
        QTest::newRow("salesperson, text true")
            << storeWithRole(QStringLiteral("salesperson"), granted) << QStringLiteral("can_discount") << false;
        QTest::newRow("salesperson, number 1")
            << storeWithRole(QStringLiteral("salesperson"), granted) << QStringLiteral("can_trade_in") << false;
        QTest::newRow("salesperson, null flag")
            << storeWithRole(QStringLiteral("salesperson"), granted) << QStringLiteral("can_issue_iou") << false;
        // A flag that is not in the settings counts as refused, so a newly introduced permission
        // is off for salespeople until it is set.
        QTest::newRow("salesperson, missing flag")
            << storeWithRole(QStringLiteral("salesperson"), granted) << QStringLiteral("can_view_credit") << false;
        QTest::newRow("salesperson, no settings")
            << storeWithRole(QStringLiteral("salesperson"), none) << invoice << false;
        QTest::newRow("salesperson, null settings")
            << storeWithRole(QStringLiteral("salesperson"), QJsonValue::Null) << invoice << false;
        QTest::newRow("salesperson, empty settings")
            << storeWithRole(QStringLiteral("salesperson"), QJsonObject{}) << invoice << false;
        // Anything that is not exactly one of the three roles is refused.
        QTest::newRow("role missing") << storeWithRole(none, granted) << invoice << false;
        // These rows use settings in which can_invoice is true. The refusal therefore comes from
        // the role, not from the flag.
        QTest::newRow("role null") << storeWithRole(QJsonValue::Null, granted) << invoice << false;
        QTest::newRow("role empty") << storeWithRole(QString(""), granted) << invoice << false;
        QTest::newRow("role unknown") << storeWithRole(QStringLiteral("manager"), granted) << invoice << false;
        QTest::newRow("Salesperson capitalised")
            << storeWithRole(QStringLiteral("Salesperson"), granted) << invoice << false;
        // The role is compared exactly, with no trimming and no change of case, so "Owner" and "
        // owner" get nothing. The status of an employee is treated more loosely further down.
        QTest::newRow("Owner capitalised") << storeWithRole(QStringLiteral("Owner"), granted) << invoice << false;
        QTest::newRow("ADMIN") << storeWithRole(QStringLiteral("ADMIN"), QJsonObject{}) << invoice << false;
        QTest::newRow("owner with space") << storeWithRole(QStringLiteral(" owner"), QJsonObject{}) << invoice << false;
    }
    void hasPermission()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, flag);
        QFETCH(bool, granted);
        QCOMPARE(StoreModel::fromJson(json).hasPermission(flag), granted);
    }

    // The free function covers the moment when no store is selected: a null pointer grants
    // nothing. With a store it follows the same rules as hasPermission, so the owner passes
    // without settings and the salesperson with empty settings does not.
    void withoutACurrentStoreNothingGatedIsGranted()
    {
        QVERIFY(!currentStoreGrants(nullptr, StorePermission::canInvoice));
        const StoreModel owner = StoreModel::fromJson(storeWithRole(QStringLiteral("owner"), QJsonValue::Undefined));
        QVERIFY(currentStoreGrants(&owner, StorePermission::canInvoice));
        const StoreModel seller = StoreModel::fromJson(storeWithRole(QStringLiteral("salesperson"), QJsonObject{}));
        QVERIFY(!currentStoreGrants(&seller, StorePermission::canInvoice));
    }

    void businessTypeFlags_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("services");
        QTest::addColumn<bool>("products");
        // Hybrid is the one type that turns on both sides. An unknown type, a different case or an
        // empty text turns on neither, so such a store offers no services and sells no products.
        QTest::newRow("hybrid") << "hybrid" << true << true;
        QTest::newRow("retail") << "retail" << false << true;
        QTest::newRow("service") << "service" << true << false;
        QTest::newRow("Retail") << "Retail" << false << false;
        QTest::newRow("services") << "services" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void businessTypeFlags()
    {
        QFETCH(QString, type);
        QFETCH(bool, services);
        QFETCH(bool, products);
        StoreModel s;
        s.businessType = type;
        QCOMPARE(s.offersServices(), services);
        QCOMPARE(s.sellsProducts(), products);
    }

    void storeCategoryIcon()
    {
        StoreModel s;
        s.category = QStringLiteral("Pharmacy");
        // Matching cache keys mean that the icons share the same data. The category is matched
        // regardless of case, so "Pharmacy" finds the pharmacy icon, and an unknown one falls back
        // to the general icon.
        QCOMPARE(categoryIcon(s).cacheKey(), KivoIcons::storeCategory(QStringLiteral("pharmacy")).cacheKey());
        s.category = QStringLiteral("bookshop");
        QCOMPARE(categoryIcon(s).cacheKey(), KivoIcons::storeCategory(QStringLiteral("general")).cacheKey());
    }

    // ================= ProductModel =================

    void productDefaults()
    {
        // Only the id is needed for a product. Null and absent lead to the same defaults here as
        // they do for a store.
        const ProductModel p = ProductModel::fromJson(parse("{'id': 'p1', 'tracksStock': null, 'storeId': null}"));
        QCOMPARE(p.storeId, QString(""));
        QCOMPARE(p.costPrice, 0);
        QCOMPARE(p.sellingPrice, 0);
        // The defaults are not uniformly 0: a bulk holds 1 item and the low-stock threshold is 5.
        // The two flags below default to true, so a product with little data is active and has its
        // stock tracked.
        QCOMPARE(p.bulkQuantity, 1);
        QCOMPARE(p.quantity, 0);
        QCOMPARE(p.lowStockThreshold, 5);
        QCOMPARE(p.tracksStock, true);
        QCOMPARE(p.isActive, true);
        // Optional prices stay unset rather than 0, because 0 would read as an actual price.
        QCOMPARE(p.retailPrice, std::nullopt);
        QCOMPARE(p.minPrice, std::nullopt);
        QCOMPARE(p.expiryDate, std::nullopt);
        QCOMPARE(p.deletedAt, std::nullopt);
        QCOMPARE(p.syncStatus, std::nullopt);
    }

    void productReadsEveryFieldAndNeverTheSyncStatus()
    {
        const ProductModel p =
            ProductModel::fromJson(with(fullProductJson(), "syncStatus", QStringLiteral("sync_failed")));
        QCOMPARE(p.sellingPrice, Q_INT64_C(6000000000)); // beyond 32 bits
        QCOMPARE(p.costPrice, 4500);
        QCOMPARE(p.retailPrice, std::optional<qint64>(6200));
        QCOMPARE(p.bulkQuantity, 10);
        QCOMPARE(p.lowStockThreshold, 8);
        QCOMPARE(p.tracksStock, false);
        QCOMPARE(p.isActive, false);
        QCOMPARE(p.customName, std::optional<QString>(QStringLiteral("Riz parfumé 5kg")));
        QCOMPARE(*p.deletedAt, QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
        QCOMPARE(p.syncStatus, std::nullopt);
        QVERIFY(!p.hasSyncFailed());
    }

    void productStrictTypeFailures_data()
    {
        QTest::addColumn<QJsonObject>("json");
        // As with the store, each row changes one field of a valid record.
        const QJsonObject good = fullProductJson();
        QTest::newRow("id missing") << with(good, "id", QJsonValue::Undefined);
        QTest::newRow("id number") << with(good, "id", 1);
        QTest::newRow("storeId number") << with(good, "storeId", 1);
        QTest::newRow("customName number") << with(good, "customName", 5);
        // Prices are whole numbers. A fraction fails the record instead of being rounded, and an
        // amount written as text fails too, unlike in the credit models.
        QTest::newRow("sellingPrice fractional") << with(good, "sellingPrice", 1999.5);
        QTest::newRow("costPrice text") << with(good, "costPrice", QStringLiteral("4500"));
        QTest::newRow("quantity bool") << with(good, "quantity", true);
        QTest::newRow("bulkQuantity fractional") << with(good, "bulkQuantity", 2.5);
        // 1e30 is a whole number but far above the 64-bit limit of about 9.2e18, so it has to be
        // refused rather than converted.
        QTest::newRow("minPrice too large") << with(good, "minPrice", 1e30);
        QTest::newRow("tracksStock text") << with(good, "tracksStock", QStringLiteral("true"));
        QTest::newRow("isActive number") << with(good, "isActive", 1);
        // The expiry date is kept as text and parsed later, so a number is the wrong type even if
        // its digits look like a date.
        QTest::newRow("expiryDate number") << with(good, "expiryDate", 20251231);
        QTest::newRow("createdAt number") << with(good, "createdAt", 1704067200);
        QTest::newRow("deletedAt map") << with(good, "deletedAt", QJsonObject{});
    }
    void productStrictTypeFailures()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, ProductModel::fromJson(json));
    }

    void productPriceWrittenWithADecimalPoint()
    {
        // Qt's JSON reader keeps no trace of the decimal point in "2.0": the value is the
        // whole number 2, so it reads as a price of 2.
        const QJsonObject json = parse("{'id': 'p1', 'sellingPrice': 2.0}");
        // Applies to the check that follows. Should that check ever begin to pass, Qt Test reports
        // the unexpected pass, so a change in how such numbers are read will not go unnoticed.
        QEXPECT_FAIL("", "2.0 and 2 are the same value once Qt has parsed the JSON text", Continue);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, ProductModel::fromJson(json));
        QCOMPARE(ProductModel::fromJson(json).sellingPrice, 2);
    }

    void productToJsonAndBack()
    {
        ProductModel p = ProductModel::fromJson(fullProductJson());
        // Given a value so that its absence from the key list below means something.
        p.syncStatus = QStringLiteral("pending_update");
        const QJsonObject json = p.toJson();
        QStringList keys = {"id",           "storeId",   "globalProductId", "customName",        "globalNameEn",
                            "globalNameFr", "costPrice", "sellingPrice",    "retailPrice",       "bulkPrice",
                            "bulkQuantity", "minPrice",  "quantity",        "lowStockThreshold", "tracksStock",
                            "category",     "unit",      "imageUrl",        "imagePublicId",     "expiryDate",
                            "isActive",     "deletedAt"};
        // The list lacks createdAt, updatedAt and syncStatus, although all three are set on this
        // product. Adding a key to toJson makes this comparison fail.
        keys.sort();
        QCOMPARE(json.keys(), keys);
        QCOMPARE(json.value(QStringLiteral("deletedAt")).toString(), QStringLiteral("2024-03-01T09:00:00.000Z"));
        // 6000000000 does not fit in 32 bits, so it has to be written and read as a 64-bit
        // integer.
        QCOMPARE(json.value(QStringLiteral("sellingPrice")).toInteger(), Q_INT64_C(6000000000));

        const ProductModel back =
            ProductModel::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
        // Clearing the three fields that toJson leaves out gives exactly what the round trip can
        // return. The other fields have to survive it.
        ProductModel expected = p;
        expected.createdAt.reset();
        expected.updatedAt.reset();
        expected.syncStatus.reset();
        QVERIFY(back == expected);

        ProductModel bare;
        bare.id = QStringLiteral("p2");
        const QJsonObject bareJson = bare.toJson();
        QVERIFY(bareJson.value(QStringLiteral("minPrice")).isNull());
        QVERIFY(bareJson.value(QStringLiteral("deletedAt")).isNull());
        // A product with nothing but an id writes null for its unset fields, and reading those
        // gives the same product again.
        QVERIFY(ProductModel::fromJson(bareJson) == bare);
    }

    void productCopyWith()
    {
        ProductModel p = ProductModel::fromJson(fullProductJson());
        p.syncStatus = QStringLiteral("sync_failed");
        QVERIFY(p.copyWith() == p);

        // 0 is a value like any other here and must replace the old quantity of 37. Treating it as
        // "not given" would make it impossible to record that the stock has run out.
        const ProductModel empty = p.copyWith({.quantity = 0});
        QCOMPARE(empty.quantity, 0);
        QCOMPARE(empty.syncStatus, p.syncStatus);
        QCOMPARE(empty.sellingPrice, p.sellingPrice);

        const QDateTime edited(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC);
        // These initialisers too have to keep the declaration order of the struct.
        const ProductModel changed = p.copyWith({.category = QStringLiteral("drinks"),
                                                 .costPrice = 100,
                                                 .customName = QStringLiteral("Soda"),
                                                 .minPrice = 150,
                                                 .sellingPrice = 200,
                                                 .unit = QStringLiteral("can"),
                                                 .updatedAt = edited});
        QCOMPARE(changed.category, std::optional<QString>(QStringLiteral("drinks")));
        QCOMPARE(changed.costPrice, 100);
        QCOMPARE(changed.customName, std::optional<QString>(QStringLiteral("Soda")));
        QCOMPARE(changed.minPrice, std::optional<qint64>(150));
        QCOMPARE(changed.sellingPrice, 200);
        QCOMPARE(changed.unit, std::optional<QString>(QStringLiteral("can")));
        QCOMPARE(changed.updatedAt, std::optional<QDateTime>(edited));
        QCOMPARE(changed.quantity, p.quantity);
        QCOMPARE(changed.expiryDate, p.expiryDate);
        // Editing a product does not clear a failed sync: the copy carries the status over from
        // the original.
        QVERIFY(changed.hasSyncFailed());
    }

    void displayName_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The custom name is empty here, so the rows fall through to the global names. An empty
        // custom name counts as none, but an empty global name does not.
        const QJsonObject names = parse("{'id': 'p', 'customName': '', 'globalNameEn': 'Rice', 'globalNameFr': 'Riz'}");
        QTest::newRow("fr") << names << "fr"
                            << "Riz";
        // A region after the language still selects French. Any other language, such as "de", gets
        // the English name.
        QTest::newRow("fr_CA") << names << "fr_CA"
                               << "Riz";
        QTest::newRow("en") << names << "en"
                            << "Rice";
        QTest::newRow("other language") << names << "de"
                                        << "Rice";
        // A non-empty custom name is used for every language, before the global names are looked
        // at.
        QTest::newRow("custom wins") << with(names, "customName", QStringLiteral("Riz parfumé")) << "fr"
                                     << "Riz parfumé";
        // Only a null or absent French name leads on to the English one. An empty one is returned
        // as it is, so the result here is empty and not "Rice".
        QTest::newRow("empty French name is kept") << with(names, "globalNameFr", QString("")) << "fr"
                                                   << "";
        QTest::newRow("no French name") << with(names, "globalNameFr", QJsonValue::Null) << "fr"
                                        << "Rice";
        QTest::newRow("empty English name") << parse("{'id': 'p', 'globalNameEn': ''}") << "en"
                                            << "";
        // With neither a custom nor a global name, a fixed English text is shown, also for French.
        QTest::newRow("no names, en") << parse("{'id': 'p'}") << "en"
                                      << "Unknown Product";
        QTest::newRow("no names, fr") << parse("{'id': 'p', 'customName': ''}") << "fr"
                                      << "Unknown Product";
    }
    void displayName()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(ProductModel::fromJson(json).displayName(language), expected);
    }

    void marginPercent_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<double>("margin");
        // A price of 0 would mean a division by zero, so prices of 0 and below give a margin of 0
        // whatever the cost is.
        QTest::newRow("price 0") << qint64(0) << qint64(500) << 0.0;
        QTest::newRow("negative price") << qint64(-10) << qint64(0) << 0.0;
        // The margin is the profit as a share of the price, not of the cost: (1000 - 750) / 1000
        // is 25 percent. The next row gives (1000 - 1200) / 1000, which is -20.
        QTest::newRow("25 percent") << qint64(1000) << qint64(750) << 25.0;
        QTest::newRow("loss") << qint64(1000) << qint64(1200) << -20.0;
        QTest::newRow("price 1") << qint64(1) << qint64(0) << 100.0;
        // The difference is 1.8e19, beyond the 64-bit limit of about 9.2e18. Subtracting as
        // integers would overflow, so the result of 200 requires that the sum is done in floating
        // point.
        QTest::newRow("large amounts") << Q_INT64_C(9000000000000000000) << Q_INT64_C(-9000000000000000000) << 200.0;
    }
    void marginPercent()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, cost);
        QFETCH(double, margin);
        ProductModel p;
        p.sellingPrice = price;
        p.costPrice = cost;
        QCOMPARE(p.marginPercent(), margin);
    }

    void expiry_data()
    {
        QTest::addColumn<QString>("expiryDate");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("soon");
        // The current time is passed in, so the results do not depend on the day the test runs.
        const QDateTime afternoon(QDate(2025, 3, 10), QTime(15, 0));
        // A date alone means midnight at its start, so on its own day the product has already
        // expired by 15:00. It still counts as expiring soon as well, because the distance is less
        // than one whole day.
        QTest::newRow("today, a date alone") << "2025-03-10" << afternoon << true << true;
        // The distance is counted in whole days cut towards zero, and 0 to 7 counts as soon.
        // Twenty hours ago gives 0, so both answers are true; 51 hours ago gives -2, so the next
        // product but this one is expired only.
        QTest::newRow("20 hours ago") << "2025-03-09T19:00:00" << afternoon << true << true;
        QTest::newRow("two days ago") << "2025-03-08T12:00:00" << afternoon << true << false;
        QTest::newRow("in an hour") << "2025-03-10T16:00:00" << afternoon << false << true;
        // Here 7 days and 23 hours are cut to 7, which is still soon. One hour more makes 8, which
        // no longer is.
        QTest::newRow("7 days 23 hours ahead") << "2025-03-18T14:00:00" << afternoon << false << true;
        QTest::newRow("8 whole days ahead") << "2025-03-18T15:00:00" << afternoon << false << false;
        QTest::newRow("far ahead") << "2026-01-01" << afternoon << false << false;
        // Moments are compared across zones: 14:00 UTC is half an hour after the given 13:30 UTC.
        QTest::newRow("utc date-time") << "2025-03-10T14:00:00Z"
                                       << QDateTime(QDate(2025, 3, 10), QTime(13, 30), Qt::UTC) << false << true;
        // Text that is not an ISO date gives no expiry at all, so the product is neither expired
        // nor about to be.
        QTest::newRow("does not parse") << "31/12/2025" << afternoon << false << false;
        QTest::newRow("empty") << "" << afternoon << false << false;
    }
    void expiry()
    {
        QFETCH(QString, expiryDate);
        QFETCH(QDateTime, now);
        QFETCH(bool, expired);
        QFETCH(bool, soon);
        ProductModel p;
        p.expiryDate = expiryDate;
        QCOMPARE(p.isExpired(now), expired);
        QCOMPARE(p.isExpiringSoon(now), soon);
    }

    void noExpiryIsNeitherExpiredNorSoon()
    {
        ProductModel p;
        // The two calls below take no time and so use their default for it. The outcome is still
        // fixed, since without a date there is nothing to compare.
        QCOMPARE(p.expiry(), std::nullopt);
        QVERIFY(!p.isExpired());
        QVERIFY(!p.isExpiringSoon());
    }

    // ================= EmployeeModel =================

    void employeeEmptyObjectGivesDefaults()
    {
        // An employee has no required field, unlike a store or product. An empty object gives a
        // usable record with an empty id.
        const EmployeeModel m = EmployeeModel::fromJson(QJsonObject());
        QCOMPARE(m.id, QString());
        QCOMPARE(m.role, QStringLiteral("salesperson"));
        QCOMPARE(m.status, QStringLiteral("active"));
        QVERIFY(m.inviteEmailSent);
        QCOMPARE(m.commissionRate, 0.0);
        QVERIFY(!m.email && !m.fullName && !m.salespersonCode && !m.totalSales && !m.totalRevenue && !m.rank);
        QVERIFY(!m.settings);
        // The defaults of reading and of building by id must agree, so a change to one without the
        // other fails here.
        QCOMPARE(m, EmployeeModel::withId(QString()));
    }

    // One field read from a JSON value: what the record holds afterwards.
    void employeeLenientFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected"); // an invalid QVariant: absent
        const QVariant absent;
        QTest::newRow("id as a number") << QByteArray("{'id': 42}") << "id" << QVariant(QStringLiteral("42"));
        QTest::newRow("full name as a number") << QByteArray("{'fullName': 7}") << "fullName" << QVariant("7");
        QTest::newRow("null full name") << QByteArray("{'fullName': null}") << "fullName" << absent;
        // Only false, or the text "false" in any case and with blanks around it, switches this
        // off. Other values such as "no", 0 or null leave it on, which is also the default.
        QTest::newRow("invite ' FALSE '")
            << QByteArray("{'inviteEmailSent': ' FALSE '}") << "inviteEmailSent" << QVariant(false);
        QTest::newRow("invite false") << QByteArray("{'inviteEmailSent': false}") << "inviteEmailSent"
                                      << QVariant(false);
        QTest::newRow("invite 'no'") << QByteArray("{'inviteEmailSent': 'no'}") << "inviteEmailSent" << QVariant(true);
        QTest::newRow("invite 0") << QByteArray("{'inviteEmailSent': 0}") << "inviteEmailSent" << QVariant(true);
        QTest::newRow("invite null") << QByteArray("{'inviteEmailSent': null}") << "inviteEmailSent" << QVariant(true);
        QTest::newRow("invite absent") << QByteArray("{}") << "inviteEmailSent" << QVariant(true);
        QTest::newRow("sales '12'") << QByteArray("{'totalSales': '12'}") << "totalSales" << QVariant(qint64(12));
        // Fractions in totals are cut towards zero: 12.9 gives 12 and -3.7 gives -3.
        QTest::newRow("sales 12.9") << QByteArray("{'totalSales': 12.9}") << "totalSales" << QVariant(qint64(12));
        QTest::newRow("sales -3.7") << QByteArray("{'totalSales': -3.7}") << "totalSales" << QVariant(qint64(-3));
        // Text is accepted for a total only if it is a whole number. "12.5" is not cut to 12; it
        // leaves the total unset, and so does "abc".
        QTest::newRow("sales '12.5'") << QByteArray("{'totalSales': '12.5'}") << "totalSales" << absent;
        QTest::newRow("sales 'abc'") << QByteArray("{'totalSales': 'abc'}") << "totalSales" << absent;
        QTest::newRow("revenue 1500") << QByteArray("{'totalRevenue': 1500}") << "totalRevenue"
                                      << QVariant(qint64(1500));
        QTest::newRow("rank null") << QByteArray("{'rank': null}") << "rank" << absent;
        QTest::newRow("rate 5") << QByteArray("{'commissionRate': 5}") << "commissionRate" << QVariant(5.0);
        QTest::newRow("rate 12.5") << QByteArray("{'commissionRate': 12.5}") << "commissionRate" << QVariant(12.5);
        QTest::newRow("null code") << QByteArray("{'salespersonCode': null}") << "salespersonCode" << absent;
        // An empty code is kept as a value, while null means there is none.
        QTest::newRow("empty code") << QByteArray("{'salespersonCode': ''}") << "salespersonCode" << QVariant("");
        // Permission flags are strict even in this lenient model: the text "true" does not switch
        // one on.
        QTest::newRow("swap flag as a text is off")
            << QByteArray("{'settings': {'can_swap': 'true'}}") << "can_swap" << QVariant(false);
        QTest::newRow("swap flag true") << QByteArray("{'settings': {'can_swap': true}}") << "can_swap"
                                        << QVariant(true);
    }

    void employeeLenientFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const EmployeeModel m = EmployeeModel::fromJson(parse(json.constData()));
        // Turns an unset optional into an invalid QVariant, the form in which the table expresses
        // an absent value, so 0 and the empty text remain distinct from it.
        const auto opt = [](const auto &o) { return o ? QVariant(*o) : QVariant(); };
        QVariant got;
        // Picks the member by the name given in the table. A name not listed in this chain is
        // taken as a permission flag, so a new row for another field also needs a branch here.
        if (field == QLatin1String("id"))
            got = m.id;
        else if (field == QLatin1String("fullName"))
            got = opt(m.fullName);
        else if (field == QLatin1String("inviteEmailSent"))
            got = m.inviteEmailSent;
        else if (field == QLatin1String("totalSales"))
            got = opt(m.totalSales);
        else if (field == QLatin1String("totalRevenue"))
            got = opt(m.totalRevenue);
        else if (field == QLatin1String("rank"))
            got = opt(m.rank);
        else if (field == QLatin1String("commissionRate"))
            got = m.commissionRate;
        else if (field == QLatin1String("salespersonCode"))
            got = opt(m.salespersonCode);
        else
            got = m.permission(field);
        QCOMPARE(got, expected);
    }

    // A strict field of the wrong type makes the whole record unreadable.
    void employeeStrictFieldsFailTheRecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The rate must be a number, although the totals above accept a number written as text.
        // Role, status and code are not converted from numbers either, in contrast to id and full
        // name.
        QTest::newRow("commissionRate '5'") << QByteArray("{'id': 'e1', 'commissionRate': '5'}");
        QTest::newRow("commissionRate true") << QByteArray("{'commissionRate': true}");
        QTest::newRow("role as a number") << QByteArray("{'role': 3}");
        QTest::newRow("status as a flag") << QByteArray("{'status': true}");
        QTest::newRow("code as a number") << QByteArray("{'salespersonCode': 12}");
        // The settings have to be an object. An empty list is refused too, rather than read as "no
        // settings".
        QTest::newRow("settings as a list") << QByteArray("{'settings': []}");
        QTest::newRow("settings as a text") << QByteArray("{'settings': 'x'}");
    }

    void employeeStrictFieldsFailTheRecord()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, EmployeeModel::fromJson(parse(json.constData())));
    }

    void employeeToJsonKeyOrder()
    {
        // Reads figures and a rate on purpose, so that the text below shows them being left out.
        EmployeeModel m = EmployeeModel::fromJson(
            parse("{'id': 'e1', 'fullName': 'Ann', 'totalSales': 4, 'rank': 1, 'commissionRate': 7}"));
        // Absent values as null, no settings key, no figures or rate.
        QCOMPARE(m.toJsonText(), QByteArray(R"({"id":"e1","email":null,"fullName":"Ann","role":"salesperson",)"
                                            R"("status":"active","salespersonCode":null,"inviteEmailSent":true})"));
        QVERIFY(!m.toJson().contains(QStringLiteral("settings")));
        QCOMPARE(m.toJson().value(QStringLiteral("salespersonCode")), QJsonValue(QJsonValue::Null));
        // With settings present their key comes last, after the fixed ones. Without them the key
        // is missing altogether, unlike the other unset fields, which are written as null.
        m.settings = QJsonObject{{QStringLiteral("can_invoice"), true}};
        m.salespersonCode = QStringLiteral("S-1");
        QCOMPARE(m.jsonKeys().last(), QStringLiteral("settings"));
        QVERIFY(m.toJsonText().endsWith(
            R"("salespersonCode":"S-1","inviteEmailSent":true,"settings":{"can_invoice":true}})"));
        // What toJson writes reads back to the same member, figures aside.
        EmployeeModel back = EmployeeModel::fromJson(m.toJson());
        // The totals, the rank and the rate are not part of the JSON, so they are copied over by
        // hand before the two records are compared.
        back.totalSales = m.totalSales;
        back.rank = m.rank;
        back.commissionRate = m.commissionRate;
        QCOMPARE(back, m);
    }

    void employeePendingStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pending");
        // Three statuses count as pending. Blanks around the text and its case are ignored, so "
        // Invited " and "PENDING" match as well.
        QTest::newRow("pending_first_login") << "pending_first_login" << true;
        QTest::newRow(" Invited ") << " Invited " << true;
        QTest::newRow("PENDING") << "PENDING" << true;
        QTest::newRow("active") << "active" << false;
        QTest::newRow("deactivated") << "deactivated" << false;
    }

    void employeePendingStatuses()
    {
        QFETCH(QString, status);
        QFETCH(bool, pending);
        EmployeeModel m;
        m.status = status;
        QCOMPARE(m.isPending(), pending);
    }

    // ================= EmployeeActivitySummary =================

    // The report as its text reads: whole-number totals written with a fraction fail it.
    void activityReadsLikeItsText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        // The total is a count, and 3.0 is refused although its value is whole. The parsed object
        // cannot show the difference between 3.0 and 3, so the check needs the original text.
        QTest::newRow("totalSales 3.0") << QByteArray("{'totalSales': 3.0}") << true;
        QTest::newRow("totalSales 3e0") << QByteArray("{'totalSales': 3e0}") << true;
        QTest::newRow("totalSales 2.5") << QByteArray("{'totalSales': 2.5}") << true;
        QTest::newRow("totalSales '3'") << QByteArray("{'totalSales': '3'}") << true;
        QTest::newRow("totalItemsSold 1.0") << QByteArray("{'totalItemsSold': 1.0}") << true;
        QTest::newRow("totalSales 3") << QByteArray("{'totalSales': 3}") << false;
        // The refunded amount may have a fraction, which is cut off later, but it must be a
        // number: the next row fails because "12" is a text.
        QTest::newRow("totalRefunded 12.7") << QByteArray("{'totalRefunded': 12.7}") << false;
        QTest::newRow("totalRefunded '12'") << QByteArray("{'totalRefunded': '12'}") << true;
        QTest::newRow("a top product that is not an object") << QByteArray("{'topProducts': ['x']}") << true;
        QTest::newRow("credits not a list") << QByteArray("{'creditsGiven': {}}") << true;
        // Lists differ in how they treat foreign entries. A text among the swaps is skipped, while
        // one among the top products fails the whole report.
        QTest::newRow("a swap that is a text") << QByteArray("{'swapsDone': ['x', {}]}") << false;
        QTest::newRow("a refund reason as a number") << QByteArray("{'refundsGiven': [{'reason': 4}]}") << true;
        QTest::newRow("a note as a number") << QByteArray("{'stockChanges': [{'note': 4}]}") << true;
        // The issue date of an IOU has to be readable. For stock changes a bad date merely leaves
        // the field unset, as the next test shows.
        QTest::newRow("an IOU date that does not read") << QByteArray("{'iousIssued': [{'issuedAt': 'soon'}]}") << true;
        QTest::newRow("nulls") << QByteArray("{'totalSales': null, 'topProducts': null, 'totalRefunded': null}")
                               << false;
    }

    void activityReadsLikeItsText()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        // The object and the set of fractional keys must come from the same text, so the quotes
        // are replaced once and both are made from the result.
        const QByteArray text = json.replace('\'', '"');
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        bool failed = false;
        // Only whether reading fails is recorded, not the type of the exception.
        try {
            // The empty path makes the key search look at the top-level object, which is the one
            // being read here.
            EmployeeActivitySummary::fromJson(object, jsonFractionalNumberKeys(text, {}));
        } catch (const std::exception &) {
            failed = true;
        }
        QCOMPARE(failed, fails);
    }

    void activityFieldsAndDerivedFigures()
    {
        const QByteArray text =
            QByteArray(
                "{'totalSales': 3, 'totalSalesAmount': 1000, 'totalRefunded': 12.7, 'totalStockAdded': -0.5, "
                "'swapsDone': ['x', {'swapType': 'upgrade', 'cashDifference': -250.9}], "
                "'stockChanges': [{'delta': 5}, {'delta': -2, 'createdAt': 'not a date', 'productName': 9}], "
                "'invoicesIssued': [{'status': 'unpaid', 'settledAt': '2024-05-06T10:00:00Z'}, {'number': 7}], "
                "'topProducts': [{'quantity': 2}], "
                "'iousIssued': [{'amount': 300, 'code': 'AB12'}, {'amount': '200'}], 'iousSettled': [{'amount': 50}]}")
                .replace('\'', '"');
        // Called without the set of fractional keys, so the check that depends on the written form
        // of the numbers does not come into play.
        const EmployeeActivitySummary s = EmployeeActivitySummary::fromJson(QJsonDocument::fromJson(text).object());
        // 1000 spread over 3 sales is 333.33, and the average is cut to 333.
        QCOMPARE(s.averageTicket(), qint64(333));
        // Amounts are cut towards zero: 12.7 gives 12, -0.5 gives 0 and, in the swap below, -250.9
        // gives -250.
        QCOMPARE(s.totalRefunded, qint64(12));
        QCOMPARE(s.totalStockAdded, qint64(0));
        // The list held a text and an object. The text was dropped, so the first entry is the real
        // swap.
        QCOMPARE(s.swapsDone.size(), 1);
        QCOMPARE(s.swapsDone.first().cashDifference, qint64(-250));
        QCOMPARE(s.stockChanges.size(), 2);
        QVERIFY(!s.stockChanges.first().createdAt);
        // The first change has no date and the last one has an unreadable date; both end up unset
        // without failing the report.
        QVERIFY(!s.stockChanges.last().createdAt);
        QCOMPARE(s.stockChanges.last().productName, QStringLiteral("9"));
        // The settlement date decides, not the status: this invoice still says "unpaid" but has a
        // date, so it counts as settled. The other one has no date and gets "unpaid" as its
        // default status.
        QVERIFY(s.invoicesIssued.first().isSettled());
        QVERIFY(!s.invoicesIssued.last().isSettled());
        QCOMPARE(s.invoicesIssued.last().number, QStringLiteral("7"));
        QCOMPARE(s.invoicesIssued.last().status, QStringLiteral("unpaid"));
        QCOMPARE(s.settledInvoiceCount(), 1);
        QCOMPARE(s.topProducts.first().name, QStringLiteral("Unknown"));
        // 300 plus the text "200" makes 500, so amounts within the IOU list may come as text,
        // unlike the totals at the top of the report.
        QCOMPARE(s.iousIssuedAmount(), qint64(500));
        QCOMPARE(s.iousSettledAmount(), qint64(50));
        QCOMPARE(EmployeeActivitySummary::fromJson(QJsonObject()), EmployeeActivitySummary::empty());
        EmployeeActivitySummary none;
        // With no sales the average is 0; dividing by the count would not be possible.
        QCOMPARE(none.averageTicket(), qint64(0));
    }

    void fractionalKeysOfOneObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("keys");
        // The path names the keys to follow from the top object down to the one whose members are
        // examined.
        const QStringList activity{QStringLiteral("data"), QStringLiteral("activity")};
        // A number counts as fractional by the way it is written, with a point or an exponent, so
        // 3.0 and -1e2 are reported and 3 is not. The text "1.5" is not a number, and x lies
        // outside the chosen object.
        QTest::newRow("nested") << QByteArray(R"({"data":{"activity":{"a":3.0,"b":3,"c":-1e2,"d":"1.5"},"x":2.0}})")
                                << activity << QStringList{"a", "c"};
        // Keys are compared and returned in decoded form, so the escaped letter gives "total". The
        // numbers inside the array under "n" belong to deeper values and are not reported.
        QTest::newRow("escaped key and blanks")
            << QByteArray("{ \"data\" : { \"activity\" : { \"t\\u006ftal\" : 4.50 , \"n\" : [1.5, {\"m\": 2.0}] } } }")
            << activity << QStringList{"total"};
        QTest::newRow("another object with the same key")
            << QByteArray(R"({"data":{"other":{"a":1.0},"activity":{}}})") << activity << QStringList{};
        // The path leads through objects only. Here "data" is an array, so the search does not
        // enter it and finds nothing.
        QTest::newRow("no such path") << QByteArray(R"({"data":[{"activity":{"a":1.0}}]})") << activity
                                      << QStringList{};
        // The closing braces are missing. Unreadable text gives an empty result, not the keys met
        // before the end.
        QTest::newRow("not JSON") << QByteArray(R"({"data":{"activity":{"a":1.0})") << activity << QStringList{};
        // An empty path selects the outermost object. 0.0 is reported although its value is zero,
        // because the point is what counts.
        QTest::newRow("the top object") << QByteArray(R"({"a":0.0,"b":true,"c":null})") << QStringList{}
                                        << QStringList{"a"};
    }

    void fractionalKeysOfOneObject()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, path);
        QFETCH(QStringList, keys);
        QStringList found = jsonFractionalNumberKeys(json, path).values();
        // Sorted so that the comparison does not depend on the order in which the keys are
        // returned.
        found.sort();
        QCOMPARE(found, keys);
    }

    // Only the exact text "sync_failed" means failure. An unset status, another status or a
    // capital letter does not, so code that sets it has to use this very spelling.
    void hasSyncFailed()
    {
        ProductModel p;
        QVERIFY(!p.hasSyncFailed());
        p.syncStatus = QStringLiteral("pending_create");
        QVERIFY(!p.hasSyncFailed());
        p.syncStatus = QStringLiteral("Sync_failed");
        QVERIFY(!p.hasSyncFailed());
        p.syncStatus = QStringLiteral("sync_failed");
        QVERIFY(p.hasSyncFailed());
    }
};

// The moc code is included after this point because the test class, with its Q_OBJECT macro, is
// defined in the .cpp itself.
KIVO_TEST_MAIN(TestModels)
#include "tst_models.moc"
