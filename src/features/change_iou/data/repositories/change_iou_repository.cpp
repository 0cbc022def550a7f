/*
 * Issues, finds and settles change notes in the local database. Both writes take the same path: a
 * transaction changes the note and adds its upload-queue row, and the sync request follows once
 * the transaction has returned. Lookups and watches go straight to the credit-book operations. The
 * local helpers prepare ids, optional texts and queue rows for the two writes.
 */
#include "features/change_iou/data/repositories/change_iou_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/typed_table.h"

#include <QUuid>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Folds an empty text into none, so that the stored row and the queued payload agree on what is
// absent: "" gives none, "e1" stays "e1".
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// Creation and settlement share the entity type and the note's id; the operation and the payload
// tell the two rows apart.
QueuedChange noteQueueRow(const QString &operation, const QString &noteId, const OrderedJson &payload)
{
    return {ChangeIouRepository::kEntityType, operation, noteId, payload.text(), QueueRowKey::each};
}

} // namespace

ChangeIouRepository::ChangeIouRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync,
                                         CodeGenerator::Draw draw)
    : m_db(std::move(db)), m_triggerSync(std::move(triggerSync)), m_draw(std::move(draw))
{
}

ChangeIouModel ChangeIouRepository::issueChangeIou(qint64 amount, const QString &customerName,
                                                   const std::optional<QString> &issuedByEmployeeId,
                                                   const std::optional<QString> &saleId, const QString &storeId)
{
    AppDatabase &db = *m_db;
    const ChangeIousTableData row = db.transaction([&] {
        // The draw and the insert in one transaction: no other issue can take the code between.
        ChangeIousTableData note;
        note.code = CodeGenerator::generateChangeCode(db, storeId, m_draw);
        note.id = newId();
        note.storeId = storeId;
        note.customerName = customerName;
        note.amount = amount;
        note.issuedByEmployeeId = nonEmpty(issuedByEmployeeId);
        note.status = QStringLiteral("pending");
        note.saleId = nonEmpty(saleId);
        note.syncStatus = QStringLiteral("pending_create");
        // One clock reading serves both places: the payload below takes its time from the note,
        // not from a second call.
        note.issuedAt = db.clockNow();
        db.creditBook().insertChangeIou(note);
        enqueueChange(db, noteQueueRow(QStringLiteral("create"), note.id,
                                       OrderedJson()
                                           .add("storeId", storeId)
                                           .add("customerName", customerName)
                                           .add("customerId", std::optional<QString>())
                                           .add("amount", QJsonValue(amount))
                                           .add("code", note.code)
                                           .add("issuedByEmployeeId", note.issuedByEmployeeId)
                                           .add("saleId", note.saleId)
                                           .add("issuedAt", localIsoText(note.issuedAt))));
        return note;
    });
    // Reached only when the transaction returned. A failed draw, insert or enqueue leaves by
    // exception before this point, so no upload is requested for it.
    requestSync();
    return ChangeIouModel::fromDrift(row);
}

std::optional<ChangeIouModel> ChangeIouRepository::lookupByCode(const QString &code, const QString &storeId)
{
    const QList<ChangeIouModel> notes = m_db->creditBook().pendingChangeIousWithCode(storeId, code);
    // Two matches are an error and not a choice, since returning either one could lead to settling
    // another customer's note.
    if (notes.size() > 1)
        throw DatabaseError(QStringLiteral("%1 pending change notes of the store hold the code").arg(notes.size()));
    if (notes.isEmpty())
        return std::nullopt;
    return notes.first();
}

bool ChangeIouRepository::settleChangeIou(const QString &noteId, const std::optional<QString> &settledByEmployeeId)
{
    AppDatabase &db = *m_db;
    const std::optional<QString> settledBy = nonEmpty(settledByEmployeeId);
    const bool settled = db.transaction([&] {
        // Read once, so that the settled row and the queued payload carry the same time.
        const QDateTime now = db.clockNow();
        // The update itself reports whether a pending note was changed. On a second settle of the
        // same note it gives false, and the lambda ends before anything is queued.
        if (!db.creditBook().settlePendingChangeIou(noteId, settledBy, now))
            return false;
        // The settlement goes up under the note's own store, whichever store is current then.
        const auto note = changeIousTable(db).getById(noteId);
        enqueueChange(db, noteQueueRow(QStringLiteral("update"), noteId,
                                       OrderedJson()
                                           .add("storeId", note ? note->storeId : QString())
                                           .add("settledByEmployeeId", settledBy)
                                           .add("settledAt", localIsoText(now))));
        return true;
    });
    // Nothing was queued when the result is false, so there is nothing new to upload.
    if (settled)
        requestSync();
    return settled;
}

OpsWatch<QList<ChangeIouModel>> ChangeIouRepository::watchPendingChangeIous(const QString &storeId, QObject *parent)
{
    return m_db->creditBook().watchPendingChangeIous(storeId, parent);
}

OpsWatch<QList<ChangeIouModel>> ChangeIouRepository::watchCustomerChangeIous(const QString &storeId,
                                                                             const QString &customerId,
                                                                             const QString &customerName,
                                                                             QObject *parent)
{
    return m_db->creditBook().watchChangeIousForCustomer(storeId, customerId, customerName, parent);
}

void ChangeIouRepository::requestSync()
{
    // The callback is optional. Without one the queue row is still written and just the request
    // for an upload pass is skipped.
    if (m_triggerSync)
        m_triggerSync();
}
