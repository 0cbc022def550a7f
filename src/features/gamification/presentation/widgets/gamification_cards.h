#pragma once

#include "core/models/gamification_model.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_tint.h"

#include <QDateTime>
#include <QWidget>

class GamificationStrings;
struct BadgeGroup;

// The cards of the achievements page, each drawn from the store's status.

// The level and its XP, the level's bar filled by `progress` (0 to 1) of its share.
class GamificationXpCard : public KivoCard {
    Q_OBJECT
public:
    GamificationXpCard(const GamificationModel &status, double progress, const GamificationStrings &s,
                       QWidget *parent = nullptr);
};

// The streak and the health score side by side.
class GamificationFigures : public QWidget {
    Q_OBJECT
public:
    GamificationFigures(const GamificationModel &status, const GamificationStrings &s, QWidget *parent = nullptr);
};

// Whether today's sale keeps the streak, green once it does.
class GamificationStreakCard : public KivoTint {
    Q_OBJECT
public:
    GamificationStreakCard(const GamificationModel &status, const GamificationStrings &s, QWidget *parent = nullptr);
};

// The last seven days up to `now`, a sale marked on each day that had one.
class GamificationWeekCard : public KivoCard {
    Q_OBJECT
public:
    GamificationWeekCard(const GamificationModel &status, const QDateTime &now, const GamificationStrings &s,
                         QWidget *parent = nullptr);
};

// The badges earned, as a ring and a sentence.
class GamificationBadgeSummary : public KivoCard {
    Q_OBJECT
public:
    GamificationBadgeSummary(int earned, const GamificationStrings &s, QWidget *parent = nullptr);
};

// One group of badges: its title with the count earned, then one tile per badge.
class GamificationBadgeGroup : public QWidget {
    Q_OBJECT
public:
    GamificationBadgeGroup(const BadgeGroup &group, const GamificationModel &status, const GamificationStrings &s,
                           QWidget *parent = nullptr);
};
