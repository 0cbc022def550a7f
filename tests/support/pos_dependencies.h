#pragma once

#include "core/storage/database/app_database.h"
#include "features/inventory/data/category_template_repository.h"
#include "features/inventory/data/product_unit_repository.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/screens/pos_screen.h"

#include <memory>

// The sale screen's reads and its checkout over one database, as app builds them; the
// serialised pieces (none: no pieces) go to both. The rest is the caller's to fill in.
inline PosScreen::Dependencies posDependencies(const std::shared_ptr<AppDatabase> &db,
                                               std::shared_ptr<ProductUnitRepository> units = nullptr)
{
    PosScreen::Dependencies deps;
    deps.sales = shareGroup(db, &AppDatabase::sales);
    deps.merges = shareGroup(db, &AppDatabase::merges);
    deps.categories = shareGroup(db, &AppDatabase::categories);
    deps.templates = std::make_shared<CategoryTemplateRepository>(*db);
    deps.invoices = shareGroup(db, &AppDatabase::invoices);
    deps.localServices = shareGroup(db, &AppDatabase::jobService);
    deps.units = units;
    deps.checkout = std::make_shared<SaleCheckout>(db, std::move(units));
    return deps;
}
