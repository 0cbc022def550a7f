#pragma once

#include "features/catalogue/data/inventory_repository.h"
#include "features/import/data/product_import.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class AppDatabase;
class ProductUnitRepository;

// What follows the import screen's choices: sends the valid rows, pulls the store's products
// back into the local database, and takes every imported device with an IMEI in as a unit of
// the product of its name; the undo removes the import on the server and, through the pull,
// locally. Unlike other product changes it needs the server at once.
class ProductImportService {
public:
    struct Dependencies {
        std::shared_ptr<InventoryRepository> inventory;
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ProductUnitRepository> units;
    };
    explicit ProductImportService(Dependencies deps);

    // Rows sent in one request: the server takes no more than 10,000 at once.
    static constexpr int kRowsPerRequest = 5'000;

    // Sends `rows` (those without a blocking issue, in file order) with the mode ("skip" or
    // "update"), kRowsPerRequest at a time, each request all or nothing on the server; on
    // success pulls the products back and takes in the units. When a request fails, the
    // imports the earlier ones made are removed again and the failure comes back: the file
    // goes in whole or not at all. The result adds up every request's and names all of its
    // imports (batchIds). The pull and the intake never fail the import.
    QCoro::Task<std::expected<ImportResult, Failure>> commit(QString storeId, QString storeName,
                                                             QList<ParsedProductRow> rows, QString mode);
    // Removes the import's products on the server, then pulls the products back and marks
    // deleted each local synced product the server no longer lists as live. The number removed.
    QCoro::Task<std::expected<qint64, Failure>> undo(QString storeId, QString batchId);
    // The same for an import made of several (each of `batchIds`, in order; one removed is
    // taken off the list, so that a second try after a failure goes on where the first stopped).
    QCoro::Task<std::expected<qint64, Failure>> undo(QString storeId, std::shared_ptr<QStringList> batchIds);

    // The product pull after an import or an undo; a failure is ignored (false).
    QCoro::Task<bool> hydrate(QString storeId, bool dropUnlisted = false);
    // Takes in every row with an IMEI as a unit of the store's live product of that name
    // (trimmed, any case; the most recently updated product of a name wins); a row without a
    // product, or whose intake is refused, is skipped. Returns the units taken in.
    int intakeIdentifiedUnits(const QString &storeId, const QString &storeName, const QList<ParsedProductRow> &rows);

private:
    Dependencies m_deps;
};
