#pragma once

// How long a text of a pulled row may be, field by field: what this application's own forms let
// the field hold, as the store's server bounds the same field when a device sends it (names 200
// characters, notes 2,000, ids 128, phone numbers 40, IMEIs 32 …). Where a form of this
// application takes more than the server (a one-line field takes kMaxTextLength), the larger
// bound holds, so that nothing a device could have stored legitimately is refused. A field
// without a bound of its own takes kMaxTextLength.
//
// The same table holds the range of each whole-number field (an amount, a price, a cost, a
// quantity): what the store's server takes when a device sends that field (amounts from 0 to
// 999,999,999, the device's own bounds too), so that a figure no device could have sent (a
// total of -9,007,199,254,740,993, a price of 1e308) is never stored.
//
// One table for every pull reader (pull_bounds.cpp); readReply refuses a row that holds a longer
// text, or a number outside its field's range, as a bad row.

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>

namespace SyncPull {

// What a one-line field of a form takes (a text field's own limit): the bound of a field that
// has none of its own, of a key, and of a text nested deeper than the table names.
inline constexpr qsizetype kMaxTextLength = 32767;

// The longest text the field `path` of a row of the list `list` ("products", "changeIous") may
// hold: `path` is one of the row's own keys ("customName"), or a key of the objects of one of
// its lists or objects ("items.itemName"). kMaxTextLength for a field the table does not name.
qsizetype textBound(QStringView list, QStringView path);

// The whole numbers a field may hold, both ends included.
struct WholeRange {
    qint64 least = 0;
    qint64 most = 0;
};

// The bounds of the fields of one list's rows, by path ("sellingPrice", "items.quantity").
struct RowBounds {
    QHash<QString, qsizetype> texts;
    QHash<QString, WholeRange> numbers;

    // The longest text the field may hold (kMaxTextLength for a field without a bound).
    qsizetype text(const QString &path) const { return texts.value(path, kMaxTextLength); }
    // The range of a whole-number field; none for a field without one.
    std::optional<WholeRange> number(const QString &path) const
    {
        const auto found = numbers.constFind(path);
        return found == numbers.constEnd() ? std::nullopt : std::optional<WholeRange>(*found);
    }
};

// The bounds of the rows of the list `list` (built once; fields of no bound for a list the table
// does not name).
const RowBounds &rowBounds(QStringView list);

} // namespace SyncPull
