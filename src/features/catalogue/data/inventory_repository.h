#pragma once

#include "core/error/failure.h"
#include "core/models/product_model.h"
#include "core/storage/database/tables.h"
#include "features/categories/data/condition_photo_upload.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <expected>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class MergeOps;

// The server's answer to a spreadsheet import.
struct ImportResult {
    QString batchId;
    // Every import the server made for this file when its rows went in several requests, in
    // order (the undo removes them all); empty for a result read from one reply.
    QStringList batchIds;
    qint64 imported = 0;
    qint64 updated = 0;
    QList<QVariantMap> skipped; // {"row", "name", "reason"} of each row the server left out

    // Read from the reply's "data" object; absent keys give "", 0 and an empty list.
    static ImportResult fromJson(const QJsonObject &json);
};

// The REST client of the products subsystem: reads what only the server has. It keeps no
// state and writes nothing locally; callers store what it returns (see mergeIntoDatabase).
//
// Every failure comes back as a Failure (a reply of the wrong shape is of the unknown kind,
// which a screen words as the generic "Something went wrong." text); nothing throws.
class InventoryRepository {
public:
    static constexpr int kPageSize = 500;
    static constexpr int kMaxPages = 200;

    explicit InventoryRepository(std::shared_ptr<ApiClient> api);

    // One downloaded product: the model and the row object it was read from (the object
    // tells which fields the server sent at all).
    struct DownloadedProduct {
        ProductModel model;
        QJsonObject json;
    };

    // Every product of the store, page after page ("page" 1, 2 ... with "limit" 500) until a
    // page holds fewer than 500 rows or 200 pages were read. Each row's "storeId" is set to
    // the store asked for. One product per id, at the place its id first appeared, with the
    // values of its last copy. A failure on any page fails the whole pull.
    QCoro::Task<std::expected<QList<DownloadedProduct>, Failure>> downloadProducts(QString storeId);
    // The same as models only.
    QCoro::Task<std::expected<QList<ProductModel>, Failure>> getProducts(QString storeId);

    // The signed parameters for uploading a picture of the product to the image host: the
    // reply's "data" object as it is ({"uploadUrl", "params"}). "slot" is sent only when
    // given and not empty.
    QCoro::Task<std::expected<QJsonObject, Failure>> getImageUploadParams(QString storeId, QString productId,
                                                                          QString slot = {});
    // Market reference prices of a catalogue product: the reply's "data" object ("average",
    // "min", "max", "suggested", "sampleSize"). "city" is sent only when not empty.
    QCoro::Task<std::expected<QJsonObject, Failure>> getMarketPrices(QString globalProductId, QString city = {});
    // The server's stock history of one product: the list under "history" at the top level
    // of the body (not under "data"), each entry an object ("changeAmount", "createdAt",
    // "note" ...). A body without that list is a failure.
    QCoro::Task<std::expected<QList<QJsonObject>, Failure>> getStockHistory(QString storeId, QString productId);
    // The global catalogue entries matching the text, as the caller passes it: the reply's
    // "data" list, each entry an object ("id", "nameEn", "nameFr", "category", "unit").
    QCoro::Task<std::expected<QList<QJsonObject>, Failure>> searchGlobalProducts(QString search);

    // Sends the rows of a spreadsheet import (each the compact JSON text of one row, in
    // file order) with the mode, "skip" or "update", as {"rows": [...], "mode": ...} in that
    // key order; 60 s to send and 60 s to answer.
    QCoro::Task<std::expected<ImportResult, Failure>> importProducts(QString storeId, QStringList rows, QString mode);
    // Removes the products an import made; the number removed (0 when the reply has none).
    QCoro::Task<std::expected<qint64, Failure>> undoImport(QString storeId, QString batchId);
    // The same request as getImageUploadParams, never failing: see SignedPhotoParams.
    QCoro::Task<SignedPhotoParams> signedPhotoParams(QString storeId, QString productId, QString slot);

    // Writes downloaded products into the local database, each read as the store pull reads
    // a server product (SyncPull::productFromServer, under the server id and the store the
    // row names) and written through MergeOps::syncProducts: a product whose local row still
    // waits for upload is skipped, so no unsent change is lost. Returns the products written.
    static int mergeIntoDatabase(MergeOps &merges, const QList<DownloadedProduct> &products,
                                 const QDateTime &now = QDateTime::currentDateTime());

private:
    std::shared_ptr<ApiClient> m_api;
};
