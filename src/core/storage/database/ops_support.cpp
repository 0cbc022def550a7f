/*
 * Checks values before they are stored and keeps watchers of database reads up to date. The checks
 * return quietly for a good value and otherwise throw InvalidDataError through refuse, so code
 * after a check can rely on the value. The watch object listens for changed tables, gathers a
 * burst of changes into one deferred reread, and emits changed or failed. Its timer, flag and
 * generation counter together decide whether a planned reread still has to run.
 */
#include "core/storage/database/ops_support.h"

#include "core/storage/database/app_database.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

namespace OpsCheck {

namespace {
// Keeps messages short when a value is long: a text of 75 characters is shown as its first 60 and
// an ellipsis.
QString shown(const QString &text)
{
    return text.size() > 60 ? text.left(60) + QStringLiteral("…") : text;
}
} // namespace

void refuse(const QString &message)
{
    throw InvalidDataError(message);
}

// Only ASCII letters and digits pass, so "é" is refused. The names "." and ".." are refused
// although their characters are allowed.
bool isValidId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

void requireId(const char *what, const QString &id)
{
    if (!isValidId(id))
        refuse(QStringLiteral("invalid %1 \"%2\": an id is 1 to %3 letters, digits, \"-\", \"_\" or \".\"")
                   .arg(QLatin1String(what), shown(id))
                   .arg(kMaxIdLength));
}

// No value and an empty text both count as not given and pass.
void requireOptionalId(const char *what, const std::optional<QString> &id)
{
    if (id && !id->isEmpty())
        requireId(what, *id);
}

// Both bounds are allowed values.
void requireAmount(const char *what, qint64 amount)
{
    if (amount < 0 || amount > kMaxAmount)
        refuse(QStringLiteral("%1 %2 is outside 0 to %3").arg(QLatin1String(what)).arg(amount).arg(kMaxAmount));
}

QJsonObject requireJsonObject(const char *what, const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: an array such as [1] parses but is refused.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        refuse(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return doc.object();
}

void requireOneOf(const char *what, const QString &value, std::initializer_list<const char *> allowed)
{
    for (const char *a : allowed)
        if (value == QLatin1String(a))
            return;
    refuse(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(what), shown(value)));
}

} // namespace OpsCheck

OpsWatchObject::OpsWatchObject(AppDatabase &db, QSet<QString> tables, std::function<bool()> reread, QObject *parent)
    : QObject(parent ? parent : &db), m_db(&db), m_tables(std::move(tables)), m_reread(std::move(reread))
{
    connect(&db, &AppDatabase::tablesChanged, this, [this](const QSet<QString> &changed) {
        // An empty table set means that every change triggers a reread.
        if (m_tables.isEmpty() || m_tables.intersects(changed))
            schedule();
    });
    // The first read waits for the event loop, which gives the creator time to connect to the
    // signals.
    schedule();
}

void OpsWatchObject::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The generation ties the timer to this request. If refresh is called directly and a new
    // change is scheduled before the old timer fires, the flag is set again but the number has
    // moved on, so the old timer does nothing.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (!m_scheduled || generation != m_generation)
            return;
        refresh();
    });
}

void OpsWatchObject::refresh()
{
    // Cleared before the reread, so that a change reported while it runs can schedule another.
    m_scheduled = false;
    ++m_generation;
    if (!m_db) {
        emit failed(QStringLiteral("the database is gone"));
        return;
    }
    bool differs = false;
    try {
        differs = m_reread();
    } catch (const std::exception &e) {
        // m_hasValue stays as it was, so after a failed first read the next good one still counts
        // as the first.
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    const bool first = !m_hasValue;
    m_hasValue = true;
    // The first good read is announced even when it reports no difference, so that listeners learn
    // a value is there.
    if (differs || first)
        emit changed();
}
