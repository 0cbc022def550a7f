// The sale screen's catalogue read and search: which rows of the local database reach the
// grid, in which order, with which fields, and how the search text narrows them.
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/sales_ops.h"
#include "features/sales/domain/pos_catalogue.h"
#include "support/test_main.h"

#include <QTemporaryDir>

namespace {

// Both insert() and read() use this id, so a row under another store id, such as "store-2", tests
// the store filter.
const QString kStore = QStringLiteral("store-1");

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so no
// test sees rows left by another. The read tests go through the local database; the search tests
// build ProductModel values in memory and pass them straight to PosCatalogue.
class TestPosCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The database file lives inside m_dir, so this must be released first. Declaring it after
    // m_dir gives the same order on destruction, as members are destroyed in reverse.
    std::shared_ptr<AppDatabase> m_db;

    // Writes the row directly through RawSql, so each test picks its own quantity, tracking flag
    // and update time. The created and updated times get the same value.
    void insert(const QString &id, qint64 quantity, bool tracks, qint64 updatedAt, const QVariantMap &extra = {})
    {
        // Columns not named here, such as is_active and low_stock_threshold, fall to the table's
        // defaults. The tests count on this: a plain row must come back as active.
        QVariantMap row{{"id", id},
                        {"store_id", kStore},
                        {"custom_name", QStringLiteral("Name %1").arg(id)},
                        {"cost_price", 100},
                        {"selling_price", 250},
                        {"quantity", quantity},
                        {"tracks_stock", tracks ? 1 : 0},
                        {"sync_status", "synced"},
                        {"created_at", updatedAt},
                        {"updated_at", updatedAt}};
        // QVariantMap::insert replaces the value of an existing key, so extra can override a
        // default above as well as add a column.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            row.insert(it.key(), it.value());
        RawSql(*m_db).insertMap(QStringLiteral("local_products"), row);
    }

    QList<ProductModel> read() { return m_db->sales().sellableProducts(kStore); }

    static QStringList idsOf(const QList<ProductModel> &products)
    {
        QStringList ids;
        for (const ProductModel &p : products)
            ids << p.id;
        return ids;
    }

    // Builds a product that setProducts() keeps. An empty category leaves the optional unset
    // instead of storing an empty string.
    static ProductModel product(const QString &id, const QString &name, const QString &category = {})
    {
        ProductModel p;
        p.id = id;
        p.storeId = kStore;
        p.customName = name;
        if (!category.isEmpty())
            p.category = category;
        // Must be above zero: setProducts() drops a product left at 0, as
        // setProductsDropsWhatCannotBeSold() shows.
        p.quantity = 3;
        return p;
    }

private slots:
    void init()
    {
        // The directory has to exist before the database, whose path is built from it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_shared<AppDatabase>(m_dir->filePath(QStringLiteral("kivo_app.sqlite")));
    }

    void cleanup()
    {
        // Let go of the database before the directory: QTemporaryDir deletes its contents when
        // destroyed, and the file should not be open at that point.
        m_db.reset();
        m_dir.reset();
    }

    // Only what can be sold reaches the grid, newest change first.
    void readKeepsSellableRowsNewestFirst()
    {
        // The insert order (1000, 3000, 2000) differs from the expected one, so a read in plain
        // insert order would fail.
        insert(QStringLiteral("old"), 4, true, 1000);
        insert(QStringLiteral("new"), 4, true, 3000);
        insert(QStringLiteral("loose"), 0, false, 2000);    // untracked, none counted: offered
        insert(QStringLiteral("sold-out"), 0, true, 4000);  // tracked, none left: not offered
        insert(QStringLiteral("negative"), -2, true, 4000); // tracked, below 1: not offered
        // This row and the next have plenty of stock and a later time than the sellable rows, so
        // if either filter were lost they would show up at the front.
        insert(QStringLiteral("off"), 9, true, 5000, {{"is_active", 0}});
        insert(QStringLiteral("deleted"), 9, true, 5000, {{"deleted_at", 4500}});
        // In stock and the newest of all at 6000, so only its store id keeps it out of the result.
        RawSql(*m_db).insertMap(QStringLiteral("local_products"), {{"id", "elsewhere"},
                                                                   {"store_id", "store-2"},
                                                                   {"custom_name", "Other"},
                                                                   {"cost_price", 1},
                                                                   {"selling_price", 2},
                                                                   {"quantity", 5},
                                                                   {"created_at", 6000},
                                                                   {"updated_at", 6000}});
        // The remaining times are 3000, 2000 and 1000, which gives new, loose, old.
        QCOMPARE(idsOf(read()), (QStringList{"new", "loose", "old"}));
    }

    // Rows of one update time keep the newest insert first, as the inventory list does.
    void readBreaksTiesByNewestInsert()
    {
        insert(QStringLiteral("a"), 1, true, 1000);
        insert(QStringLiteral("b"), 1, true, 1000);
        insert(QStringLiteral("c"), 1, true, 1000);
        QCOMPARE(idsOf(read()), (QStringList{"c", "b", "a"}));
    }

    void readFillsTheFieldsTheSaleUses()
    {
        insert(QStringLiteral("full"), 7, true, 1000,
               {{"global_name_en", "Rice 5kg"},
                {"global_name_fr", "Riz 5kg"},
                {"min_price", 200},
                {"low_stock_threshold", 3},
                {"category", "Food"},
                {"unit", "bag"},
                {"image_url", "https://img.example/rice.png"},
                {"image_public_id", "rice"}});
        // The older time, 500 against 1000, puts this row second, which the indexes below depend
        // on. With no stock it is still read because it is untracked.
        insert(QStringLiteral("bare"), 0, false, 500);
        const QList<ProductModel> products = read();
        // QCOMPARE leaves the test function on failure, so the indexing below runs only when both
        // rows are there.
        QCOMPARE(products.size(), 2);
        const ProductModel &full = products[0];
        QCOMPARE(full.id, QStringLiteral("full"));
        QCOMPARE(full.storeId, kStore);
        // QCOMPARE needs both sides to have one type, hence the expected value wrapped in
        // std::optional.
        QCOMPARE(full.customName, std::optional<QString>(QStringLiteral("Name full")));
        QCOMPARE(full.globalNameEn, std::optional<QString>(QStringLiteral("Rice 5kg")));
        QCOMPARE(full.globalNameFr, std::optional<QString>(QStringLiteral("Riz 5kg")));
        QCOMPARE(full.costPrice, 100);
        QCOMPARE(full.sellingPrice, 250);
        QCOMPARE(full.minPrice, std::optional<qint64>(200));
        QCOMPARE(full.quantity, 7);
        QCOMPARE(full.lowStockThreshold, 3);
        QVERIFY(full.tracksStock);
        QCOMPARE(full.category, std::optional<QString>(QStringLiteral("Food")));
        QCOMPARE(full.unit, std::optional<QString>(QStringLiteral("bag")));
        QCOMPARE(full.imageUrl, std::optional<QString>(QStringLiteral("https://img.example/rice.png")));
        QCOMPARE(full.imagePublicId, std::optional<QString>(QStringLiteral("rice")));
        QVERIFY(full.isActive);
        QVERIFY(!full.deletedAt);

        const ProductModel &bare = products[1];
        QVERIFY(!bare.tracksStock);
        QCOMPARE(bare.lowStockThreshold, 5); // the column's default
        // A column left unset must arrive as an empty optional, so that no minimum price can be
        // told apart from a minimum of 0.
        QVERIFY(!bare.minPrice);
        QVERIFY(!bare.category);
        QVERIFY(!bare.unit);
        QVERIFY(!bare.imageUrl);
        QVERIFY(!bare.globalNameEn);
    }

    // A list handed over by another caller is still filtered to what can be sold.
    void setProductsDropsWhatCannotBeSold()
    {
        // All three products share the name "Soap", so only the quantity and the active flag can
        // separate them.
        ProductModel soldOut = product(QStringLiteral("x"), QStringLiteral("Soap"));
        soldOut.quantity = 0;
        ProductModel inactive = product(QStringLiteral("y"), QStringLiteral("Soap"));
        inactive.isActive = false;
        PosCatalogue cat;
        cat.setProducts({product(QStringLiteral("a"), QStringLiteral("Soap")), soldOut, inactive},
                        QStringLiteral("en"));
        QCOMPARE(cat.tileCount(), 1);
        QCOMPARE(cat.productOf(cat.tiles()[0]).id, QStringLiteral("a"));
    }

    // Qt Test pairs this with search() by the _data suffix, and the column names must match the
    // names given to QFETCH there.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // The ids are listed in the order search() passes the products to setProducts(), and the
        // comparison checks that order too.
        QTest::newRow("empty keeps all") << "" << QStringList{"tea", "soap", "rice", "milk"};
        QTest::newRow("spaces only keep all") << "   " << QStringList{"tea", "soap", "rice", "milk"};
        QTest::newRow("name, any case") << "SOAP" << QStringList{"soap"};
        QTest::newRow("trimmed") << "  tea " << QStringList{"tea"};
        // "bever" is in neither name; tea and milk are found through their category "Beverages".
        QTest::newRow("part of a category") << "bever" << QStringList{"tea", "milk"};
        QTest::newRow("inside a word") << "ic" << QStringList{"rice"};
        // The inner space counts, and case folding must cover É: "LAIT É" has to match the start
        // of "Lait Écrémé".
        QTest::newRow("accented, any case") << "LAIT É" << QStringList{"milk"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        // Soap has the category "Hygiene", so "soaphyg" would match if the two texts were put
        // together with nothing between them.
        QTest::newRow("name and category are not joined") << "soaphyg" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        PosCatalogue cat;
        cat.setProducts({product(QStringLiteral("tea"), QStringLiteral("Green Tea"), QStringLiteral("Beverages")),
                         product(QStringLiteral("soap"), QStringLiteral("Soap"), QStringLiteral("Hygiene")),
                         product(QStringLiteral("rice"), QStringLiteral("Rice")),
                         product(QStringLiteral("milk"), QStringLiteral("Lait Écrémé"), QStringLiteral("Beverages"))},
                        QStringLiteral("en"));
        cat.setSearch(text);
        QStringList found;
        for (const PosCatalogue::Tile &t : cat.tiles())
            found << cat.productOf(t).id;
        QCOMPARE(found, ids);
    }

    // The keys follow the product list they were made for: a search over a new list (new names,
    // a new language) finds by the new texts, whether the keys were made early or at the search.
    void theSearchFollowsANewProductList_data()
    {
        QTest::addColumn<bool>("preparedEarly");
        QTest::newRow("keys made at the search") << false;
        QTest::newRow("keys made before") << true;
    }
    void theSearchFollowsANewProductList()
    {
        QFETCH(bool, preparedEarly);
        PosCatalogue cat;
        ProductModel tea = product(QStringLiteral("tea"), QStringLiteral("Green Tea"), QStringLiteral("Beverages"));
        cat.setProducts({tea, product(QStringLiteral("soap"), QStringLiteral("Soap"))}, QStringLiteral("en"));
        if (preparedEarly)
            cat.prepareSearch();
        cat.setSearch(QStringLiteral("tea"));
        QCOMPARE(cat.tileCount(), 1);

        tea.customName = std::nullopt;
        // The English name still contains "tea", so the count of 0 below also shows that under
        // "fr" the search does not look at it.
        tea.globalNameEn = QStringLiteral("Black Tea");
        tea.globalNameFr = QStringLiteral("Thé noir");
        // The search text "tea" is not set again: the catalogue keeps it and applies it to the new
        // list.
        cat.setProducts({tea, product(QStringLiteral("soap"), QStringLiteral("Savon"))}, QStringLiteral("fr"));
        if (preparedEarly)
            cat.prepareSearch();
        QCOMPARE(cat.tileCount(), 0); // "tea" is no longer in any name
        cat.setSearch(QStringLiteral("THÉ"));
        QCOMPARE(cat.tileCount(), 1);
        // With the custom name cleared, the display name comes from the French global name because
        // the language is now "fr".
        QCOMPARE(cat.displayName(cat.tiles()[0]), QStringLiteral("Thé noir"));
        cat.setSearch(QStringLiteral("savon"));
        QCOMPARE(cat.productOf(cat.tiles()[0]).id, QStringLiteral("soap"));
    }

    // Narrowing and widening the search one key at a time gives the same result as a fresh search.
    void typingMatchesAFreshSearch()
    {
        QList<ProductModel> products;
        const QStringList words{"Rice", "Soap", "Milk"};
        // The word repeats every three products, so the names run "Rice 0", "Soap 1", "Milk 2",
        // "Rice 3". "soap" matches 100 of the 300, and "soap 1" matches 39: 1, 10 to 19 and 100 to
        // 199, in steps of three.
        for (int i = 0; i < 300; ++i)
            products << product(QStringLiteral("p%1").arg(i), QStringLiteral("%1 %2").arg(words[i % 3]).arg(i));
        PosCatalogue typed;
        typed.setProducts(products, QStringLiteral("en"));
        const QString word = QStringLiteral("soap 1");
        QList<QString> steps;
        // Starts at the empty text and ends with the whole word, which makes 7 steps for its 6
        // characters.
        for (int i = 0; i <= word.size(); ++i)
            steps << word.left(i);
        // Starts one character short so the full word is not repeated, then goes back to the empty
        // text in 6 more steps.
        for (int i = word.size() - 1; i >= 0; --i)
            steps << word.left(i);
        for (const QString &step : steps) {
            typed.setSearch(step);
            // Made anew at each step so it carries nothing over from earlier searches, while typed
            // keeps its state through all 13.
            PosCatalogue fresh;
            fresh.setProducts(products, QStringLiteral("en"));
            fresh.setSearch(step);
            QCOMPARE(typed.tiles(), fresh.tiles());
        }
    }
};

// The moc file is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
KIVO_TEST_MAIN(TestPosCatalogue)
#include "tst_pos_catalogue.moc"
