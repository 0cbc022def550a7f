/*
 * Gathers what the sale screen reads and the checkout it sells through, all over one database
 * pointer. The fields it leaves alone, such as session and navigator, are for the caller to set
 * before the screen is built.
 */
#include "app/screens/pos_screen_data.h"

#include "core/storage/database/app_database.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/domain/sale_checkout.h"

PosScreen::Dependencies posScreenData(const std::shared_ptr<AppDatabase> &db,
                                      std::shared_ptr<ProductUnitRepository> units)
{
    PosScreen::Dependencies deps;
    deps.sales = shareGroup(db, &AppDatabase::sales);
    deps.merges = shareGroup(db, &AppDatabase::merges);
    deps.categories = shareGroup(db, &AppDatabase::categories);
    // Dereferences `db`, so a null database must not reach this function.
    deps.templates = std::make_shared<CategoryTemplateRepository>(*db);
    deps.invoices = shareGroup(db, &AppDatabase::invoices);
    deps.localServices = shareGroup(db, &AppDatabase::jobService);
    deps.units = units;
    // Comes last for two reasons: it reuses the template repository set above, and it moves
    // `units` away after the screen's own copy was taken.
    deps.checkout = std::make_shared<SaleCheckout>(db, std::move(units), deps.templates);
    return deps;
}
