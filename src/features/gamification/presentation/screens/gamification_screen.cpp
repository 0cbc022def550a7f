#include "features/gamification/presentation/screens/gamification_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pill_bar.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_tint.h"
#include "core/widgets/shimmer_loading.h"
#include "features/gamification/presentation/gamification_strings.h"
#include "l10n/app_localizations.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

using Texts = GamificationStrings;

// A day of the streak calendar.
class DayCircle : public QWidget {
public:
    DayCircle(bool sold, bool today, QWidget *parent = nullptr) : QWidget(parent), m_sold(sold), m_today(today)
    {
        setFixedSize(34, 34);
        setProperty("sold", sold);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(m_today ? QPen(QColor::fromRgba(KivoColors::accent), 2) : Qt::NoPen);
        p.setBrush(m_sold ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::fillLight));
        p.drawEllipse(r);
        if (m_sold) {
            KivoIcons::drawMaterial(p, r.adjusted(6, 6, -6, -6), QStringLiteral("local_fire_department"), Qt::white);
        } else if (m_today) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(KivoColors::accent));
            p.drawEllipse(r.center(), 3, 3);
        }
    }

private:
    bool m_sold;
    bool m_today;
};

// The badge ring: earned out of the total.
class BadgeRing : public QWidget {
public:
    BadgeRing(int earned, QWidget *parent = nullptr) : QWidget(parent), m_earned(earned)
    {
        setObjectName(QStringLiteral("badgeRing"));
        setFixedSize(64, 64);
        setProperty("ringText", text());
    }
    QString text() const { return QStringLiteral("%1/%2").arg(m_earned).arg(kBadgeTotal); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(QColor::fromRgba(KivoColors::fillLight), 6));
        p.drawEllipse(r);
        p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 6, Qt::SolidLine, Qt::RoundCap));
        const int span = int(-360.0 * 16 * qMin(1.0, double(m_earned) / kBadgeTotal));
        if (span != 0)
            p.drawArc(r, 90 * 16, span);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(AppTextStyles::label().font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    int m_earned;
};

QLabel *text(const KivoTextStyle &style, const QString &value, const QString &name = {})
{
    QLabel *l = kivoLabel(style, std::nullopt, name);
    l->setText(value);
    return l;
}

QWidget *tinted(QWidget *child, QRgb colour, double opacity, const QString &name)
{
    auto *frame = new KivoTint;
    frame->setObjectName(name);
    frame->setFill(QColor::fromRgba(colour), opacity);
    frame->setRadius(14);
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(14, 12, 14, 12);
    l->addWidget(child);
    return frame;
}

} // namespace

const QList<BadgeGroup> &badgeCatalogue()
{
    static const QList<BadgeGroup> groups{
        {"sales",
         KivoColors::success,
         "trending_up",
         {{"FIRST_SALE"}, {"SALES_10"}, {"SALES_100"}, {"SALES_1000"}, {"LARGE_SALE_50K"}}},
        {"revenue", KivoColors::warningDark, "payments", {{"MONTHLY_1M_XAF"}, {"MONTHLY_10M_XAF"}}},
        {"consistency", KivoColors::accent, "local_fire_department", {{"STREAK_7"}, {"STREAK_30"}}},
        {"team",
         KivoColors::information,
         "inventory_2",
         {{"PRODUCTS_10"}, {"PRODUCTS_50"}, {"FIRST_SALESPERSON"}, {"PERFECT_STOCK"}}},
    };
    return groups;
}

int GamificationScreen::earnedCount(const GamificationModel &status)
{
    QSet<QString> types;
    for (const BadgeModel &b : status.badges)
        types.insert(b.badgeType);
    return int(types.size());
}

GamificationScreen::GamificationScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("gamificationScreen"));
    m_progress.setStartValue(0.0);
    m_progress.setEndValue(1.0);
    m_progress.setDuration(800);
    m_progress.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_progress, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progressValue = v.toDouble();
        if (auto *bar = findChild<KivoPillBar *>(QStringLiteral("xpBar")); bar && m_status)
            bar->setFraction(m_status->levelProgress() * m_progressValue);
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !m_storeId.isEmpty())
            Guarded::startDetached(load());
    });
    m_refresh.setInterval(m_deps.refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { Guarded::startDetached(load()); });
    m_refresh.start();
    retranslate();
    auto currentId = [this]() -> QString {
        const std::optional<StoreModel> store = sessionStore(m_deps.session);
        return store ? store->id : QString();
    };
    m_lastStoreSeen = currentId();
    if (m_deps.session) {
        connect(m_deps.session.get(), &Session::changed, this, [this, currentId] {
            const QString id = currentId();
            if (id == m_lastStoreSeen)
                return;
            m_lastStoreSeen = id;
            setActiveStore(id);
        });
    }
    if (m_lastStoreSeen.isEmpty()) {
        m_loading = false; // no store: the empty status, no request
        rebuild();
    } else {
        setActiveStore(m_lastStoreSeen);
    }
}

void GamificationScreen::setActiveStore(const QString &storeId)
{
    if (storeId.isEmpty() || storeId == m_storeId)
        return;
    m_storeId = storeId;
    Guarded::startDetached(load());
}

QCoro::Task<> GamificationScreen::load()
{
    QPointer<GamificationScreen> self = this;
    const quint64 request = ++m_request;
    m_loading = true;
    m_error.reset();
    rebuild();
    if (m_storeId.isEmpty()) {
        m_loading = false;
        rebuild();
        co_return;
    }
    std::shared_ptr<GamificationRepository> repository = m_deps.repository;
    std::expected<GamificationModel, Failure> result = std::unexpected(Failure{});
    if (repository) {
        auto status = repository->getStatus(m_storeId);
        result = co_await std::move(status);
    }
    // Only the answer to the latest load is applied: a timed refresh or the status of a store
    // left meanwhile may answer after it.
    if (!self || request != m_request)
        co_return;
    m_loading = false;
    if (!result) {
        m_error = result.error();
        rebuild();
        co_return;
    }
    m_status = *result;
    m_progressValue = 0;
    rebuild();
    m_progress.stop();
    m_progress.start();
}

void GamificationScreen::retranslate()
{
    setTitle(Texts(l10nOf(this)).title());
    rebuild();
}

void GamificationScreen::rebuild()
{
    const Texts s(l10nOf(this));
    if (m_loading) {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("gamificationLoading"));
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(24, 16, 24, 16);
        l->setSpacing(12);
        auto *tall = new ShimmerBox(std::nullopt, 150, 16);
        l->addWidget(tall);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(12);
        pair->addWidget(new ShimmerBox(std::nullopt, 80, 14));
        pair->addWidget(new ShimmerBox(std::nullopt, 80, 14));
        l->addLayout(pair);
        l->addWidget(new ShimmerBox(std::nullopt, 120, 14));
        l->addStretch(1);
        setBody(holder);
        return;
    }
    if (m_error) {
        auto *failed = new QWidget;
        failed->setObjectName(QStringLiteral("gamificationError"));
        auto *l = new QVBoxLayout(failed);
        l->addStretch(1);
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(KivoIcons::material(QStringLiteral("warning_amber"), QColor::fromRgba(KivoColors::warning), 48)
                            .pixmap(48, 48));
        l->addWidget(icon);
        QLabel *title = text(AppTextStyles::heading4(), s.wrong(), QStringLiteral("gamificationErrorTitle"));
        title->setAlignment(Qt::AlignCenter);
        l->addWidget(title);
        QLabel *message = text(AppTextStyles::bodyMedium(KivoQColors::secondaryText), failureText(*m_error, s),
                               QStringLiteral("gamificationErrorText"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        l->addWidget(message);
        auto *retry = new KivoButton(s.retry(), [this] { Guarded::startDetached(load()); });
        retry->setObjectName(QStringLiteral("gamificationRetry"));
        retry->setIcon(KivoIcons::material(QStringLiteral("refresh"), Qt::white));
        retry->setButtonWidth(200);
        l->addSpacing(12);
        l->addWidget(retry, 0, Qt::AlignHCenter);
        l->addStretch(2);
        setBody(failed);
        return;
    }
    setBody(buildContent(m_status.value_or(GamificationModel{})));
}

QWidget *GamificationScreen::buildContent(const GamificationModel &status)
{
    const Texts s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("gamificationContent"));
    QVBoxLayout *col = column.layout;
    col->setSpacing(12);
    col->addSpacing(8);

    // 1. The XP card.
    {
        auto *inner = new QWidget;
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        auto *top = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::gamificationLevel(status.level).pixmap(32, 32));
        top->addWidget(icon);
        top->addWidget(text(AppTextStyles::heading4(), s.level(status.level), QStringLiteral("levelName")), 1);
        top->addWidget(text(AppTextStyles::heading4(QColor::fromRgba(KivoColors::accent)),
                            QStringLiteral("%1 XP").arg(status.xp), QStringLiteral("xpTotal")));
        l->addLayout(top);
        // The level's bar: the filled share grows with the animation.
        auto *xp = new KivoPillBar(status.levelProgress() * m_progressValue, 10);
        xp->setObjectName(QStringLiteral("xpBar"));
        l->addWidget(xp);
        l->addWidget(text(AppTextStyles::caption(KivoQColors::secondaryText),
                          QStringLiteral("%1 / %2 XP")
                              .arg(status.xp - status.xpForCurrentLevel())
                              .arg(status.xpForNextLevel() - status.xpForCurrentLevel()),
                          QStringLiteral("xpInLevel")));
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(16, 16, 16, 16));
        col->addWidget(card);
    }
    // 2. Streak and health.
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto figure = [](const QString &label, const QString &value, const QString &name) {
            auto *inner = new QWidget;
            auto *l = new QVBoxLayout(inner);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(text(AppTextStyles::caption(KivoQColors::secondaryText), label));
            l->addWidget(text(AppTextStyles::heading4(), value, name));
            auto *card = new KivoCard(inner);
            card->setPadding(QMargins(14, 12, 14, 12));
            return card;
        };
        row->addWidget(figure(s.streak(), s.streakDays(status.streakDays), QStringLiteral("streakFigure")));
        row->addWidget(
            figure(s.health(), QStringLiteral("%1/100").arg(status.healthScore), QStringLiteral("healthFigure")));
        col->addLayout(row);
    }
    // 3. The streak status.
    {
        auto *inner = new QWidget;
        auto *l = new QHBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        const QRgb colour = status.soldToday ? KivoColors::success : KivoColors::warningDark;
        auto *icon = new QLabel;
        icon->setPixmap(
            KivoIcons::material(status.soldToday ? QStringLiteral("local_fire_department") : QStringLiteral("bolt"),
                                QColor::fromRgba(colour), 28)
                .pixmap(28, 28));
        l->addWidget(icon);
        auto *lines = new QVBoxLayout;
        lines->addWidget(text(AppTextStyles::label(QColor::fromRgba(colour)),
                              status.soldToday ? s.secured() : s.atRisk(), QStringLiteral("streakStatus")));
        const QString line = status.soldToday        ? s.streakSafe(status.streakDays)
                             : status.streakDays < 1 ? s.startStreak()
                                                     : s.keepStreak(status.streakDays);
        QLabel *explain =
            text(AppTextStyles::bodySmall(KivoQColors::secondaryText), line, QStringLiteral("streakExplanation"));
        explain->setWordWrap(true);
        lines->addWidget(explain);
        l->addLayout(lines, 1);
        col->addWidget(tinted(inner, colour, 0.1, QStringLiteral("streakCard")));
    }
    // 4. The last seven days.
    {
        auto *inner = new QWidget;
        inner->setObjectName(QStringLiteral("streakCalendar"));
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(text(AppTextStyles::label(), s.lastDays()));
        auto *days = new QHBoxLayout;
        const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
        for (int i = 0; i < 7; ++i) {
            const bool sold = i < status.recentDays.size() && status.recentDays.at(i);
            const bool today = i == 6;
            auto *cell = new QVBoxLayout;
            cell->setSpacing(4);
            auto *circle = new DayCircle(sold, today);
            circle->setObjectName(QStringLiteral("day%1").arg(i));
            cell->addWidget(circle, 0, Qt::AlignHCenter);
            const QDateTime moment = now.addSecs(-qint64(6 - i) * 24 * 3600);
            const QString label = today ? s.today() : s.weekday(moment.date().dayOfWeek());
            QLabel *name = text(today ? AppTextStyles::caption(QColor::fromRgba(KivoColors::accent)).withWeight(700)
                                      : AppTextStyles::caption(KivoQColors::secondaryText),
                                label, QStringLiteral("dayLabel%1").arg(i));
            name->setAlignment(Qt::AlignCenter);
            cell->addWidget(name);
            days->addLayout(cell, 1);
        }
        l->addLayout(days);
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(14, 12, 14, 12));
        col->addWidget(card);
    }
    // 5. The badge summary.
    const int earned = earnedCount(status);
    {
        auto *inner = new QWidget;
        auto *l = new QHBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(14);
        l->addWidget(new BadgeRing(earned));
        auto *lines = new QVBoxLayout;
        lines->addWidget(text(AppTextStyles::heading4(), s.badges()));
        const QString summary = earned == 0 ? s.noBadgeYet() : s.badgesEarned(earned);
        QLabel *line =
            text(AppTextStyles::bodySmall(KivoQColors::secondaryText), summary, QStringLiteral("badgeSummary"));
        line->setWordWrap(true);
        lines->addWidget(line);
        l->addLayout(lines, 1);
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(14, 12, 14, 12));
        col->addWidget(card);
    }
    for (const BadgeGroup &group : badgeCatalogue()) {
        int groupEarned = 0;
        for (const BadgeCatalogueEntry &b : group.badges)
            for (const BadgeModel &m : status.badges)
                if (m.badgeType == QLatin1String(b.code)) {
                    ++groupEarned;
                    break;
                }
        auto *head = new QHBoxLayout;
        auto *icon = new KivoTint;
        icon->setFixedSize(32, 32);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFill(QColor::fromRgba(group.colour), 0.15);
        icon->setRadius(8);
        icon->setPixmap(
            KivoIcons::material(QString::fromLatin1(group.icon), QColor::fromRgba(group.colour), 18).pixmap(18, 18));
        head->addWidget(icon);
        head->addWidget(text(AppTextStyles::label(), s.groupTitle(QString::fromLatin1(group.key))), 1);
        const bool complete = groupEarned == group.badges.size();
        auto *pill = new KivoTint(QStringLiteral("%1/%2").arg(groupEarned).arg(group.badges.size()));
        pill->setObjectName(QStringLiteral("groupCount_%1").arg(QString::fromLatin1(group.badges.first().code)));
        pill->setTextFormat(Qt::PlainText);
        pill->setFont(AppTextStyles::caption().font());
        pill->setTextColour(complete ? QColor::fromRgba(KivoColors::success) : KivoQColors::secondaryText);
        pill->setFill(QColor::fromRgba(complete ? KivoColors::success : KivoColors::muted), 0.15);
        pill->setRadius(9);
        pill->setPadding(8, 2);
        head->addWidget(pill);
        col->addSpacing(6);
        col->addLayout(head);
        for (const BadgeCatalogueEntry &b : group.badges) {
            const BadgeModel *found = nullptr;
            for (const BadgeModel &m : status.badges)
                if (m.badgeType == QLatin1String(b.code)) {
                    found = &m;
                    break;
                }
            auto *tile = new KivoTint;
            const QString name = QStringLiteral("badge_") + QString::fromLatin1(b.code);
            tile->setObjectName(name);
            tile->setProperty("earned", found != nullptr);
            tile->setFill(QColor::fromRgba(found ? group.colour : KivoColors::fillLight), found ? 0.1 : 1);
            tile->setRadius(12);
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 10, 12, 10);
            row->setSpacing(12);
            auto *badgeIcon = new QLabel;
            QPixmap pixmap(32, 32);
            pixmap.fill(Qt::transparent);
            {
                QPainter p(&pixmap);
                p.setRenderHint(QPainter::Antialiasing);
                KivoIcons::drawMaterial(p, QRectF(2, 2, 28, 28), QStringLiteral("military_tech"),
                                        found ? QColor::fromRgba(group.colour)
                                              : KivoColors::withOpacity(KivoColors::muted, 0.5));
                if (!found)
                    KivoIcons::drawMaterial(p, QRectF(16, 16, 16, 16), QStringLiteral("lock"),
                                            QColor::fromRgba(KivoColors::secondaryText));
            }
            badgeIcon->setPixmap(pixmap);
            row->addWidget(badgeIcon);
            auto *lines = new QVBoxLayout;
            lines->setSpacing(2);
            lines->addWidget(
                text(AppTextStyles::label(found ? std::nullopt : std::optional<QColor>(KivoQColors::secondaryText)),
                     s.badgeLabel(QString::fromLatin1(b.code)), QStringLiteral("badgeLabel")));
            auto *description = new KivoElidedLabel(s.badgeDescription(QString::fromLatin1(b.code)));
            description->setObjectName(QStringLiteral("badgeDescription"));
            description->setFont(AppTextStyles::caption().font());
            lines->addWidget(description);
            row->addLayout(lines, 1);
            if (found) {
                if (found->earnedAt) {
                    row->addWidget(text(AppTextStyles::caption(KivoQColors::secondaryText),
                                        mediumDate(found->earnedAt->date(), s.isFrench()),
                                        QStringLiteral("badgeDate")));
                }
                auto *check = new QLabel;
                check->setObjectName(QStringLiteral("badgeCheck"));
                check->setPixmap(KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(group.colour), 20)
                                     .pixmap(20, 20));
                row->addWidget(check);
            }
            col->addWidget(tile);
        }
    }
    col->addSpacing(24);
    col->addStretch(1);
    KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load()); });
    return column.root;
}

std::optional<QString> GamificationScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    return failureText(*m_error, Texts(l10nOf(this)));
}
