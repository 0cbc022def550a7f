#pragma once

// Reading the body of a pull's reply, away from the user-interface thread: the
// JSON is parsed and every row of its list is checked against what this
// application's own forms can hold. A row that cannot be held is taken out of
// the list and named (its id and why), so that one bad row never holds back the
// rest of its page:
// - a text longer than its field takes (textBound: the table of pull_bounds.cpp),
//   a key longer than kMaxTextLength characters;
// - an amount, a price, a cost or a quantity outside its field's range (the same
//   table), whether sent as a number or as a text;
// - values nested deeper than kMaxRowDepth levels (a row nested a thousand
//   levels deep would otherwise make the whole reply unreadable: the JSON parser
//   refuses the document).
// Rows too deep or with a text far too long for any field are cut out of the
// bytes before they are parsed, so that they cost neither the parse nor the
// memory of their contents.

#include "core/sync/pull/pull_bounds.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace SyncPull {

// Levels of objects and lists within one row (the row itself is the first).
inline constexpr int kMaxRowDepth = 32;

struct RefusedRow {
    QString id; // empty when the row named none
    QString reason;
};

struct ReadReply {
    // The decoded body: null for an empty body; a text for a body that is not
    // JSON.
    QJsonValue body;
    // Why the body could not be decoded as JSON; empty when it was.
    QString error;
    // The list of rows (found as extractCollection finds it), without the refused
    // rows; none when the body holds no list under that name (or `list` was
    // empty).
    std::optional<QJsonArray> rows;
    // How many elements the list held, refused rows included: what paging counts.
    qsizetype listSize = 0;
    QList<RefusedRow> refused;
};

// Decodes `raw` and reads the list `list` of it. Touches nothing but its
// arguments: it may run on any thread.
ReadReply readReply(const QByteArray &raw, const QString &list);

} // namespace SyncPull
