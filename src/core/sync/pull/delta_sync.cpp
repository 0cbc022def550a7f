/*
 * Keeps track of how far each store's collections have been pulled, and judges from a reply
 * whether it holds changes only or everything. params turns the stored cursor into a request's
 * query; once the reply's rows are applied, commit reads its delta block through interpret and
 * cursorFrom and then stores, clears or leaves the cursor. claim belongs before params, because it
 * may clear cursors that were pulled for another member. The object itself holds just the shared
 * database, where the cursors live.
 */
#include "core/sync/pull/delta_sync.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"

#include <QDebug>
#include <QJsonObject>

QString deltaOutcomeName(DeltaOutcome outcome)
{
    switch (outcome) {
    case DeltaOutcome::incremental:
        return QStringLiteral("DeltaOutcome.incremental");
    case DeltaOutcome::cursorExpired:
        return QStringLiteral("DeltaOutcome.cursorExpired");
    case DeltaOutcome::full:
        break;
    }
    return QStringLiteral("DeltaOutcome.full");
}

namespace {

// The delta block of a reply body, or none.
std::optional<QJsonValue> deltaBlock(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isObject()) {
        const QJsonValue inner = data.toObject().value(QStringLiteral("delta"));
        if (!inner.isUndefined() && !inner.isNull())
            return inner;
    }
    const QJsonValue top = object.value(QStringLiteral("delta"));
    // A top-level null passes as a block here; the isObject checks in interpret and cursorFrom
    // then treat it like none.
    if (top.isUndefined())
        return std::nullopt;
    return top;
}

} // namespace

DeltaSync::DeltaSync(std::shared_ptr<AppDatabase> db) : m_db(std::move(db)) {}

ApiQuery DeltaSync::params(const QString &storeId, const QString &collection) const
{
    const auto cursor = m_db->deadLetters().readCursor(storeId, collection);
    if (!cursor || cursor->isEmpty())
        return {};
    return {{QStringLiteral("updatedSince"), *cursor}};
}

DeltaOutcome DeltaSync::interpret(const QJsonValue &body)
{
    const auto block = deltaBlock(body);
    if (!block || !block->isObject())
        return DeltaOutcome::full;
    const QJsonObject delta = block->toObject();
    const QJsonValue expired = delta.value(QStringLiteral("cursorExpired"));
    // Expiry is tested before "applied", so a block with both true counts as expired. Only a JSON
    // true is accepted: the text "true" or the number 1 leaves the outcome full.
    if (expired.isBool() && expired.toBool())
        return DeltaOutcome::cursorExpired;
    const QJsonValue applied = delta.value(QStringLiteral("applied"));
    if (applied.isBool() && applied.toBool())
        return DeltaOutcome::incremental;
    return DeltaOutcome::full;
}

std::optional<QString> DeltaSync::cursorFrom(const QJsonValue &body)
{
    const auto block = deltaBlock(body);
    if (!block || !block->isObject())
        return std::nullopt;
    const QJsonValue cursor = block->toObject().value(QStringLiteral("cursor"));
    if (!cursor.isString() || cursor.toString().isEmpty())
        return std::nullopt;
    return cursor.toString();
}

void DeltaSync::claim(const QString &storeId, const QString &who)
{
    if (m_db->deadLetters().claimCursors(storeId, who))
        qInfo().noquote() << QStringLiteral("[DeltaSync] cursors of store ") + storeId +
                                 QStringLiteral(" were pulled for another member, full pull next");
}

DeltaOutcome DeltaSync::commit(const QString &collection, const QJsonValue &body, const QString &storeId,
                               const std::optional<QString> &pulledFor)
{
    const DeltaOutcome outcome = interpret(body);
    // Checked ahead of both writes below, so a reply that outlived its member neither clears nor
    // replaces the new member's cursor. The caller still gets the outcome.
    if (pulledFor && m_db->deadLetters().cursorsPulledFor(storeId) != pulledFor)
        return outcome;
    // Returns before the body's own cursor is looked at: an expired reply that also carries a
    // cursor still leaves none stored.
    if (outcome == DeltaOutcome::cursorExpired) {
        m_db->deadLetters().writeCursor(storeId, collection, std::nullopt);
        qInfo().noquote() << QStringLiteral("[DeltaSync] ") + collection +
                                 QStringLiteral(" cursor expired, full pull next");
        return outcome;
    }
    // Full replies store their cursor too, which is how a first pull makes the next one
    // incremental.
    if (const auto cursor = cursorFrom(body))
        m_db->deadLetters().writeCursor(storeId, collection, cursor);
    return outcome;
}
