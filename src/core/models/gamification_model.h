#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// One badge the store has earned.
struct BadgeModel {
    QString badgeType; // "badgeType", else "type", else empty
    std::optional<QDateTime> earnedAt;

    // Throws JsonTypeError on a value of the wrong type ("id" must be text when present).
    static BadgeModel fromJson(const QJsonObject &json);
    bool operator==(const BadgeModel &) const = default;
};

// The store's standing as the backend keeps it: experience points and level, the selling
// streak with the last seven days, the health score and the badges. The level always comes
// from the server; only its span is known here.
struct GamificationModel {
    QString id;
    QString storeId;
    qint64 xp = 0;
    QString level = QStringLiteral("Startup");
    qint64 streakDays = 0;
    std::optional<QDateTime> lastSaleDate;
    bool soldToday = false;
    QList<bool> recentDays = QList<bool>(7, false); // oldest first, today last
    qint64 healthScore = 0;
    QList<BadgeModel> badges;

    // Throws JsonTypeError when a present value has another type than expected.
    static GamificationModel fromJson(const QJsonObject &json);

    // The XP at which the level starts and the next one begins (an unknown name: 0 and 1000).
    qint64 xpForCurrentLevel() const;
    qint64 xpForNextLevel() const;
    // How far into its level the XP is, from 0 to 1.
    double levelProgress() const;
};

// What a store's health score is counted from.
struct StoreHealthInputs {
    int activeDays = 0; // of the last seven days, today included, those with a sale
    int streakDays = 0; // days in a row with a sale up to today (up to yesterday while today has none), at most 7
    qint64 stocked = 0; // the store's active products that track stock
    qint64 inStock = 0; // of those, the ones with a quantity above 0
    bool operator==(const StoreHealthInputs &) const = default;

    // From the local days with a sale among `today` and the seven days before it.
    static StoreHealthInputs fromSaleDays(const QSet<QDate> &daysWithASale, const QDate &today, qint64 stocked,
                                          qint64 inStock);
};

// The store's health out of 100, one figure wherever it is shown (the home and the
// achievements, whose status the backend counts the same way): 40 for the share of the last
// seven days with a sale, 30 for the share of the stocked products in stock, 30 for a selling
// streak of a week; rounded to the nearest whole number.
int storeHealthScore(const StoreHealthInputs &inputs);
