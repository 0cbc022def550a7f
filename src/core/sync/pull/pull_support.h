#pragma once

// Rows built from pulled server rows, and the log lines of the pulls.

#include "core/network/api_path.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <exception>

namespace pullsupport {

// Paths and argument lists built outside coroutine frames (braced lists stay out of them).
ApiPath storePath(QStringView pattern, const QString &storeId);
ApiPath storePath(QStringView pattern, const QString &storeId, const QString &id);
QVariantList args(const QVariant &a);
QVariantList args(const QVariant &a, const QVariant &b);

void logLine(const QString &line);
// "[InitialSync] <name> failed: <error>"
void logFailure(const QString &name, const std::exception &error);
QString errorText(const std::exception &error);

// A product row of the store under the chosen local id. Strict keys throw PullError.
LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now);
// The sale columns the server owns (no id, no device-only fields).
LocalSalesCompanion saleFromServer(const QJsonObject &row, const QString &storeId, const QString &serverId,
                                   const QDateTime &now);
// The lines of a pulled sale; elements that are no object or name no product give none.
QList<LocalSaleItemsCompanion> saleLinesFromServer(const QJsonArray &items, const QString &saleId,
                                                   const QHash<QString, qint64> &productCosts);

} // namespace pullsupport
