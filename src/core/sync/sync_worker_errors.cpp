// The sync worker's rules for a failed upload: what each failure means for its row (retried later,
// held, waiting for what it depends on, or given up to the rejected items).
#include "core/sync/sync_worker.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/secure_storage_service.h"
#include "core/sync/upload/server_ids.h"
#include "core/sync/upload/upload.h"
#include "core/sync/user_stores.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

// Seconds until a row that got a 401 is due again; the wait is fixed and does not grow with the
// attempts.
constexpr qint64 kAuthWaitSeconds = 60;
// Six hours, used for a row whose endpoint the backend does not offer.
constexpr qint64 kHoldSeconds = 21'600;
constexpr qint64 kDependencyWaitSeconds = 20;
// First step of the back-off, doubled per further attempt by a left shift: 30 s, 60 s, 120 s, 240
// s.
constexpr qint64 kBackoffBaseSeconds = 30;

// Rethrows the error to find out its type, so `error` must not be null. The match is copied into
// `holder` and the returned pointer points into it, so it stays valid only while the caller keeps
// `holder` alive and unchanged. Any other error type gives nullptr.
const ApiRequestError *asHttpError(std::exception_ptr error, std::optional<ApiRequestError> &holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestError &e) {
        holder.emplace(e);
        return &*holder;
    } catch (...) {
    }
    return nullptr;
}

} // namespace

// ---- error rules ------------------------------------------------------------------------

QString SyncWorker::errorText(std::exception_ptr error)
{
    // The first matching handler wins, so the project's own types have to come before
    // std::exception. An ApiRequestError goes to describeError, which calls back here only for
    // errors of other types, so the two cannot recurse endlessly.
    try {
        std::rethrow_exception(error);
    } catch (const SyncStateError &e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const SyncError &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (const ApiRequestError &e) {
        return describeError(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Joins the status, when there was a reply, with the best message found: the body's, then the
// error's own, then the name of its kind. A 422 whose body is {"error":{"message":"Bad unit"}}
// gives "HTTP 422: Bad unit"; without a reply there is no "HTTP" part.
QString SyncWorker::describeError(std::exception_ptr error)
{
    std::optional<ApiRequestError> holder;
    const ApiRequestError *http = asHttpError(error, holder);
    if (!http)
        return errorText(error);
    QStringList parts;
    if (http->response())
        parts << QStringLiteral("HTTP %1").arg(http->response()->statusCode);
    QString message;
    if (http->response() && http->response()->data.isObject()) {
        const QJsonObject body = http->response()->data.toObject();
        const QJsonValue err = body.value(QStringLiteral("error"));
        // The nested "error.message" wins over a top-level "message", which is read only when the
        // nested one is absent or null. Going through QVariant turns a number into text as well,
        // so 42 becomes "42".
        if (err.isObject() && !err.toObject().value(QStringLiteral("message")).isNull() &&
            !err.toObject().value(QStringLiteral("message")).isUndefined())
            message = err.toObject().value(QStringLiteral("message")).toVariant().toString();
        else if (!body.value(QStringLiteral("message")).isNull() &&
                 !body.value(QStringLiteral("message")).isUndefined())
            message = body.value(QStringLiteral("message")).toVariant().toString();
    }
    if (message.isEmpty())
        message = http->message();
    if (message.isEmpty())
        message = apiErrorKindName(http->kind());
    parts << message;
    return parts.join(QStringLiteral(": "));
}

// Only 401 counts; a 403 is treated as a final refusal by applyErrorRules.
bool SyncWorker::isAuthRecoverableError(std::exception_ptr error)
{
    return httpStatusOf(error) == 401;
}

bool SyncWorker::isEndpointUnavailableError(std::exception_ptr error)
{
    std::optional<ApiRequestError> holder;
    const ApiRequestError *http = asHttpError(error, holder);
    if (!http || !http->response())
        return false;
    const int status = http->response()->statusCode;
    if (status != 404 && status != 501)
        return false;
    // The path is matched by substring, so a 404 on "/units/7" counts as much as one on "/units".
    // A 404 on a path outside this list falls through to the later rules and uses up attempts.
    const QString path = http->request().pathText();
    for (const char *p : {"/categories", "/product-attributes", "/units", "/passports", "/swaps"})
        if (path.contains(QLatin1String(p)))
            return true;
    return false;
}

// Leaves the sorting to Failure::from, so a change to that mapping also changes which rows wait
// here.
bool SyncWorker::isDependencyNotReadyError(std::exception_ptr error)
{
    return Failure::from(error).kind == FailureKind::dependencyNotReady;
}

// True for failures that say nothing against the row itself: a 5xx reply, a timeout, a lost
// connection. Other errors, including those that are not an ApiRequestError, give false.
bool SyncWorker::isRetryableServerError(std::exception_ptr error)
{
    std::optional<ApiRequestError> holder;
    const ApiRequestError *http = asHttpError(error, holder);
    if (!http)
        return false;
    // Tested before the kind, so a 5xx reply is retryable whatever kind the client gave the error.
    if (http->response() && http->response()->statusCode >= 500)
        return true;
    switch (http->kind()) {
    case ApiErrorKind::connectionTimeout:
    case ApiErrorKind::sendTimeout:
    case ApiErrorKind::receiveTimeout:
    case ApiErrorKind::connectionError:
        return true;
    case ApiErrorKind::unknown:
        // An unclassified error counts as a network failure only without a reply and when its
        // cause mentions a socket or connection, for example "Connection reset by peer".
        return !http->response() && (http->cause().contains(QLatin1String("socket"), Qt::CaseInsensitive) ||
                                     http->cause().contains(QLatin1String("connection"), Qt::CaseInsensitive));
    default:
        return false;
    }
}

// The rules run from top to bottom and the first match ends the method, so their order matters: a
// 404 on "/units" must be held before the general rule for replies with a status can count it as
// an attempt. `row` is a reference kept across co_await, so the caller must keep the row alive
// until the task ends.
QCoro::Task<> SyncWorker::applyErrorRules(const SyncQueueData &row, std::exception_ptr error)
{
    // Counts the failure being handled: a row with 2 stored attempts is at n = 3.
    const qint64 n = row.attempts + 1;
    const std::optional<int> status = httpStatusOf(error);
    const QString description = describeError(error);
    const QDateTime at = now();
    const QString tag = row.entityType + QLatin1Char('/') + row.operation;

    if (isAuthRecoverableError(error)) {
        // No attempt count is passed, unlike in the back-off rules below: an expired sign-in is
        // not held against the row.
        m_db->syncQueue().updateSyncItem(row.id, at.addSecs(kAuthWaitSeconds), QStringLiteral("pending"));
        qInfo().noquote() << QStringLiteral("[SyncWorker] deferred %1 (%2) until auth recovers").arg(tag, row.id);
        co_return;
    }
    if (status == 409) {
        // A conflict is final on the first try. No attempt number is given, so giveUp makes no
        // recovery copy and goes straight to the dead letter.
        co_await giveUp(row, description, 409, std::nullopt);
        qInfo().noquote() << QStringLiteral("[SyncWorker] %1/%2 conflicted, kept the server version and saved yours "
                                            "to review")
                                 .arg(row.entityType, row.localId);
        co_return;
    }
    if (isEndpointUnavailableError(error)) {
        // Attempts go back to 0, so a row can be held any number of times without ever reaching
        // its maximum.
        m_db->syncQueue().updateSyncItem(row.id, at.addSecs(kHoldSeconds), QStringLiteral("pending"), 0);
        qInfo().noquote()
            << QStringLiteral("[SyncWorker] %1 held: endpoint not available on this backend yet").arg(tag);
        co_return;
    }
    if (isDependencyNotReadyError(error)) {
        m_db->syncQueue().updateSyncItem(row.id, at.addSecs(kDependencyWaitSeconds), QStringLiteral("pending"));
        m_db->syncQueue().recordSyncError(row.id, description, std::nullopt);
        qInfo().noquote()
            << QStringLiteral("[SyncWorker] deferred %1 (%2) until dependencies are ready").arg(tag, row.id);
        co_return;
    }
    // A record this row needs was given up on: the row can never go, so it joins it.
    bool dependencyFailed = false;
    // The type is tested by rethrowing, and the result is carried out in a flag because co_await
    // is not allowed inside a catch handler.
    try {
        std::rethrow_exception(error);
    } catch (const SyncDependencyFailed &) {
        dependencyFailed = true;
    } catch (...) {
    }
    if (dependencyFailed) {
        co_await giveUp(row, description, std::nullopt, static_cast<int>(n));
        qInfo().noquote() << QStringLiteral("[SyncWorker] item %1 depends on a record that was given up; moved to "
                                            "dead letter")
                                 .arg(row.id);
        co_return;
    }
    // Final on the first try as well, but with a recovery copy, which carries n as its attempt
    // number.
    if (status == 400 || status == 403) {
        co_await giveUp(row, description, status, static_cast<int>(n));
        if (*status == 400)
            qInfo().noquote()
                << QStringLiteral("[SyncWorker] item %1 rejected (400), moved to dead letter").arg(row.id);
        else
            qInfo().noquote() << QStringLiteral("[SyncWorker] item %1 refused (403, permission revoked), backed up and "
                                                "moved to dead letter")
                                     .arg(row.id);
        co_return;
    }
    // Reached only by failures that none of the rules above settled. From the third one on, a copy
    // is started each time; backupToRecovery returns early for a row already copied.
    if (n >= 3) {
        // Started without waiting; it never fails.
        ++m_copiesInFlight;
        // The counter goes up before this call because the copy may end at once. The QPointer
        // keeps the callback from touching a worker destroyed in the meantime.
        backupToRecovery(row, static_cast<int>(n)).then([self = QPointer<SyncWorker>(this)] {
            if (self)
                --self->m_copiesInFlight;
        });
    }
    const qint64 maxAttempts = row.maxAttempts;
    if (isRetryableServerError(error)) {
        // Capped one below the maximum, so an outage alone never turns the row "failed" and its
        // wait stops growing. With maxAttempts 5, the fifth and later failures all give a = 4 and
        // a wait of 30 << 3 = 240 s.
        const qint64 a = std::min(n, maxAttempts - 1);
        m_db->syncQueue().updateSyncItem(row.id, at.addSecs(kBackoffBaseSeconds << std::max<qint64>(a - 1, 0)),
                                         QStringLiteral("pending"), a);
        if (status) {
            m_db->syncQueue().recordSyncError(row.id, description, status);
        } else {
            // No reply at all: the row goes again as soon as the backend answers.
            m_db->syncQueue().recordNoReply(row.id, description);
            m_waitingForBackend = true;
        }
        qInfo().noquote() << QStringLiteral(
                                 "[SyncWorker] item %1 transient server/network error, will keep retrying: %2")
                                 .arg(row.id, description);
        co_return;
    }
    // An error with a status stays in the queue even at the last attempt: with maxAttempts 5, a
    // fifth 422 is stored as "failed" with a 480 s wait. An error without a status is retried only
    // while n is below the maximum, and is given up below after that.
    if (status || n < maxAttempts) {
        m_db->syncQueue().updateSyncItem(row.id, at.addSecs(kBackoffBaseSeconds << std::max<qint64>(n - 1, 0)),
                                         n < maxAttempts ? QStringLiteral("pending") : QStringLiteral("failed"), n);
        m_db->syncQueue().recordSyncError(row.id, description, status);
        qInfo().noquote()
            << QStringLiteral("[SyncWorker] item %1 failed (attempt %2): %3").arg(row.id).arg(n).arg(description);
        co_return;
    }
    co_await giveUp(row, description, std::nullopt, static_cast<int>(n));
    qInfo().noquote() << QStringLiteral("[SyncWorker] item %1 cannot be processed by this build; backed up and moved "
                                        "to dead letter")
                             .arg(row.id);
}

QCoro::Task<> SyncWorker::giveUp(const SyncQueueData &row, const QString &description, std::optional<int> status,
                                 std::optional<int> copyAttempts)
{
    // Awaited first, so the copy is attempted while the row is still queued. backupToRecovery
    // catches its own errors, so a failed copy does not stop the row from being given up.
    if (copyAttempts)
        co_await backupToRecovery(row, *copyAttempts);
    // Written before the queue row is deleted: if the process ends between the two steps, the
    // change is in both places instead of lost.
    m_db->deadLetters().moveToDeadLetter(row, description, storeIdOf(row), status);
    // A change queued under the same id while this one was out is newer: it stays queued.
    m_db->syncQueue().deleteSyncItemIfSame(row);
    markLocalSyncFailed(row);
    undoRefusedStockChange(row);
}

// Does nothing for other entity types. A stock movement is its own ledger entry, while a restock's
// entry has an id derived from the restock's. Errors are only logged, since the row has already
// left for the dead letters.
void SyncWorker::undoRefusedStockChange(const SyncQueueData &row)
{
    QString movementId;
    if (row.entityType == QLatin1String("stock_movement"))
        movementId = row.localId;
    else if (row.entityType == QLatin1String("restock"))
        movementId = StockLedgerOps::restockMovementId(row.localId);
    else
        return;
    try {
        if (const auto delta = m_db->stockLedger().undoRefusedMovement(movementId))
            qInfo().noquote() << QStringLiteral("[SyncWorker] stock change %1 (%2) refused for good: taken back here")
                                     .arg(movementId)
                                     .arg(*delta);
    } catch (...) {
        qInfo().noquote() << "[SyncWorker] could not take back the refused stock change" << movementId << ":"
                          << errorText(std::current_exception());
    }
}

// Skips entity types without a local table and tables without a "sync_status" column. Errors are
// logged and swallowed, so giveUp still goes on to the stock change.
void SyncWorker::markLocalSyncFailed(const SyncQueueData &row)
{
    try {
        const SyncUpload::UploadEntity *entity = SyncUpload::findUploadEntity(row.entityType);
        if (!entity || !entity->localTable)
            return;
        const QString name = QString::fromLatin1(entity->localTable);
        if (!m_db->columnsOf(name).contains(QStringLiteral("sync_status")))
            return;
        m_db->syncQueue().setLocalSyncStatus(name, QString::fromLatin1(entity->localKey), row.localId,
                                             QStringLiteral("sync_failed"));
    } catch (...) {
        qInfo().noquote() << "[SyncWorker] could not mark" << row.entityType << row.localId << "as failed";
    }
}

// Takes the row by value: the coroutine then owns its copy, which a caller that does not wait
// needs because its own row may be gone before the upload ends.
QCoro::Task<> SyncWorker::backupToRecovery(SyncQueueData row, int attempts)
{
    // The worker may be gone by the time a copy started without waiting ends; the client
    // and the storage are kept alive by these copies.
    auto api = m_api;
    auto storage = m_storage;
    QPointer<SyncWorker> self(this);
    try {
        if (m_backedUpIds.contains(row.id))
            co_return;
        requireSetUp();
        // Without an access token the copy is skipped quietly and the row is not marked as copied,
        // so a later call can try again.
        const auto token = co_await storage->read(SecureStorageService::accessTokenKey);
        if (!token || token->trimmed().isEmpty())
            co_return;
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8(), &parseError);
        // A payload that parses is sent as nested JSON, one that does not as the raw text:
        // {"qty":2} arrives as an object, while "qty=2" stays a string.
        QJsonValue payload = row.payload;
        if (parseError.error == QJsonParseError::NoError && !doc.isNull())
            payload = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        QJsonObject body{{QStringLiteral("entityType"), row.entityType},
                         {QStringLiteral("operation"), row.operation},
                         {QStringLiteral("localId"), row.localId},
                         {QStringLiteral("payload"), payload},
                         {QStringLiteral("attempts"), attempts}};
        // storeIdOf is static, so it can be called here even if the worker was destroyed while the
        // token was being read.
        if (const auto store = storeIdOf(row))
            body.insert(QStringLiteral("storeId"), *store);
        co_await api->client().post(QStringLiteral("/sync/recovery"), body);
        if (!self)
            co_return;
        // Recorded only after the post has succeeded; a post that throws skips this, and the row
        // stays open for another copy. The check of `self` above must come first, because this is
        // a member of the worker.
        m_backedUpIds.insert(row.id);
        qInfo().noquote()
            << QStringLiteral("[SyncWorker] backed up stuck %1/%2 to recovery").arg(row.entityType, row.localId);
    } catch (...) {
        qInfo().noquote() << QStringLiteral("[SyncWorker] recovery backup failed for %1: %2")
                                 .arg(row.id, errorText(std::current_exception()));
    }
}

// Forwards to the uploads' own test, so both sides agree on what a server id looks like.
bool SyncWorker::looksLikeServerId(const QString &text)
{
    return SyncUpload::looksLikeServerId(text);
}
