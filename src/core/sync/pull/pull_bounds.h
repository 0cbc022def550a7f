#pragma once

// How long a text of a pulled row may be, field by field: what this application's own forms let
// the field hold, as the store's server bounds the same field when a device sends it (names 200
// characters, notes 2,000, ids 128, phone numbers 40, IMEIs 32 …). Where a form of this
// application takes more than the server (a one-line field takes kMaxTextLength), the larger
// bound holds, so that nothing a device could have stored legitimately is refused. A field
// without a bound of its own takes kMaxTextLength.
//
// One table for every pull reader (pull_bounds.cpp); readReply refuses a row that holds a longer
// text as a bad row.

#include <QString>
#include <QStringView>

namespace SyncPull {

// What a one-line field of a form takes (a text field's own limit): the bound of a field that
// has none of its own, of a key, and of a text nested deeper than the table names.
inline constexpr qsizetype kMaxTextLength = 32767;

// The longest text the field `path` of a row of the list `list` ("products", "changeIous") may
// hold: `path` is one of the row's own keys ("customName"), or a key of the objects of one of
// its lists or objects ("items.itemName"). kMaxTextLength for a field the table does not name.
qsizetype textBound(QStringView list, QStringView path);

} // namespace SyncPull
