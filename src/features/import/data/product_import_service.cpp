/*
 * Runs an import against the server and brings the local database in line with it. Commit sends
 * the rows in parts, pulls the products back and then takes in the devices that have an IMEI; the
 * order matters, because the intake finds products by name in the local database. Undo removes
 * batches one by one and pulls again, this time marking products the server no longer lists. A
 * failed request is returned to the caller, while trouble in the pull or the intake is only
 * reflected in their own return values and the log.
 */
#include "features/import/data/product_import_service.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>

// `units` may be null, which turns the intake off. `inventory` and `database` are used without a
// check and must be set.
ProductImportService::ProductImportService(Dependencies deps) : m_deps(std::move(deps)) {}

// The parameters are taken by value because the coroutine still reads them after it has been
// suspended, when the caller's own objects may be gone.
QCoro::Task<std::expected<ImportResult, Failure>>
ProductImportService::commit(QString storeId, QString storeName, QList<ParsedProductRow> rows, QString mode)
{
    ImportResult total;
    // 12,000 rows go out as 5,000, 5,000 and 2,000. The test on `first` lets an empty list through
    // once, so that it still makes one request and returns the server's answer.
    for (qsizetype first = 0; first < rows.size() || first == 0; first += kRowsPerRequest) {
        QStringList payload;
        const qsizetype end = std::min<qsizetype>(rows.size(), first + kRowsPerRequest);
        payload.reserve(end - first);
        for (qsizetype i = first; i < end; ++i)
            payload.append(rows.at(i).toJson());
        auto sending = m_deps.inventory->importProducts(storeId, payload, mode);
        std::expected<ImportResult, Failure> part = co_await std::move(sending);
        if (!part) {
            if (!total.batchIds.isEmpty()) {
                // undo() empties the list it is given, so it gets a copy. If the removal fails
                // too, that is only logged: the caller receives the failure that stopped the
                // import.
                auto removing = undo(storeId, std::make_shared<QStringList>(total.batchIds));
                const auto removed = co_await std::move(removing);
                if (!removed)
                    qWarning().noquote() << "[ProductImport] the part already imported was not removed:"
                                         << removed.error().code;
            }
            co_return std::unexpected(part.error());
        }
        // A part without a batch id adds its counts but leaves nothing for undo() to remove.
        if (!part->batchId.isEmpty())
            total.batchIds.append(part->batchId);
        total.imported += part->imported;
        total.updated += part->updated;
        total.skipped += part->skipped;
        if (end >= rows.size())
            break;
    }
    // The first batch's id, or an empty string when no part returned one.
    total.batchId = total.batchIds.value(0);
    // Must finish before the intake, which would otherwise not find the products this import has
    // just created. Its result is not looked at, since the rows are already on the server.
    auto pulling = hydrate(storeId);
    co_await std::move(pulling);
    intakeIdentifiedUnits(storeId, storeName, rows);
    co_return total;
}

QCoro::Task<std::expected<qint64, Failure>> ProductImportService::undo(QString storeId, QString batchId)
{
    auto removing = undo(std::move(storeId), std::make_shared<QStringList>(QStringList{std::move(batchId)}));
    co_return co_await std::move(removing);
}

// The list is shared so that the caller sees which batches remain after a failure. An empty list
// still pulls the products and returns 0.
QCoro::Task<std::expected<qint64, Failure>> ProductImportService::undo(QString storeId,
                                                                       std::shared_ptr<QStringList> batchIds)
{
    qint64 removed = 0;
    while (!batchIds->isEmpty()) {
        auto removing = m_deps.inventory->undoImport(storeId, batchIds->first());
        std::expected<qint64, Failure> one = co_await std::move(removing);
        if (!one) {
            // Products already removed by this call must also disappear locally, even though the
            // undo as a whole failed.
            if (removed > 0) {
                auto pulling = hydrate(storeId, true);
                co_await std::move(pulling);
            }
            co_return std::unexpected(one.error());
        }
        removed += *one;
        // Taken off only once the server has confirmed the removal; earlier, a second try would
        // skip a batch that still exists.
        batchIds->removeFirst();
    }
    auto pulling = hydrate(storeId, true);
    co_await std::move(pulling);
    co_return removed;
}

// A failed download returns before the database is touched, so a missing list is never mistaken
// for an empty one, which would mark products deleted.
QCoro::Task<bool> ProductImportService::hydrate(QString storeId, bool dropUnlisted)
{
    try {
        auto downloading = m_deps.inventory->downloadProducts(storeId);
        const auto products = co_await std::move(downloading);
        if (!products)
            co_return false;
        InventoryRepository::mergeIntoDatabase(m_deps.database->merges(), *products);
        if (dropUnlisted) {
            // Holds the live products only: those whose deletion time is absent or null.
            QSet<QString> listed;
            // the server lists a removed product too, with its deletion time
            for (const auto &p : *products)
                if (!p.json.contains(QStringLiteral("deletedAt")) || p.json.value(QStringLiteral("deletedAt")).isNull())
                    listed.insert(p.model.id);
            m_deps.database->merges().markUnlistedProductsDeleted(storeId, listed);
        }
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductImport] product pull failed:" << e.what();
        co_return false;
    }
}

int ProductImportService::intakeIdentifiedUnits(const QString &storeId, const QString &storeName,
                                                const QList<ParsedProductRow> &rows)
{
    QList<const ParsedProductRow *> identified;
    for (const ParsedProductRow &row : rows)
        if (row.isIdentifiedUnit())
            identified.append(&row);
    // Without identified rows or a unit repository the local products are not read at all.
    if (identified.isEmpty() || !m_deps.units)
        return 0;
    // Both sides of the lookup go through this key, so " Phone X " in the file finds "phone x" in
    // the store.
    const auto nameKey = [](const QString &name) { return name.trimmed().toLower(); };
    QHash<QString, QString> byName;
    try {
        for (const LocalProduct &p : m_deps.database->stockLedger().getProductsForStore(storeId)) {
            // A deleted product must not claim a name that a live one also carries.
            if (p.deletedAt)
                continue;
            // A product without its own name is known by its global English name. Empty keys are
            // left out, so a row without a name finds nothing.
            const QString key = nameKey(p.customName.value_or(p.globalNameEn.value_or(QString())));
            // The first product of a name stays, so the order in which getProductsForStore returns
            // them decides between equal names.
            if (!key.isEmpty() && !byName.contains(key))
                byName.insert(key, p.id);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductImport] reading the products failed:" << e.what();
        return 0;
    }
    int taken = 0;
    for (const ParsedProductRow *row : std::as_const(identified)) {
        const auto found = byName.constFind(nameKey(row->customName.value_or(QString())));
        if (found == byName.constEnd())
            continue;
        ProductUnitRepository::Intake intake;
        intake.acquisition = UnitAcquisition::newStock;
        intake.attributes = QVariantMap{{QStringLiteral("imei"), *row->imei}};
        intake.costPrice = row->costPrice.value_or(0);
        intake.imei = *row->imei;
        intake.productId = *found;
        intake.sellingPrice = row->sellingPrice.value_or(0);
        intake.storeId = storeId;
        intake.storeName = storeName;
        // Caught for each row, so one refused unit does not keep the following ones out; it is
        // just not counted.
        try {
            m_deps.units->intake(intake);
            ++taken;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ProductImport] unit intake skipped:" << e.what();
        }
    }
    return taken;
}
