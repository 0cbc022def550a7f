#pragma once

// The global product catalogue shared by every store ("/global-products"): entries with an
// id, English and French names, a category and a unit. A store's product links to an entry
// by its "globalProductId". A new backend starts with a small catalogue of everyday goods.
#include <QList>
#include <QString>

class BackendServer;

struct GlobalProduct {
    QString id;
    QString nameEn;
    QString nameFr;
    QString category;
    QString unit;
};

// Replaces the whole catalogue (tests, demos).
void seedGlobalProducts(BackendServer &server, const QList<GlobalProduct> &products);
