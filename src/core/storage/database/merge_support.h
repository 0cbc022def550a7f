#pragma once

// What the merges of server items share (merge_ops*.cpp): reading an item's keys, writing each
// item of a collection under its own savepoint, the column sets of the typed writes, and binding
// long id lists a part at a time.

#include "core/storage/database/app_database.h"
#include "core/storage/database/database_error.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/typed_table.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <initializer_list>
#include <optional>

namespace MergeSupport {

using namespace ServerValue;

// The text of a key, or the fallback when it is absent or null.
inline QVariant textOr(const QVariantMap &item, const char *key, const QString &fallback)
{
    const QVariant v = text(item.value(QLatin1String(key)));
    return v.isValid() ? v : QVariant(fallback);
}

inline QVariant itemText(const QVariantMap &item, const char *key)
{
    return text(item.value(QLatin1String(key)));
}

// A key's text that must be present and not empty, or none.
inline std::optional<QString> requiredText(const QVariantMap &item, const char *key)
{
    const QVariant v = text(item.value(QLatin1String(key)));
    if (!v.isValid() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// Logs an item left out for want of a value it needs; 0, the rows it wrote.
inline int leftOut(const char *collection, const QVariantMap &item, const char *idKey, const char *why)
{
    qWarning().noquote() << "[AppDatabase]" << collection << "item"
                         << text(item.value(QLatin1String(idKey))).toString().left(80) << "skipped:" << why;
    return 0;
}

// Runs `write` for every item, each under its own savepoint inside one transaction. An item
// the database refuses is rolled back to its savepoint, logged with its id and skipped.
template <class Write>
int mergeEach(AppDatabase &db, const char *collection, const QList<QVariantMap> &items, const char *idKey,
              Write &&write)
{
    if (items.isEmpty())
        return 0;
    return db.transaction([&] {
        int total = 0;
        for (const QVariantMap &item : items) {
            try {
                total += db.transaction([&] { return write(item); });
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase]" << collection << "item"
                                     << text(item.value(QLatin1String(idKey))).toString().left(80)
                                     << "skipped:" << e.message();
            }
        }
        return total;
    });
}

inline ColumnMap withoutColumns(const ColumnMap &map, std::initializer_list<const char *> names)
{
    ColumnMap out;
    for (const auto &entry : map) {
        bool drop = false;
        for (const char *n : names)
            drop = drop || entry.first == QLatin1String(n);
        if (!drop)
            out.append(entry);
    }
    return out;
}

inline void setColumn(ColumnMap &map, const QString &name, const QVariant &value)
{
    for (auto &entry : map)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    map.append({name, value});
}

// The texts values[from, to) as the text of one JSON array (read back with json_each), written
// straight from the texts: no JSON document is built for a list bound only to be read back.
inline QString jsonTextList(const QList<QString> &values, qsizetype from, qsizetype to)
{
    qsizetype length = 2;
    for (qsizetype i = from; i < to; ++i)
        length += values[i].size() + 3;
    QString out;
    out.reserve(length);
    out += QLatin1Char('[');
    for (qsizetype i = from; i < to; ++i) {
        if (i > from)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        const QString &value = values[i];
        const bool plain = std::none_of(value.cbegin(), value.cend(), [](QChar c) {
            return c.unicode() == u'"' || c.unicode() == u'\\' || c.unicode() < 0x20;
        });
        if (plain) {
            out += value;
        } else {
            for (const QChar c : value) {
                const char16_t u = c.unicode();
                if (u == u'"' || u == u'\\') {
                    out += QLatin1Char('\\');
                    out += c;
                } else if (u < 0x20) {
                    out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
            }
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char(']');
    return out;
}

// The texts of `values` a few hundred at a time, each part as one bound JSON array (read back
// with json_each), so that a statement never holds more than it may bind.
template <class Fn> void inParts(const QList<QString> &values, Fn &&part)
{
    constexpr qsizetype kPart = 500;
    for (qsizetype from = 0; from < values.size(); from += kPart)
        part(jsonTextList(values, from, std::min(values.size(), from + kPart)));
}

// The same ids once each, in their first order.
inline QList<QString> distinct(const QList<QString> &values)
{
    QList<QString> out;
    QSet<QString> seen;
    for (const QString &v : values)
        if (!v.isEmpty() && !seen.contains(v)) {
            seen.insert(v);
            out.append(v);
        }
    return out;
}

} // namespace MergeSupport
