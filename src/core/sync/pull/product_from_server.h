#pragma once

// The local row of a product the server sent: the one reading of a server product row, used by
// every download that writes products (the store pull and the screens' downloads).

#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace SyncPull {

// The row under `localId`, stored "synced", of the store `storeId`, with `serverId` as its
// remote id. Texts and flags are read strictly (a value of another JSON type throws
// PullError); amounts and counts leniently (0 when absent, the threshold 5); a flag the row
// lacks is true; a text it lacks is null, and so is the deletion time (the server sends one
// only while the product is deleted); the creation and update times are `now` when it has
// none. The global product id, the floor price, the image's public id and the expiry date,
// which the server may leave out, are carried only when the row has them, so the stored
// values stay otherwise.
LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now);

} // namespace SyncPull
