#pragma once

#include "core/models/product_model.h"
#include "core/sync/sync_pass_request.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;

// The changes the product detail screen makes to one product, each local-first: the product
// row is written, one queue row added (its id carries the time in microseconds, so every
// change is a row of its own), an upload asked for, all before the call returns. Every
// change returns the product as the screen should now show it, or nothing when the write
// failed (then nothing of it was written).
class ProductEdits {
public:
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        SyncPassRequest triggerSync; // none: no upload asked for
    };
    explicit ProductEdits(Dependencies deps);

    // Cost, selling and minimum price; an empty minimum stores NULL. The upload carries
    // "minPrice" as the number when above 0, else null, so the server drops its floor too.
    std::optional<ProductModel> updatePricing(const ProductModel &product, const QString &storeId, qint64 cost,
                                              qint64 selling, std::optional<qint64> minPrice);

    enum class DetailsOutcome { saved, nameRequired, duplicateName, failed };
    struct DetailsResult {
        DetailsOutcome outcome = DetailsOutcome::failed;
        std::optional<ProductModel> product;
        QString trimmedName;
    };
    // Name (required; no other active product of the store may carry it, in any case and
    // with spaces around), category and unit (empty ones stored and sent as null).
    DetailsResult updateDetails(const ProductModel &product, const QString &storeId, const QString &name,
                                const QString &category, const QString &unit);

    // Soft delete: the deletion time is set and "delete" queued.
    std::optional<ProductModel> remove(const ProductModel &product, const QString &storeId);
    // Clears the deletion time and queues {"storeId", "restore": true}.
    std::optional<ProductModel> restore(const ProductModel &product, const QString &storeId);

    // beyondStock: fewer than 1 unit, or more than the stock can hold on top of the stored one
    // (ProductFigures::restockRoom); notAllowed: the member may no longer change the stock (the
    // queue refused it). Nothing is written in either case.
    enum class RestockOutcome { saved, noStore, notFound, beyondStock, notAllowed, failed };
    struct RestockResult {
        RestockOutcome outcome = RestockOutcome::failed;
        std::optional<ProductModel> product; // the screen's product with the new quantity and cost
        QString stockId;
    };
    // A delivery of `added` units (at least 1). With `priceChanged` and a batch total above
    // 0 the unit cost becomes the weighted average of the shown product's cost and quantity
    // and the batch. The cost update, the "restock" movement (which raises the quantity),
    // the stock-history row, the "restock" queue row and the cost's queue row are written in
    // one transaction: a failure leaves none of them.
    RestockResult restock(const ProductModel &product, const QString &storeId, qint64 added, qint64 batchTotal,
                          bool priceChanged, const QString &note);

    // The microseconds since the epoch of `at`, never the same twice in this process.
    static qint64 uniqueMicros(const QDateTime &at);

private:
    void enqueueProduct(const ProductModel &product, const QString &operation, const QString &payload,
                        const QDateTime &now);
    void askForUpload();

    Dependencies m_deps;
};
