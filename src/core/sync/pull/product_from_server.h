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
// PullError); a flag the row lacks is true; a text it lacks is null, and so is the deletion
// time (the server sends one only while the product is deleted); the creation and update times
// are `now` when it has none; the low-stock threshold is 5 when it has none. The cost, the
// selling price and the stock are carried only when the row has them as whole numbers (a
// number, or a text of one), so that a stored product keeps its own otherwise, never 0 for a
// price the reply lacks; a product new to the device cannot be stored without them
// (requireFigures). The global product id, the floor price, the image's public id and the expiry
// date, which the server may leave out, are carried only when the row has them, so the stored
// values stay otherwise. The ranges of the figures are checked as the reply is read (readReply).
LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now);

// Whether the row carries the cost, the selling price and the stock, without which a product
// new to the device cannot stand; throws PullError naming the first it lacks.
void requireFigures(const LocalProductsCompanion &product);

} // namespace SyncPull
