#pragma once

#include "features/sales/presentation/screens/pos_screen.h"

#include <memory>

class AppDatabase;
class ProductUnitRepository;

// The sale screen's reads and its checkout over one database: the groups it reads, the category
// templates, and a checkout that writes through the same serialised pieces (`units`, or none).
// App fills in the rest from the locator; the tests and the sale-screen benchmark build the
// screen on these too.
PosScreen::Dependencies posScreenData(const std::shared_ptr<AppDatabase> &db,
                                      std::shared_ptr<ProductUnitRepository> units);
