/*
 * Drives the product unit and device passport repositories against a fresh database file and
 * checks the rows they leave behind. Qt Test runs init() before each case, which builds the
 * database, the passport repository and the unit repository in that order and seeds two products
 * with no stock. A case then takes pieces in, sells, writes off or restores them, and reads the
 * result back both through the repositories and through plain SQL, so that a wrong mapping cannot
 * hide a wrong row. Refused, failed or empty changes are checked by comparing a text dump of the
 * tables before and after. A counter stands in for the upload trigger, so the cases can also tell
 * how often a sync was asked for.
 */
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace {

// init() seeds one product for each store: kProduct belongs to kStore and "prod-2" to kOtherStore.
// A case that takes a piece into the other store has to switch the product as well.
const QString kStore = QStringLiteral("store-1");
const QString kOtherStore = QStringLiteral("store-2");
const QString kProduct = QStringLiteral("prod-1");
// Two different IMEIs, so that two phones can be in stock in one store at once without tripping
// the rule of one live piece per IMEI.
const QString kImei = QStringLiteral("356938035643809");
const QString kImei2 = QStringLiteral("490154203237518");

// A fixed moment instead of the clock, so stored creation times and passport events can be
// compared exactly. The checks on stored rows turn it into milliseconds since the epoch on both
// sides, so the machine's time zone does not matter.
QDateTime intakeTime()
{
    return QDateTime(QDate(2026, 2, 1), QTime(10, 30), Qt::LocalTime);
}

} // namespace

// Every private slot apart from init(), cleanup() and the _data function is one test case. Members
// are destroyed in reverse order of declaration, so the directory, declared first, outlives
// everything that uses the file in it.
class TestUnitRepository : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared between the test and both repositories, so rows written with raw SQL and rows written
    // by the repositories land in the same database.
    std::shared_ptr<AppDatabase> m_db;
    // The same object is handed to the unit repository, so a passport change made during an intake
    // or a sale can be read back here.
    std::shared_ptr<DevicePassportRepository> m_passports;
    std::unique_ptr<ProductUnitRepository> m_units;
    // Counts the runs of the callback given to the unit repository. Cases set it back to 0 after
    // their setup, so that it covers just the call being tested.
    int m_syncRequests = 0;

    // Usable only between init() and cleanup(), because m_db is dereferenced without a check.
    AppDatabase &db() { return *m_db; }

    // Writes the row directly, so seeding leaves no stock movement and no queue row that would
    // disturb the later counts.
    void addProduct(const QString &id, const QString &store, qint64 quantity)
    {
        RawSql(db()).insertMap("local_products", {{"id", id},
                                                  {"store_id", store},
                                                  {"cost_price", 90000},
                                                  {"selling_price", 120000},
                                                  {"quantity", quantity}});
    }

    // Reads the quantity kept on the product row, not a sum over the movements, so the cases can
    // check that the two move together. The product must exist: the result is dereferenced
    // unchecked.
    qint64 quantityOf(const QString &product)
    {
        return RawSql(db())
            .selectOne("SELECT quantity FROM local_products WHERE id = ?", {product})
            ->value("quantity")
            .toLongLong();
    }

    // COUNT(*) yields one row even when nothing matches, so there is a value to read. The table
    // and condition become part of the SQL text, while args are bound to the ? marks; the default
    // condition "1" counts the whole table.
    qint64 count(const QString &table, const QString &where = "1", const QVariantList &args = {})
    {
        return RawSql(db())
            .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE %2").arg(table, where), args)
            ->value("n")
            .toLongLong();
    }

    // Callers test the optional to see whether the row exists at all. In the returned map a NULL
    // column reads as an invalid QVariant, but so does a misspelt column name, so take care with
    // checks of the form !isValid().
    std::optional<QVariantMap> row(const QString &table, const QString &key, const QVariant &value)
    {
        return RawSql(db()).selectOne(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, key), {value});
    }

    // Builds a complete intake that cases then adjust. No id is set, so the repository makes one.
    // The product is kProduct whatever store is passed, and a null imei stands for a piece without
    // one.
    ProductUnitRepository::Intake phone(const QString &imei, const QString &store = kStore)
    {
        ProductUnitRepository::Intake in;
        // New stock is one of the kinds that keep a typed warranty, but no warranty_months
        // attribute is given here, so a plain phone() ends up with a warranty of 0 months.
        in.acquisition = UnitAcquisition::newStock;
        in.attributes = {{"imei", imei}, {"storage", "128"}, {"color", "Black"}, {"cond_screen", "perfect"}};
        in.costPrice = 90000;
        in.imei = imei;
        in.productId = kProduct;
        in.sellingPrice = 120000;
        in.storeId = store;
        in.storeName = QStringLiteral("Shop One");
        in.model = QStringLiteral("Galaxy A52");
        in.now = intakeTime();
        return in;
    }

    // Everything the repositories write, to prove a refused or failed change wrote nothing.
    QString snapshot()
    {
        QStringList parts;
        // A table that the repositories start to write must be added here, or the "nothing
        // changed" checks will not notice it.
        for (const char *table :
             {"product_units", "device_passports", "stock_movements", "sync_queue", "local_products"}) {
            // Sorting by the first column makes the text independent of the order in which the
            // database happens to return the rows.
            const auto rows =
                RawSql(db()).select(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
            // JSON objects built from a map have sorted keys, so equal rows give equal text and
            // two snapshots can be compared as strings.
            for (const QVariantMap &r : rows)
                parts << QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(r)).toJson(QJsonDocument::Compact));
        }
        return parts.join('\n');
    }

private slots:
    // The order matters: the database needs the directory, the passports need the database, and
    // the units need both. Each case, and each row of a data-driven case, starts from a new
    // directory and file, so they cannot affect one another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_shared<AppDatabase>(m_dir->filePath("kivo_app.sqlite"));
        m_passports = std::make_shared<DevicePassportRepository>(m_db);
        m_syncRequests = 0;
        // The callback only counts. It captures this, which is fine as long as the repository is
        // released in cleanup(), while the test object still exists.
        m_units = std::make_unique<ProductUnitRepository>(m_db, m_passports, [this] { ++m_syncRequests; });
        // Stock starts at 0, so quantityOf() later shows exactly what the calls in the case have
        // added or removed.
        addProduct(kProduct, kStore, 0);
        addProduct("prod-2", kOtherStore, 0);
    }

    // Releases in the reverse order of init(): first the holders of the database, then the
    // database, and the directory last, so that the file is let go before it is deleted.
    void cleanup()
    {
        m_units.reset();
        m_passports.reset();
        m_db.reset();
        m_dir.reset();
    }

    // --- intake --------------------------------------------------------------------------

    void intakeWritesUnitPassportMovementAndQueueRows()
    {
        // One intake writes a unit, a passport, a stock movement and a queue row for each of the
        // three, yet asks for a sync once. The blocks below follow these rows one by one.
        const ProductUnit unit = m_units->intake(phone(kImei));
        QCOMPARE(m_syncRequests, 1);

        const auto stored = row("product_units", "id", unit.id);
        QVERIFY(stored);
        // The intake carried no id, so the repository has to make a random (version 4) UUID.
        QVERIFY(!QUuid::fromString(unit.id).isNull());
        QCOMPARE(QUuid::fromString(unit.id).version(), QUuid::Random);
        QCOMPARE(stored->value("status").toString(), QStringLiteral("in_stock"));
        QCOMPARE(stored->value("sync_status").toString(), QStringLiteral("pending_create"));
        QCOMPARE(stored->value("imei").toString(), kImei);
        // Without a "__varies" list the key is built from storage and color. The other two
        // attributes, imei and cond_screen, are left out, since they describe the single piece and
        // not its variant.
        QCOMPARE(stored->value("variant_key").toString(), QStringLiteral("storage=128|color=Black"));
        QVERIFY(!stored->value("variant_label").isValid()); // nothing varies: no label
        QCOMPARE(stored->value("acquired_from").toString(), QStringLiteral("new"));
        // Unit and movement times are stored in milliseconds, unlike the queue times further down.
        QCOMPARE(stored->value("created_at").toLongLong(), intakeTime().toMSecsSinceEpoch());
        // Maps the stored row back to a unit and compares it with the returned one, so a field
        // lost on writing or on reading shows up here.
        QCOMPARE(ProductUnit::fromRow(*stored).toJson(), unit.toJson());

        // The queue id is made from the entity type and the unit id. A later save of the same unit
        // therefore lands on the same row instead of queuing a second one.
        const auto queued = row("sync_queue", "id", "product_unit_" + unit.id);
        QVERIFY(queued);
        QCOMPARE(queued->value("entity_type").toString(), QStringLiteral("product_unit"));
        // The queue says "update" even for a brand new unit; that it is new is recorded in the
        // unit's own sync_status, pending_create.
        QCOMPARE(queued->value("operation").toString(), QStringLiteral("update"));
        QCOMPARE(queued->value("local_id").toString(), unit.id);
        // The payload holds just the store id, not the unit's fields.
        QCOMPARE(queued->value("payload").toString(), QStringLiteral(R"({"storeId":"store-1"})"));
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        QCOMPARE(queued->value("attempts").toInt(), 0);
        QCOMPARE(queued->value("max_attempts").toInt(), 5);
        QVERIFY(!queued->value("next_retry_at").isValid());
        // Queue times are unix seconds.
        QVERIFY(qAbs(queued->value("created_at").toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);

        const auto passport = m_passports->byImei(kImei);
        QVERIFY(passport);
        QCOMPARE(passport->status, PassportStatus::inStock);
        QCOMPARE(passport->unitId, std::optional<QString>(unit.id));
        QCOMPARE(passport->model, std::optional<QString>("Galaxy A52"));
        QCOMPARE(passport->origin, PassportOrigin::inNetwork);
        // The passport takes over the unit's whole attribute map as the condition, not just the
        // cond_ entries.
        QCOMPARE(passport->condition, unit.attributes);
        QCOMPARE(passport->history.size(), 1);
        QCOMPARE(passport->history.first().type, QStringLiteral("intake"));
        QCOMPARE(passport->history.first().at, intakeTime());
        QCOMPARE(row("device_passports", "imei", kImei)->value("sync_status").toString(),
                 QStringLiteral("pending_create"));
        const auto passportQueued = row("sync_queue", "id", "device_passport_" + kImei);
        QVERIFY(passportQueued);
        QCOMPARE(passportQueued->value("operation").toString(), QStringLiteral("update"));

        // The movement id is derived from the unit id, so one unit has one intake movement under a
        // known name. That is what lets a repeated intake leave the stock alone.
        const auto movement = row("stock_movements", "id", "intake_" + unit.id);
        QVERIFY(movement);
        QCOMPARE(movement->value("delta").toInt(), 1);
        QCOMPARE(movement->value("reason").toString(), QStringLiteral("intake"));
        QCOMPARE(movement->value("ref_id").toString(), unit.id);
        QCOMPARE(movement->value("unit_id").toString(), unit.id);
        QCOMPARE(movement->value("created_at").toLongLong(), intakeTime().toMSecsSinceEpoch());
        QCOMPARE(movement->value("sync_status").toString(), QStringLiteral("pending_create"));
        QVERIFY(row("sync_queue", "id", "stock_movement_intake_" + unit.id));
        // The product started at 0, and the movement's delta of 1 is applied to its row as part of
        // the intake.
        QCOMPARE(quantityOf(kProduct), 1);
    }

    void deferredIntakeAsksForNoUpload()
    {
        // With deferSync the rows are still written, but the callback does not run, so the caller
        // has to ask for the upload itself. Bulk intakes such as the one in
        // availabilityOfTheStore() use this.
        auto in = phone(kImei);
        in.deferSync = true;
        m_units->intake(in);
        QCOMPARE(m_syncRequests, 0);
        QCOMPARE(count("product_units"), 1);
    }

    void intakeWithoutImeiOpensNoPassport()
    {
        // A null QString must become an empty optional and a NULL column, not an empty text.
        // Otherwise pieces without an IMEI would all share one value and clash with each other.
        const ProductUnit unit = m_units->intake(phone(QString()));
        QVERIFY(!unit.imei);
        QVERIFY(!row("product_units", "id", unit.id)->value("imei").isValid());
        QCOMPARE(count("device_passports"), 0);
        QCOMPARE(count("sync_queue", "entity_type = 'device_passport'"), 0);
        QCOMPARE(quantityOf(kProduct), 1);

        // A text without digits is kept on the unit but keys no passport.
        const ProductUnit odd = m_units->intake(phone(QStringLiteral("n/a")));
        // So a unit's imei being set does not mean that a passport exists for it.
        QCOMPARE(odd.imei, std::optional<QString>("n/a"));
        QCOMPARE(count("device_passports"), 0);
    }

    void intakeTwiceWithOneIdCountsTheStockOnce()
    {
        // Both intakes carry the same id and the same IMEI. The second is accepted because the
        // live piece with that IMEI is this very unit, and it then acts as a save of the existing
        // row.
        auto in = phone(kImei);
        in.id = QStringLiteral("unit-fixed");
        m_units->intake(in);
        in.sellingPrice = 110000;
        const ProductUnit second = m_units->intake(in);
        QCOMPARE(second.id, QStringLiteral("unit-fixed"));
        QCOMPARE(count("product_units"), 1);
        const auto stored = row("product_units", "id", "unit-fixed");
        // The new price is stored and the status moves from pending_create to pending_update,
        // while the movement, the quantity and the queue row stay at one each.
        QCOMPARE(stored->value("selling_price").toLongLong(), 110000);
        QCOMPARE(stored->value("sync_status").toString(), QStringLiteral("pending_update"));
        QCOMPARE(count("stock_movements", "reason = 'intake'"), 1);
        QCOMPARE(quantityOf(kProduct), 1);
        QCOMPARE(count("sync_queue", "entity_type = 'product_unit'"), 1);
    }

    void variantFromTheVaryingKeys()
    {
        auto in = phone(kImei);
        // "__varies" lists the attributes that differ between the pieces of a product. Here
        // storage is not listed and "__price" is not used for the key, which leaves "color=Black",
        // and the label is the bare value "Black".
        in.attributes.insert("__varies", QVariantList{"color", "__price"});
        const ProductUnit varying = m_units->intake(in);
        QCOMPARE(varying.variantKey, std::optional<QString>("color=Black"));
        QCOMPARE(varying.variantLabel, std::optional<QString>("Black"));

        auto plain = phone(kImei2);
        // An empty list counts like a missing one: the key falls back to storage and color. The
        // label typed by the caller is stored as it is.
        plain.attributes.insert("__varies", QVariantList{});
        plain.variantLabel = QStringLiteral("Black, 128 GB");
        const ProductUnit given = m_units->intake(plain);
        QCOMPARE(given.variantKey, std::optional<QString>("storage=128|color=Black"));
        QCOMPARE(given.variantLabel, std::optional<QString>("Black, 128 GB"));
        QCOMPARE(row("product_units", "id", given.id)->value("variant_label").toString(),
                 QStringLiteral("Black, 128 GB"));
    }

    void anImeiLiveInTheStoreIsRefused()
    {
        m_units->intake(phone(kImei));
        // The first, accepted intake has already asked for a sync, so the refused one is measured
        // against this number and not against 0.
        const int requests = m_syncRequests;
        const QString before = snapshot();
        // Caught by hand because the reason and the IMEI carried by the exception are checked too.
        // QFAIL returns from the test, so the comparisons after the block are reached only through
        // the catch.
        try {
            m_units->intake(phone(kImei));
            QFAIL("a second in-stock piece with the same IMEI was taken in");
        } catch (const IntakeRefused &refused) {
            QCOMPARE(refused.reason(), IntakeRefused::Reason::imeiInStock);
            QCOMPARE(refused.imei(), kImei);
        }
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, requests);
    }

    void theSameImeiMayBeLiveInAnotherStoreOrAfterASale()
    {
        const ProductUnit first = m_units->intake(phone(kImei));
        // The rule of one live piece per IMEI applies within a store, so the same device may be in
        // stock in two stores at once.
        auto elsewhere = phone(kImei, kOtherStore);
        elsewhere.productId = "prod-2";
        m_units->intake(elsewhere);
        QCOMPARE(count("product_units", "imei = ?", {kImei}), 2);

        // Once sold, the first piece no longer counts as live, and its IMEI can be taken in again
        // under a new unit. Both rows stay in the table.
        m_units->recordSale(std::nullopt, "sale-1", kStore, "Shop One", first.id);
        const ProductUnit back = m_units->intake(phone(kImei)); // the customer sells it back
        QCOMPARE(count("product_units", "imei = ? AND store_id = ?", {kImei, kStore}), 2);
        QCOMPARE(m_units->byId(back.id)->status, UnitStatus::inStock);

        // One passport per device, whatever the number of pieces that held its IMEI.
        QCOMPARE(count("device_passports"), 1);
        const auto passport = m_passports->byImei(kImei);
        // The passport follows the latest intake, so it now points to the new unit and not to the
        // sold one.
        QCOMPARE(passport->unitId, std::optional<QString>(back.id));
        QStringList types;
        for (const PassportEvent &event : passport->history)
            types << event.type;
        // Events stand in the order in which they were added, not sorted by time: all three
        // intakes carry the same moment, yet the sale sits between the second and the third. The
        // second "intake" comes from the other store.
        QCOMPARE(types, (QStringList{"intake", "intake", "sold", "intake"}));
    }

    void theStoreNeverHoldsTwoLivePiecesWithOneImei()
    {
        // The unique index stands behind the check, whoever writes the row.
        m_units->intake(phone(kImei));
        // A copy of the live piece under a new id goes through save(), which does not make the
        // check that intake() makes. The database itself then rejects it, hence DatabaseError and
        // not IntakeRefused.
        ProductUnit copy = m_units->forProduct(kProduct).first();
        copy.id = QStringLiteral("other-id");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_units->save(copy));
        QCOMPARE(count("product_units"), 1);
    }

    void aBlockedDeviceIsRefusedAtIntake()
    {
        // A passport pulled from the network, blocked there.
        RawSql(db()).insertMap("device_passports", {{"imei", kImei},
                                                    {"store_id", "store-far"},
                                                    {"status", "blocked"},
                                                    {"sync_status", "synced"},
                                                    {"created_at", 1},
                                                    {"updated_at", 1}});
        // Taken after the blocked row was inserted, so it covers that row as well: a refused
        // intake must not touch the passport either.
        const QString before = snapshot();
        auto in = phone("3569-3803-5643-809"); // typed with separators: the same device
        try {
            m_units->intake(in);
            QFAIL("a blocked device was taken in");
        } catch (const IntakeRefused &refused) {
            // The store holds no piece with this IMEI, so the refusal can only come from the
            // passport. It is found although the IMEI was typed with dashes, which means that the
            // separators are dropped before the lookup.
            QCOMPARE(refused.reason(), IntakeRefused::Reason::deviceBlocked);
        }
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 0);
        QCOMPARE(m_passports->byImei(kImei)->status, PassportStatus::blocked);

        // The passport repository refuses on its own as well, so the block holds for a caller that
        // opens a passport without going through the unit repository.
        DevicePassportRepository::OpenOnIntake open;
        open.imei = kImei;
        open.now = intakeTime();
        open.storeId = kStore;
        QVERIFY_THROWS_EXCEPTION(IntakeRefused, m_passports->openOnIntake(open));
        QCOMPARE(snapshot(), before);
    }

    void aFailedIntakeLeavesNothingBehind()
    {
        // A movement already in the ledger for this product, reason and unit under another
        // id: the intake's own movement fails on the ledger's unique index, after the unit
        // and passport rows were written in the same transaction.
        RawSql(db()).insertMap("stock_movements", {{"id", "legacy"},
                                                   {"store_id", kStore},
                                                   {"product_id", kProduct},
                                                   {"unit_id", "unit-x"},
                                                   {"delta", 1},
                                                   {"reason", "intake"},
                                                   {"ref_id", "unit-x"},
                                                   {"created_at", 1}});
        const QString before = snapshot();
        auto in = phone(kImei);
        // The intake would name its movement "intake_unit-x", which differs from "legacy", so the
        // clash is not on the primary key. The fixed id is needed to match the unit of the ledger
        // row above.
        in.id = QStringLiteral("unit-x");
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_units->intake(in));
        // The unit, passport, queue and quantity changes are all rolled back together, which is
        // why intake has to keep them in one transaction.
        QCOMPARE(snapshot(), before);
        // The sync is asked for only once the transaction has succeeded; asking earlier would
        // start an upload for rows that no longer exist.
        QCOMPARE(m_syncRequests, 0);
    }

    // --- sale ----------------------------------------------------------------------------

    void recordSaleMarksTheUnitAndItsPassport()
    {
        const ProductUnit unit = m_units->intake(phone(kImei));
        // An older upload attempt of this unit failed; the sale replaces the queued row.
        RawSql(db()).execute("UPDATE sync_queue SET status = 'failed', attempts = 3, max_attempts = 7 "
                             "WHERE id = ?",
                             {"product_unit_" + unit.id});
        m_syncRequests = 0;

        // The first argument is the customer's name, which becomes the owner on the passport.
        // Cases that do not care about it pass std::nullopt.
        m_units->recordSale(QStringLiteral("Chantal"), "sale-9", kStore, "Shop One", unit.id);
        QCOMPARE(m_syncRequests, 1);
        const auto stored = row("product_units", "id", unit.id);
        QCOMPARE(stored->value("status").toString(), QStringLiteral("sold"));
        QCOMPARE(stored->value("sold_sale_id").toString(), QStringLiteral("sale-9"));
        QCOMPARE(stored->value("sync_status").toString(), QStringLiteral("pending_update"));
        const auto queued = row("sync_queue", "id", "product_unit_" + unit.id);
        QCOMPARE(queued->value("status").toString(), QStringLiteral("pending"));
        QCOMPARE(queued->value("attempts").toInt(), 0);
        // Replacing the queued row sets its status back to pending and its attempts from 3 to 0,
        // but keeps the row's own limit of 7 instead of the default 5.
        QCOMPARE(queued->value("max_attempts").toInt(), 7);
        QCOMPARE(count("sync_queue", "entity_type = 'product_unit'"), 1);

        const auto passport = m_passports->byImei(kImei);
        // Unit and passport use different words for the same event: the unit becomes sold, while
        // the passport becomes active, as the device now has an owner.
        QCOMPARE(passport->status, PassportStatus::active);
        QCOMPARE(passport->saleId, std::optional<QString>("sale-9"));
        QCOMPARE(passport->ownerName, std::optional<QString>("Chantal"));
        QCOMPARE(passport->soldByStoreId, std::optional<QString>(kStore));
        QCOMPARE(passport->soldByStoreName, std::optional<QString>("Shop One"));
        // phone() gives no warranty_months, so the sale starts no warranty.
        QCOMPARE(passport->warrantySource, WarrantySource::none);
        QCOMPARE(passport->history.last().type, QStringLiteral("sold"));
        QCOMPARE(row("device_passports", "imei", kImei)->value("sync_status").toString(),
                 QStringLiteral("pending_update"));
        // The sale's own write moves the product's stock, not the unit sale.
        QCOMPARE(quantityOf(kProduct), 1);
    }

    // The warranty the owner typed for new stock goes with the phone: its passport keeps the
    // months, and the sale starts them. A phone taken in second-hand gets none from its form.
    void theTypedWarrantyIsKeptForTheSale_data()
    {
        // The enum travels as an int and is cast back in the test, so its type needs no
        // registration with Qt's meta type system.
        QTest::addColumn<int>("acquisition");
        // A QVariant lets a row hold text, a number or nothing. The invalid QVariant() means that
        // the attribute is left out altogether, which differs from a typed "0", though both give 0
        // months.
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<int>("months");
        QTest::newRow("new stock, 6 months typed") << int(UnitAcquisition::newStock) << QVariant("6") << 6;
        QTest::newRow("new stock, a number") << int(UnitAcquisition::newStock) << QVariant(24) << 24;
        QTest::newRow("refurbished, 3 months") << int(UnitAcquisition::refurbished) << QVariant("3") << 3;
        QTest::newRow("new stock, no warranty typed") << int(UnitAcquisition::newStock) << QVariant() << 0;
        QTest::newRow("new stock, 0 typed") << int(UnitAcquisition::newStock) << QVariant("0") << 0;
        QTest::newRow("new stock, not a number") << int(UnitAcquisition::newStock) << QVariant("a year") << 0;
        QTest::newRow("traded in: none") << int(UnitAcquisition::tradedIn) << QVariant("12") << 0;
        QTest::newRow("swapped in: none") << int(UnitAcquisition::swappedIn) << QVariant("12") << 0;
    }
    // Qt runs this once per row of the _data function, with init() and cleanup() around each run,
    // so the same IMEI can be taken in every time.
    void theTypedWarrantyIsKeptForTheSale()
    {
        QFETCH(int, acquisition);
        QFETCH(QVariant, typed);
        QFETCH(int, months);
        ProductUnitRepository::Intake in = phone(kImei);
        in.acquisition = UnitAcquisition(acquisition);
        if (typed.isValid())
            in.attributes.insert("warranty_months", typed);
        const ProductUnit unit = m_units->intake(in);
        // Checked before the sale: the intake has already decided the months. "12" on a traded-in
        // phone is 0 from the start and is not dropped later by the sale.
        QCOMPARE(m_passports->byImei(kImei)->warrantyMonths, months);
        // Used as the moment for the validity check, and as the start of the warranty should the
        // passport carry no sale date.
        const QDateTime soldAt = QDateTime::currentDateTime();
        m_units->recordSale(QStringLiteral("Chantal"), "sale-9", kStore, "Shop One", unit.id);
        const auto passport = m_passports->byImei(kImei);
        QCOMPARE(passport->warrantyMonths, months);
        if (months == 0) {
            QCOMPARE(passport->warrantySource, WarrantySource::none);
            QVERIFY(!passport->warrantyValid(soldAt));
        } else {
            // The expected end is computed from the passport's own sale date, not from soldAt,
            // because the clock may have moved on between the two calls. For "6" that is
            // warrantyEnd(saleDate, 6).
            QCOMPARE(passport->warrantySource, WarrantySource::network);
            QCOMPARE(passport->warrantyUntil, std::optional<QDateTime>(DevicePassport::warrantyEnd(
                                                  passport->saleDate.value_or(soldAt), months)));
            QVERIFY(passport->warrantyValid(soldAt));
        }
    }

    void saleOfAPieceWithoutImeiOrOfNoPiece()
    {
        const ProductUnit unit = m_units->intake(phone(QString()));
        m_syncRequests = 0;
        // A piece without an IMEI has no passport to update. The sale must still mark the unit and
        // ask for one sync, and must not create a passport.
        m_units->recordSale(std::nullopt, "sale-2", kStore, "", unit.id);
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::sold);
        QCOMPARE(m_units->byId(unit.id)->soldSaleId, std::optional<QString>("sale-2"));
        QCOMPARE(count("device_passports"), 0);
        QCOMPARE(m_syncRequests, 1);

        const QString before = snapshot();
        // An unknown unit id is passed over without an exception, so a caller gets no sign that
        // nothing was marked. The sync counter stays at 1, from the sale before.
        m_units->recordSale(std::nullopt, "sale-3", kStore, "", "no-such-unit");
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 1);
    }

    // --- write-off -------------------------------------------------------------------------

    void writeOffOfAnInStockPiece()
    {
        const ProductUnit unit = m_units->intake(phone(kImei));
        m_syncRequests = 0;
        // Mirrors the intake: the movement id is "writeoff_" plus the unit id, and its delta of -1
        // takes the product from 1 back to 0. The note ends up on both the movement and the
        // passport event.
        m_units->writeOffUnit(kStore, unit.id, QStringLiteral("Removed during intake"));
        QCOMPARE(m_syncRequests, 1);
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::written0ff);
        QCOMPARE(row("product_units", "id", unit.id)->value("status").toString(), QStringLiteral("written_off"));
        const auto movement = row("stock_movements", "id", "writeoff_" + unit.id);
        QVERIFY(movement);
        QCOMPARE(movement->value("delta").toInt(), -1);
        QCOMPARE(movement->value("reason").toString(), QStringLiteral("write_off"));
        QCOMPARE(movement->value("note").toString(), QStringLiteral("Removed during intake"));
        QCOMPARE(movement->value("unit_id").toString(), unit.id);
        QCOMPARE(quantityOf(kProduct), 0);

        const auto passport = m_passports->byImei(kImei);
        QCOMPARE(passport->status, PassportStatus::inStock); // status values stay
        // A write-off shows on the passport only as an added event, so the history grows from 1 to
        // 2 while the status still reads inStock. Look at the last event, not at the status, to
        // tell that a piece is gone.
        QCOMPARE(passport->history.size(), 2);
        QCOMPARE(passport->history.last().type, QStringLiteral("written_off"));
        QCOMPARE(passport->history.last().note, std::optional<QString>("Removed during intake"));
        QCOMPARE(passport->history.last().storeId, std::optional<QString>(kStore));
        QCOMPARE(row("device_passports", "imei", kImei)->value("sync_status").toString(),
                 QStringLiteral("pending_update"));
        QVERIFY(row("sync_queue", "id", "device_passport_" + kImei));
    }

    void writeOffOfASoldPieceMovesNoStock()
    {
        const ProductUnit unit = m_units->intake(phone(QString()));
        // A sold piece has already left the stock by way of its sale, so a write-off movement on
        // top would count it twice. Only the unit's status changes, and the sale id is kept.
        m_units->recordSale(std::nullopt, "sale-4", kStore, "", unit.id);
        m_units->writeOffUnit(kStore, unit.id);
        const ProductUnit after = *m_units->byId(unit.id);
        QCOMPARE(after.status, UnitStatus::written0ff);
        QCOMPARE(after.soldSaleId, std::optional<QString>("sale-4"));
        QCOMPARE(count("stock_movements", "reason = 'write_off'"), 0);
        // Still 1 from the intake, since recordSale() leaves the quantity alone and the sale's own
        // stock change is not part of this case.
        QCOMPARE(quantityOf(kProduct), 1);
    }

    // As with a sale, an unknown id raises no exception, writes nothing and asks for no sync.
    void writeOffOfAnUnknownPieceDoesNothing()
    {
        const QString before = snapshot();
        m_units->writeOffUnit(kStore, "no-such-unit");
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 0);
    }

    void aFailedWriteOffLeavesNothingBehind()
    {
        const ProductUnit unit = m_units->intake(phone(kImei));
        // The same setup as for the failed intake: this row already takes the ledger's place for
        // this product, reason and unit, so the movement of the write-off is rejected and
        // everything done with it must be undone.
        RawSql(db()).insertMap("stock_movements", {{"id", "legacy-writeoff"},
                                                   {"store_id", kStore},
                                                   {"product_id", kProduct},
                                                   {"unit_id", unit.id},
                                                   {"delta", -1},
                                                   {"reason", "write_off"},
                                                   {"ref_id", unit.id},
                                                   {"created_at", 1}});
        const QString before = snapshot();
        m_syncRequests = 0;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_units->writeOffUnit(kStore, unit.id));
        QCOMPARE(snapshot(), before);
        // Read through the repositories too: the unit is still in stock, and the passport has only
        // its intake event.
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::inStock);
        QCOMPARE(m_passports->byImei(kImei)->history.size(), 1);
        QCOMPARE(m_syncRequests, 0);
    }

    // --- refund restore ----------------------------------------------------------------------

    void refundRestoresThePiecesOfTheSale()
    {
        // Two pieces belong to sale-5, one with a passport and one without, and a third belongs to
        // sale-6, to show that the restore goes by the sale and not by the product or store.
        const ProductUnit a = m_units->intake(phone(kImei));
        const ProductUnit b = m_units->intake(phone(QString()));
        const ProductUnit other = m_units->intake(phone(kImei2));
        m_units->recordSale(std::nullopt, "sale-5", kStore, "Shop One", a.id);
        m_units->recordSale(std::nullopt, "sale-5", kStore, "Shop One", b.id);
        m_units->recordSale(std::nullopt, "sale-6", kStore, "Shop One", other.id);
        const qint64 movements = count("stock_movements");
        m_syncRequests = 0;

        // Differs from both the intake time and the clock, so the check on the event below proves
        // that the time passed in is the one recorded.
        const QDateTime refundTime = QDateTime(QDate(2026, 2, 3), QTime(9, 0), Qt::LocalTime);
        // The result is the number of pieces put back. Two pieces still lead to a single sync
        // request.
        QCOMPARE(m_units->restoreSoldUnits(refundTime, "sale-5", kStore, "Shop One"), 2);
        QCOMPARE(m_syncRequests, 1);
        for (const ProductUnit &u : {a, b}) {
            const ProductUnit back = *m_units->byId(u.id);
            QCOMPARE(back.status, UnitStatus::inStock);
            // The link to the sale is cleared to NULL as well, so a piece back in stock does not
            // stay tied to a refunded sale.
            QVERIFY(!back.soldSaleId);
            QVERIFY(!row("product_units", "id", u.id)->value("sold_sale_id").isValid());
        }
        QCOMPARE(m_units->byId(other.id)->status, UnitStatus::sold);
        const auto passport = m_passports->byImei(kImei);
        QCOMPARE(passport->status, PassportStatus::inStock);
        QCOMPARE(passport->history.last().type, QStringLiteral("in_stock"));
        QCOMPARE(passport->history.last().at, refundTime);
        QCOMPARE(count("stock_movements"), movements); // the refund records its own
    }

    void refundOfASaleWithoutPieces()
    {
        const QString before = snapshot();
        // A refund of a sale without tracked pieces is an ordinary case: it returns 0, writes
        // nothing and asks for no sync.
        QCOMPARE(m_units->restoreSoldUnits(QDateTime::currentDateTime(), "sale-none", kStore, ""), 0);
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_syncRequests, 0);
    }

    void refundRestoresOnlyPiecesStillSold()
    {
        const ProductUnit written = m_units->intake(phone(kImei));
        const ProductUnit kept = m_units->intake(phone(QString()));
        m_units->recordSale(std::nullopt, "sale-7", kStore, "", written.id);
        m_units->recordSale(std::nullopt, "sale-7", kStore, "", kept.id);
        // The written-off piece keeps "sale-7" as its sale id, so looking for the sale id alone
        // would find both pieces. The restore must also require the status sold.
        m_units->writeOffUnit(kStore, written.id, QStringLiteral("broken on return"));
        const auto passportBefore = m_passports->byImei(kImei);

        // Two units carry the sale id but one is still sold, hence 1. Without the status check, a
        // broken piece would return to stock.
        QCOMPARE(m_units->restoreSoldUnits(QDateTime::currentDateTime(), "sale-7", kStore, ""), 1);
        QCOMPARE(m_units->byId(written.id)->status, UnitStatus::written0ff);
        QCOMPARE(m_units->byId(written.id)->soldSaleId, std::optional<QString>("sale-7"));
        QCOMPARE(m_units->byId(kept.id)->status, UnitStatus::inStock);
        // A piece that is not restored gets no new passport event either.
        QCOMPARE(m_passports->byImei(kImei)->history.size(), passportBefore->history.size());
    }

    void refundLeavesSoldAPieceWhoseImeiIsInStockAgain()
    {
        const ProductUnit sold = m_units->intake(phone(kImei));
        const ProductUnit plain = m_units->intake(phone(QString()));
        m_units->recordSale(std::nullopt, "sale-8", kStore, "", sold.id);
        m_units->recordSale(std::nullopt, "sale-8", kStore, "", plain.id);
        // Allowed because the first piece is sold. From here on, putting that one back would give
        // the store two live pieces with one IMEI, which the unique index rejects.
        const ProductUnit again = m_units->intake(phone(kImei)); // taken in again meanwhile

        // The clashing piece is skipped instead of failing the whole refund, so the other piece of
        // the sale is still restored and the result is 1, not 2.
        QCOMPARE(m_units->restoreSoldUnits(QDateTime::currentDateTime(), "sale-8", kStore, ""), 1);
        QCOMPARE(m_units->byId(sold.id)->status, UnitStatus::sold);
        QCOMPARE(m_units->byId(plain.id)->status, UnitStatus::inStock);
        QCOMPARE(m_units->byId(again.id)->status, UnitStatus::inStock);
    }

    void refundJoinsTheCallersTransaction()
    {
        const ProductUnit unit = m_units->intake(phone(kImei));
        m_units->recordSale(std::nullopt, "sale-10", kStore, "", unit.id);
        const QString before = snapshot();
        // The exception has to pass out of transaction() for the outer rollback to happen. If the
        // restore committed on its own, its changes would survive, and the snapshot below would
        // differ.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db().transaction([&] {
            // Inside a lambda a failed QCOMPARE returns from the lambda only. The throw is then
            // skipped, so the outer check fails too and the case cannot pass by mistake.
            QCOMPARE(m_units->restoreSoldUnits(QDateTime::currentDateTime(), "sale-10", kStore, ""), 1);
            throw std::runtime_error("the refund failed after the restore");
        }));
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_units->byId(unit.id)->status, UnitStatus::sold);
    }

    // --- queries ------------------------------------------------------------------------------

    void forProductOrdersByLabelThenPrice()
    {
        // The pieces have no IMEI, so all four can be in stock together, and fixed ids make the
        // resulting order easy to compare.
        const auto add = [&](const QString &id, std::optional<QString> label, qint64 price) {
            auto in = phone(QString());
            in.id = id;
            in.variantLabel = std::move(label);
            in.sellingPrice = price;
            m_units->intake(in);
        };
        // Added in an order that matches neither the labels nor the prices, so the expected list
        // can only come from sorting.
        add("u-b2", "B", 200);
        add("u-a", "A", 500);
        add("u-none", std::nullopt, 900);
        add("u-b1", "B", 100);
        m_units->writeOffUnit(kStore, "u-a");

        QStringList ids;
        for (const ProductUnit &u : m_units->forProduct(kProduct))
            ids << u.id;
        // The piece without a label comes first although its price of 900 is the highest, so the
        // label is compared before the price. Within "B" the price decides: 100 before 200. The
        // written-off "u-a" is still listed.
        QCOMPARE(ids, (QStringList{"u-none", "u-a", "u-b1", "u-b2"}));
        ids.clear();
        // The second argument limits the list to pieces in stock, which drops "u-a" and keeps the
        // order of the rest.
        for (const ProductUnit &u : m_units->forProduct(kProduct, true))
            ids << u.id;
        QCOMPARE(ids, (QStringList{"u-none", "u-b1", "u-b2"}));
    }

    void availabilityOfTheStore()
    {
        // 301 in-stock pieces: every one is listed, newest first (the oldest too).
        db().transaction([&] {
            for (int i = 0; i < 301; ++i) {
                auto in = phone(QString());
                // Pads the number with zeros to three digits, so 7 becomes "u-007" and the ids run
                // from "u-000" to "u-300" in the order of their age.
                in.id = QStringLiteral("u-%1").arg(i, 3, 10, QLatin1Char('0'));
                // Each piece is one minute younger than the one before, which gives "newest first"
                // a single right answer.
                in.now = intakeTime().addSecs(i * 60);
                in.deferSync = true;
                m_units->intake(in);
            }
        });
        // One piece in the other store, which must show up neither in the list nor in the counts
        // of kStore.
        auto elsewhere = phone(QString(), kOtherStore);
        elsewhere.productId = "prod-2";
        m_units->intake(elsewhere);

        const QList<ProductUnit> available = m_units->availableForStore(kStore);
        QCOMPARE(available.size(), 301);
        QCOMPARE(available.first().id, QStringLiteral("u-300"));
        QCOMPARE(available.last().id, QStringLiteral("u-000"));

        m_units->writeOffUnit(kStore, "u-000");
        const QHash<QString, int> counts = m_units->availableCounts(kStore);
        // One entry, because only kProduct has pieces available in this store. The written-off
        // piece no longer counts: 301 - 1 = 300.
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.value(kProduct), 300);
        QCOMPARE(m_units->availableCounts(kOtherStore).value("prod-2"), 1);
        QVERIFY(m_units->availableCounts("store-empty").isEmpty());
        // The quantity on the product row agrees with the number of pieces in stock, as each
        // intake added 1 and the write-off took 1 away.
        QCOMPARE(quantityOf(kProduct), 300);
    }

    // The store's list reads each piece whole: every field as the piece itself reads by id.
    void theStoresListReadsEachPieceWhole()
    {
        auto in = phone(kImei);
        // Fills the fields that phone() leaves empty, so that the comparison below covers them
        // too.
        in.note = QStringLiteral("Box and charger");
        in.variantLabel = QStringLiteral("128 GB Black");
        const ProductUnit added = m_units->intake(in);
        // Saves a changed copy, so the piece has been through an update as well as an insert
        // before the two ways of reading it are compared.
        m_units->save(added.copyWith(155'000));
        const ProductUnit stored = *m_units->byId(added.id);
        // Guards the comparison: if these fields were empty, a list query that forgot to read them
        // would still match.
        QVERIFY(stored.imei && stored.variantLabel && stored.note && stored.updatedAt);
        QVERIFY(!stored.attributes.isEmpty());

        const QList<ProductUnit> listed = m_units->availableForStore(kStore);
        QCOMPARE(listed.size(), 1);
        const ProductUnit &unit = listed.first();
        QCOMPARE(unit.toJson(), stored.toJson());
        // The times are compared on their own, so the check does not rely on toJson() carrying
        // them in full.
        QCOMPARE(unit.createdAt, stored.createdAt);
        QCOMPARE(unit.updatedAt, stored.updatedAt);

        // Stale stock reads the same piece once it has sat long enough.
        const auto stale = m_units->staleStockForStore(kStore, 30, stored.createdAt->addDays(95));
        // The current time is passed in, so a piece can be made 95 days old without waiting. That
        // is well past the 30 given, and the advice reports those 95 days.
        QCOMPARE(stale.size(), 1);
        QCOMPARE(stale.first().unit.toJson(), stored.toJson());
        QCOMPARE(stale.first().advice.daysInStock, 95);
    }

    // --- passports ----------------------------------------------------------------------------

    void passportFoundByImeiTypedWithSeparators()
    {
        m_units->intake(phone(kImei));
        // Spaces and dashes are dropped before the lookup: "35 6938 0356 43809" turns into
        // 356938035643809, the key under which the passport is stored.
        QVERIFY(m_passports->byImei("35 6938 0356 43809"));
        QVERIFY(m_passports->byImei("356938-035643-809"));
        QVERIFY(!m_passports->byImei(kImei2));
        QVERIFY(!m_passports->byImei(""));
    }

    void passportsFoundByOwnerPhoneDigitsOrSale()
    {
        const ProductUnit a = m_units->intake(phone(kImei));
        const ProductUnit b = m_units->intake(phone(kImei2));
        m_units->recordSale("Awa", "sale-11", kStore, "Shop One", a.id);
        m_units->recordSale("Bello", "sale-12", kStore, "Shop One", b.id);
        // The unit repository's recordSale() takes no phone number, so the passport's own method
        // is called for the same sale to add it.
        DevicePassportRepository::RecordSale phoneSale;
        phoneSale.customerName = "Awa";
        phoneSale.customerPhone = "+237 699-00-11-22";
        phoneSale.imei = kImei;
        phoneSale.saleId = "sale-11";
        phoneSale.storeId = kStore;
        phoneSale.storeName = "Shop One";
        QVERIFY(m_passports->recordSale(phoneSale));

        // Searches by phone or by sale; the one not wanted is std::nullopt. The number is matched
        // by its digits, so the plus sign, space and dashes it was saved with do not matter.
        const auto byPhone = m_passports->findBy(QStringLiteral("237699001122"), std::nullopt);
        QCOMPARE(byPhone.size(), 1);
        QCOMPARE(byPhone.first().imei, kImei);
        // All digits have to match: the same number without its leading 237 finds nothing.
        QVERIFY(m_passports->findBy(QStringLiteral("699001122"), std::nullopt).isEmpty());
        const auto bySale = m_passports->findBy(std::nullopt, QStringLiteral("sale-12"));
        QCOMPARE(bySale.size(), 1);
        QCOMPARE(bySale.first().imei, kImei2);
    }

    // Each change to a passport needs an existing one. For an unknown IMEI the methods return an
    // empty or false result instead of creating a passport, so callers must check the result.
    void passportChangesOfAnUnknownImeiWriteNothing()
    {
        const QString before = snapshot();
        DevicePassportRepository::RecordSale sale;
        sale.imei = kImei;
        sale.saleId = "s";
        QVERIFY(!m_passports->recordSale(sale));
        QVERIFY(!m_passports->setStatus(kImei, QDateTime::currentDateTime(), PassportStatus::swapped, kStore, ""));
        QVERIFY(!m_passports->recordWriteOff(kImei, QDateTime::currentDateTime(), kStore, {}));
        QCOMPARE(snapshot(), before);
    }

    void aLaterSaveReplacesTheQueuedPassport()
    {
        m_units->intake(phone(kImei));
        const auto swapped =
            m_passports->setStatus(kImei, QDateTime::currentDateTime(), PassportStatus::swapped, kOtherStore, "Two");
        QVERIFY(swapped);
        // The intake and the status change share one queue row, because its id is
        // "device_passport_" plus the IMEI. The queue holds no history of the single changes.
        QCOMPARE(count("sync_queue", "entity_type = 'device_passport'"), 1);
        const auto stored = m_passports->byImei(kImei);
        QCOMPARE(stored->status, PassportStatus::swapped);
        // The event names the store that made the change, which need not be the one that took the
        // device in.
        QCOMPARE(stored->history.last().storeId, std::optional<QString>(kOtherStore));
        // The first write's creation time stays.
        QCOMPARE(stored->createdAt, std::optional<QDateTime>(intakeTime()));
    }
};

// The .moc file has to be included below because a class with Q_OBJECT is defined in this source
// file and not in a header; without it the class's meta-object code would be missing when linking.
KIVO_TEST_MAIN(TestUnitRepository)
#include "tst_unit_repository.moc"
