// Achievements of a store: GET "/gamification/status?storeId=" (its owner or an admin), scored
// from the records its devices uploaded. XP: 10 per sale and 1 per 1,000 of revenue; levels
// "Startup" (from 0 XP), "Growing" (1,000), "Established" (5,000), "Thriving" (15,000) and
// "Elite" (50,000). The streak counts the days in a row with a sale up to today (or
// yesterday, while today's sale may still come), days being the backend's local days. The
// health score out of 100: 40 for the share of the last 7 days with a sale, 30 for the share
// of stocked products that are in stock, 30 for a streak of a week. Badges are dated by the
// record that earned them; "PERFECT_STOCK" holds while no stocked product is out of stock.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace BackendSync;

namespace {

struct Level {
    const char *name;
    qint64 from;
};
constexpr Level kLevels[] = {
    {"Elite", 50000}, {"Thriving", 15000}, {"Established", 5000}, {"Growing", 1000}, {"Startup", 0}};

struct Sale {
    qint64 at = 0;
    qint64 total = 0;
};

QDate localDay(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

class Badges {
public:
    explicit Badges(QString storeId) : m_storeId(std::move(storeId)) {}

    void earn(const char *type, std::optional<qint64> at = std::nullopt)
    {
        if (m_earned.contains(QLatin1String(type)))
            return;
        m_earned.insert(QLatin1String(type));
        QJsonObject badge{{QStringLiteral("id"), m_storeId + QLatin1Char(':') + QLatin1String(type)},
                          {QStringLiteral("badgeType"), QLatin1String(type)}};
        if (at)
            badge.insert(QStringLiteral("earnedAt"), isoUtcMs(*at));
        m_list.append(badge);
    }

    QJsonArray list() const { return m_list; }

private:
    QString m_storeId;
    QSet<QString> m_earned;
    QJsonArray m_list;
};

// The sales badges, from the sales in time order.
void salesBadges(const QList<Sale> &sales, Badges &badges)
{
    QMap<QString, qint64> monthly;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const Sale &s = sales.at(i);
        const qsizetype n = i + 1;
        if (n == 1)
            badges.earn("FIRST_SALE", s.at);
        if (n == 10)
            badges.earn("SALES_10", s.at);
        if (n == 100)
            badges.earn("SALES_100", s.at);
        if (n == 1000)
            badges.earn("SALES_1000", s.at);
        if (s.total >= 50000)
            badges.earn("LARGE_SALE_50K", s.at);
        qint64 &month = monthly[localDay(s.at).toString(QStringLiteral("yyyy-MM"))];
        month += s.total;
        if (month >= 1'000'000)
            badges.earn("MONTHLY_1M_XAF", s.at);
        if (month >= 10'000'000)
            badges.earn("MONTHLY_10M_XAF", s.at);
    }
}

// The streak badges, from the first sale of each day with a sale, in day order.
void streakBadges(const QMap<QDate, qint64> &firstSaleOfDay, Badges &badges)
{
    int run = 0;
    QDate previous;
    for (auto it = firstSaleOfDay.cbegin(); it != firstSaleOfDay.cend(); ++it) {
        run = (previous.isValid() && previous.addDays(1) == it.key()) ? run + 1 : 1;
        previous = it.key();
        if (run == 7)
            badges.earn("STREAK_7", it.value());
        if (run == 30)
            badges.earn("STREAK_30", it.value());
    }
}

QJsonObject status(RecordContext &c, const QString &storeId)
{
    QList<Sale> sales;
    for (const auto &row : c.store.all(QStringLiteral("sale"), storeId))
        sales.append({instantMs(row.record.body.value(QStringLiteral("recordedAt"))).value_or(row.createdAt),
                      saleTotals(row.record.body).grandTotal});
    std::stable_sort(sales.begin(), sales.end(), [](const Sale &a, const Sale &b) { return a.at < b.at; });
    qint64 revenue = 0;
    QMap<QDate, qint64> firstSaleOfDay;
    for (const Sale &s : sales) {
        revenue += s.total;
        if (!firstSaleOfDay.contains(localDay(s.at)))
            firstSaleOfDay.insert(localDay(s.at), s.at);
    }
    const qint64 xp = 10 * sales.size() + revenue / 1000;
    const QDate today = QDate::currentDate();
    const bool soldToday = firstSaleOfDay.contains(today);
    int streak = 0;
    for (QDate day = soldToday ? today : today.addDays(-1); firstSaleOfDay.contains(day); day = day.addDays(-1))
        ++streak;
    QJsonArray recentDays;
    int activeDays = 0;
    for (int back = 6; back >= 0; --back) {
        const bool sold = firstSaleOfDay.contains(today.addDays(-back));
        activeDays += sold ? 1 : 0;
        recentDays.append(sold);
    }

    Badges badges(storeId);
    salesBadges(sales, badges);
    streakBadges(firstSaleOfDay, badges);
    QList<qint64> productsAdded;
    int stocked = 0;
    int inStock = 0;
    for (const auto &row : c.store.all(QStringLiteral("product"), storeId, true)) {
        productsAdded.append(row.createdAt);
        if (row.record.deleted || row.record.body.value(QStringLiteral("tracksStock")).toBool(true) == false)
            continue;
        ++stocked;
        inStock += row.record.quantity > 0 ? 1 : 0;
    }
    std::sort(productsAdded.begin(), productsAdded.end());
    if (productsAdded.size() >= 10)
        badges.earn("PRODUCTS_10", productsAdded.at(9));
    if (productsAdded.size() >= 50)
        badges.earn("PRODUCTS_50", productsAdded.at(49));
    SQLite::Statement staff(c.store.sql(), "SELECT 1 FROM store_members WHERE store_id = ? AND role = 'salesperson'");
    staff.bind(1, storeId.toStdString());
    if (staff.executeStep())
        badges.earn("FIRST_SALESPERSON");
    if (stocked > 0 && inStock == stocked)
        badges.earn("PERFECT_STOCK");

    const double stockShare = stocked > 0 ? double(inStock) / stocked : 0.0;
    const int health =
        static_cast<int>(std::lround(40.0 * activeDays / 7 + 30.0 * stockShare + 30.0 * std::min(streak, 7) / 7));
    QString level;
    for (const Level &l : kLevels) {
        if (xp >= l.from) {
            level = QLatin1String(l.name);
            break;
        }
    }
    QJsonObject o{{QStringLiteral("id"), QStringLiteral("gamification:") + storeId},
                  {QStringLiteral("storeId"), storeId},
                  {QStringLiteral("xp"), xp},
                  {QStringLiteral("level"), level},
                  {QStringLiteral("streakDays"), streak},
                  {QStringLiteral("soldToday"), soldToday},
                  {QStringLiteral("recentDays"), recentDays},
                  {QStringLiteral("healthScore"), health},
                  {QStringLiteral("badges"), badges.list()}};
    if (!sales.isEmpty())
        o.insert(QStringLiteral("lastSaleDate"), isoUtcMs(sales.last().at));
    return o;
}

BackendReply readStatus(RecordContext &c, BackendRequest &r)
{
    const QString storeId = r.queryValue(QStringLiteral("storeId")).trimmed();
    if (storeId.isEmpty())
        invalid(QStringLiteral("storeId is required"));
    // Scored from the store's figures: its owner's.
    requireRight(c.server, storeId, r.userId, MemberRight::ownerOnly());
    return BackendReply::data(status(c, storeId));
}

} // namespace

void registerGamificationRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/gamification/status"), RouteAccess::Bearer, readStatus);
}
