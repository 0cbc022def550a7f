#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class BackendServer;

// Reading a store's catalogue: GET "/stores/:storeId/products" with "page" (from 1) and
// "limit" (1 to 500, default 500), answering {"data": {"products": [...], "page", "limit",
// "total"}} in the order the products were stored. Members of the store only.
void registerProductReadRoutes(BackendServer &server);

// Stores (or replaces, by "id") products of a store as the read route returns them; for
// tests and local seeding. Each object needs a text "id".
void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products);
