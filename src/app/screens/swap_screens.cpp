/*
 * Fills three slots of AppScreens with factories that build the swap, trade-in and IMEI scan
 * screens. Nothing is built when addSwapScreens runs: each factory assembles its screen's
 * Dependencies when it is called, so the services are looked up in the locator at that moment. The
 * factories ignore their ScreenArgs and share one Navigator, which their captures keep alive.
 */
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/barcode_frame_source.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/screens/imei_scan_screen.h"
#include "features/devices/presentation/screens/swap_screen.h"
#include "features/devices/presentation/screens/trade_in_screen.h"

void addSwapScreens(AppScreens &screens, RootProviders &providers)
{
    // The lambdas outlive this call and hold a plain pointer, so `providers` must live for as long
    // as the swap and trade-in factories can be called.
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    screens.swap = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        SwapScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.passports = locator.get<DevicePassportRepository>();
        deps.units = locator.get<ProductUnitRepository>();
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        return new SwapScreen(std::move(deps), std::nullopt);
    };
    screens.tradeIn = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        TradeInScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.stock = shareGroup(locator.get<AppDatabase>(), &AppDatabase::stockLedger);
        deps.units = locator.get<ProductUnitRepository>();
        deps.passports = locator.get<DevicePassportRepository>();
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        return new TradeInScreen(std::move(deps));
    };
    // Needs no service from the locator, so it captures only the navigator and does not depend on
    // the lifetime of `providers`.
    screens.scanImei = [navigator](const ScreenArgs &) -> QWidget * {
        ImeiScanScreen::Dependencies deps;
        deps.navigator = navigator;
        // Hands over a maker, not a source: makeCameraFrameSource runs when this function is
        // called, with the parent passed then.
        deps.frameSource = [](QObject *parent) { return makeCameraFrameSource(parent); };
        return new ImeiScanScreen(std::move(deps));
    };
}
