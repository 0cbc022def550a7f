#pragma once

// Shared pieces of the database operation mixins (queue, dead letters, stock ledger, sales):
// the clock they read "now" from, the checks of their inputs, and a typed watch that re-reads
// a value whenever the tables it depends on change.

#include "core/storage/database/tables_core.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class AppDatabase;

// The time the operations treat as "now". Defaults to the system clock; tests set a clock of
// their own to judge ages to the second without sleeping.
class OpsClock {
public:
    using Clock = std::function<QDateTime()>;

    // An empty function restores the system clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime clockNow() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    // The instant alone: the system clock's needs no local time (no zone) to be read.
    qint64 nowSeconds() const { return m_clock ? m_clock().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch(); }
    qint64 nowMillis() const { return m_clock ? m_clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }

protected:
    OpsClock() = default;
    ~OpsClock() = default;

private:
    Clock m_clock;
};

// Input checks. Each throws InvalidDataError naming what was refused, before anything is written.
namespace OpsCheck {

// The largest amount of money (whole currency units) and the largest quantity accepted.
constexpr qint64 kMaxAmount = 999'999'999;
constexpr qint64 kMaxQuantity = 999'999'999;
constexpr int kMaxIdLength = 128;

// 1-128 characters, each a letter, digit, "-", "_" or "."; not "." or ".."; no surrounding spaces.
bool isValidId(const QString &id);
void requireId(const char *what, const QString &id);
// An absent or empty optional id passes; a present one must be valid.
void requireOptionalId(const char *what, const std::optional<QString> &id);
// 0 <= amount <= kMaxAmount.
void requireAmount(const char *what, qint64 amount);
// A non-empty text that parses as a JSON object; returns the object.
QJsonObject requireJsonObject(const char *what, const QString &text);
// A text of the given set.
void requireOneOf(const char *what, const QString &value, std::initializer_list<const char *> allowed);
[[noreturn]] void refuse(const QString &message);

} // namespace OpsCheck

// Values bound to a statement's "?" placeholders.
namespace OpsValue {

// An optional column's value: the value, or SQL NULL.
inline QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}
inline QVariant orNull(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace OpsValue

// A JSON object written with its keys in the order they were added (QJsonObject sorts them),
// for upload payloads whose key order is part of their form.
class OrderedJson {
public:
    OrderedJson &add(const char *key, const QJsonValue &value);
    OrderedJson &add(const char *key, const QString &value) { return add(key, QJsonValue(value)); }
    // An optional text: the text, or JSON null.
    OrderedJson &add(const char *key, const std::optional<QString> &value);
    // The compact JSON text of the object.
    QString text() const;

private:
    QStringList m_parts;
};

// A local time as upload payloads carry it: ISO 8601 without a zone designator, with
// milliseconds ("2025-03-14T09:26:53.589").
QString localIsoText(const QDateTime &time);

// A value read from the database and read again after every announced change of one of its
// tables (of any table when the set is empty). Re-reads asked for in one turn of the event
// loop run once. `changed` is emitted after the first read and then whenever a read gives a
// different value; a failing read emits `failed` and keeps the last value.
class OpsWatchObject : public QObject {
    Q_OBJECT
public:
    // `reread` reads the value, keeps it and returns whether it differs from the kept one.
    OpsWatchObject(AppDatabase &db, QSet<QString> tables, std::function<bool()> reread, QObject *parent);

    bool hasValue() const { return m_hasValue; }

public slots:
    // Reads now (a pending re-read is dropped).
    void refresh();

signals:
    void changed();
    void failed(const QString &message);

private:
    void schedule();

    QPointer<AppDatabase> m_db;
    QSet<QString> m_tables;
    std::function<bool()> m_reread;
    bool m_hasValue = false;
    bool m_scheduled = false;
    quint64 m_generation = 0;
};

// The typed handle of a watch: `value()` is the last value read, `onChange` runs a function
// with each new value. The watch lives as a child of the parent given when it was made (the
// database when none is given), or until `cancel()`; a handle whose watch is gone keeps its
// last value.
template <class T> class OpsWatch {
public:
    OpsWatch() = default;
    OpsWatch(AppDatabase &db, const QSet<QString> &tables, std::function<T()> read, QObject *parent)
        : m_state(std::make_shared<State>())
    {
        auto state = m_state;
        m_object = new OpsWatchObject(
            db, tables,
            [state, read = std::move(read)] {
                T next = read();
                const bool differs = !state->has || !(next == state->value);
                state->value = std::move(next);
                state->has = true;
                return differs;
            },
            parent);
    }

    OpsWatchObject *object() const { return m_object.data(); }
    bool hasValue() const { return m_state && m_state->has; }
    T value() const { return m_state ? m_state->value : T{}; }

    template <class F> QMetaObject::Connection onChange(const QObject *context, F &&fn) const
    {
        auto state = m_state;
        return QObject::connect(m_object.data(), &OpsWatchObject::changed, context,
                                [state, fn = std::forward<F>(fn)] { fn(state->value); });
    }
    void cancel() { delete m_object.data(); }

private:
    struct State {
        T value{};
        bool has = false;
    };
    std::shared_ptr<State> m_state;
    QPointer<OpsWatchObject> m_object;
};
