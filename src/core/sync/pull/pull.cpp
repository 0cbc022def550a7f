#include "core/sync/pull/pull.h"

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>
#include <QJsonObject>
#include <algorithm>
#include <deque>
#include <exception>
#include <optional>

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

bool pageIsFull(const Pull &, const QJsonArray &page)
{
    return page.size() >= kPageSize;
}

} // namespace

QCoro::Task<QJsonValue> Pull::get(ApiPath path, ApiQuery query) const
{
    auto request = ctx.api->client().get(std::move(path), std::move(query));
    const ApiResponse reply = co_await std::move(request);
    co_return reply.data;
}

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

QCoro::Task<Pulled> Pull::fetch(std::function<void(const PulledPage &)> onPage) const
{
    Pulled result;
    const ApiPath path = pathOf(what, storeId);
    ApiQuery extra = extraOf(what, storeId);
    const QString cursor = what.cursor.toString();
    const QString list = what.list.toString();

    if (what.request != PullRequest::paged) {
        if (what.request == PullRequest::limited)
            extra.prepend(std::make_pair(QStringLiteral("limit"), QVariant(kPageSize)));
        const ApiQuery once = cursor.isEmpty() ? extra : query(ctx.delta, storeId, cursor, extra);
        auto request = get(path, once);
        result.body = co_await std::move(request);
        result.received = true;
        const QJsonArray rows = list.isEmpty() ? QJsonArray() : extractCollection(result.body, list);
        if (onPage)
            onPage(PulledPage{rows, true, result.body});
        else
            result.pages.append(rows);
        co_return result;
    }

    const auto nextPage = what.nextPage ? what.nextPage : &pageIsFull;
    // The cursor is read once, so every page carries the same one.
    const ApiQuery base = cursor.isEmpty() ? extra : query(ctx.delta, storeId, cursor, extra);
    // The requests sent and not yet handled, in page order: the next page, and with `onPage` up
    // to `pagesAhead` beyond the page being handled when the first reply's "total" says they
    // hold rows (a reply without it gets the next page only).
    std::deque<QCoro::Task<QJsonValue>> inFlight;
    int asked = 1;
    inFlight.push_back(get(path, pageQueryOf(base, 1)));
    std::optional<qint64> total;
    std::exception_ptr failed;
    for (int page = 1; !inFlight.empty(); ++page) {
        QCoro::Task<QJsonValue> request = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            const QJsonValue body = co_await std::move(request);
            if (!result.received) {
                result.body = body;
                result.received = true;
                total = pagedTotal(body);
            }
            const QJsonArray rows = extractCollection(body, list);
            if (rows.isEmpty())
                break;
            const bool more = page < kMaxPages && nextPage(*this, rows);
            if (more) {
                const int ahead = onPage ? std::max(1, ctx.pagesAhead) : 1;
                const qint64 known = total ? (*total + kPageSize - 1) / kPageSize : 0;
                // Always the next page (the total may be stale), further ones within the total.
                while (asked < page + ahead && asked < kMaxPages && (asked == page || asked < known))
                    inFlight.push_back(get(path, pageQueryOf(base, ++asked)));
            }
            if (!onPage)
                result.pages.append(rows);
            else
                onPage(PulledPage{rows, !more, result.body});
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
        QCoro::Task<QJsonValue> ahead = std::move(inFlight.front());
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
    return ctx.delta.commit(what.cursor.toString(), body, storeId);
}

QCoro::Task<> runPull(const PullDescription &what, PullContext &ctx, QString storeId, bool storeHadNoSales)
{
    const Pull pull{what, ctx, storeId, storeHadNoSales};
    try {
        auto run = what.run(pull);
        co_await std::move(run);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InitialSync] ") + what.name.toString() + QLatin1Char(' ') + what.failure.toString() +
                QStringLiteral(": ") + errorText(e));
    }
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
        return {};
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
    return {};
}

void logLine(const QString &line)
{
    qInfo().noquote() << line;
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
