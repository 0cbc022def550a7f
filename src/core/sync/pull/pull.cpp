#include "core/sync/pull/pull.h"

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/sync/pull/pull_reply.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace SyncPull {

PullContext::PullContext(std::shared_ptr<ApiClient> client, std::shared_ptr<AppDatabase> database)
    : api(std::move(client)), db(database), delta(database)
{
}

QJsonArray Pulled::rows() const
{
    if (pages.size() == 1)
        return pages.first();
    QJsonArray all;
    for (const QJsonArray &page : pages)
        for (const QJsonValue &row : page)
            all.append(row);
    return all;
}

namespace {

// The description's path with the store's id in it (built outside the coroutine frames).
ApiPath pathOf(const PullDescription &what, const QString &storeId)
{
    if (!what.path.contains(u"{}"))
        return ApiPath(what.path.toString());
    return ApiPath::build(what.path, {storeId});
}

ApiQuery extraOf(const PullDescription &what, const QString &storeId)
{
    ApiQuery extra;
    if (what.storeIdParameter)
        extra.append(std::make_pair(QStringLiteral("storeId"), QVariant(storeId)));
    return extra;
}

bool pageIsFull(const Pull &, qsizetype size)
{
    return size >= kPageSize;
}

} // namespace

namespace {

// One GET whose body is decoded, and the rows of its list `list` read, on a thread of the pool;
// the rows left out are logged. A body that is not JSON is an error.
QCoro::Task<ReadReply> readFrom(const Pull &pull, ApiPath path, ApiQuery query, QString list)
{
    // The HTTP client leaves the body undecoded ("rawBodyOnly"): it is decoded here, on the pool.
    auto request = pull.ctx.api->client().get(std::move(path), std::move(query),
                                              QVariantMap{{QStringLiteral("rawBodyOnly"), true}});
    const ApiResponse reply = co_await std::move(request);
    QFuture<ReadReply> reading =
        QtConcurrent::run([raw = reply.rawBody, list = std::move(list)] { return readReply(raw, list); });
    ReadReply read = co_await std::move(reading);
    for (const RefusedRow &row : std::as_const(read.refused))
        logSkippedRow(pull, row.id, row.reason);
    if (!read.error.isEmpty())
        throw PullError(QStringLiteral("the reply is not valid JSON: ") + read.error);
    co_return read;
}

// The rows of a reply's list; a reply without one is refused (extractCollection says why).
QJsonArray rowsOf(const ReadReply &read, const QString &list)
{
    if (read.rows)
        return *read.rows;
    return extractCollection(read.body, list);
}

// Where the rows left out of a collection are kept: beside its cursor, under a name of their own.
QString skippedKey(const QString &collection)
{
    return collection + QStringLiteral(".skipped");
}

QList<QString> readSkipped(AppDatabase &db, const QString &storeId, const QString &collection)
{
    const auto stored = db.deadLetters().readCursor(storeId, skippedKey(collection));
    QList<QString> ids;
    if (!stored)
        return ids;
    for (const QJsonValue &id : QJsonDocument::fromJson(stored->toUtf8()).array())
        if (id.isString() && !id.toString().isEmpty())
            ids.append(id.toString());
    return ids;
}

void keepSkipped(AppDatabase &db, const QString &storeId, const QString &collection, const QList<QString> &ids)
{
    std::optional<QString> stored;
    if (!ids.isEmpty())
        stored = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
    db.deadLetters().writeCursor(storeId, skippedKey(collection), stored);
}

// The rows earlier pulls of the collection left out, asked for again by id; none when there are
// none, or when the request fails (logged: they stay to be asked for next time).
QCoro::Task<QJsonArray> askAgain(const Pull &pull, ApiPath path, ApiQuery extra, QString list)
{
    const QList<QString> ids = pull.skips->remembered;
    if (ids.isEmpty())
        co_return QJsonArray();
    extra.append(std::make_pair(QStringLiteral("ids"), QVariant(QStringList(ids).join(QLatin1Char(',')))));
    try {
        auto request = readFrom(pull, std::move(path), std::move(extra), list);
        const ReadReply read = co_await std::move(request);
        QJsonArray rows = rowsOf(read, list);
        pull.skips->asked = ids;
        co_return rows;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InitialSync] ") + pull.what.name.toString() +
                QStringLiteral(": rows left out before not asked for again: ") + errorText(e));
    }
    co_return QJsonArray();
}

// Lets go of a page's values on a thread of the pool (the last of their owners frees them), so
// that freeing them does not hold up the window's thread.
void dropElsewhere(QJsonArray &&rows, ReadReply &&read)
{
    QThreadPool::globalInstance()->start([rows = std::move(rows), read = std::move(read)]() mutable {
        rows = QJsonArray();
        read = ReadReply();
    });
}

void appendRows(QJsonArray &rows, const QJsonArray &more)
{
    for (const QJsonValue &row : more)
        rows.append(row);
}

} // namespace

namespace {

// The query of page `page`: "page" and "limit" first, then the other parameters of `base`.
ApiQuery pageQueryOf(const ApiQuery &base, int page)
{
    ApiQuery pageQuery;
    pageQuery.append(std::make_pair(QStringLiteral("page"), QVariant(page)));
    pageQuery.append(std::make_pair(QStringLiteral("limit"), QVariant(kPageSize)));
    for (const auto &entry : base)
        if (entry.first != QLatin1String("page") && entry.first != QLatin1String("limit"))
            pageQuery.append(entry);
    return pageQuery;
}

// The rows the whole paging holds, when the reply says ("total", beside the list or inside
// "data"): what bounds the pages worth asking for ahead.
std::optional<qint64> pagedTotal(const QJsonValue &body)
{
    const QJsonObject object = body.toObject();
    QJsonValue total = object.value(QStringLiteral("total"));
    if (total.isUndefined())
        total = object.value(QStringLiteral("data")).toObject().value(QStringLiteral("total"));
    if (!total.isDouble() || total.toDouble() < 0)
        return std::nullopt;
    return total.toInteger();
}

} // namespace

QCoro::Task<Pulled> Pull::fetch(std::function<QCoro::Task<>(const PulledPage &)> onPage) const
{
    Pulled result;
    const ApiPath path = pathOf(what, storeId);
    ApiQuery extra = extraOf(what, storeId);
    const QString cursor = what.cursor.toString();
    const QString list = what.list.toString();
    // Only a collection with a cursor moves past rows: the others are read whole each time.
    if (!cursor.isEmpty())
        skips->remembered = readSkipped(db(), storeId, cursor);
    const ApiQuery plain = extra;

    if (what.request != PullRequest::paged) {
        if (what.request == PullRequest::limited)
            extra.prepend(std::make_pair(QStringLiteral("limit"), QVariant(kPageSize)));
        const ApiQuery once = cursor.isEmpty() ? extra : query(ctx.delta, storeId, cursor, extra);
        auto request = readFrom(*this, path, once, list);
        const ReadReply read = co_await std::move(request);
        result.body = read.body;
        result.received = true;
        QJsonArray rows = rowsOf(read, list);
        auto again = askAgain(*this, path, plain, list);
        appendRows(rows, co_await std::move(again));
        if (onPage) {
            // Named, so that it outlives the wait (the handler keeps a reference to it).
            const PulledPage handed{rows, true, result.body};
            auto handling = onPage(handed);
            co_await std::move(handling);
        } else
            result.pages.append(rows);
        co_return result;
    }

    const auto nextPage = what.nextPage ? what.nextPage : &pageIsFull;
    // The cursor is read once, so every page carries the same one.
    const ApiQuery base = cursor.isEmpty() ? extra : query(ctx.delta, storeId, cursor, extra);
    // The requests sent and not yet handled, in page order: the next page, and with `onPage` up
    // to `pagesAhead` beyond the page being handled when the first reply's "total" says they
    // hold rows (a reply without it gets the next page only).
    std::deque<QCoro::Task<ReadReply>> inFlight;
    int asked = 1;
    inFlight.push_back(readFrom(*this, path, pageQueryOf(base, 1), list));
    std::optional<qint64> total;
    std::exception_ptr failed;
    for (int page = 1; !inFlight.empty(); ++page) {
        QCoro::Task<ReadReply> request = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            ReadReply read = co_await std::move(request);
            if (!result.received) {
                result.body = read.body;
                result.received = true;
                total = pagedTotal(read.body);
            }
            QJsonArray rows = rowsOf(read, list);
            // A page whose rows were all left out is not the end: what paging counts is what
            // the server sent.
            const qsizetype size = std::max<qsizetype>(read.listSize, rows.size());
            const bool more = size > 0 && page < kMaxPages && nextPage(*this, size);
            if (more) {
                const int ahead = onPage ? std::max(1, ctx.pagesAhead) : 1;
                const qint64 known = total ? (*total + kPageSize - 1) / kPageSize : 0;
                // Always the next page (the total may be stale), further ones within the total.
                while (asked < page + ahead && asked < kMaxPages && (asked == page || asked < known))
                    inFlight.push_back(readFrom(*this, path, pageQueryOf(base, ++asked), list));
            } else {
                // The rows left out before come with the last page.
                auto again = askAgain(*this, path, plain, list);
                appendRows(rows, co_await std::move(again));
            }
            if (size == 0 && rows.isEmpty())
                break;
            if (!onPage)
                result.pages.append(rows);
            else {
                {
                    const PulledPage handed{rows, !more, result.body};
                    auto handling = onPage(handed);
                    co_await std::move(handling);
                }
                // A handled page's thousands of values are freed away from the window's thread.
                dropElsewhere(std::move(rows), std::move(read));
            }
            if (!more)
                break;
        } catch (...) {
            failed = std::current_exception();
            break;
        }
    }
    // Requests asked for beyond the end, or beyond a failure, are waited for and dropped, so that
    // none runs past this pull.
    while (!inFlight.empty()) {
        QCoro::Task<ReadReply> ahead = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            co_await std::move(ahead);
        } catch (...) {
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    co_return result;
}

DeltaOutcome Pull::commit(const QJsonValue &body) const
{
    const QString cursor = what.cursor.toString();
    const DeltaOutcome outcome = ctx.delta.commit(cursor, body, storeId, pulledFor);
    if (cursor.isEmpty() || (skips->remembered.isEmpty() && skips->now.isEmpty()))
        return outcome;
    // Those left out now, then those left out before that were not asked for again.
    QList<QString> kept = skips->now;
    for (const QString &id : std::as_const(skips->remembered))
        if (!skips->asked.contains(id) && !skips->nowSet.contains(id))
            kept.append(id);
    if (kept.size() > kMaxSkippedRows)
        kept.resize(kMaxSkippedRows);
    if (kept != skips->remembered)
        keepSkipped(db(), storeId, cursor, kept);
    return outcome;
}

namespace {

// Whether a failure is the backend's absence: no reply, or a server error.
bool withoutTheBackend(const std::exception &error)
{
    const auto *request = dynamic_cast<const ApiRequestError *>(&error);
    if (!request)
        return false;
    const std::optional<int> status = request->statusCode();
    return !status || *status >= 500;
}

} // namespace

QCoro::Task<bool> runPull(const PullDescription &what, PullContext &ctx, QString storeId, bool storeHadNoSales)
{
    const QString who = ctx.puller ? ctx.puller() : QString();
    bool reached = true;
    try {
        // What the backend sends depends on who asks: cursors pulled for someone else go.
        ctx.delta.claim(storeId, who);
        const Pull pull{what, ctx, storeId, storeHadNoSales, who, std::make_shared<PullSkips>()};
        auto run = what.run(pull);
        co_await std::move(run);
    } catch (const std::exception &e) {
        reached = !withoutTheBackend(e);
        logLine(QStringLiteral("[InitialSync] ") + what.name.toString() + QLatin1Char(' ') + what.failure.toString() +
                QStringLiteral(": ") + errorText(e));
    }
    co_return reached;
}

const PullDescription *findPull(QStringView name)
{
    for (const PullDescription &what : storePulls())
        if (what.name == name)
            return &what;
    return nullptr;
}

ApiQuery query(const DeltaSync &delta, const QString &storeId, const QString &collection, const ApiQuery &extra)
{
    const ApiQuery cursor = delta.params(storeId, collection);
    ApiQuery out;
    for (const auto &entry : extra) {
        bool overridden = false;
        for (const auto &c : cursor)
            overridden = overridden || c.first == entry.first;
        if (!overridden)
            out.append(entry);
    }
    out.append(cursor);
    return out;
}

QJsonArray extractCollection(const QJsonValue &body, const QString &name)
{
    if (!body.isObject())
        throw PullError(QStringLiteral("the reply is not an object holding \"%1\"").arg(name));
    const QJsonObject object = body.toObject();
    const QJsonValue direct = object.value(name);
    if (direct.isArray())
        return direct.toArray();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isArray())
        return data.toArray();
    QJsonValue nested = QJsonValue::Undefined;
    if (data.isObject()) {
        nested = data.toObject().value(name);
        if (nested.isArray())
            return nested.toArray();
    }
    // A reply that names the list but holds something else there is malformed: applying it
    // as empty would move the cursor past rows that never arrived.
    if (!PullValue::isAbsent(direct) || !PullValue::isAbsent(nested))
        throw PullError(QStringLiteral("\"%1\" is not a list").arg(name));
    // A reply without the list (an empty object, another route's answer) is not "no rows".
    throw PullError(QStringLiteral("the reply holds no \"%1\" list").arg(name));
}

void FrameSlices::took(qsizetype rows, qint64 nanoseconds)
{
    if (rows <= 0)
        return;
    const double perRow = double(std::max<qint64>(nanoseconds, 1)) / double(rows);
    const double fits = double(kBudgetNanoseconds) / perRow;
    // Grow at most fourfold at a time: one quick write says little about the next.
    m_size = std::clamp<qsizetype>(qsizetype(std::min(fits, double(m_size) * 4)), m_fewest, m_most);
}

QCoro::Task<> breathe()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<> writeInSlices(const Pull &pull, FrameSlices &slices, qsizetype rows, SliceWrite write, AfterSlice after)
{
    qsizetype from = 0;
    do {
        const qsizetype count = std::min(slices.next(), rows - from);
        const bool last = from + count >= rows;
        QElapsedTimer took;
        took.start();
        write(from, count, last);
        slices.took(count, took.nsecsElapsed());
        if (pull.ctx.onWrite)
            pull.ctx.onWrite(pull.what.name, count);
        from += count;
        if (after) {
            auto following = after();
            co_await std::move(following);
        }
        co_await breathe();
    } while (from < rows);
}

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}

void logSkippedRow(const Pull &pull, const QString &id, const QString &why)
{
    // An id that could not be asked for again (far too long, or with the separator of the
    // request's list in it) is only named.
    const bool askable = !id.isEmpty() && id.size() <= kMaxAskedIdLength && !id.contains(QLatin1Char(','));
    if (askable && pull.skips && !pull.skips->nowSet.contains(id)) {
        pull.skips->nowSet.insert(id);
        pull.skips->now.append(id);
    }
    const QString shown = id.isEmpty() ? QStringLiteral("without an id") : id.left(80);
    logLine(QStringLiteral("[InitialSync] ") + pull.what.name.toString() + QStringLiteral(" row ") + shown +
            QStringLiteral(" skipped: ") + why);
}

QString errorText(const std::exception &error)
{
    if (const auto *request = dynamic_cast<const ApiRequestError *>(&error)) {
        QString text = apiErrorKindName(request->kind());
        if (const auto status = request->statusCode())
            text += QStringLiteral(" (HTTP %1)").arg(*status);
        if (!request->message().isEmpty())
            text += QStringLiteral(": ") + request->message();
        return text;
    }
    return QString::fromUtf8(error.what());
}

} // namespace SyncPull
