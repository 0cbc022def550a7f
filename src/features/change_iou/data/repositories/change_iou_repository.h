#pragma once

#include "core/models/change_iou_model.h"
#include "core/storage/database/ops_support.h"
#include "core/sync/sync_pass_request.h"
#include "features/change_iou/data/code_generator.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class QObject;

// The change notes of every store on this device: change the shop owes a customer, under a
// four-digit code the customer brings back. Each change is written locally in one transaction
// with its own upload-queue row (a new id each, so that a settle never replaces a creation
// still waiting), and then an upload pass is asked for, without waiting.
//
// Amounts and names are stored as given: the issue screen checks them first. Database
// failures reach the caller as DatabaseError and leave nothing half written.
class ChangeIouRepository {
public:
    // `draw` replaces the random source of the codes (tests).
    ChangeIouRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync = {},
                        CodeGenerator::Draw draw = {});

    // Draws a code free among the store's pending notes and stores the note ("pending",
    // "pending_create", issued now, no customer id), with ("change_iou", "create") {"storeId",
    // "customerName", "customerId": null, "amount", "code", "issuedByEmployeeId", "saleId",
    // "issuedAt"}. An empty employee or sale id is stored as none. Throws
    // ChangeCodeUnavailable, writing nothing, when no free code was drawn.
    ChangeIouModel issueChangeIou(qint64 amount, const QString &customerName,
                                  const std::optional<QString> &issuedByEmployeeId,
                                  const std::optional<QString> &saleId, const QString &storeId);

    // The store's pending note with exactly this code, or none. Throws DatabaseError when two
    // pending notes of the store hold it (possible only with pulled data).
    std::optional<ChangeIouModel> lookupByCode(const QString &code, const QString &storeId);

    // Settles the note when it is still pending ("settled", "pending_update", settled now) and
    // queues ("change_iou", "update") {"settledByEmployeeId", "settledAt"}. A note already
    // settled (or unknown) is left as it is and nothing is queued: false.
    bool settleChangeIou(const QString &noteId, const std::optional<QString> &settledByEmployeeId);

    // The store's pending notes, newest issued first.
    OpsWatch<QList<ChangeIouModel>> watchPendingChangeIous(const QString &storeId, QObject *parent);
    // The store's notes of one customer (by id, or by name for notes issued without one),
    // newest first, settled ones included.
    OpsWatch<QList<ChangeIouModel>> watchCustomerChangeIous(const QString &storeId, const QString &customerId,
                                                            const QString &customerName, QObject *parent);

    static inline const QString kEntityType = QStringLiteral("change_iou");

private:
    void requestSync();

    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
    CodeGenerator::Draw m_draw;
};
