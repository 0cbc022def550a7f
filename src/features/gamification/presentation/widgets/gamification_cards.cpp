/*
 * Builds the cards of the achievements page, each from a GamificationModel or a figure taken from
 * it, plus the texts in the current language. The constructors turn these values into labels,
 * icons and painted shapes at once and do not watch the model, so new data or another language
 * means new cards, which GamificationScreen makes at each rebuild. The XP bar is the exception:
 * the screen finds it by its object name and moves it during the animation. Badges are matched by
 * code against the shared catalogue, so the ones not yet earned are listed too.
 */
#include "features/gamification/presentation/widgets/gamification_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pill_bar.h"
#include "features/gamification/presentation/gamification_strings.h"
#include "features/gamification/presentation/screens/gamification_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A day of the streak calendar.
class DayCircle : public QWidget {
public:
    DayCircle(bool sold, bool today, QWidget *parent = nullptr) : QWidget(parent), m_sold(sold), m_today(today)
    {
        setFixedSize(34, 34);
        // Makes the state readable from outside, as the class itself is local to this file.
        setProperty("sold", sold);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The circle is 30 wide inside the 34 of the widget. Today's outline is 2 wide and centred
        // on the edge, so it reaches 1 beyond it and would be cut off without this margin.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Today keeps its outline whether or not something was sold; the fill alone tells of a
        // sale.
        p.setPen(m_today ? QPen(QColor::fromRgba(KivoColors::accent), 2) : Qt::NoPen);
        p.setBrush(m_sold ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::fillLight));
        p.drawEllipse(r);
        // A sold day gets a flame 18 wide (30 less 6 on each side), today without a sale gets a
        // dot, and an earlier day without a sale stays a plain disc.
        if (m_sold) {
            KivoIcons::drawMaterial(p, r.adjusted(6, 6, -6, -6), QStringLiteral("local_fire_department"), Qt::white);
        } else if (m_today) {
            // The outline pen is still set for today and would draw a ring around the dot, making
            // it larger.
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
        // The count is fixed at construction, so this copy of the text stays equal to what
        // paintEvent() draws.
        setProperty("ringText", text());
    }
    QString text() const { return QStringLiteral("%1/%2").arg(m_earned).arg(kBadgeTotal); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ring's pen is 6 wide, 3 of it outside the rectangle, so a margin of 4 keeps the
        // stroke within the widget.
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(QColor::fromRgba(KivoColors::fillLight), 6));
        p.drawEllipse(r);
        p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise. Four
        // badges of 13 give -5760 * 4 / 13, cut to -1772, or about 111 degrees. The minimum stops
        // the arc at one full turn if the count exceeds the total.
        const int span = int(-360.0 * 16 * qMin(1.0, double(m_earned) / kBadgeTotal));
        // With nothing earned the arc is left out, since its round caps could still leave a dot.
        // The start, 90 * 16, is the top of the ring.
        if (span != 0)
            p.drawArc(r, 90 * 16, span);
        // The palette's text colour replaces the accent pen of the arc, so the count matches the
        // other text of the window.
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(AppTextStyles::label().font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    int m_earned;
};

QLabel *textLabel(const KivoTextStyle &style, const QString &value, const QString &name = {})
{
    QLabel *l = kivoLabel(style, std::nullopt, name);
    l->setText(value);
    return l;
}

} // namespace

// The progress given here is the animation's share from 0 to 1, not the level's; it scales the bar
// alone, while the figures show their final values from the start.
GamificationXpCard::GamificationXpCard(const GamificationModel &status, double progress, const GamificationStrings &s,
                                       QWidget *parent)
    : KivoCard(nullptr, parent)
{
    auto *inner = new QWidget;
    auto *l = new QVBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(KivoIcons::gamificationLevel(status.level).pixmap(32, 32));
    top->addWidget(icon);
    top->addWidget(textLabel(AppTextStyles::heading4(), s.level(status.level), QStringLiteral("levelName")), 1);
    top->addWidget(textLabel(AppTextStyles::heading4(QColor::fromRgba(KivoColors::accent)),
                             QStringLiteral("%1 XP").arg(status.xp), QStringLiteral("xpTotal")));
    l->addLayout(top);
    // The level's bar: the filled share grows with the animation.
    auto *xp = new KivoPillBar(status.levelProgress() * progress, 10);
    // GamificationScreen looks the bar up by this name to animate it; under another name it would
    // stay at its first fraction.
    xp->setObjectName(QStringLiteral("xpBar"));
    l->addWidget(xp);
    // Both numbers are counted from the start of the level: 250 XP in a level running from 200 to
    // 500 reads "50 / 300 XP".
    l->addWidget(textLabel(AppTextStyles::caption(KivoQColors::secondaryText),
                           QStringLiteral("%1 / %2 XP")
                               .arg(status.xp - status.xpForCurrentLevel())
                               .arg(status.xpForNextLevel() - status.xpForCurrentLevel()),
                           QStringLiteral("xpInLevel")));
    setChild(inner);
    setPadding(QMargins(16, 16, 16, 16));
}

GamificationFigures::GamificationFigures(const GamificationModel &status, const GamificationStrings &s, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Both figures share this layout. Only the value label gets an object name, as it is the part
    // that varies with the status.
    auto figure = [](const QString &label, const QString &value, const QString &name) {
        auto *inner = new QWidget;
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(textLabel(AppTextStyles::caption(KivoQColors::secondaryText), label));
        l->addWidget(textLabel(AppTextStyles::heading4(), value, name));
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(14, 12, 14, 12));
        return card;
    };
    row->addWidget(figure(s.streak(), s.streakDays(status.streakDays), QStringLiteral("streakFigure")));
    row->addWidget(
        figure(s.health(), QStringLiteral("%1/100").arg(status.healthScore), QStringLiteral("healthFigure")));
}

GamificationStreakCard::GamificationStreakCard(const GamificationModel &status, const GamificationStrings &s,
                                               QWidget *parent)
    : KivoTint(parent)
{
    auto *inner = new QWidget;
    auto *l = new QHBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    // One colour serves the icon, the heading and the card's fill, so the three agree on whether
    // the day is secured.
    const QRgb colour = status.soldToday ? KivoColors::success : KivoColors::warningDark;
    auto *icon = new QLabel;
    icon->setPixmap(
        KivoIcons::material(status.soldToday ? QStringLiteral("local_fire_department") : QStringLiteral("bolt"),
                            QColor::fromRgba(colour), 28)
            .pixmap(28, 28));
    l->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->addWidget(textLabel(AppTextStyles::label(QColor::fromRgba(colour)),
                               status.soldToday ? s.secured() : s.atRisk(), QStringLiteral("streakStatus")));
    // The sale of today is tested first, so the other two texts apply only to a day without one. A
    // streak of 0 then invites a first sale, while a streak of 4 asks to keep the 4 days alive.
    const QString line = status.soldToday        ? s.streakSafe(status.streakDays)
                         : status.streakDays < 1 ? s.startStreak()
                                                 : s.keepStreak(status.streakDays);
    QLabel *explain =
        textLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), line, QStringLiteral("streakExplanation"));
    explain->setWordWrap(true);
    lines->addWidget(explain);
    l->addLayout(lines, 1);
    setObjectName(QStringLiteral("streakCard"));
    setFill(QColor::fromRgba(colour), 0.1);
    setRadius(14);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(14, 12, 14, 12);
    frame->addWidget(inner);
}

GamificationWeekCard::GamificationWeekCard(const GamificationModel &status, const QDateTime &now,
                                           const GamificationStrings &s, QWidget *parent)
    : KivoCard(nullptr, parent)
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("streakCalendar"));
    auto *l = new QVBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(textLabel(AppTextStyles::label(), s.lastDays()));
    auto *days = new QHBoxLayout;
    // The days run from the oldest to the newest: index 0 is six days ago and index 6 is today.
    for (int i = 0; i < 7; ++i) {
        // The list may hold fewer than seven entries; a day beyond its end counts as not sold, and
        // entries after the seventh are not read.
        const bool sold = i < status.recentDays.size() && status.recentDays.at(i);
        const bool today = i == 6;
        auto *cell = new QVBoxLayout;
        cell->setSpacing(4);
        auto *circle = new DayCircle(sold, today);
        circle->setObjectName(QStringLiteral("day%1").arg(i));
        cell->addWidget(circle, 0, Qt::AlignHCenter);
        // Steps back in whole days of 24 hours. At noon on a Wednesday, index 4 goes back 2 * 24 *
        // 3600 = 172800 seconds to Monday, whose dayOfWeek() is 1.
        const QDateTime moment = now.addSecs(-qint64(6 - i) * 24 * 3600);
        const QString label = today ? s.today() : s.weekday(moment.date().dayOfWeek());
        QLabel *name = textLabel(today ? AppTextStyles::caption(QColor::fromRgba(KivoColors::accent)).withWeight(700)
                                       : AppTextStyles::caption(KivoQColors::secondaryText),
                                 label, QStringLiteral("dayLabel%1").arg(i));
        name->setAlignment(Qt::AlignCenter);
        cell->addWidget(name);
        // The equal stretch gives the seven days columns that share the width evenly, so a long
        // label such as "Aujourd'hui" does not take up all the spare room.
        days->addLayout(cell, 1);
    }
    l->addLayout(days);
    setChild(inner);
    setPadding(QMargins(14, 12, 14, 12));
}

GamificationBadgeSummary::GamificationBadgeSummary(int earned, const GamificationStrings &s, QWidget *parent)
    : KivoCard(nullptr, parent)
{
    auto *inner = new QWidget;
    auto *l = new QHBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    l->addWidget(new BadgeRing(earned));
    auto *lines = new QVBoxLayout;
    lines->addWidget(textLabel(AppTextStyles::heading4(), s.badges()));
    // Zero has its own sentence, an invitation to the first sale, instead of a count of none.
    const QString summary = earned == 0 ? s.noBadgeYet() : s.badgesEarned(earned);
    QLabel *line =
        textLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), summary, QStringLiteral("badgeSummary"));
    line->setWordWrap(true);
    lines->addWidget(line);
    l->addLayout(lines, 1);
    setChild(inner);
    setPadding(QMargins(14, 12, 14, 12));
}

GamificationBadgeGroup::GamificationBadgeGroup(const BadgeGroup &group, const GamificationModel &status,
                                               const GamificationStrings &s, QWidget *parent)
    : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
    // Counts the catalogue's badges that the status holds, not the entries of the status. The
    // break after the first match makes a repeated badge count once, so the count cannot exceed
    // the size of the group.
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
    head->addWidget(textLabel(AppTextStyles::label(), s.groupTitle(QString::fromLatin1(group.key))), 1);
    // The pill turns to the success colour only at the full count: 2/2 for the consistency group,
    // but not 1/2.
    const bool complete = groupEarned == group.badges.size();
    auto *pill = new KivoTint(QStringLiteral("%1/%2").arg(groupEarned).arg(group.badges.size()));
    // The name is taken from the group's first badge, so the sales group has
    // "groupCount_FIRST_SALE". This needs a group with at least one badge, and changing the order
    // of a group's badges can rename its pill.
    pill->setObjectName(QStringLiteral("groupCount_%1").arg(QString::fromLatin1(group.badges.first().code)));
    pill->setTextFormat(Qt::PlainText);
    pill->setFont(AppTextStyles::caption().font());
    pill->setTextColour(complete ? QColor::fromRgba(KivoColors::success) : KivoQColors::secondaryText);
    pill->setFill(QColor::fromRgba(complete ? KivoColors::success : KivoColors::muted), 0.15);
    pill->setRadius(9);
    pill->setPadding(8, 2);
    head->addWidget(pill);
    box->addLayout(head);
    for (const BadgeCatalogueEntry &b : group.badges) {
        // Points into the badges of the status, which outlive this constructor, and is not kept
        // after it. Null means not earned, and the rest of the tile is chosen by it.
        const BadgeModel *found = nullptr;
        for (const BadgeModel &m : status.badges)
            if (m.badgeType == QLatin1String(b.code)) {
                // If the status repeats a badge, its first entry is the one whose date is shown.
                found = &m;
                break;
            }
        auto *tile = new KivoTint;
        const QString name = QStringLiteral("badge_") + QString::fromLatin1(b.code);
        tile->setObjectName(name);
        tile->setProperty("earned", found != nullptr);
        // An earned tile takes a light shade of its group's colour, the others the neutral fill.
        tile->setFill(QColor::fromRgba(found ? group.colour : KivoColors::fillLight), found ? 0.1 : 1);
        tile->setRadius(12);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto *badgeIcon = new QLabel;
        QPixmap pixmap(32, 32);
        // A new pixmap has undefined content, so it must be cleared before the icons are drawn
        // over it.
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            KivoIcons::drawMaterial(p, QRectF(2, 2, 28, 28), QStringLiteral("military_tech"),
                                    found ? QColor::fromRgba(group.colour)
                                          : KivoColors::withOpacity(KivoColors::muted, 0.5));
            // The lock covers the lower right quarter, from 16 to 32 both ways, and is drawn after
            // the medal so that it lies on top.
            if (!found)
                KivoIcons::drawMaterial(p, QRectF(16, 16, 16, 16), QStringLiteral("lock"),
                                        QColor::fromRgba(KivoColors::secondaryText));
        }
        badgeIcon->setPixmap(pixmap);
        row->addWidget(badgeIcon);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        // Without a colour the style keeps its own, so an earned badge's name stands out against
        // the secondary grey of the others.
        lines->addWidget(
            textLabel(AppTextStyles::label(found ? std::nullopt : std::optional<QColor>(KivoQColors::secondaryText)),
                      s.badgeLabel(QString::fromLatin1(b.code)), QStringLiteral("badgeLabel")));
        auto *description = new KivoElidedLabel(s.badgeDescription(QString::fromLatin1(b.code)));
        description->setObjectName(QStringLiteral("badgeDescription"));
        description->setFont(AppTextStyles::caption().font());
        lines->addWidget(description);
        row->addLayout(lines, 1);
        if (found) {
            // An earned badge may come without a date; the date is then left out, and the check
            // mark still shows that it is earned.
            if (found->earnedAt) {
                row->addWidget(textLabel(AppTextStyles::caption(KivoQColors::secondaryText),
                                         mediumDate(found->earnedAt->date(), s.isFrench()),
                                         QStringLiteral("badgeDate")));
            }
            auto *check = new QLabel;
            check->setObjectName(QStringLiteral("badgeCheck"));
            check->setPixmap(
                KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(group.colour), 20).pixmap(20, 20));
            row->addWidget(check);
        }
        box->addWidget(tile);
    }
}
