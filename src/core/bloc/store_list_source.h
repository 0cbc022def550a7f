#pragma once

#include "core/error/failure.h"
#include "core/models/store_model.h"

#include <QList>
#include <QString>
#include <expected>
#include <qcoro/qcorotask.h>

// Where StoreBloc fetches the signed-in user's store list from (the application gives it the
// store repository): the stores, or the failure, never an exception.
class StoreListSource {
public:
    virtual ~StoreListSource() = default;
    virtual QCoro::Task<std::expected<QList<StoreModel>, Failure>> getMyStores() = 0;
};
