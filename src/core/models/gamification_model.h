#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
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
