#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_config.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "features/inventory/data/category_template_repository.h"
#include "features/inventory/data/condition_photo_upload.h"
#include "features/inventory/data/inventory_repository.h"
#include "features/inventory/data/product_attributes_repository.h"
#include "features/inventory/data/product_image_upload.h"
#include "features/inventory/data/product_unit_repository.h"
#include "features/inventory/presentation/screens/add_product_screen.h"
#include "features/inventory/presentation/screens/category_editor_screen.h"
#include "features/inventory/presentation/screens/category_manager_screen.h"
#include "features/inventory/presentation/screens/inventory_screen.h"
#include "features/inventory/presentation/screens/product_detail_screen.h"
#include "features/inventory/presentation/screens/stock_history_screens.h"
#include "features/inventory/presentation/widgets/product_image_gallery.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace {

// The condition photos of the catalogue screens: a chosen picture is copied into the
// application's own photo folder, then uploaded, or queued when it cannot be now.
CategoryPhotoServices conditionPhotoServices(RootProviders *root)
{
    ServiceLocator &locator = root->locator();
    ConditionPhotoUpload::Dependencies up;
    up.inventory = locator.getIfRegistered<InventoryRepository>();
    up.database = locator.get<AppDatabase>();
    StoreBloc *stores = &root->store();
    up.storeId = [stores] {
        const auto store = stores->state().currentStore();
        return store ? store->id : QString();
    };
    up.trustedOrigin = QUrl(apiBaseUrl());
    CategoryPhotoServices services;
    services.upload = std::make_shared<ConditionPhotoUpload>(std::move(up));
    services.pick = [](QWidget *context, std::function<void(std::optional<QString>)> done) {
        pickConditionPicture(context, [done](std::optional<QString> chosen) {
            if (!chosen) {
                done(std::nullopt);
                return;
            }
            const QString folder = GalleryImageView::photoFolder();
            if (!QDir().mkpath(folder)) {
                done(std::nullopt);
                return;
            }
            const QString copy = QStringLiteral("%1/%2.%3")
                                     .arg(folder, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                          QFileInfo(*chosen).suffix().toLower());
            done(QFile::copy(*chosen, copy) ? std::optional<QString>(copy) : std::nullopt);
        });
    };
    return services;
}

} // namespace

void addInventoryScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    screens.inventory = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        InventoryScreen::Dependencies deps;
        deps.database = locator.get<AppDatabase>();
        deps.inventory = locator.getIfRegistered<InventoryRepository>();
        deps.units = locator.getIfRegistered<ProductUnitRepository>();
        deps.storeBloc = &root->store();
        return new InventoryScreen(std::move(deps));
    };
    screens.addProduct = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        AddProductScreen::Dependencies deps;
        deps.database = locator.get<AppDatabase>();
        deps.inventory = locator.getIfRegistered<InventoryRepository>();
        if (deps.inventory)
            deps.imageUpload = std::make_shared<ProductImageUpload>(deps.inventory, QUrl(apiBaseUrl()));
        deps.templates = locator.getIfRegistered<CategoryTemplateRepository>();
        deps.attributes = locator.getIfRegistered<ProductAttributesRepository>();
        deps.units = locator.getIfRegistered<ProductUnitRepository>();
        deps.secureStorage = locator.getIfRegistered<SecureStorageService>();
        deps.storeBloc = &root->store();
        deps.triggerSync = appSyncPassRequest();
        deps.photos = conditionPhotoServices(root);
        std::optional<VoicePrefill> prefill;
        const QVariant value = args.values.value(QStringLiteral("prefill"));
        if (value.canConvert<VoicePrefill>() && value.metaType() == QMetaType::fromType<VoicePrefill>())
            prefill = value.value<VoicePrefill>();
        return new AddProductScreen(std::move(deps), prefill);
    };
    screens.productDetail = [root](const ScreenArgs &args) -> QWidget * {
        const QVariant value = args.values.value(QStringLiteral("product"));
        if (value.metaType() != QMetaType::fromType<ProductModel>())
            return new PlaceholderScreen(args); // the page is opened with a product only
        ServiceLocator &locator = root->locator();
        ProductDetailScreen::Dependencies deps;
        deps.database = locator.get<AppDatabase>();
        deps.inventory = locator.getIfRegistered<InventoryRepository>();
        deps.units = locator.getIfRegistered<ProductUnitRepository>();
        deps.attributes = locator.getIfRegistered<ProductAttributesRepository>();
        deps.templates = locator.getIfRegistered<CategoryTemplateRepository>();
        deps.secureStorage = locator.getIfRegistered<SecureStorageService>();
        deps.storeBloc = &root->store();
        deps.triggerSync = appSyncPassRequest();
        deps.categoryPhotos = conditionPhotoServices(root);
        // The add-handsets page, until the device intake is built here: its page, reporting
        // no device added.
        deps.addHandsets = [](QWidget *context, const QString &, const QString &, const QString &,
                              std::function<void(std::optional<int>)> done) {
            AppRouter *router = AppRouter::of(context);
            if (!router) {
                done(std::nullopt);
                return;
            }
            router->pushScreen(
                QStringLiteral("AddHandsetsSheet"), [](const ScreenArgs &a) { return new PlaceholderScreen(a); },
                [done](const QVariant &result) {
                    done(result.canConvert<int>() ? std::optional<int>(result.toInt()) : std::nullopt);
                });
        };
        return new ProductDetailScreen(std::move(deps), value.value<ProductModel>());
    };
    screens.categoryManager = [root](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        CategoryManagerScreen::Dependencies deps;
        deps.templates = locator.getIfRegistered<CategoryTemplateRepository>();
        deps.storeBloc = &root->store();
        deps.secureStorage = locator.getIfRegistered<SecureStorageService>();
        return new CategoryManagerScreen(std::move(deps));
    };
    screens.categoryEditor = [root](const ScreenArgs &args) -> QWidget * {
        CategoryEditorScreen::Dependencies deps;
        deps.templates = root->locator().getIfRegistered<CategoryTemplateRepository>();
        const QVariant value = args.values.value(QStringLiteral("template"));
        std::optional<CategoryTemplate> categoryTemplate;
        if (value.metaType() == QMetaType::fromType<CategoryTemplate>())
            categoryTemplate = value.value<CategoryTemplate>();
        return new CategoryEditorScreen(std::move(deps), args.values.value(QStringLiteral("storeId")).toString(),
                                        categoryTemplate);
    };
    screens.stockHistory = [root](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        StockHistoryScreen::Dependencies deps;
        deps.inventory = locator.getIfRegistered<InventoryRepository>();
        deps.secureStorage = locator.getIfRegistered<SecureStorageService>();
        return new StockHistoryScreen(std::move(deps), args.values.value(QStringLiteral("productId")).toString(),
                                      args.values.value(QStringLiteral("productName")).toString());
    };
    screens.stockLedger = [root](const ScreenArgs &args) -> QWidget * {
        StockLedgerScreen::Dependencies deps;
        deps.database = root->locator().get<AppDatabase>();
        return new StockLedgerScreen(std::move(deps), args.values.value(QStringLiteral("productId")).toString(),
                                     args.values.value(QStringLiteral("storeId")).toString(),
                                     args.values.value(QStringLiteral("productName")).toString());
    };
}
