// The pulls of how the store is set up: the category values of each product, the store's
// members and its category templates. None keeps a cursor.
#include "core/storage/database/app_database.h"
#include "core/storage/database/merge_ops.h"
#include "core/storage/database/pulled_rows.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

#include <QJsonDocument>
#include <algorithm>
#include <climits>

using namespace PullValue;

namespace SyncPull {

namespace {

// The keys of a member that the cache keeps.
const char *const kMemberKeys[] = {"id", "fullName", "email", "role", "status", "salespersonCode", "commissionRate"};

} // namespace

// The store's category values by page, each row naming its product by the server's id: stored
// under the local product that stands for it (by remote id, else its own id), for the store's
// active products that the server knows. A row the database refuses is logged and left out.
QCoro::Task<> pullProductAttributes(Pull pull)
{
    AppDatabase &db = pull.db();
    QHash<QString, QString> localOf; // server id -> local id, for the page being written
    int total = 0;
    FrameSlices slices(pull.ctx.rowsPerWrite);
    const auto writeRow = [&](const QJsonValue &value) {
        if (!value.isObject())
            return;
        const QJsonObject row = value.toObject();
        const QString serverId = asText(row.value(QStringLiteral("productId"))).value_or(QString()).trimmed();
        const QString localId = localOf.value(serverId);
        const QJsonValue attributes = row.value(QStringLiteral("attributes"));
        if (localId.isEmpty() || !attributes.isObject() || attributes.toObject().isEmpty())
            return;
        const auto categoryId = asText(row.value(QStringLiteral("categoryId")));
        writeOne(db, "product attributes", serverId, [&] {
            total += db.merges().hydrateProductAttributes(pull.storeId, localId, categoryId,
                                                          attributes.toObject().toVariantMap());
        });
    };
    auto fetch = pull.fetch([&](const PulledPage &page) -> QCoro::Task<> {
        if (page.rows.isEmpty())
            co_return;
        // The local products of this page's rows alone, read by index as it arrives.
        QList<QString> keys;
        for (const QJsonValue &value : page.rows)
            if (const QString id =
                    asText(value.toObject().value(QStringLiteral("productId"))).value_or(QString()).trimmed();
                !id.isEmpty())
                keys.append(id);
        localOf = PulledProducts::localIds(db, pull.storeId, keys);
        auto writing = writeInSlices(pull, slices, page.rows.size(), [&](qsizetype from, qsizetype count, bool) {
            db.transaction([&] {
                for (qsizetype i = from; i < from + count; ++i)
                    writeRow(page.rows.at(i));
            });
        });
        co_await std::move(writing);
    });
    co_await std::move(fetch);
    logLine(QStringLiteral("[InitialSync] Pulled %1 product record(s)").arg(total));
}

QCoro::Task<> pullStoreMembers(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    const QJsonArray employees = pulled.rows();
    QList<QVariantMap> members;
    for (const QJsonValue &v : employees) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QJsonValue rate = o.value(QStringLiteral("commissionRate"));
        if (!isAbsent(rate) && !rate.isDouble()) {
            // One member the cache cannot hold leaves the others in it.
            logSkippedRow(pull, asText(o.value(QStringLiteral("id"))).value_or(QString()),
                          QStringLiteral("\"commissionRate\" is not a number"));
            continue;
        }
        QVariantMap m;
        for (const char *key : kMemberKeys)
            m.insert(QLatin1String(key), o.value(QLatin1String(key)).toVariant());
        members.append(m);
    }
    pull.db().merges().cacheStoreMembers(pull.storeId, members);
    logLine(QStringLiteral("[InitialSync] Pulled %1 member(s)").arg(employees.size()));
}

QCoro::Task<> pullCategoryTemplates(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    int count = 0;
    for (const QJsonValue &v : pulled.rows()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString id = asText(o.value(QStringLiteral("id"))).value_or(QString()).trimmed();
        const QString nameEn = asText(o.value(QStringLiteral("nameEn"))).value_or(QString()).trimmed();
        const auto nameFr = asText(o.value(QStringLiteral("nameFr")));
        int sortOrder = 0;
        try {
            sortOrder = int(std::clamp<qint64>(numberOnly(o, "sortOrder").value_or(0), INT_MIN, INT_MAX));
        } catch (const PullError &e) {
            logSkippedRow(pull, id, QString::fromUtf8(e.what()));
            continue;
        }
        const QJsonValue templ = o.value(QStringLiteral("template"));
        if (id.isEmpty() || nameEn.isEmpty() || !templ.isObject()) {
            logSkippedRow(pull, id, QStringLiteral("it has no id, no English name or no template"));
            continue;
        }
        const QString json = QString::fromUtf8(QJsonDocument(templ.toObject()).toJson(QJsonDocument::Compact));
        if (pull.db().merges().hydrateCategoryTemplate(id, nameEn, nameFr, sortOrder, pull.storeId, json))
            ++count;
    }
    logLine(QStringLiteral("[InitialSync] Pulled %1 categor(y/ies)").arg(count));
}

} // namespace SyncPull
