/*
 * Reads a store's standing and badges from JSON, places its XP within a level, and works out a
 * health score from sale days and stock. The level name is taken as sent and looked up in a fixed
 * table; it is not derived from the XP, so the two may disagree. The health score is separate from
 * that record: fromSaleDays gathers the inputs and storeHealthScore weighs them.
 */
#include "core/models/gamification_model.h"

#include "core/models/json_fields.h"

#include <QJsonArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

struct LevelSpan {
    const char *name;
    qint64 start;
    qint64 next;
};

// Each row's next equals the start of the following row, and next must stay above start because
// levelProgress divides by the difference.
constexpr std::array<LevelSpan, 5> kLevels{{{"Startup", 0, 1000},
                                            {"Growing", 1000, 5000},
                                            {"Established", 5000, 15000},
                                            {"Thriving", 15000, 50000},
                                            {"Elite", 50000, 100000}}};

// The match is case-sensitive: "elite" is not found and gets the fallback span, the same as that
// of "Startup".
std::pair<qint64, qint64> spanOf(const QString &level)
{
    for (const LevelSpan &l : kLevels)
        if (level == QLatin1String(l.name))
            return {l.start, l.next};
    return {0, 1000};
}

} // namespace

BadgeModel BadgeModel::fromJson(const QJsonObject &json)
{
    const JsonFields f(json, "BadgeModel");
    f.optionalText(QStringLiteral("id")); // must be text when present; not kept
    BadgeModel b;
    // "type" is read only when "badgeType" has no value, so a wrongly typed "type" beside a good
    // "badgeType" goes unnoticed.
    if (auto type = f.optionalText(QStringLiteral("badgeType")))
        b.badgeType = *type;
    else
        b.badgeType = f.text(QStringLiteral("type"), QString());
    b.earnedAt = f.dateTime(QStringLiteral("earnedAt"));
    return b;
}

GamificationModel GamificationModel::fromJson(const QJsonObject &json)
{
    const JsonFields f(json, "GamificationModel");
    GamificationModel m;
    m.id = f.text(QStringLiteral("id"), QString());
    m.storeId = f.text(QStringLiteral("storeId"), QString());
    m.xp = f.integer(QStringLiteral("xp"), 0);
    m.level = f.text(QStringLiteral("level"), QStringLiteral("Startup"));
    m.streakDays = f.integer(QStringLiteral("streakDays"), 0);
    m.lastSaleDate = f.dateTime(QStringLiteral("lastSaleDate"));
    m.soldToday = f.boolean(QStringLiteral("soldToday"), false);
    m.healthScore = f.integer(QStringLiteral("healthScore"), 0);
    const QJsonValue days = json.value(QStringLiteral("recentDays"));
    if (!days.isUndefined() && !days.isNull()) {
        if (!days.isArray())
            throw JsonTypeError("GamificationModel.recentDays: expected a list");
        // The list starts with seven false entries, which must go before the sent days are
        // appended. An absent or null key keeps those seven, while an empty array leaves the list
        // empty.
        m.recentDays.clear();
        for (const QJsonValue &d : days.toArray()) {
            if (!d.isBool())
                throw JsonTypeError("GamificationModel.recentDays: expected true or false");
            m.recentDays << d.toBool();
        }
    }
    const QJsonValue badges = json.value(QStringLiteral("badges"));
    if (!badges.isUndefined() && !badges.isNull()) {
        if (!badges.isArray())
            throw JsonTypeError("GamificationModel.badges: expected a list");
        for (const QJsonValue &b : badges.toArray()) {
            if (!b.isObject())
                throw JsonTypeError("GamificationModel.badges: expected an object");
            m.badges << BadgeModel::fromJson(b.toObject());
        }
    }
    return m;
}

qint64 GamificationModel::xpForCurrentLevel() const
{
    return spanOf(level).first;
}

qint64 GamificationModel::xpForNextLevel() const
{
    return spanOf(level).second;
}

// "Growing" with 2000 XP gives (2000 - 1000) / 4000 = 0.25. The bound matters when XP and level
// disagree: 800 XP in "Growing" would be negative and gives 0, and 120000 in "Elite" gives 1.
double GamificationModel::levelProgress() const
{
    const auto [start, next] = spanOf(level);
    const double progress = double(xp - start) / double(next - start);
    return qBound(0.0, progress, 1.0);
}

StoreHealthInputs StoreHealthInputs::fromSaleDays(const QSet<QDate> &daysWithASale, const QDate &today, qint64 stocked,
                                                  qint64 inStock)
{
    StoreHealthInputs in;
    for (int back = 0; back < 7; ++back)
        in.activeDays += daysWithASale.contains(today.addDays(-back)) ? 1 : 0;
    // A day without a sale so far does not break the streak: counting then starts at yesterday, so
    // sales on the three days before today give 3. A full streak of 7 can therefore reach seven
    // days back, one day further than the activeDays window.
    for (QDate day = daysWithASale.contains(today) ? today : today.addDays(-1);
         in.streakDays < 7 && daysWithASale.contains(day); day = day.addDays(-1))
        ++in.streakDays;
    in.stocked = stocked;
    in.inStock = inStock;
    return in;
}

int storeHealthScore(const StoreHealthInputs &inputs)
{
    const int active = std::clamp(inputs.activeDays, 0, 7);
    // Without stocked products the share is 0, which also avoids dividing by zero and limits the
    // score to 70.
    const double stockShare =
        inputs.stocked > 0 ? double(std::clamp<qint64>(inputs.inStock, 0, inputs.stocked)) / inputs.stocked : 0.0;
    const int streak = std::clamp(inputs.streakDays, 0, 7);
    // Rounded once, on the sum. With 5 active days, 8 of 10 products in stock and a streak of 3 it
    // is 28.57 + 24 + 12.86 = 65.43, so 65; rounding each part first would give 66.
    return int(std::lround(40.0 * active / 7 + 30.0 * stockShare + 30.0 * streak / 7));
}
