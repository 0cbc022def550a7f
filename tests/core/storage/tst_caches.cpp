/*
 * Checks HiveCache and HiveStoreCache, two sets of static accessors that share the "app_cache"
 * box. Each test, and each data row, starts from init() with a new TempBoxes and that box open,
 * and ends with cleanup(). Tests often write through an accessor and read the raw value through
 * appCache(), or the reverse, which pins both the stored form and how it is interpreted. Where a
 * value must outlive the process, restart() comes between writing and reading.
 */
#include "core/models/json_fields.h"
#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"
#include "core/storage/hive_store_cache.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <functional>
#include <memory>

using Operation = std::function<void()>;
// Test tables hold their cells as meta-type values, so addColumn and QFETCH accept the function
// type only once it is declared here.
Q_DECLARE_METATYPE(Operation)

namespace {

// Builds a store with nearly every field filled but the address left unset, which the round-trip
// test relies on. The id also goes into the name and logo URL, so two samples with different ids
// differ in more than one field.
StoreModel sampleStore(const QString &id)
{
    StoreModel s;
    s.id = id;
    s.name = QStringLiteral("Shop ") + id;
    s.ownerId = QStringLiteral("owner-1");
    s.logoUrl = QStringLiteral("https://images.example/logo-%1.png").arg(id);
    s.inviteCode = QStringLiteral("JOIN42");
    s.role = QStringLiteral("salesperson");
    s.pendingSyncCount = 3;
    s.createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    // No time spec is passed, so this is local time, unlike createdAt in UTC. The last argument
    // adds 250 milliseconds, giving the sample a fraction of a second to preserve.
    s.lastActiveAt = QDateTime(QDate(2024, 3, 2), QTime(18, 5, 7, 250));
    s.employeeSettings = QJsonObject{{QStringLiteral("can_invoice"), true}, {QStringLiteral("can_swap"), false}};
    s.businessType = QStringLiteral("hybrid");
    return s;
}

} // namespace

class TestCaches : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;

    // Looks the box up on each call instead of keeping a reference, so it still finds the right
    // object after restart(). The result is dereferenced unchecked: call it only while the box is
    // open, not between closeAll() and the next open.
    Box &appCache() { return *BoxStore::box(CacheKeys::appCacheBox); }

    // Closes every box and opens "app_cache" again from disk, as a new process would.
    void restart()
    {
        BoxStore::closeAll();
        // The caches do not open the box themselves, so without this line the accessors would
        // throw and appCache() would have nothing to dereference.
        BoxStore::open(CacheKeys::appCacheBox);
    }

private slots:
    // The TempBoxes has to exist before the box is opened, as it decides where the file goes.
    // make_unique builds the new object before the assignment would destroy an old one, so the
    // reset in cleanup() is what keeps two of them from overlapping.
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
    }
    void cleanup() { m_boxes.reset(); }

    // --- the box must have been opened at start-up ---

    void operationsFailWhileAppCacheIsClosed_data()
    {
        // Qt Test calls a _data slot once, before init() runs for its first row. The lambdas are
        // therefore only stored here and run later in the test body, after the box has been
        // closed.
        QTest::addColumn<Operation>("operation");
        QTest::newRow("getBool") << Operation([] { HiveCache::getBool(QStringLiteral("k")); });
        QTest::newRow("saveBool") << Operation([] { HiveCache::saveBool(QStringLiteral("k"), true); });
        QTest::newRow("getString") << Operation([] { HiveCache::getString(QStringLiteral("k")); });
        QTest::newRow("getTaxConfig") << Operation([] { HiveCache::getTaxConfig(QStringLiteral("s")); });
        QTest::newRow("saveTaxConfig") << Operation(
            [] { HiveCache::saveTaxConfig(QStringLiteral("s"), QStringLiteral("VAT"), 5); });
        QTest::newRow("clearTaxConfig") << Operation([] { HiveCache::clearTaxConfig(QStringLiteral("s")); });
        QTest::newRow("getShowReceiptPhone") << Operation([] { HiveCache::getShowReceiptPhone(QStringLiteral("s")); });
        QTest::newRow("setShowReceiptPhone")
            << Operation([] { HiveCache::setShowReceiptPhone(QStringLiteral("s"), false); });
        // Even an empty list has to fail: having nothing to save does not excuse a closed box.
        QTest::newRow("saveStores") << Operation([] { HiveStoreCache::saveStores({}); });
        QTest::newRow("getStores") << Operation([] { HiveStoreCache::getStores(); });
        QTest::newRow("saveLastActiveStoreId")
            << Operation([] { HiveStoreCache::saveLastActiveStoreId(QStringLiteral("s")); });
        QTest::newRow("getLastActiveStoreId") << Operation([] { HiveStoreCache::getLastActiveStoreId(); });
        QTest::newRow("clear") << Operation([] { HiveStoreCache::clear(); });
    }
    void operationsFailWhileAppCacheIsClosed()
    {
        QFETCH(Operation, operation);
        BoxStore::closeAll();
        // A try block is used because the message is checked as well as the type. QFAIL reports
        // the failure if nothing is thrown, and an exception of another type passes this handler
        // by.
        try {
            operation();
            QFAIL("the operation should have failed");
        } catch (const BoxError &e) {
            // The message must name the box, so that a log shows which one was not opened.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("app_cache")), e.what());
        }
        // The cache never opens the box on its own.
        QVERIFY(!BoxStore::isOpen(CacheKeys::appCacheBox));
    }

    // --- booleans and texts ---

    void getBoolReadsOnlyBooleans_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        // Undefined stands for "store nothing" in this table. It differs from the null row below,
        // where a JSON null really is written under the key.
        QTest::newRow("missing, default false") << QJsonValue(QJsonValue::Undefined) << false << false;
        QTest::newRow("missing, default true") << QJsonValue(QJsonValue::Undefined) << true << true;
        QTest::newRow("true") << QJsonValue(true) << false << true;
        QTest::newRow("false over default true") << QJsonValue(false) << true << false;
        // The defaults in the two text rows are chosen to expose a conversion: parsing "true"
        // would give true where the default false is expected, and parsing "false" would give
        // false where true is expected.
        QTest::newRow("text 'true' reads as default false") << QJsonValue(QStringLiteral("true")) << false << false;
        QTest::newRow("text 'false' reads as default true") << QJsonValue(QStringLiteral("false")) << true << true;
        // A truthiness test would turn 1 into true; only a JSON boolean counts, so the default
        // false wins.
        QTest::newRow("number 1 reads as default") << QJsonValue(1) << false << false;
        QTest::newRow("null reads as default") << QJsonValue(QJsonValue::Null) << true << true;
        QTest::newRow("map reads as default") << QJsonValue(QJsonObject{{QStringLiteral("a"), true}}) << false << false;
    }
    void getBoolReadsOnlyBooleans()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        const QString key = CacheKeys::ownerNotifSalesAlerts;
        if (!stored.isUndefined())
            appCache().put(key, stored);
        QCOMPARE(HiveCache::getBool(key, defaultValue), expected);
    }

    void getBoolDefaultsToFalse()
    {
        // Called without a default, so this covers the implicit one, which is false.
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerPosShowPriceOptions), false);
        HiveCache::saveBool(CacheKeys::ownerPosShowPriceOptions, true);
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerPosShowPriceOptions), true);
    }

    void lastPaymentMethodIsATextStoredThroughSaveBool()
    {
        const QString key = CacheKeys::lastPaymentMethod(QStringLiteral("store-1"));
        QCOMPARE(HiveCache::getString(key), std::nullopt);
        // saveBool takes texts as well as booleans, despite its name. getString is its counterpart
        // for texts, and the key alone does not say which kind it holds.
        HiveCache::saveBool(key, QStringLiteral("orange_money"));
        QCOMPARE(HiveCache::getString(key), std::optional<QString>(QStringLiteral("orange_money")));
        // A boolean under a text key is not a text.
        HiveCache::saveBool(key, true);
        // The boolean has replaced the text under the same key. It is reported as no value rather
        // than turned into the text "true".
        QCOMPARE(HiveCache::getString(key), std::nullopt);
        // The empty text is a text.
        HiveCache::saveBool(key, QString(""));
        QCOMPARE(HiveCache::getString(key), std::optional<QString>(QString("")));
    }

    void valuesSurviveARestart()
    {
        // Saves a boolean, two kinds of text-bearing values and a switched-off flag, so the
        // different stored shapes all pass through the file.
        HiveCache::saveBool(CacheKeys::agentListed(QStringLiteral("s1")), true);
        HiveCache::saveBool(CacheKeys::syncQueueReleasedForBuild, QStringLiteral("42"));
        HiveCache::saveTaxConfig(QStringLiteral("s1"), QStringLiteral("TVA"), 19.25);
        HiveCache::setShowReceiptPhone(QStringLiteral("s1"), false);
        restart();
        QCOMPARE(HiveCache::getBool(CacheKeys::agentListed(QStringLiteral("s1"))), true);
        QCOMPARE(HiveCache::getString(CacheKeys::syncQueueReleasedForBuild),
                 std::optional<QString>(QStringLiteral("42")));
        QCOMPARE(HiveCache::getTaxConfig(QStringLiteral("s1")),
                 std::optional<TaxConfig>(TaxConfig{QStringLiteral("TVA"), 19.25}));
        // False is the telling value here: the setting is on by default, so a lost entry would
        // read as true.
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("s1")), false);
    }

    // --- tax settings ---

    void taxConfigReading_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("hasTax");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("percent");
        // Builds the stored map from a percent and a label, in that order. An Undefined argument
        // leaves its key out, while a Null one is inserted as a JSON null, which is how the
        // "without label" and "null label" rows come to differ.
        auto tax = [](const QJsonValue &percent, const QJsonValue &label) {
            QJsonObject o;
            if (!percent.isUndefined())
                o.insert(QStringLiteral("percent"), percent);
            if (!label.isUndefined())
                o.insert(QStringLiteral("label"), label);
            return QJsonValue(o);
        };
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("missing") << none << false << QString() << 0.0;
        // A tax exists only when percent is a number above zero, whatever the label says: 0 and
        // -5.5 give none, while 0.01 in the last row does.
        QTest::newRow("percent 0 is no tax") << tax(0, QStringLiteral("VAT")) << false << QString() << 0.0;
        QTest::newRow("negative percent is no tax") << tax(-5.5, QStringLiteral("VAT")) << false << QString() << 0.0;
        QTest::newRow("missing percent is no tax") << tax(none, QStringLiteral("VAT")) << false << QString() << 0.0;
        // The text "18" is not parsed into a number, so it counts the same as a missing percent.
        QTest::newRow("percent as text is no tax")
            << tax(QStringLiteral("18"), QStringLiteral("VAT")) << false << QString() << 0.0;
        QTest::newRow("text value is no tax") << QJsonValue(QStringLiteral("18")) << false << QString() << 0.0;
        QTest::newRow("list value is no tax")
            << QJsonValue(QJsonArray{18, QStringLiteral("VAT")}) << false << QString() << 0.0;
        // A label that is blank, absent or null falls back to "VAT" and does not cancel the tax;
        // the rate of 18 is kept.
        QTest::newRow("18 with blank label") << tax(18, QStringLiteral("  ")) << true << QStringLiteral("VAT") << 18.0;
        QTest::newRow("18 without label") << tax(18, none) << true << QStringLiteral("VAT") << 18.0;
        QTest::newRow("null label") << tax(18, QJsonValue(QJsonValue::Null)) << true << QStringLiteral("VAT") << 18.0;
        QTest::newRow("label is trimmed")
            << tax(19.25, QStringLiteral(" TVA ")) << true << QStringLiteral("TVA") << 19.25;
        QTest::newRow("tiny rate") << tax(0.01, QStringLiteral("GST")) << true << QStringLiteral("GST") << 0.01;
    }
    void taxConfigReading()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, hasTax);
        QFETCH(QString, label);
        QFETCH(double, percent);
        if (!stored.isUndefined())
            appCache().put(CacheKeys::storeTax(QStringLiteral("store-9")), stored);
        const auto tax = HiveCache::getTaxConfig(QStringLiteral("store-9"));
        // Presence is compared first because label and percent exist only when there is a tax. In
        // the rows without one, the last two columns are mere fillers and are not compared.
        QCOMPARE(tax.has_value(), hasTax);
        if (tax) {
            QCOMPARE(tax->label, label);
            QCOMPARE(tax->percent, percent);
        }
    }

    void saveTaxConfigWritesTheMapUnchanged()
    {
        // The blank label is stored exactly as given. Trimming and the "VAT" fallback belong to
        // reading, so the raw map holds two spaces while getTaxConfig returns "VAT" for the same
        // entry.
        HiveCache::saveTaxConfig(QStringLiteral("s1"), QStringLiteral("  "), 18.0);
        const QJsonValue stored = appCache().get(QStringLiteral("store_tax_s1"));
        QCOMPARE(stored, QJsonValue(QJsonObject{{QStringLiteral("percent"), 18.0},
                                                {QStringLiteral("label"), QStringLiteral("  ")}}));
        QCOMPARE(HiveCache::getTaxConfig(QStringLiteral("s1")),
                 std::optional<TaxConfig>(TaxConfig{QStringLiteral("VAT"), 18.0}));
    }

    void clearTaxConfigRemovesOnlyThatStore()
    {
        HiveCache::saveTaxConfig(QStringLiteral("s1"), QStringLiteral("VAT"), 18);
        HiveCache::saveTaxConfig(QStringLiteral("s2"), QStringLiteral("TVA"), 19.25);
        HiveCache::clearTaxConfig(QStringLiteral("s1"));
        // The key is spelled out instead of built with CacheKeys::storeTax, and it must be gone
        // altogether, not left behind with a zero percent.
        QVERIFY(!appCache().contains(QStringLiteral("store_tax_s1")));
        QCOMPARE(HiveCache::getTaxConfig(QStringLiteral("s1")), std::nullopt);
        QCOMPARE(HiveCache::getTaxConfig(QStringLiteral("s2")),
                 std::optional<TaxConfig>(TaxConfig{QStringLiteral("TVA"), 19.25}));
    }

    // --- receipt phone ---

    void receiptPhoneIsOnUntilTurnedOff()
    {
        // With nothing stored the answer is true, so callers cannot tell "never set" from "turned
        // on".
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("never-set")), true);
        HiveCache::setShowReceiptPhone(QStringLiteral("s1"), false);
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("s1")), false);
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("s2")), true);
        QCOMPARE(appCache().get(QStringLiteral("store_receipt_phone_s1")), QJsonValue(false));
        // A damaged value (a text) reads as on.
        appCache().put(QStringLiteral("store_receipt_phone_s3"), QStringLiteral("no"));
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("s3")), true);
    }

    // --- key names ---

    void keyNames_data()
    {
        // The expected names are literals on purpose. Values already on disk are found by these
        // exact texts, so changing a key would leave everything saved under the former one unread.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString id = QStringLiteral("7f1c");
        QTest::newRow("cached stores") << CacheKeys::cachedStores << "cached_stores";
        QTest::newRow("last active store") << CacheKeys::lastActiveStoreId << "last_active_store_id";
        QTest::newRow("tax") << CacheKeys::storeTax(id) << "store_tax_7f1c";
        QTest::newRow("receipt phone") << CacheKeys::storeReceiptPhone(id) << "store_receipt_phone_7f1c";
        QTest::newRow("payment method") << CacheKeys::lastPaymentMethod(id) << "last_payment_method_7f1c";
        QTest::newRow("agent listed") << CacheKeys::agentListed(id) << "agent_listed_7f1c";
        QTest::newRow("price options") << CacheKeys::ownerPosShowPriceOptions << "owner_pos_show_price_options";
        QTest::newRow("auto stock expense")
            << CacheKeys::ownerAutoTrackStockExpense << "owner_auto_track_stock_expense";
        QTest::newRow("low stock alerts") << CacheKeys::ownerNotifLowStockAlerts << "owner_notif_low_stock_alerts";
        QTest::newRow("sales alerts") << CacheKeys::ownerNotifSalesAlerts << "owner_notif_sales_alerts";
        QTest::newRow("credit alerts") << CacheKeys::ownerNotifCreditAlerts << "owner_notif_credit_alerts";
        QTest::newRow("iou alerts") << CacheKeys::ownerNotifIouAlerts << "owner_notif_iou_alerts";
        QTest::newRow("expiry alerts") << CacheKeys::ownerNotifExpiryAlerts << "owner_notif_expiry_alerts";
        QTest::newRow("queue release") << CacheKeys::syncQueueReleasedForBuild << "sync_queue_released_for_build";
        QTest::newRow("app cache box") << CacheKeys::appCacheBox << "app_cache";
        QTest::newRow("settings box") << CacheKeys::settingsBox << "settings";
        QTest::newRow("locale") << CacheKeys::locale << "locale";
        QTest::newRow("theme") << CacheKeys::themeMode << "theme_mode";
        QTest::newRow("receipts box") << CacheKeys::receiptsBox << "receipts";
        // The date is written as year, month and day with zero padding: 9 January 2025 becomes
        // 20250109. Each store and day thus gets a key of its own.
        QTest::newRow("receipt sequence")
            << CacheKeys::receiptSequence(id, QDate(2025, 1, 9)) << "receipt_seq_7f1c_20250109";
    }
    void keyNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(key, expected);
    }

    // --- store cache ---

    void storesRoundTripThroughTheCache()
    {
        // The two stores cover both states of an optional field: the first has no address, the
        // second has one.
        StoreModel withoutAddress = sampleStore(QStringLiteral("a"));
        StoreModel withAddress = sampleStore(QStringLiteral("b"));
        withAddress.address = QStringLiteral("12 Rue de la Joie, Douala");
        withAddress.logoUrl = QString(""); // removed logo stays removed
        HiveStoreCache::saveStores({withoutAddress, withAddress});
        restart();

        const QList<StoreModel> stores = HiveStoreCache::getStores();
        QCOMPARE(stores.size(), 2);
        // Comparing by index also requires the list to come back in the order it was saved.
        QVERIFY(stores[0] == withoutAddress);
        QVERIFY(stores[1] == withAddress);
        QCOMPARE(stores[0].logoUrl, std::optional<QString>(QStringLiteral("https://images.example/logo-a.png")));
        QCOMPARE(stores[0].address, std::nullopt);
        // QDateTime equality compares the moment, not how it is expressed, so a UTC time that came
        // back as local time would still be equal. The time spec is therefore checked by itself.
        QCOMPARE(stores[0].createdAt->timeSpec(), Qt::UTC);
        QCOMPARE(stores[0].lastActiveAt->timeSpec(), Qt::LocalTime);

        const QJsonArray raw = appCache().get(CacheKeys::cachedStores).toArray();
        // An unset address is left out of the JSON object; it is not written as null or as a text.
        QVERIFY(!raw[0].toObject().contains(QStringLiteral("address")));
        QCOMPARE(raw[1].toObject().value(QStringLiteral("address")).toString(),
                 QStringLiteral("12 Rue de la Joie, Douala"));
    }

    void getStoresIsEmptyWhenNothingIsCached()
    {
        // First the key is missing, then it holds an empty list. Both must read as no stores,
        // without an error.
        QVERIFY(HiveStoreCache::getStores().isEmpty());
        HiveStoreCache::saveStores({});
        QVERIFY(HiveStoreCache::getStores().isEmpty());
    }

    void getStoresFailsOnAMalformedValue_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        // Each bad store starts from a valid one and gets a single defect, so a failure can be
        // traced to that defect.
        const QJsonObject good = sampleStore(QStringLiteral("a")).toJson();
        QJsonObject noName = good;
        noName.remove(QStringLiteral("name"));
        QJsonObject badCount = good;
        // A count of 1.5 must be refused, not cut down to 1.
        badCount.insert(QStringLiteral("pendingSyncCount"), 1.5);
        QTest::newRow("a map") << QJsonValue(good);
        // The stored value is a text that merely looks like a list; it must not be parsed as one.
        QTest::newRow("a text") << QJsonValue(QStringLiteral("[]"));
        // The valid store in front does not help: one bad element fails the whole read, and no
        // partial list is returned.
        QTest::newRow("a list with a text") << QJsonValue(QJsonArray{good, QStringLiteral("store")});
        QTest::newRow("a list with a list") << QJsonValue(QJsonArray{QJsonArray{good}});
        QTest::newRow("a store without name") << QJsonValue(QJsonArray{good, noName});
        QTest::newRow("a store with a fractional count") << QJsonValue(QJsonArray{badCount});
    }
    void getStoresFailsOnAMalformedValue()
    {
        QFETCH(QJsonValue, stored);
        appCache().put(CacheKeys::cachedStores, stored);
        // Unlike getBool and getTaxConfig, which fall back when a value has the wrong shape, the
        // store list reports damage by throwing.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, HiveStoreCache::getStores());
    }

    void lastActiveStoreId()
    {
        QCOMPARE(HiveStoreCache::getLastActiveStoreId(), std::nullopt);
        HiveStoreCache::saveLastActiveStoreId(QStringLiteral("store-2"));
        restart();
        QCOMPARE(HiveStoreCache::getLastActiveStoreId(), std::optional<QString>(QStringLiteral("store-2")));
        // A missing id is a normal state and gives nullopt, but a number under the key is damage
        // and throws. HiveCache::getString would return nullopt in both cases.
        appCache().put(CacheKeys::lastActiveStoreId, 12);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, HiveStoreCache::getLastActiveStoreId());
    }

    void clearLeavesPreferencesAndStoreSettings()
    {
        HiveStoreCache::saveStores({sampleStore(QStringLiteral("a"))});
        HiveStoreCache::saveLastActiveStoreId(QStringLiteral("a"));
        HiveCache::saveTaxConfig(QStringLiteral("a"), QStringLiteral("VAT"), 18);
        HiveCache::setShowReceiptPhone(QStringLiteral("a"), false);
        HiveCache::saveBool(CacheKeys::lastPaymentMethod(QStringLiteral("a")), QStringLiteral("cash"));
        HiveCache::saveBool(CacheKeys::ownerNotifIouAlerts, false);
        HiveCache::saveBool(CacheKeys::syncQueueReleasedForBuild, QStringLiteral("7"));
        // Taken after all seven values are saved and before the clear, so the expected result is
        // this list less the two store-cache keys, which leaves the five preferences and store
        // settings.
        const QStringList before = appCache().keys();

        HiveStoreCache::clear();

        QVERIFY(HiveStoreCache::getStores().isEmpty());
        QCOMPARE(HiveStoreCache::getLastActiveStoreId(), std::nullopt);
        QStringList expected = before;
        expected.removeAll(CacheKeys::cachedStores);
        expected.removeAll(CacheKeys::lastActiveStoreId);
        // Comparing the complete key list catches a key removed by mistake as well as one left
        // behind or added.
        QCOMPARE(appCache().keys(), expected);
        QCOMPARE(HiveCache::getTaxConfig(QStringLiteral("a")),
                 std::optional<TaxConfig>(TaxConfig{QStringLiteral("VAT"), 18}));
        QCOMPARE(HiveCache::getShowReceiptPhone(QStringLiteral("a")), false);
        QCOMPARE(HiveCache::getString(CacheKeys::lastPaymentMethod(QStringLiteral("a"))),
                 std::optional<QString>(QStringLiteral("cash")));
        // The default passed is true, so only a surviving stored false can give this result; a
        // removed key would read as true.
        QCOMPARE(HiveCache::getBool(CacheKeys::ownerNotifIouAlerts, true), false);
        // Also on disk.
        restart();
        QCOMPARE(appCache().keys(), expected);
    }

    void cacheFilesAreReadableByTheUserOnly()
    {
        // Saving first gives the permission check a written file to look at.
        HiveStoreCache::saveStores({sampleStore(QStringLiteral("a"))});
        const QFileDevice::Permissions perms = QFile(appCache().path()).permissions();
        // QFile reports no permissions for a missing file, which would satisfy the next check by
        // itself. Requiring the owner's read bit shows that there is a file to judge.
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }
};

KIVO_TEST_MAIN(TestCaches)
#include "tst_caches.moc"
