/*
 * Stores the builders for the catalogue: the product list and form, product detail, category
 * templates, stock histories, the serialised device pages and the spreadsheet import. Shared
 * repositories come from the locator when a screen opens, while helpers such as ProductSave,
 * ProductEdits and the import service are made for each screen. Condition photos run through
 * conditionPhotoServices, which joins a picker and an uploader and is used by both the form and
 * product detail. Callbacks given to the screens hold shared pointers of their own, because the
 * Dependencies struct is moved away when the screen is constructed.
 */
#include "app/app_services.h"
#include "app/root_providers.h"
#include "app/screens/app_navigator.h"
#include "app/screens/app_screens.h"
#include "core/bloc/store_bloc.h"
#include "core/network/api_client.h"
#include "core/network/api_config.h"
#include "core/session/session.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_file_dialog.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_edits.h"
#include "features/catalogue/data/product_image_upload.h"
#include "features/catalogue/data/product_save.h"
#include "features/catalogue/presentation/screens/add_product_screen.h"
#include "features/catalogue/presentation/screens/inventory_screen.h"
#include "features/catalogue/presentation/screens/market_prices_screen.h"
#include "features/catalogue/presentation/screens/product_detail_screen.h"
#include "features/catalogue/presentation/screens/stale_stock_screen.h"
#include "features/catalogue/presentation/screens/stock_advisory_screen.h"
#include "features/catalogue/presentation/screens/stock_history_screens.h"
#include "features/catalogue/presentation/screens/store_valuation_screen.h"
#include "features/catalogue/presentation/widgets/product_image_gallery.h"
#include "features/categories/data/camera_service.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/condition_photo_upload.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/presentation/screens/category_editor_screen.h"
#include "features/categories/presentation/screens/category_manager_screen.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/screens/passport_lookup_screen.h"
#include "features/devices/presentation/widgets/add_handsets_sheet.h"
#include "features/import/data/product_import_service.h"
#include "features/import/presentation/import_strings.h"
#include "features/import/presentation/screens/import_products_screen.h"
#include "features/voice_intake/domain/voice_category.h"
#include "l10n/app_localizations.h"
#include <QDesktopServices>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace {

// The condition photos of the catalogue screens: a chosen picture is kept, reduced, in the
// application's own photo folder, then uploaded, or queued when it cannot be now.
CategoryPhotoServices conditionPhotoServices(RootProviders *root, std::shared_ptr<Navigator> navigator)
{
    ServiceLocator &locator = root->locator();
    ConditionPhotoUpload::Dependencies up;
    std::shared_ptr<InventoryRepository> inventory = locator.get<InventoryRepository>();
    // The lambda holds its own share of the repository, so signing works for as long as the
    // uploader exists, whatever happens to the screen.
    up.signPhoto = [inventory](QString storeId, QString productId, QString storageSlot) {
        return inventory->signedPhotoParams(std::move(storeId), std::move(productId), std::move(storageSlot));
    };
    up.database = locator.get<AppDatabase>();
    std::shared_ptr<const Session> session = root->sessionPtr();
    // Asked at each call, so the id follows the session's current store; with no store it is an
    // empty QString.
    up.storeId = [session] {
        const auto store = sessionStore(session);
        return store ? store->id : QString();
    };
    up.trustedOrigin = QUrl(apiBaseUrl());
    CategoryPhotoServices services;
    // The uploader takes over the filled struct, so every member of up has to be set before this
    // line.
    services.upload = std::make_shared<ConditionPhotoUpload>(std::move(up));
    // The machine's cameras (a camera service registered in the locator stands in for them),
    // writing their photos into the photo folder.
    std::shared_ptr<CameraService> cameras = locator.getIfRegistered<CameraService>();
    // The system cameras are made only when no camera service is registered. The result is
    // captured by the pick function below, which keeps it alive for as long as pictures can be
    // chosen.
    if (!cameras)
        cameras = makeSystemCameraService(GalleryImageView::photoFolder());
    services.pick = [cameras, navigator](QWidget *context, std::function<void(std::optional<QString>)> done) {
        pickConditionPicture(
            context,
            [done](std::optional<QString> chosen) {
                // No picture was chosen: the caller is still told, with an empty optional, so it
                // is not left waiting for an answer.
                if (!chosen) {
                    done(std::nullopt);
                    return;
                }
                // The folder is asked for again at each pick and serves twice: as the target of
                // the reduced copy and to recognise a camera's shot below.
                const QString folder = GalleryImageView::photoFolder();
                // A chosen file or a camera's shot is kept as a reduced copy in the photo
                // folder; the camera's full-size shot is not kept beside it.
                const std::optional<QString> reduced = ConditionPhotoUpload::keepReduced(*chosen, folder);
                // The original is removed only if a reduced copy was made and the file lies
                // directly in the photo folder. A picture chosen from Documents fails the second
                // test and stays where it is; a shot the camera wrote into the photo folder passes
                // and goes. If reducing fails, the original is kept either way.
                if (reduced && QFileInfo(*chosen).absolutePath() == QFileInfo(folder).absoluteFilePath())
                    QFile::remove(*chosen);
                // When reducing failed this is an empty optional, so the caller sees the same
                // answer as for no choice at all.
                done(reduced);
            },
            cameras, navigator);
    };
    return services;
}

} // namespace

void addInventoryScreens(AppScreens &screens, RootProviders &providers)
{
    RootProviders *root = &providers;
    const std::shared_ptr<Navigator> navigator = appNavigator(providers);
    // The product list reads the stock ledger and the merges as parts of one database, both taken
    // from the same shared pointer, next to the two repositories.
    screens.inventory = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        InventoryScreen::Dependencies deps;
        deps.navigator = navigator;
        const std::shared_ptr<AppDatabase> database = locator.get<AppDatabase>();
        deps.stock = shareGroup(database, &AppDatabase::stockLedger);
        deps.merges = shareGroup(database, &AppDatabase::merges);
        deps.inventory = locator.get<InventoryRepository>();
        deps.units = locator.get<ProductUnitRepository>();
        deps.session = root->sessionPtr();
        return new InventoryScreen(std::move(deps));
    };
    screens.addProduct = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        AddProductScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.save = std::make_shared<ProductSave>(
            ProductSave::Dependencies{locator.get<AppDatabase>(), locator.get<ProductAttributesRepository>(),
                                      locator.get<ProductUnitRepository>(), appSyncPassRequest()});
        // Must be set before the image upload on the next line, which shares this same repository
        // pointer.
        deps.inventory = locator.get<InventoryRepository>();
        deps.imageUpload = std::make_shared<ProductImageUpload>(deps.inventory, QUrl(apiBaseUrl()));
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        // Built anew for this form, with its own uploader and picker.
        deps.photos = conditionPhotoServices(root, navigator);
        // The spoken category is compared with the templates the form passes in, so the match uses
        // whatever list the form holds at that moment.
        deps.matchCategory = [](const QString &spoken, const QList<CategoryTemplate> &templates) {
            return VoiceCategory::matchSpokenCategory(spoken, templates);
        };
        // A plain function address is enough here because the function needs no state from the
        // screen or the root.
        deps.seedAttributes = &VoiceCategory::seedableAttributes;
        std::optional<VoicePrefill> prefill;
        const QVariant value = args.valueAs<AddProductRoute>().prefill;
        // The prefill travels as a QVariant and is used only if it holds exactly a VoicePrefill.
        // An empty variant, as when the form is opened by hand, or one of another type leaves the
        // optional empty, and the form starts without it.
        if (value.metaType() == QMetaType::fromType<VoicePrefill>())
            prefill = value.value<VoicePrefill>();
        return new AddProductScreen(std::move(deps), prefill);
    };
    screens.productDetail = [root, navigator](const ScreenArgs &args) -> QWidget * {
        // Checked before anything is fetched: if the arguments hold some other type or nothing,
        // for instance when the route is opened without a value, the placeholder page is shown
        // instead of a detail page with no real product.
        if (args.value.metaType() != QMetaType::fromType<ProductDetailRoute>())
            return new PlaceholderScreen(args); // the page is opened with a product only
        ServiceLocator &locator = root->locator();
        ProductDetailScreen::Dependencies deps;
        deps.navigator = navigator;
        std::shared_ptr<AppDatabase> db = locator.get<AppDatabase>();
        deps.stock = shareGroup(db, &AppDatabase::stockLedger);
        deps.categories = shareGroup(db, &AppDatabase::categories);
        // The edits work on the same database pointer that feeds the stock and category groups, so
        // the page reads and writes one store of data.
        deps.edits = std::make_shared<ProductEdits>(ProductEdits::Dependencies{db, appSyncPassRequest()});
        deps.inventory = locator.get<InventoryRepository>();
        deps.units = locator.get<ProductUnitRepository>();
        deps.attributes = locator.get<ProductAttributesRepository>();
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        deps.categoryPhotos = conditionPhotoServices(root, navigator);
        // Taken out of deps before it is moved into the screen below; after the move deps.units
        // could no longer be relied on.
        std::shared_ptr<ProductUnitRepository> units = deps.units;
        // A second set of photo services, separate from the page's own in deps.categoryPhotos,
        // because this one is captured by the addHandsets callback.
        CategoryPhotoServices handsetPhotos = conditionPhotoServices(root, navigator);
        // Opens the sheet for adding handsets and reports back through done: a number when the
        // sheet closes with one, otherwise an empty optional. Everything it needs is captured by
        // value, so it can run long after this builder has returned.
        deps.addHandsets = [db, units, handsetPhotos, navigator](QWidget *context, const QString &productId,
                                                                 const QString &storeId, const QString &title,
                                                                 std::function<void(std::optional<int>)> done) {
            AddHandsetsSheet::Dependencies sheetDeps;
            // The database groups are shared out anew each time the sheet is opened, from the one
            // captured database pointer.
            sheetDeps.stock = shareGroup(db, &AppDatabase::stockLedger);
            sheetDeps.categories = shareGroup(db, &AppDatabase::categories);
            sheetDeps.unitRows = shareGroup(db, &AppDatabase::units);
            sheetDeps.units = units;
            sheetDeps.photos = handsetPhotos;
            sheetDeps.scanImei = [navigator](QWidget *from, std::function<void(std::optional<QString>)> read) {
                // The scanner is a page of its own, opened from the sheet, and its answer arrives
                // later as a QVariant.
                navigator->open(from, Place::scanImei, [read](const QVariant &result) {
                    // An invalid variant, as from a scanner closed without a reading, turns into
                    // an empty string, and the next line passes that on as no reading. A text such
                    // as "123" would be passed on unchanged.
                    const QString imei = result.toString();
                    read(imei.isEmpty() ? std::nullopt : std::optional<QString>(imei));
                });
            };
            auto *sheet = new AddHandsetsSheet(context, std::move(sheetDeps), productId, storeId, title);
            KivoBottomSheet *opened = sheet->open(context);
            // If the sheet could not be opened there will be no finished signal, so done is called
            // here; otherwise the caller would never hear back.
            if (!opened) {
                done(std::nullopt);
                return;
            }
            // The opened sheet is also the context object, so the connection ends with it and the
            // lambda cannot be called after the sheet is destroyed.
            QObject::connect(opened, &KivoBottomSheet::finished, opened, [done](std::optional<QVariant> result) {
                // Separates three cases: a sheet closed without a result and a result that cannot
                // become an int both give an empty optional, while a variant holding 3 gives 3. A
                // plain 0 is still a number, not an absence.
                done(result && result->canConvert<int>() ? std::optional<int>(result->toInt()) : std::nullopt);
            });
        };
        // Comes last because it moves deps away; the callback above is already inside it with its
        // own copies.
        return new ProductDetailScreen(std::move(deps), args.valueAs<ProductDetailRoute>().product);
    };
    screens.categoryManager = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        CategoryManagerScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        return new CategoryManagerScreen(std::move(deps));
    };
    screens.categoryEditor = [root, navigator](const ScreenArgs &args) -> QWidget * {
        CategoryEditorScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.templates = root->locator().get<CategoryTemplateRepository>();
        const auto editing = args.valueAs<CategoryEditorRoute>();
        std::optional<CategoryTemplate> categoryTemplate;
        // The editor serves both new and existing templates. A variant that holds a
        // CategoryTemplate starts it with that template; any other content leaves the optional
        // empty, and the store id from the route is passed in both cases.
        if (editing.categoryTemplate.metaType() == QMetaType::fromType<CategoryTemplate>())
            categoryTemplate = editing.categoryTemplate.value<CategoryTemplate>();
        return new CategoryEditorScreen(std::move(deps), editing.storeId, categoryTemplate);
    };
    screens.stockHistory = [root, navigator](const ScreenArgs &args) -> QWidget * {
        ServiceLocator &locator = root->locator();
        StockHistoryScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.inventory = locator.get<InventoryRepository>();
        deps.session = root->sessionPtr();
        const auto history = args.valueAs<StockHistoryRoute>();
        // The store is not part of this route; the screen has the session to take it from.
        return new StockHistoryScreen(std::move(deps), history.productId, history.productName);
    };
    screens.stockLedger = [root, navigator](const ScreenArgs &args) -> QWidget * {
        StockLedgerScreen::Dependencies deps;
        deps.navigator = navigator;
        deps.stock = shareGroup(root->locator().get<AppDatabase>(), &AppDatabase::stockLedger);
        const auto ledger = args.valueAs<StockLedgerRoute>();
        // The ledger, unlike the history above, gets its store id from the route and is given no
        // session, so it shows the store it was opened for even if the current one changes.
        return new StockLedgerScreen(std::move(deps), ledger.productId, ledger.storeId, ledger.productName);
    };

    // Serialised devices.
    screens.stockAdvisory = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        StockAdvisoryScreen::Dependencies deps;
        // One database pointer serves both groups, so the stock and the categories come from the
        // same source.
        const auto database = locator.get<AppDatabase>();
        deps.stock = shareGroup(database, &AppDatabase::stockLedger);
        deps.categories = shareGroup(database, &AppDatabase::categories);
        deps.units = locator.get<ProductUnitRepository>();
        deps.templates = locator.get<CategoryTemplateRepository>();
        deps.session = root->sessionPtr();
        // fromEncoded reads the link as text that is already percent-encoded, so an escape such as
        // %20 is kept as it is. It works on bytes, hence the conversion to UTF-8.
        deps.openLink = [](const QString &link) { QDesktopServices::openUrl(QUrl::fromEncoded(link.toUtf8())); };
        return new StockAdvisoryScreen(std::move(deps));
    };
    screens.deviceLookup = [root, navigator](const ScreenArgs &) -> QWidget * {
        PassportLookupScreen::Dependencies deps;
        deps.passports = root->locator().get<DevicePassportRepository>();
        std::shared_ptr<const Session> session = root->sessionPtr();
        // A getter instead of a fixed id: each lookup uses the store that is current then, or an
        // empty QString when there is none.
        deps.currentStoreId = [session] {
            const auto store = sessionStore(session);
            return store ? store->id : QString();
        };
        return new PassportLookupScreen(std::move(deps), QString());
    };
    // Works from the unit repository and the session alone, with no direct access to the database.
    screens.staleStock = [root, navigator](const ScreenArgs &) -> QWidget * {
        StaleStockScreen::Dependencies deps;
        deps.units = root->locator().get<ProductUnitRepository>();
        deps.session = root->sessionPtr();
        return new StaleStockScreen(std::move(deps));
    };
    // Talks to the API client itself instead of a repository, with the session beside it.
    screens.storeValuation = [root, navigator](const ScreenArgs &) -> QWidget * {
        StoreValuationScreen::Dependencies deps;
        deps.api = root->locator().get<ApiClient>();
        deps.session = root->sessionPtr();
        return new StoreValuationScreen(std::move(deps));
    };
    // Also uses the API client directly, but is given no session.
    screens.marketPrices = [root, navigator](const ScreenArgs &) -> QWidget * {
        MarketPricesScreen::Dependencies deps;
        deps.api = root->locator().get<ApiClient>();
        return new MarketPricesScreen(std::move(deps));
    };
    // The spreadsheet import: the file chosen with the desktop's dialog, the template shown in
    // the file manager from the application's own temporary folder.
    screens.importProducts = [root, navigator](const ScreenArgs &) -> QWidget * {
        ServiceLocator &locator = root->locator();
        ImportProductsScreen::Dependencies deps;
        deps.navigator = navigator;
        // The members are filled by position: inventory, database, units. The service is made per
        // screen, so an import starts with a fresh one each time the page is opened.
        deps.service = std::make_shared<ProductImportService>(ProductImportService::Dependencies{
            locator.get<InventoryRepository>(), locator.get<AppDatabase>(), locator.get<ProductUnitRepository>()});
        deps.session = root->sessionPtr();
        // Gives one of three answers: no file, a file with its bytes, or a file with its name
        // only.
        deps.chooseFile = []() -> std::optional<ImportProductsScreen::ChosenFile> {
            // The dialog gets no parent window because this callback knows none. It starts in the
            // user's documents folder, and the filter text is put together at each call.
            const QString chosen = KivoFileDialog::openFile(
                nullptr, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                ImportStrings(l10nOf(qApp)).spreadsheetFilter());
            if (chosen.isEmpty())
                return std::nullopt;
            // The bytes start out empty as an optional and stay so if the file cannot be opened.
            // The screen can thus tell an unreadable file, which has no bytes, from an empty one,
            // which has a byte array of length 0.
            ImportProductsScreen::ChosenFile file{QFileInfo(chosen).fileName(), std::nullopt};
            QFile f(chosen);
            // One byte beyond the bound is enough for the reader to refuse a file too large.
            if (f.open(QIODevice::ReadOnly))
                file.bytes = f.read(SpreadsheetLimits::kMaxFileBytes + 1);
            // With a bound of 100 bytes, for example, a file of 100 gives 100 and one of 5000
            // gives 101: the extra byte shows that the bound was passed, and the rest is never
            // loaded into memory.
            return file;
        };
        // Opens the folder that holds the file, not the file itself: for /a/b/t.xlsx the desktop
        // is asked to show /a/b. The result tells whether that request was accepted.
        deps.shareFile = [](const QString &path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
        // Only the path is put together here, below the application's cache location; the folder
        // is not created at this point.
        deps.temporaryFolder =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/import-tmp");
        return new ImportProductsScreen(std::move(deps));
    };
}
