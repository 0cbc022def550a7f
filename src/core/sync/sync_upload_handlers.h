#pragma once

// Helpers shared by the upload handlers of SyncWorker (their .cpp files only): reading
// replies, building request paths with checked ids, the time and value forms of request
// bodies, and the dependency errors about products.
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/sync_worker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

namespace sync_upload {

inline const QString kSynced = QStringLiteral("synced");
inline const QString kPendingCreate = QStringLiteral("pending_create");
inline const QString kSyncFailed = QStringLiteral("sync_failed");

[[noreturn]] inline void malformed(const QString &what)
{
    throw SyncError(QStringLiteral("MALFORMED_REPLY: ") + what);
}

// "data" of a reply, which must be an object.
inline QJsonObject replyData(const ApiResponse &reply)
{
    if (!reply.data.isObject())
        malformed(QStringLiteral("the reply is not a JSON object"));
    const QJsonValue data = reply.data.toObject().value(QStringLiteral("data"));
    if (!data.isObject())
        malformed(QStringLiteral("the reply has no \"data\" object"));
    return data.toObject();
}

// An id taken from a reply: a text of the expected form, else the reply is refused.
inline QString checkedId(const QJsonValue &value, bool serverIdOnly)
{
    if (!value.isString())
        malformed(value.isUndefined() || value.isNull() ? QStringLiteral("the reply carries no id")
                                                        : QStringLiteral("the reply's id is not a text"));
    const QString id = value.toString();
    const bool ok = serverIdOnly ? SyncWorker::looksLikeServerId(id) && id == id.trimmed() : opscheck::isValidId(id);
    if (!ok)
        malformed(QStringLiteral("the reply's id is not of the expected form"));
    return id;
}

// The id a creation reply gives: data.id, else data.<nested>.id. A reply that names no id
// at all means the server kept the id the device made (`localId`); an id that is there but
// not a valid text refuses the reply.
inline QString replyId(const ApiResponse &reply, const QString &nested, const QString &localId)
{
    const QJsonObject data = replyData(reply);
    QJsonValue id = data.value(QStringLiteral("id"));
    if ((id.isUndefined() || id.isNull()) && data.value(nested).isObject())
        id = data.value(nested).toObject().value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull())
        return localId;
    return checkedId(id, false);
}

// A request path with checked ids (built outside the coroutine frames).
inline ApiPath pathOf(const char *pattern, const QString &a)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a)});
}
inline ApiPath pathOf(const char *pattern, const QString &a, const QString &b)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId(b)});
}

inline QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

inline QJsonValue valueOr(const QJsonObject &o, const QString &key, const QJsonValue &fallback = QJsonValue::Null)
{
    const QJsonValue v = o.value(key);
    return (v.isUndefined() || v.isNull()) ? fallback : v;
}

inline QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

inline QString textOf(const QVariant &v)
{
    return (v.isValid() && !v.isNull()) ? v.toString() : QString();
}

inline QJsonValue jsonOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    return QJsonValue::fromVariant(v);
}

// Why a product without a server id cannot be sent: still on its way (a wait), or never
// going to arrive (given up, or gone with nothing queued for it).
[[noreturn]] inline void productDependency(AppDatabase &db, const QString &productId, bool queued, const QString &waitCode)
{
    const auto product = localProducts(db).getById(productId);
    if (product && product->syncStatus == kSyncFailed)
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: product ") + productId +
                                   QStringLiteral(" was rejected"));
    if (!product || !queued)
        throw SyncDependencyFailed(QStringLiteral("DEPENDENCY_FAILED: product ") + productId +
                                   QStringLiteral(" has no server id and no upload queued"));
    throw SyncError(waitCode);
}

// The reply status of a failed request, none when no reply arrived or it is another error.
inline std::optional<int> httpStatusOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestError &e) {
        if (e.response())
            return e.response()->statusCode;
    } catch (...) {
    }
    return std::nullopt;
}

// A time column of epoch milliseconds as UTC ISO 8601 text with milliseconds and "Z"; null
// for an empty column.
inline QJsonValue isoUtcFromMs(const QVariant &ms)
{
    if (!ms.isValid() || ms.isNull())
        return QJsonValue::Null;
    return isoUtc(QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC));
}

// A JSON column decoded; `fallback` for an empty column. Text that is not JSON fails the row.
inline QJsonValue decodedJson(const QVariant &text, const QJsonValue &fallback, const QString &what)
{
    if (!text.isValid() || text.isNull())
        return fallback;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull())
        throw SyncError(what + QStringLiteral(" is not valid JSON"));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

inline ApiPath pathOf(const char *pattern, const QString &a, const QString &b, const QString &c)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId(b), PathId(c)});
}
// A path whose second id is an IMEI.
inline ApiPath imeiPathOf(const char *pattern, const QString &a, const QString &imei)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId::forImei(imei)});
}

// Marks the local row of a finished upload "synced" (table and key column are constants of
// the callers).
inline void markRowSynced(AppDatabase &db, const char *table, const char *key, const QString &id)
{
    const QString name = QLatin1String(table);
    db.execute(QStringLiteral("UPDATE %1 SET sync_status = 'synced' WHERE %2 = ?").arg(name, QLatin1String(key)), {id},
               {name});
}

} // namespace sync_upload
