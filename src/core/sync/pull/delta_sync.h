#pragma once

// The per-store, per-collection cursors of the store pull ("sync_cursors").
//
// A reply's delta block is the object under "data" -> "delta" when "data" is an object with a
// non-null "delta", else the top-level "delta". It may say "applied" (only the rows changed
// since the cursor were sent), "cursorExpired" (the cursor sent is no longer accepted) and
// carry "cursor", the text to send as "updatedSince" next time.

#include "core/network/http_client.h"

#include <QJsonValue>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;

enum class DeltaOutcome { full, incremental, cursorExpired };

// "DeltaOutcome.full", "DeltaOutcome.incremental", "DeltaOutcome.cursorExpired"
QString deltaOutcomeName(DeltaOutcome outcome);

class DeltaSync {
public:
    explicit DeltaSync(std::shared_ptr<AppDatabase> db);

    // {"updatedSince": cursor} for a stored non-empty cursor, else nothing.
    ApiQuery params(const QString &storeId, const QString &collection) const;

    static DeltaOutcome interpret(const QJsonValue &body);
    // The delta block's "cursor" when it is a non-empty text; otherwise none.
    static std::optional<QString> cursorFrom(const QJsonValue &body);

    // After a pull that applied `body`: an expired cursor is cleared (the next request goes
    // without one); otherwise a cursor in the body replaces the stored one, and a body
    // without one leaves it. With `pulledFor`, nothing is stored once the store's cursors
    // are someone else's (another member signed in while the reply was on its way: what it
    // brought was what its own asker may see). Returns the body's outcome.
    DeltaOutcome commit(const QString &collection, const QJsonValue &body, const QString &storeId,
                        const std::optional<QString> &pulledFor = std::nullopt);
    // Makes the store's cursors `who`'s before a pull asks with them: cursors pulled for
    // another member or role are cleared (DeadLetterOps::claimCursors).
    void claim(const QString &storeId, const QString &who);

private:
    std::shared_ptr<AppDatabase> m_db;
};
