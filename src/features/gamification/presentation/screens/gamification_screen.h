#pragma once

#include "core/models/gamification_model.h"
#include "core/widgets/kivo_page.h"
#include "features/gamification/data/gamification_repository.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>

class Session;

// One badge of the catalogue, by its code; its texts are in GamificationStrings.
struct BadgeCatalogueEntry {
    const char *code;
};
// A group of badges: its key (for its title in GamificationStrings), colour, icon and badges.
struct BadgeGroup {
    const char *key;
    QRgb colour;
    const char *icon;
    QList<BadgeCatalogueEntry> badges;
};
const QList<BadgeGroup> &badgeCatalogue();
inline constexpr int kBadgeTotal = 13;

// The store's achievements: level and XP, the selling streak and the last seven days, the
// health score and the thirteen badges. Follows the current store and refreshes every 60 s and
// whenever the application comes back to the foreground.
class GamificationScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<GamificationRepository> repository;
        std::shared_ptr<const Session> session;
        std::function<QDateTime()> now; // unset: the clock
        int refreshMs = 60000;
    };
    explicit GamificationScreen(Dependencies deps, QWidget *parent = nullptr);

    QCoro::Task<> load();
    void setActiveStore(const QString &storeId);

    bool isLoading() const { return m_loading; }
    // The failure of the last load, worded in the screen's language; none after a success.
    std::optional<QString> errorText() const;
    const std::optional<GamificationModel> &status() const { return m_status; }
    QString activeStoreId() const { return m_storeId; }
    double progressAnimationValue() const { return m_progressValue; }
    // The number of different badge types in the status.
    static int earnedCount(const GamificationModel &status);

protected:
    void retranslate() override;

private:
    void rebuild();
    QWidget *buildContent(const GamificationModel &status);

    Dependencies m_deps;
    std::optional<GamificationModel> m_status;
    bool m_loading = true;
    std::optional<Failure> m_error;
    QString m_storeId;
    quint64 m_request = 0; // the latest load
    QTimer m_refresh;
    QVariantAnimation m_progress;
    double m_progressValue = 0;
    QString m_lastStoreSeen;
};
