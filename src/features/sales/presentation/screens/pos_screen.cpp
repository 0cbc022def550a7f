/*
 * Runs a point-of-sale screen that follows the session's store and turns taps on products and
 * services into lines of a cart. A store change goes through bindStore, which raises a binding
 * number, resets the screen's state, starts a watch on the local product rows and then downloads
 * newer ones. Downloaded products go into the database, not straight to the grid; rows reach the
 * catalogue through applyProducts. Asynchronous work holds a guarded pointer to the screen and the
 * binding number, so late answers for an earlier store are dropped. Changes to cart lines end in
 * cartChanged, and the cart outlives the screen in a process-wide slot.
 */
#include "features/sales/presentation/screens/pos_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/invoice_ops.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/device_preferences.h"
#include "core/sync/connectivity_cubit.h"
#include "core/sync/sync_status_cubit.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_animated_money.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/sales/presentation/pos_catalogue_model.h"
#include "features/sales/presentation/pos_sheets.h"
#include "features/sales/presentation/sales_strings.h"
#include "features/services/data/repositories/service_repository.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The cart kept between showings of the screen, for the life of the process.
struct SavedCart {
    SaleCart cart;
    // Unset while nothing has been saved. An unset optional never equals a store id, so bindStore
    // cannot take an unsaved slot for a kept cart.
    std::optional<QString> storeId;
};
// There is one slot, not one per store: saving a cart for store B overwrites the one kept for
// store A. The reference lets callers replace the content in place.
SavedCart &savedCart()
{
    static SavedCart saved;
    return saved;
}

} // namespace

// ---------------------------------------------------------------------------------------

PosScreen::PosScreen(Dependencies deps, bool embedded, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_deps(std::move(deps)), m_embedded(embedded)
{
    setObjectName(QStringLiteral("posScreen"));
    // A preference that cannot be read must not stop the till from opening, so the failure is only
    // logged and the flag keeps its initial value.
    try {
        m_showPriceOptions = m_deps.preferences && m_deps.preferences->showPriceOptions();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] price options setting not read:" << e.what();
    }
    buildUi();
    applyTheme();
    // A theme chosen while the screen is open: its painted parts take the new colours.
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        applyTheme();
        if (m_grid)
            m_grid->viewport()->update();
    });
    // The widgets must exist by now. followSession starts bindStore at once, and a QCoro task runs
    // straight through to its first suspension, so the mode toggle, the grid and the cart are
    // refreshed before the constructor ends.
    refreshCart();
    refreshGridState();
    followSession();
    // The cloud follows the upload queue and the network as they change.
    if (m_deps.syncStatus)
        connect(m_deps.syncStatus, &StateHolderBase::stateChanged, this, &PosScreen::refreshSyncIndicator);
    if (m_deps.connectivity)
        connect(m_deps.connectivity, &StateHolderBase::stateChanged, this, &PosScreen::refreshSyncIndicator);
    refreshSyncIndicator();
}

void PosScreen::refreshSyncIndicator()
{
    if (!m_deps.syncStatus) {
        m_syncIndicator->setStatus(QString());
        return;
    }
    // Without a connectivity source the screen counts as online, so the indicator then depends on
    // the upload state alone.
    const bool online = !m_deps.connectivity || m_deps.connectivity->state();
    const SyncStatusState state = m_deps.syncStatus->state();
    m_syncIndicator->setStatus(state.indicatorStatus(online));
    // The counts and the network, in words.
    const QString explanation = state.explanation(online, l10nOf(this));
    m_syncIndicator->setToolTip(explanation);
    m_syncIndicator->setAccessibleName(explanation);
}

PosScreen::~PosScreen()
{
    // The cart is written together with the id of its store, even when it is empty. An empty cart
    // thus replaces an older kept one, and bindStore ignores it when it looks for something to
    // bring back.
    saveCart();
}

void PosScreen::saveCart()
{
    SavedCart &saved = savedCart();
    saved.storeId = m_storeId;
    saved.cart = m_cart;
}

void PosScreen::clearCartCache()
{
    // Resets the cart and the store id together. A screen that is still open keeps its own cart
    // and writes it back when destroyed, which is why clearCart empties the live cart as well.
    savedCart() = SavedCart{};
}

QVariant PosScreen::placeToKeep() const
{
    // The cart's lines are not part of the place; they travel through savedCart. The keys must
    // match those read in restorePlace.
    return QVariantMap{{QStringLiteral("search"), m_search},
                       {QStringLiteral("mode"), m_mode},
                       {QStringLiteral("cartOpen"), m_cartOpen},
                       {QStringLiteral("cartMinimised"), m_cartMinimised}};
}

void PosScreen::restorePlace(const QVariant &place)
{
    // Anything that is not a map converts to an empty one, so an unset or foreign value leaves the
    // screen as it is.
    const QVariantMap kept = place.toMap();
    if (kept.isEmpty())
        return;
    // The list shown comes back only where the store still offers both.
    if (m_currentStore && m_currentStore->offersServices() && m_currentStore->sellsProducts())
        setMode(kept.value(QStringLiteral("mode")).toString());
    setSearchText(kept.value(QStringLiteral("search")).toString());
    // toggleCart flips the state, so it may only be called while the cart is closed. bindStore may
    // already have opened it along with a kept cart, and a second flip would close it again. A
    // kept "closed" is not applied.
    if (kept.value(QStringLiteral("cartOpen")).toBool() && !m_cartOpen)
        toggleCart();
    if (kept.value(QStringLiteral("cartMinimised")).toBool() && !m_cart.isEmpty())
        setCartMinimised(true);
}

void PosScreen::followSession()
{
    m_currentStore = m_deps.session->store();
    const QString id = m_currentStore ? m_currentStore->id : QString();
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // its parameters into its own frame. Captures would belong to the temporary lambda, which is
    // gone once this statement ends while the task may still be suspended.
    [](QPointer<PosScreen> self, QString storeId) -> QCoro::Task<> { co_await self->bindStore(storeId, false); }(this,
                                                                                                                 id);
    connect(m_deps.session.get(), &Session::changed, this, [this] { setCurrentStore(m_deps.session->store()); });
}

void PosScreen::setCurrentStore(const std::optional<StoreModel> &store)
{
    // bindStore skips a store that is already bound, yet the business type decides which lists and
    // modes are offered, so a change of type under the same id has to force a new binding. For
    // example, the same store with only a new currency gives force = false and keeps the cart and
    // the running watch.
    const bool sameId = store && m_storeId && *m_storeId == store->id;
    const bool force = sameId && store->businessType != m_businessType;
    // Must be set before the task starts: bindStore reads the business type and what the store
    // offers from here, not from the id it is given. It is updated even when the binding is
    // skipped, so currency and permissions follow the session.
    m_currentStore = store;
    const QString id = store ? store->id : QString();
    // Started without waiting; bindStore catches its own failures.
    [](QPointer<PosScreen> self, QString storeId, bool forced) -> QCoro::Task<> {
        if (self)
            co_await self->bindStore(storeId, forced);
    }(this, id, force);
}

QCoro::Task<> PosScreen::fetchProducts()
{
    // The bound store wins; the session's store is the fallback, and with neither the id is empty
    // and bindStore shows its "no store" message.
    QString id = m_storeId.value_or(m_currentStore ? m_currentStore->id : QString());
    co_await bindStore(id, true);
}

QCoro::Task<> PosScreen::bindStore(QString storeId, bool forceHydrate)
{
    const SalesStrings s(l10nOf(this));
    if (storeId.isEmpty()) {
        delete m_productsWatch.data();
        m_storeId.reset();
        m_loading = false;
        m_catalogue.setProducts({}, languageCode());
        m_errorMessage = s.noStoreSelected();
        // Raised here too, so that a download or service answer still under way for the previous
        // store no longer matches and cannot fill the emptied screen.
        ++m_binding;
        refreshCatalogue();
        co_return;
    }
    // A store without a live watch is bound again even unforced, so a watch that could not be
    // started gets another try the next time the store is set.
    if (!forceHydrate && m_storeId == storeId && m_productsWatch)
        co_return;
    delete m_productsWatch.data();
    // Each callback and download of this binding compares its own copy with m_binding. If store A
    // is bound as 1 and the user moves to B as 2, an answer for A arriving later finds 1 against 2
    // and is dropped. Comparing store ids would not tell two bindings of the same store apart.
    const quint64 binding = ++m_binding;

    // The new binding's state: the cart is dropped, and the one kept for this store comes back.
    m_storeId = storeId;
    // Also marks the next rows as the first of this binding: applyProducts emits productsShown
    // only when it finds this still set.
    m_loading = true;
    // Makes the first tap in the new store read units and reservations itself if the queued
    // refresh has not run yet, instead of relying on the previous store's figures.
    m_unitsRead = false;
    m_errorMessage.reset();
    m_catalogue.setProducts({}, languageCode()); // no row of an earlier store stays on screen
    m_cart.clear();
    m_cartOpen = false;
    const SavedCart &saved = savedCart();
    if (saved.storeId == storeId && !saved.cart.isEmpty()) {
        m_cart = saved.cart;
        m_cartOpen = true;
    }

    // Remembered for setCurrentStore, which compares it with the next session value to decide
    // whether to force a binding.
    m_businessType = m_currentStore ? m_currentStore->businessType : QString();
    if (!m_currentStore || !m_currentStore->offersServices()) {
        m_services.clear();
        m_mode = QStringLiteral("products");
    } else {
        // A store that offers both starts on products; services come first only where no products
        // are sold. restorePlace may switch the mode afterwards. loadServices passes on m_binding,
        // so it must come after the number was raised.
        m_mode = m_currentStore->sellsProducts() ? QStringLiteral("products") : QStringLiteral("services");
        loadServices(storeId);
    }
    refreshModeToggle();
    refreshCatalogue();
    refreshCart();

    try {
        OpsWatch<QList<ProductModel>> watch = m_deps.sales->watchSellableProducts(storeId, this);
        // Kept so that the next binding can delete the watch before starting its own; otherwise
        // two watches would feed the same catalogue.
        m_productsWatch = watch.object();
        watch.onChange(this, [this, binding](const QList<ProductModel> &rows) {
            if (binding != m_binding)
                return;
            applyProducts(rows);
        });
        connect(watch.object(), &OpsWatchObject::failed, this, [this, binding](const QString &message) {
            if (binding != m_binding)
                return;
            qWarning().noquote() << "[PosScreen] products not read:" << message;
            m_loading = false;
            m_errorMessage = failureText(Failure::of(FailureKind::storage), SalesStrings(l10nOf(this)));
            refreshCatalogue();
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] products not read:" << e.what();
        // The download below still runs after this: a local read that could not start does not
        // keep the server's products from being fetched and stored.
        m_loading = false;
        m_errorMessage = failureText(Failure::fromCurrent(), SalesStrings(l10nOf(this)));
        refreshCatalogue();
    }
    // Comes last so that the watch is already in place when the download is stored. Local products
    // need not wait for the network, since the rows come from the watch and not from this call.
    co_await hydrate(storeId, forceHydrate);
}

QCoro::Task<> PosScreen::hydrate(QString storeId, bool)
{
    if (!m_deps.inventory)
        co_return;
    QPointer<PosScreen> self = this;
    const quint64 binding = m_binding;
    const auto result = co_await m_deps.inventory->downloadProducts(storeId);
    // The screen may have been destroyed during the wait, so the pointer is tested first; reading
    // m_binding through a dead screen would be undefined behaviour.
    if (!self || binding != self->m_binding)
        co_return;
    if (!result) {
        // Shown only while no product is shown; with local products the failure is silent.
        if (m_catalogue.products().isEmpty()) {
            m_loading = false;
            m_errorMessage = failureText(result.error(), SalesStrings(l10nOf(this)));
            refreshCatalogue();
        }
        co_return;
    }
    try {
        // On success nothing here touches the catalogue or the loading flag. The grid changes when
        // the watch reports rows to applyProducts, so there is one path by which products reach
        // the screen.
        InventoryRepository::mergeIntoDatabase(*m_deps.merges, *result);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] storing downloaded products failed:" << e.what();
    }
}

void PosScreen::applyProducts(const QList<ProductModel> &products)
{
    // Read before the flag is cleared a few steps below, since it is what tells the first rows of
    // a binding from later updates.
    const bool first = m_loading;
    m_catalogue.setProducts(products, languageCode());
    m_loading = false;
    m_errorMessage.reset();
    refreshCatalogue();
    if (first)
        emit productsShown();
    // The search keys are made once the tiles are on screen (or by the first search before).
    QTimer::singleShot(0, this, [this] { m_catalogue.prepareSearch(); });
    // Joins bursts of updates: three calls before control returns to the event loop queue one
    // refresh. The flag is cleared before that refresh starts, so rows arriving later can queue
    // another.
    if (!m_unitRefreshQueued) {
        m_unitRefreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_unitRefreshQueued = false;
            refreshUnitCounts();
        });
    }
}

void PosScreen::refreshUnitCounts()
{
    if (!m_storeId)
        return;
    const QString storeId = *m_storeId;
    try {
        // Everything is gathered in local variables and copied to the members only after the last
        // read. If any read throws, the previous counts, units and reservations stay together as
        // one consistent set.
        QHash<QString, int> counts;
        QHash<QString, QList<ProductUnit>> byProduct;
        if (m_deps.units) {
            counts = m_deps.units->availableCounts(storeId);
            for (const ProductUnit &u : m_deps.units->availableForStore(storeId))
                byProduct[u.productId].append(u);
        }
        // The products whose category template sells them unit by unit.
        QSet<QString> tracked;
        // Read afresh: a template the store download wrote shows at the next refresh.
        m_deps.templates->invalidate(storeId);
        QHash<QString, bool> templateTracks;
        // The variant labels of each product's pieces, worded by its template in the screen's
        // language.
        QHash<QString, ProductUnit::LabelFor> templateLabels, labels;
        const bool french = l10nOf(this).isFrench();
        const QHash<QString, QString> categories = m_deps.categories->loadCategoryIdsForStore(storeId);
        for (auto it = categories.begin(); it != categories.end(); ++it) {
            // Each category's template is looked up once per refresh: 200 products in 3 categories
            // cost 3 lookups. A missing template is remembered as "not tracked", so it is not
            // asked for again either.
            auto known = templateTracks.constFind(it.value());
            if (known == templateTracks.constEnd()) {
                const std::optional<CategoryTemplate> t = m_deps.templates->byId(storeId, it.value());
                known = templateTracks.insert(it.value(), t && t->tracksUnits);
                if (t)
                    templateLabels.insert(it.value(), ProductVariantGroup::labelsOf(t, french));
            }
            if (*known)
                tracked.insert(it.key());
            if (templateLabels.contains(it.value()))
                labels.insert(it.key(), templateLabels.value(it.value()));
        }
        const QHash<QString, qint64> reserved = m_deps.invoices->reservedQuantities(storeId);
        const QSet<QString> reservedUnits = m_deps.invoices->reservedUnitIds(storeId);
        m_unitCounts = counts;
        m_unitTracked = tracked;
        m_unitsByProduct = byProduct;
        m_reservedQty = reserved;
        m_reservedUnitIds = reservedUnits;
        m_catalogue.setUnits(m_unitsByProduct, m_reservedUnitIds, labels);
        m_catalogue.setReservations(m_reservedQty);
        // Set only when all reads succeeded. After a failure it keeps its value, so in a new
        // binding the next product tap tries the reading again.
        m_unitsRead = true;
        refreshCatalogue();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] unit counts not refreshed:" << e.what();
    }
}

void PosScreen::loadServices(const QString &storeId)
{
    try {
        m_services = m_deps.localServices->getServicesForStore(storeId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] services not read:" << e.what();
    }
    refreshServices();
    // The local list is already on screen at this point; the server's answer replaces it later if
    // it succeeds and the binding is still the same.
    if (m_deps.services)
        Guarded::startDetached(fetchServices(storeId, m_binding));
}

QCoro::Task<> PosScreen::fetchServices(QString storeId, quint64 binding)
{
    QPointer<PosScreen> self = this;
    // This copy shares ownership, so the repository outlives the request even if the screen and
    // its dependencies are destroyed while the answer is awaited.
    std::shared_ptr<ServiceRepository> repository = m_deps.services;
    const auto result = co_await repository->getServices(storeId);
    // A failure leaves the local list; the answer of an earlier binding is dropped.
    if (!self || binding != self->m_binding || !result)
        co_return;
    // The answer replaces the shown list as a whole rather than being merged, so a service absent
    // from it disappears, and an empty answer empties the list. Nothing is written to the local
    // database here.
    QList<LocalService> offered;
    for (const StoreServiceModel &service : *result) {
        if (!service.isActive)
            continue; // a service the store does not offer is not sold
        LocalService row;
        row.id = service.id;
        row.storeId = storeId;
        row.name = service.name;
        row.description = service.description;
        row.price = service.price;
        row.durationMinutes = service.durationMinutes;
        row.category = service.category;
        row.isActive = service.isActive;
        offered.append(row);
    }
    m_services = offered;
    refreshServices();
}

// ---- adding -------------------------------------------------------------------------------

bool PosScreen::tracksUnits(const QString &productId)
{
    // Either sign is enough. A product with no available unit left still counts as tracked through
    // its category, so it is not suddenly sold by plain quantity when its last unit goes.
    if (m_unitCounts.value(productId, 0) > 0 || m_unitTracked.contains(productId))
        return true;
    // The product's category decides, whatever was read before: a template the store
    // download wrote since, or a product met before the units were first read.
    if (!m_storeId || !m_deps.categories || !m_deps.templates)
        return false;
    try {
        const std::optional<QVariantMap> attributes = m_deps.categories->loadProductAttributes(productId);
        const QString categoryId = attributes ? attributes->value(QStringLiteral("categoryId")).toString() : QString();
        if (categoryId.isEmpty())
            return false;
        std::optional<CategoryTemplate> t = m_deps.templates->byId(*m_storeId, categoryId);
        if (!t) {
            // A template written since the store's templates were read.
            m_deps.templates->invalidate(*m_storeId);
            t = m_deps.templates->byId(*m_storeId, categoryId);
        }
        if (!t || !t->tracksUnits)
            return false;
        // Remembers the answer so that later taps skip the database. The next refreshUnitCounts
        // replaces the whole set and so corrects it if the template has changed.
        m_unitTracked.insert(productId);
        return true;
    } catch (const std::exception &) {
        Guarded::logHandled(QStringLiteral("[PosScreen] reading the product's category"), std::current_exception());
        return false;
    }
}

QList<ProductUnit> PosScreen::availableUnitsFor(const QString &productId) const
{
    if (!m_deps.units)
        return {};
    // Units held by invoices are left out, so the same piece is not offered twice. A failed read
    // gives an empty list, which onProductTap treats as "no unit known": it asks to refresh and
    // sells nothing.
    try {
        QList<ProductUnit> units;
        for (const ProductUnit &u : m_deps.units->forProduct(productId, true))
            if (!m_reservedUnitIds.contains(u.id))
                units.append(u);
        return units;
    } catch (const std::exception &) {
        Guarded::logHandled(QStringLiteral("[PosScreen] reading the product's handsets"), std::current_exception());
        return {};
    }
}

void PosScreen::onTileTapped(int row)
{
    if (row < 0 || row >= m_catalogue.tileCount())
        return;
    // The tile and product are copies because onProductTap may refresh the units, which updates
    // the catalogue they came from. The group's units are likewise copied into the optional
    // argument before that can happen.
    const PosCatalogue::Tile tile = m_catalogue.tiles()[row];
    const ProductModel product = m_catalogue.productOf(tile);
    if (const ProductVariantGroup *g = m_catalogue.groupOf(tile))
        onProductTap(product, g->units);
    else
        onProductTap(product);
}

void PosScreen::onPillTapped(int row)
{
    if (row < 0 || row >= m_catalogue.tileCount())
        return;
    const PosCatalogue::Tile tile = m_catalogue.tiles()[row];
    const ProductModel product = m_catalogue.productOf(tile);
    const bool inCart = m_cart.containsProduct(product.id);
    // For a product not yet in the cart the pill behaves like the tile itself; once it is in the
    // cart, the pill edits the quantity instead of adding again.
    if (!inCart) {
        onTileTapped(row);
        return;
    }
    if (m_catalogue.groupOf(tile))
        return; // the pill of a variant tile does nothing
    KivoHaptics::selectionClick();
    editProductQty(product);
}

void PosScreen::onProductTap(const ProductModel &product, const std::optional<QList<ProductUnit>> &only)
{
    // A tap before the units, templates and reservations were first read reads them now.
    if (!m_unitsRead)
        refreshUnitCounts();
    if (tracksUnits(product.id)) {
        // A variant tile passes its own units, so the choice stays within that variant; otherwise
        // all unreserved units are offered. With 1 unit it goes on without a picker, with 2 or
        // more the cashier picks, and with 0 the refresh question appears.
        const QList<ProductUnit> units = only ? *only : availableUnitsFor(product.id);
        if (units.size() == 1) {
            addUnitWithPrice(product, units.first());
            return;
        }
        if (units.size() > 1) {
            auto *picker = new UnitPickerSheet(this, product, units, currency());
            QPointer<PosScreen> self = this;
            connect(picker, &KivoSheetContent::finished, this, [self, picker, product] {
                if (!self || !picker->result())
                    return;
                self->addUnitWithPrice(product, *picker->result());
            });
            openSheet(picker);
            return;
        }
        // Sold unit by unit, and no unit known here: never sold without one.
        askToRefreshUnits(product);
        return;
    }
    const QString name = product.displayName(languageCode());
    if (m_showPriceOptions) {
        auto *sheet = new PriceSheet(this, product, name, std::nullopt, currency());
        connect(sheet, &KivoSheetContent::finished, this, [this, sheet, product, name] {
            if (!sheet->result())
                return;
            // The maximum is worked out when the sheet finishes, not when it opens, so
            // reservations read in the meantime count. A product with no reservation gives 0 and
            // the stock is not reduced.
            m_cart.addProduct(product, name, productLineMaximum(product, m_reservedQty.value(product.id)),
                              sheet->result());
            m_cartOpen = true;
            cartChanged();
        });
        openSheet(sheet);
        return;
    }
    m_cart.addProduct(product, name, productLineMaximum(product, m_reservedQty.value(product.id)));
    m_cartOpen = true;
    cartChanged();
}

KivoConfirmDialog *PosScreen::noUnitQuestion() const
{
    return m_noUnitQuestion.data();
}

void PosScreen::askToRefreshUnits(const ProductModel &product)
{
    // Repeated taps while the question is still up must not stack further dialogs.
    if (m_noUnitQuestion)
        return;
    const SalesStrings s(l10nOf(this));
    const QString name = product.displayName(languageCode());
    QPointer<PosScreen> self = this;
    m_noUnitQuestion = KivoConfirmDialog::ask(
        this, {s.noUnitKnownTitle(), s.noUnitKnown(name), s.cancel(), s.refresh(), false},
        [self, product, name](bool refresh) {
            if (!self || !refresh)
                return;
            // Product and name are passed by value because the answer outlives this callback. The
            // screen is tested before the refresh and again after it, as it may be closed during
            // the wait.
            Guarded::startDetached([](QPointer<PosScreen> screen, ProductModel product, QString name) -> QCoro::Task<> {
                if (!screen)
                    co_return;
                co_await screen->refreshStoreData();
                if (!screen)
                    co_return;
                // Tested before tapping again: without a unit onProductTap would put the same
                // question once more, and the cashier would go round in circles. With units found,
                // the second tap adds the single one or opens the picker.
                if (screen->availableUnitsFor(product.id).isEmpty()) {
                    const SalesStrings s(l10nOf(screen.data()));
                    kivoShowSnackBar(screen, s.stillNoUnitKnown(name), QColor::fromRgba(KivoColors::warning));
                    co_return;
                }
                screen->onProductTap(product);
            }(self, product, name));
        });
}

QCoro::Task<> PosScreen::refreshStoreData()
{
    QPointer<PosScreen> self = this;
    const QString storeId = m_storeId.value_or(m_currentStore ? m_currentStore->id : QString());
    if (storeId.isEmpty())
        co_return;
    try {
        if (m_deps.refreshStore) {
            auto refresh = m_deps.refreshStore(storeId);
            co_await std::move(refresh);
        } else {
            co_await fetchProducts();
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] store data not refreshed:" << e.what();
    }
    // Reached after a failed refresh as well, since part of the data may have been stored before
    // the failure. The pointer is tested because the wait may have outlasted the screen.
    if (self)
        self->refreshUnitCounts();
}

void PosScreen::addUnitWithPrice(const ProductModel &product, const ProductUnit &unit)
{
    // A unit's own price wins when it is at least 1, else the product's applies: a unit at 0 and a
    // product at 45000 give 45000. If both are 0 the result is below 1, and the price sheet opens
    // even when price options are switched off, so no unit goes in at a zero price unasked.
    const qint64 price = unit.sellingPrice >= 1 ? unit.sellingPrice : product.sellingPrice;
    const QString name = product.displayName(languageCode());
    auto add = [this, product, unit, name](qint64 chosen) {
        m_cart.addUnit(product, name, unit.id, posUnitLabel(unit), chosen, unit.costPrice);
        m_cartOpen = true;
        cartChanged();
    };
    if (m_showPriceOptions || price < 1) {
        auto *sheet = new PriceSheet(this, product, name, price, currency());
        // The add function holds a plain pointer to the screen. Naming the screen as the
        // connection's context makes Qt drop the connection when it is destroyed, so the pointer
        // is not used afterwards.
        connect(sheet, &KivoSheetContent::finished, this, [sheet, add] {
            if (sheet->result())
                add(*sheet->result());
        });
        openSheet(sheet);
        return;
    }
    add(price);
}

void PosScreen::editProductQty(const ProductModel &product)
{
    if (!m_unitsRead)
        refreshUnitCounts();
    // A quantity cannot say which pieces are sold, so a product tracked by unit goes through the
    // tap path, where each unit is added under its own id.
    if (tracksUnits(product.id)) {
        onProductTap(product);
        return;
    }
    // A negative index means the product has no line yet, and the sheet then starts from 0.
    const int index = m_cart.productLineIndex(product.id);
    const qint64 current = index >= 0 ? m_cart.items()[index].quantity : 0;
    // Stock less what unpaid invoices hold, as when adding by a tap.
    const qint64 maximum = productLineMaximum(product, m_reservedQty.value(product.id));
    const QString name = product.displayName(languageCode());
    QPointer<PosScreen> self = this;
    auto *sheet = showQuantitySheet(this, current, false, maximum, name, [self, product, name, maximum](auto q) {
        if (!self || !q)
            return;
        self->m_cart.setProductQuantity(product, name, *q, maximum);
        self->m_cartOpen = true;
        self->cartChanged();
    });
    m_openSheet = sheet;
}

void PosScreen::addServiceToCart(const LocalService &service)
{
    KivoHaptics::selectionClick();
    // A price below 1 means there is nothing usable to charge, so the cashier is asked; dismissing
    // the dialog adds nothing.
    if (service.price >= 1) {
        m_cart.addService(service.id, service.name, service.price);
        m_cartOpen = true;
        cartChanged();
        return;
    }
    auto *dialog = new ServicePriceDialog(this, service.name, currency());
    connect(dialog, &KivoSheetContent::finished, this, [this, dialog, service] {
        if (!dialog->result())
            return;
        m_cart.addService(service.id, service.name, *dialog->result());
        m_cartOpen = true;
        cartChanged();
    });
    openSheet(dialog);
}

void PosScreen::openSheet(KivoSheetContent *sheet)
{
    m_openSheet = sheet;
    sheet->open(this);
}

// ---- cart ---------------------------------------------------------------------------------

void PosScreen::updateQty(int index, qint64 quantity)
{
    if (m_cart.updateQuantity(index, quantity)) {
        m_cartOpen = false;
        m_cartMinimised = false;
    }
    cartChanged();
}

void PosScreen::editCartQty(int index)
{
    if (index < 0 || index >= m_cart.lineCount())
        return;
    const CartItem line = m_cart.items()[index];
    QPointer<PosScreen> self = this;
    auto *sheet =
        showQuantitySheet(this, line.quantity, line.isService(), line.maxQuantity, line.name, [self, index](auto q) {
            // A quantity below 1 is ignored here, so this sheet cannot bring a line down to zero.
            if (self && q && *q >= 1)
                self->updateQty(index, *q);
        });
    m_openSheet = sheet;
}

void PosScreen::clearCart()
{
    KivoHaptics::lightImpact();
    m_cart.clear();
    m_cartOpen = false;
    m_cartMinimised = false;
    // Without this, binding the same store again would find the kept copy and bring back the cart
    // just cleared.
    clearCartCache();
    cartChanged();
}

bool PosScreen::canDiscount() const
{
    return currentStoreGrants(m_currentStore ? &*m_currentStore : nullptr, StorePermission::canDiscount);
}

bool PosScreen::canDiscountBelowMin() const
{
    return currentStoreGrants(m_currentStore ? &*m_currentStore : nullptr, StorePermission::canDiscountBelowMin);
}

void PosScreen::showDiscountSheet()
{
    const SalesStrings s(l10nOf(this));
    if (!canDiscount()) {
        KivoHaptics::heavyImpact();
        kivoShowSnackBar(this, s.notAllowedToDiscount(), QColor::fromRgba(KivoColors::warning));
        return;
    }
    auto *sheet = new DiscountSheet(this, m_cart, canDiscountBelowMin(), currency());
    connect(sheet, &KivoSheetContent::finished, this, [this, sheet] {
        const auto applied = sheet->result();
        if (!applied)
            return;
        // The amount below the minimum price is handed to the cart with the discount itself, so
        // the two stay in step. A dismissed sheet leaves any earlier discount untouched.
        m_cart.setDiscount(applied->type, applied->value, applied->belowMinAmount);
        cartChanged();
    });
    openSheet(sheet);
}

void PosScreen::toggleCart()
{
    m_cartOpen = !m_cartOpen;
    refreshCart();
    emit changed();
}

void PosScreen::setCartMinimised(bool minimised)
{
    m_cartMinimised = minimised;
    refreshCart();
    emit changed();
}

void PosScreen::cartChanged()
{
    refreshCart();
    // The grid is repainted along with the cart panel, so tiles do not keep showing the cart as it
    // was. toggleCart and setCartMinimised skip this because they leave the lines alone.
    m_grid->viewport()->update();
    emit changed();
}

// ---- search and mode ----------------------------------------------------------------------

void PosScreen::setSearchText(const QString &text)
{
    // The field is written only when it differs, so text that came from the field is not put back
    // into it. Callers such as restorePlace rely on the write to make the field show the search.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    m_search = text;
    m_catalogue.setSearch(text);
    refreshCatalogue();
    refreshServices();
}

QList<LocalService> PosScreen::filteredServices() const
{
    // Both sides are lowered and the search is trimmed, so " rep" finds "Repair" and "Phone
    // repair". A search of blanks alone shows every service.
    const QString needle = m_search.trimmed().toLower();
    QList<LocalService> shown;
    for (const LocalService &svc : m_services)
        if (needle.isEmpty() || svc.name.toLower().contains(needle))
            shown.append(svc);
    return shown;
}

void PosScreen::addTheOneMatch()
{
    if (m_search.trimmed().isEmpty())
        return;
    if (m_mode == QLatin1String("services")) {
        const QList<LocalService> found = filteredServices();
        if (found.size() != 1)
            return;
        // The matches are a list of their own, so clearing the search, which filters the services
        // anew, does not affect the one about to be added.
        setSearchText(QString());
        addServiceToCart(found.first());
        return;
    }
    if (m_loading || m_errorMessage)
        return;
    // One product, shown on one tile or on one tile per variant.
    const QList<PosCatalogue::Tile> &tiles = m_catalogue.tiles();
    if (tiles.isEmpty())
        return;
    for (const PosCatalogue::Tile &tile : tiles)
        if (tile.product != tiles.first().product)
            return;
    const ProductModel product = m_catalogue.productOf(tiles.first());
    std::optional<QList<ProductUnit>> only;
    // With one tile the choice is limited to that tile's units. A product spread over three
    // variant tiles leaves this unset, so the picker offers the units of all its variants.
    if (tiles.size() == 1)
        if (const ProductVariantGroup *g = m_catalogue.groupOf(tiles.first()))
            only = g->units; // as a tap on that tile
    // Product and units were copied above because clearing the search refreshes the catalogue,
    // after which the reference to its tiles must not be used.
    setSearchText(QString());
    onProductTap(product, only);
}

void PosScreen::setMode(const QString &mode)
{
    // Any value other than "services" becomes "products", including the empty text restorePlace
    // passes when the kept map has no mode.
    m_mode = mode == QLatin1String("services") ? mode : QStringLiteral("products");
    refreshModeToggle();
    refreshGridState();
    emit changed();
}

// ---- helpers ------------------------------------------------------------------------------

KivoCurrency PosScreen::currency() const
{
    return KivoCurrency::forCode(m_currentStore ? std::optional<QString>(m_currentStore->currency) : std::nullopt);
}

QString PosScreen::languageCode() const
{
    return l10nOf(this).isFrench() ? QStringLiteral("fr") : QStringLiteral("en");
}
