#pragma once

#include "core/bloc/store_list_source.h"
#include "core/models/store_model.h"

#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

// The store endpoints. Every operation gives either the failure or the value, never an
// exception.
class StoreRepository : public StoreListSource {
public:
    // The failure's reason when the new store's reply has no object for "data".
    static constexpr char invalidCreateResponse[] = "invalidCreateStoreResponse";

    // `database` gives the local database for saving the stores' receipt layouts (none, or
    // a source that gives null, skips that step).
    explicit StoreRepository(std::shared_ptr<ApiClient> api,
                             std::function<std::shared_ptr<AppDatabase>()> database = {});

    // GET "/stores/mine": one store per object of "data"; saves each store's non-empty
    // "receiptTemplate" locally on the way (never failing the call for it), except while a
    // layout edited on this device waits for upload.
    QCoro::Task<std::expected<QList<StoreModel>, Failure>> getMyStores() override;
    // POST "/stores" {"name", "category", "city"}: the new store ("data"."store", else "data").
    virtual QCoro::Task<std::expected<StoreModel, Failure>> createStore(QString category, QString city, QString name);
    // PATCH "/stores/<id>" {"address"} (an empty text for none): "data"."address" or none.
    virtual QCoro::Task<std::expected<std::optional<QString>, Failure>> updateAddress(QString storeId,
                                                                                      std::optional<QString> address);
    // PATCH "/stores/<id>" {"businessType"}: "data"."businessType", else the value sent.
    virtual QCoro::Task<std::expected<QString, Failure>> updateBusinessType(QString storeId, QString businessType);

private:
    std::shared_ptr<ApiClient> m_api;
    std::function<std::shared_ptr<AppDatabase>()> m_database;
};
