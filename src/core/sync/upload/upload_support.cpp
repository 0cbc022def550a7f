/*
 * Reads server replies, builds request paths and body values, and marks local rows for the upload
 * functions. Reply ids pass from replyId through checkedId, and a reply of the wrong shape raises
 * a SyncError that stops the upload before it writes locally. The column helpers share one rule:
 * an invalid or null variant counts as an empty column. markRowSynced is the last step of an
 * upload, as finishUpload also closes the queue row.
 */
#include "core/sync/upload/upload_support.h"

#include "core/network/http_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/upload/server_ids.h"

#include <QJsonDocument>

namespace SyncUpload {

void malformed(const QString &what)
{
    // The fixed prefix lets a bad reply be told from the SyncError that decodedJson raises for
    // local text.
    throw SyncError(QStringLiteral("MALFORMED_REPLY: ") + what);
}

QJsonObject replyData(const ApiResponse &reply)
{
    if (!reply.data.isObject())
        malformed(QStringLiteral("the reply is not a JSON object"));
    const QJsonValue data = reply.data.toObject().value(QStringLiteral("data"));
    if (!data.isObject())
        malformed(QStringLiteral("the reply has no \"data\" object"));
    return data.toObject();
}

QString checkedId(const QJsonValue &value, bool serverIdOnly)
{
    if (!value.isString())
        malformed(value.isUndefined() || value.isNull() ? QStringLiteral("the reply carries no id")
                                                        : QStringLiteral("the reply's id is not a text"));
    const QString id = value.toString();
    // The comparison with the trimmed text refuses an id with a blank at either end, whatever
    // looksLikeServerId says of it.
    const bool ok = serverIdOnly ? looksLikeServerId(id) && id == id.trimmed() : OpsCheck::isValidId(id);
    if (!ok)
        malformed(QStringLiteral("the reply's id is not of the expected form"));
    return id;
}

bool namesNoId(const QJsonValue &id)
{
    return id.isUndefined() || id.isNull();
}

QString replyId(const ApiResponse &reply, const QString &nested, const QString &deviceId)
{
    // An empty body: the server said nothing about ids.
    if (reply.data.isNull() || reply.data.isUndefined() ||
        (reply.data.isString() && reply.data.toString().trimmed().isEmpty()))
        return deviceId;
    if (!reply.data.isObject())
        malformed(QStringLiteral("the reply is not a JSON object"));
    const QJsonObject data = replyData(reply);
    QJsonValue id = data.value(QStringLiteral("id"));
    // With `nested` as "product", {"data":{"product":{"id":"x"}}} gives "x"; data.id goes first
    // when both are there.
    if (namesNoId(id) && data.value(nested).isObject())
        id = data.value(nested).toObject().value(QStringLiteral("id"));
    if (namesNoId(id))
        return deviceId;
    return checkedId(id, false);
}

ApiPath pathOf(const char *pattern, const QString &a)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a)});
}

ApiPath pathOf(const char *pattern, const QString &a, const QString &b)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId(b)});
}

ApiPath pathOf(const char *pattern, const QString &a, const QString &b, const QString &c)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId(b), PathId(c)});
}

ApiPath imeiPathOf(const char *pattern, const QString &a, const QString &imei)
{
    return ApiPath::build(QString::fromLatin1(pattern), {PathId(a), PathId::forImei(imei)});
}

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue valueOr(const QJsonObject &o, const QString &key, const QJsonValue &fallback)
{
    const QJsonValue v = o.value(key);
    // Zero, false and an empty text are values and are kept; the fallback stands in for an absent
    // or null one.
    return (v.isUndefined() || v.isNull()) ? fallback : v;
}

QString isoUtc(const QDateTime &t)
{
    // The change to UTC comes first, since the ISO format would otherwise write a local time
    // without the "Z".
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue isoUtcFromMs(const QVariant &ms)
{
    if (!ms.isValid() || ms.isNull())
        return QJsonValue::Null;
    // 1500 gives "1970-01-01T00:00:01.500Z"; 0 is a real time, not an empty column.
    return isoUtc(QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC));
}

QString textOf(const QVariant &v)
{
    return (v.isValid() && !v.isNull()) ? v.toString() : QString();
}

QJsonValue jsonOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    return QJsonValue::fromVariant(v);
}

QJsonValue decodedJson(const QVariant &text, const QJsonValue &fallback, const QString &what)
{
    // An empty column is a normal case and must leave before the parser, which would report it as
    // an error.
    if (!text.isValid() || text.isNull())
        return fallback;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull())
        throw SyncError(what + QStringLiteral(" is not valid JSON"));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

void localRecordMissing(const char *what, const QString &id)
{
    throw SyncDependencyFailed(QStringLiteral("LOCAL_RECORD_MISSING: ") + QLatin1String(what) + QLatin1Char(' ') + id +
                               QStringLiteral(" is no longer on this device"));
}

bool newerChangeWaits(Upload &upload)
{
    // Asked inside finishUpload's transaction, so the answer and the write that depends on it see
    // the same queue.
    return upload.db.syncQueue().newerChangeQueued(upload.row);
}

void markRowSynced(Upload &upload, const char *table, const char *key, const QString &id)
{
    // Taking a bool makes finishUpload pass in whether a newer change waits. When one does,
    // nothing is written here, yet finishUpload still goes on to close the queue row.
    finishUpload(upload, [&](bool newerWaits) {
        if (!newerWaits)
            upload.db.syncQueue().setLocalSyncStatus(QLatin1String(table), QLatin1String(key), id,
                                                     QStringLiteral("synced"));
    });
}

} // namespace SyncUpload
