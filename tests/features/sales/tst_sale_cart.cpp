// The sale screen's cart arithmetic and its catalogue rules, without widgets.
#include "features/sales/domain/pos_catalogue.h"
#include "features/sales/domain/sale_cart.h"
#include "support/test_main.h"

#include <QObject>

namespace {

// Builds small carts and catalogues in memory and compares the amounts, limits and tiles they
// report with figures worked out by hand. The helpers make a product, a piece of a product and a
// one-line cart; the slots then change a discount, a quantity or a search and read the derived
// values back. Amounts are whole numbers, so rounding is part of what is checked. Each test makes
// its own cart or catalogue, so no state passes from one slot to the next.
ProductModel product(const QString &id, qint64 price, qint64 quantity, bool tracks = true,
                     std::optional<qint64> minPrice = std::nullopt)
{
    ProductModel p;
    p.id = id;
    p.storeId = QStringLiteral("s1");
    p.customName = QStringLiteral("Item ") + id;
    p.sellingPrice = price;
    p.quantity = quantity;
    p.tracksStock = tracks;
    p.minPrice = minPrice;
    return p;
}

// The variant's label is the same text as its key, so a test can recognise a tile by its label
// from the key it put in.
ProductUnit unit(const QString &id, const QString &productId, const QString &variant, qint64 price)
{
    ProductUnit u;
    u.id = id;
    u.productId = productId;
    u.storeId = QStringLiteral("s1");
    u.variantKey = variant;
    u.variantLabel = variant;
    u.sellingPrice = price;
    return u;
}

// A cart of one line of `price` x `qty`.
SaleCart cartOf(qint64 price, qint64 qty, std::optional<qint64> minPrice = std::nullopt)
{
    SaleCart cart;
    // The stock and the line's maximum are both 1,000, well above the quantities the callers use,
    // so the cap never changes their figures.
    cart.setProductQuantity(product(QStringLiteral("p"), price, 1000, true, minPrice), QStringLiteral("P"), qty, 1000);
    return cart;
}

} // namespace

class TestSaleCart : public QObject {
    Q_OBJECT
private slots:
    // Three amounts are kept apart: what the discount asks for, what is left to pay, and the part
    // of the discount really taken. They differ once the discount passes the subtotal: 150% of
    // 2,000 asks for 3,000, the total stops at 0, and 2,000 is recorded.
    void totals_data()
    {
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("requested");
        QTest::addColumn<qint64>("grandTotal");
        QTest::addColumn<qint64>("recorded");
        // 10% of 1,005 is 100.5, taken as 101, which leaves 904. The next row reaches the same 904
        // from 1,004, whose 100.4 goes down to 100, so the pair pins both sides of the rounding.
        QTest::newRow("10% of 1,005 rounds the half up") << 1005LL << "percent" << 10LL << 101LL << 904LL << 101LL;
        QTest::newRow("10% of 1,004 rounds down") << 1004LL << "percent" << 10LL << 100LL << 904LL << 100LL;
        QTest::newRow("15% of 10 is 1.5 -> 2") << 10LL << "percent" << 15LL << 2LL << 8LL << 2LL;
        QTest::newRow("0% changes nothing") << 5000LL << "percent" << 0LL << 0LL << 5000LL << 0LL;
        QTest::newRow("150% stops at 0") << 2000LL << "percent" << 150LL << 3000LL << 0LL << 2000LL;
        QTest::newRow("fixed below subtotal") << 5000LL << "fixed" << 1200LL << 1200LL << 3800LL << 1200LL;
        QTest::newRow("fixed 8,000 on 5,000 stops at 0") << 5000LL << "fixed" << 8000LL << 8000LL << 0LL << 5000LL;
    }
    void totals()
    {
        QFETCH(qint64, subtotal);
        QFETCH(QString, type);
        QFETCH(qint64, value);
        QFETCH(qint64, requested);
        QFETCH(qint64, grandTotal);
        QFETCH(qint64, recorded);
        // One piece at the price of the subtotal makes the two equal, so the row's figures need no
        // multiplying.
        SaleCart cart = cartOf(subtotal, 1);
        cart.setDiscount(type, value);
        QCOMPARE(cart.subtotal(), subtotal);
        QCOMPARE(cart.requestedDiscount(), requested);
        QCOMPARE(cart.grandTotal(), grandTotal);
        QCOMPARE(cart.discountAmount(), recorded);
        // This balance holds for the recorded discount, not for the requested one: 8,000 asked on
        // 5,000 records 5,000, and 5,000 + 0 is the subtotal.
        QCOMPARE(cart.discountAmount() + cart.grandTotal(), cart.subtotal());
    }

    // A percentage is worked out again from the current lines: three pieces at 1,000 make 3,000,
    // of which 10% is 300. A fixed 250 stays 250 when the quantity falls back to 1, which leaves
    // 750 to pay.
    void percentFollowsCartChangesFixedDoesNot()
    {
        SaleCart cart = cartOf(1000, 1);
        cart.setDiscount(SaleCart::kPercent, 10);
        cart.updateQuantity(0, 3);
        QCOMPARE(cart.requestedDiscount(), 300);
        cart.setDiscount(SaleCart::kFixed, 250);
        cart.updateQuantity(0, 1);
        QCOMPARE(cart.requestedDiscount(), 250);
        QCOMPARE(cart.grandTotal(), 750);
    }

    // Taken as it stands, -10% would raise the total from 1,000 to 1,100. The value reads 0
    // afterwards and the price is unchanged.
    void negativeDiscountIsRefused()
    {
        SaleCart cart = cartOf(1000, 1);
        cart.setDiscount(SaleCart::kPercent, -10);
        QCOMPARE(cart.discountValue(), 0);
        QCOMPARE(cart.grandTotal(), 1000);
    }

    // With no line there is nothing for the 500 to come off, so the recorded discount is 0 and the
    // total stays at 0 instead of falling to -500.
    void emptyCartTotalsAreZero()
    {
        SaleCart cart;
        cart.setDiscount(SaleCart::kFixed, 500);
        QCOMPARE(cart.subtotal(), 0);
        QCOMPARE(cart.grandTotal(), 0);
        QCOMPARE(cart.discountAmount(), 0);
    }

    // The asked value is the new quantity, not a step: a tap on minus at 1 asks for 0. Zero and
    // below take the line out, and a value over the maximum is cut to it instead of being refused.
    void quantityChanges_data()
    {
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("expected"); // -1: line removed
        QTest::newRow("minus at 1 removes") << 5LL << 1LL << 0LL << -1LL;
        QTest::newRow("negative removes") << 5LL << 3LL << -2LL << -1LL;
        QTest::newRow("plus within the maximum") << 5LL << 2LL << 3LL << 3LL;
        QTest::newRow("above the maximum is cut") << 5LL << 2LL << 9LL << 5LL;
        // A maximum of 1 is what addUnit() gives its lines, as unitsAndServices() shows, so one
        // particular piece cannot be sold twice on a line.
        QTest::newRow("unit line stays at 1") << 1LL << 1LL << 2LL << 1LL;
    }
    void quantityChanges()
    {
        QFETCH(qint64, maximum);
        QFETCH(qint64, start);
        QFETCH(qint64, asked);
        QFETCH(qint64, expected);
        SaleCart cart;
        cart.setProductQuantity(product(QStringLiteral("p"), 100, maximum), QStringLiteral("P"), start, maximum);
        QCOMPARE(cart.items().first().quantity, start);
        // True goes with the line gone and the cart empty. False goes with a line that stays, also
        // when its quantity was cut, as with 9 asked against a maximum of 5.
        const bool emptied = cart.updateQuantity(0, asked);
        if (expected < 0) {
            QVERIFY(emptied);
            QVERIFY(cart.isEmpty());
        } else {
            QVERIFY(!emptied);
            QCOMPARE(cart.items().first().quantity, expected);
        }
    }

    // The two ways to an empty cart differ. Taking the last line out keeps the discount and the
    // customer for the next line, while clear() goes back to a new cart: percent, 0, nothing below
    // the minimum and no name.
    void removingTheLastLineKeepsTheDiscountClearEmptiesIt()
    {
        SaleCart cart = cartOf(1000, 1);
        cart.setDiscount(SaleCart::kFixed, 100, 40);
        cart.setCustomerName(QStringLiteral("Awa"));
        cart.updateQuantity(0, 0);
        QCOMPARE(cart.discountType(), SaleCart::kFixed);
        QCOMPARE(cart.discountValue(), 100);
        QCOMPARE(cart.customerName(), QStringLiteral("Awa"));
        // A filled cart replaces the emptied one, so that clear() has a line, a discount, an
        // amount below the minimum and a name to take away.
        cart = cartOf(1000, 1);
        cart.setDiscount(SaleCart::kFixed, 100, 40);
        cart.setCustomerName(QStringLiteral("Awa"));
        cart.clear();
        QVERIFY(cart.isEmpty());
        QCOMPARE(cart.discountType(), SaleCart::kPercent);
        QCOMPARE(cart.discountValue(), 0);
        QCOMPARE(cart.belowMinAmount(), 0);
        QVERIFY(!cart.customerName());
    }

    void addingStopsAtSellableStock()
    {
        // 3 in stock, 1 held by an unpaid invoice: two taps, the third is refused.
        const ProductModel p = product(QStringLiteral("p"), 500, 3);
        const qint64 max = productLineMaximum(p, 1);
        QCOMPARE(max, 2);
        SaleCart cart;
        QVERIFY(cart.addProduct(p, QStringLiteral("P"), max));
        QVERIFY(cart.addProduct(p, QStringLiteral("P"), max));
        QVERIFY(!cart.addProduct(p, QStringLiteral("P"), max));
        // Adding the same product again raises its line instead of opening a second one, and the
        // refused third tap leaves the quantity at 2.
        QCOMPARE(cart.lineCount(), 1);
        QCOMPARE(cart.items().first().quantity, 2);
        QCOMPARE(cart.items().first().maxQuantity, 2);
    }

    // Two in stock with two held leaves a maximum of 0; five held against two is more than the
    // shelf has. In both cases no line is made, neither by adding nor by setting a quantity.
    void stockWhollyHeldIsNotAdded()
    {
        const ProductModel p = product(QStringLiteral("p"), 500, 2);
        SaleCart cart;
        QVERIFY(!cart.addProduct(p, QStringLiteral("P"), productLineMaximum(p, 2)));
        QVERIFY(cart.isEmpty());
        cart.setProductQuantity(p, QStringLiteral("P"), 1, productLineMaximum(p, 5));
        QVERIFY(cart.isEmpty());
    }

    void untrackedGoesUpTo9999AndPriceOverrideReplaces()
    {
        const ProductModel p = product(QStringLiteral("p"), 500, 0, false);
        // The stored quantity of 0 does not count for a product without stock tracking; its line
        // is limited by 9,999 alone.
        QCOMPARE(productLineMaximum(p, 0), 9999);
        SaleCart cart;
        cart.addProduct(p, QStringLiteral("P"), 9999);
        // The price given with the second tap holds for the whole line: both pieces are now at
        // 450, not one at 500 and one at 450.
        cart.addProduct(p, QStringLiteral("P"), 9999, 450);
        QCOMPARE(cart.items().first().quantity, 2);
        QCOMPARE(cart.items().first().unitPrice, 450);
        cart.setProductQuantity(p, QStringLiteral("P"), 20000, 9999);
        QCOMPARE(cart.items().first().quantity, 9999);
    }

    void unitsAndServices()
    {
        const ProductModel phone = product(QStringLiteral("ph"), 90000, 2);
        SaleCart cart;
        QVERIFY(
            cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("u1"), QStringLiteral("123456"), 85000, 70000));
        // A piece is recognised by its own id, so adding u1 again is refused, while u2 of the same
        // product gets a line of its own.
        QVERIFY(!cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("u1"), QStringLiteral("123456"), 85000,
                              70000));
        QVERIFY(cart.addUnit(phone, QStringLiteral("Phone"), QStringLiteral("u2"), std::nullopt, 85000, std::nullopt));
        // The identifier is joined to the name when there is one; a piece without it keeps the
        // plain product name.
        QCOMPARE(cart.items()[0].name, QStringLiteral("Phone · 123456"));
        QCOMPARE(cart.items()[1].name, QStringLiteral("Phone"));
        QCOMPARE(cart.items()[0].maxQuantity, 1);
        cart.addService(QStringLiteral("svc"), QStringLiteral("Repair"), 3000);
        // Unlike pieces, a service added twice shares one line, so the cart has three lines and
        // the service counts 2.
        cart.addService(QStringLiteral("svc"), QStringLiteral("Repair"), 3000);
        QCOMPARE(cart.lineCount(), 3);
        QCOMPARE(cart.items()[2].quantity, 2);
        QCOMPARE(cart.items()[2].maxQuantity, 9999);
        QVERIFY(cart.items()[2].isService());
        QCOMPARE(cart.subtotal(), 85000 + 85000 + 6000);
    }

    // The cart under test is worth 20,000 with a floor of 18,000, so the maximum is 2,000 in each
    // row. The excess is how far the total would fall under the floor: 2,500 off leaves 17,500,
    // which is 500 under. The right to go below changes the outcome from refused to needing a
    // confirmation, but none of the figures.
    void discountCheck_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("belowMinAllowed");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("excess");
        QTest::addColumn<qint64>("total");
        const int apply = int(DiscountCheck::Outcome::apply);
        const int tooLarge = int(DiscountCheck::Outcome::tooLarge);
        const int confirm = int(DiscountCheck::Outcome::needsConfirm);
        QTest::newRow("fixed 2,000 fits") << "fixed" << 2000LL << false << apply << 2000LL << 0LL << 18000LL;
        QTest::newRow("fixed 2,500 refused") << "fixed" << 2500LL << false << tooLarge << 2000LL << 500LL << 17500LL;
        QTest::newRow("fixed 2,500 with the right")
            << "fixed" << 2500LL << true << confirm << 2000LL << 500LL << 17500LL;
        QTest::newRow("10% asks 2,000") << "percent" << 10LL << false << apply << 2000LL << 0LL << 18000LL;
        QTest::newRow("empty field applies 0") << "fixed" << 0LL << false << apply << 2000LL << 0LL << 20000LL;
        // Past the subtotal the total stops at 0: only the floor itself goes, 18,000, not 28,000.
        QTest::newRow("150% with the right") << "percent" << 150LL << true << confirm << 2000LL << 18000LL << 0LL;
        QTest::newRow("150% refused") << "percent" << 150LL << false << tooLarge << 2000LL << 18000LL << 0LL;
        QTest::newRow("fixed 25,000 over the subtotal")
            << "fixed" << 25000LL << true << confirm << 2000LL << 18000LL << 0LL;
        QTest::newRow("exactly the subtotal") << "percent" << 100LL << true << confirm << 2000LL << 18000LL << 0LL;
    }
    void discountCheck()
    {
        QFETCH(QString, type);
        QFETCH(qint64, value);
        QFETCH(bool, belowMinAllowed);
        QFETCH(int, outcome);
        QFETCH(qint64, maximum);
        QFETCH(qint64, excess);
        QFETCH(qint64, total);
        // One line at 10,000 with a minimum of 9,000, twice: floor 18,000, room 2,000.
        const SaleCart cart = cartOf(10000, 2, 9000);
        QCOMPARE(cart.floor(), 18000);
        const DiscountCheck check = cart.checkDiscount(type, value, belowMinAllowed);
        QCOMPARE(int(check.outcome), outcome);
        QCOMPARE(check.maximum, maximum);
        QCOMPARE(check.excess, excess);
        QCOMPARE(check.total, total);
        // The check and the cart agree on the total once the discount is stored.
        SaleCart applied = cart;
        // The excess is stored along with the discount, as the amount by which the sale goes below
        // its minimum.
        applied.setDiscount(type, value, check.excess);
        QCOMPARE(applied.grandTotal(), total);
    }

    // A unit word follows its count; abbreviations and phrases stay as typed.
    void countedUnits_data()
    {
        // Whether the word is plural is passed as a flag, so the numbers in the row names are
        // labels only. The language matters too: box becomes boxes in English and stays box in
        // French.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("plural");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("shown");
        QTest::newRow("piece, 8") << "piece" << true << false << "pieces";
        QTest::newRow("piece, 1") << "piece" << false << false << "piece";
        QTest::newRow("pièce, 5") << "pièce" << true << true << "pièces";
        QTest::newRow("pcs stays") << "pcs" << true << false << "pcs";
        QTest::newRow("kg stays") << "kg" << true << true << "kg";
        QTest::newRow("pkt has no vowel") << "pkt" << true << false << "pkt";
        QTest::newRow("box, English") << "box" << true << false << "boxes";
        QTest::newRow("box, French") << "box" << true << true << "box";
        QTest::newRow("battery") << "battery" << true << false << "batteries";
        QTest::newRow("seau") << "seau" << true << true << "seaux";
        QTest::newRow("sachets already") << "sachets" << true << true << "sachets";
        QTest::newRow("two words") << "box of 12" << true << false << "box of 12";
        QTest::newRow("capitals") << "KG" << true << false << "KG";
    }
    void countedUnits()
    {
        QFETCH(QString, unit);
        QFETCH(bool, plural);
        QFETCH(bool, french);
        QFETCH(QString, shown);
        QCOMPARE(PosCatalogue::countedUnit(unit, plural, french), shown);
    }

    void floorOfLines()
    {
        SaleCart cart;
        // A minimum price of 0 counts as none, and the floor is then the full price: 2 x 1,000 =
        // 2,000. A discount of 1 is therefore already too large.
        cart.setProductQuantity(product(QStringLiteral("a"), 1000, 10, true, 0), QStringLiteral("A"), 2, 10);
        QCOMPARE(cart.maximumDiscount(), 0); // no minimum: no room
        QCOMPARE(int(cart.checkDiscount(SaleCart::kFixed, 1, false).outcome), int(DiscountCheck::Outcome::tooLarge));
        cart.addService(QStringLiteral("s"), QStringLiteral("Fitting"), 500);
        QCOMPARE(cart.floor(), 2000);
        QCOMPARE(cart.maximumDiscount(), 500); // a service may be discounted whole

        // A service alone has no floor: even 150 % goes through, and stops the total at 0.
        SaleCart services;
        services.addService(QStringLiteral("s"), QStringLiteral("Fitting"), 500);
        const DiscountCheck all = services.checkDiscount(SaleCart::kPercent, 150, false);
        // 150% of 500 asks for 750, but with a floor of 0 a total stopped at 0 is not below it. So
        // it applies without the right to go under the minimum.
        QCOMPARE(int(all.outcome), int(DiscountCheck::Outcome::apply));
        QCOMPARE(all.excess, 0);
        QCOMPARE(all.total, 0);
    }

    void catalogueFiltersAndStockLines()
    {
        PosCatalogue catalogue;
        ProductModel tracked0 = product(QStringLiteral("t0"), 100, 0, true);
        ProductModel untracked0 = product(QStringLiteral("u0"), 100, 0, false);
        ProductModel five = product(QStringLiteral("five"), 100, 5, true);
        five.category = QStringLiteral("Beverages");
        ProductModel deleted = product(QStringLiteral("del"), 100, 5, true);
        deleted.deletedAt = QDateTime::currentDateTime();
        ProductModel inactive = product(QStringLiteral("off"), 100, 5, true);
        inactive.isActive = false;
        // Two of the five products become tiles. The tracked one with nothing in stock, the
        // deleted one and the inactive one are left out; the untracked one stays although its
        // quantity is 0.
        catalogue.setProducts({tracked0, untracked0, five, deleted, inactive}, QStringLiteral("en"));
        catalogue.setReservations({{QStringLiteral("five"), 2}});
        QCOMPARE(catalogue.tileCount(), 2);
        const auto &tiles = catalogue.tiles();
        QCOMPARE(catalogue.productOf(tiles[0]).id, QStringLiteral("u0"));
        QCOMPARE(catalogue.left(tiles[0]), 0);
        QCOMPARE(catalogue.unitName(tiles[0]), QStringLiteral("pcs"));
        // Five in stock less two reserved leaves three, which already counts as low stock.
        QCOMPARE(catalogue.left(tiles[1]), 3);
        QCOMPARE(catalogue.held(tiles[1]), 2);
        QVERIFY(catalogue.lowStock(tiles[1]));

        // The search ignores case and outer spaces and also looks at the category: the product's
        // name, Item five, has nothing of this text.
        catalogue.setSearch(QStringLiteral("  BEVER "));
        QCOMPARE(catalogue.tileCount(), 1);
        QCOMPARE(catalogue.productOf(catalogue.tiles()[0]).id, QStringLiteral("five"));
        catalogue.setSearch(QStringLiteral("item u0"));
        QCOMPARE(catalogue.tileCount(), 1);
        catalogue.setSearch(QStringLiteral("nothing like it"));
        QCOMPARE(catalogue.tileCount(), 0);
        // This answer does not depend on the search, which tells a search without a match from a
        // catalogue without products.
        QVERIFY(catalogue.hasAnyProduct());
    }

    void variantTiles_data()
    {
        QTest::addColumn<QStringList>("variants");
        QTest::addColumn<QStringList>("reserved");
        QTest::addColumn<int>("tiles");
        QTest::newRow("one key: one tile") << QStringList{"128GB", "128GB", "128GB"} << QStringList{} << 1;
        QTest::newRow("two keys: two tiles") << QStringList{"128GB", "128GB", "256GB"} << QStringList{} << 2;
        // Pieces are named u0, u1, u2 by position, so u2 is the one 256GB piece. With it reserved
        // one key is left, and the product has a single tile.
        QTest::newRow("reserved piece leaves its variant out")
            << QStringList{"128GB", "128GB", "256GB"} << QStringList{"u2"} << 1;
    }
    void variantTiles()
    {
        QFETCH(QStringList, variants);
        QFETCH(QStringList, reserved);
        QFETCH(int, tiles);
        PosCatalogue catalogue;
        catalogue.setProducts({product(QStringLiteral("ph"), 90000, variants.size())}, QStringLiteral("en"));
        QList<ProductUnit> units;
        for (int i = 0; i < variants.size(); ++i)
            units.append(unit(QStringLiteral("u%1").arg(i), QStringLiteral("ph"), variants[i], 80000 + i * 1000));
        catalogue.setUnits({{QStringLiteral("ph"), units}}, QSet<QString>(reserved.begin(), reserved.end()));
        QCOMPARE(catalogue.tileCount(), tiles);
        if (tiles == 2) {
            const auto &t = catalogue.tiles();
            QCOMPARE(catalogue.groupOf(t[0])->label, QStringLiteral("128GB"));
            QCOMPARE(catalogue.left(t[0]), 2);
            // The two 128GB pieces cost 80,000 and 81,000, and the tile shows 80,000. The 256GB
            // piece is third in the list, hence 80,000 + 2 x 1,000 = 82,000.
            QCOMPARE(catalogue.price(t[0]), 80000);
            QCOMPARE(catalogue.left(t[1]), 1);
            QVERIFY(catalogue.lowStock(t[1]));
            QCOMPARE(catalogue.price(t[1]), 82000);
        }
    }
};

KIVO_TEST_MAIN(TestSaleCart)
#include "tst_sale_cart.moc"
