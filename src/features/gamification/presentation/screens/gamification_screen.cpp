/*
 * Shows the achievements page in one of three forms, a loading skeleton, an error with a retry
 * button or the cards, and builds the whole body anew at each change. A store change, the refresh
 * timer, a return to the foreground, a pull and the retry button all lead to load(), which sets
 * m_loading, m_error and m_status for rebuild() to read. Since loads can overlap, a counter lets
 * only the latest one apply its answer. After a success an animation fills the XP bar from zero.
 */
#include "features/gamification/presentation/screens/gamification_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/kivo_qcolors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pill_bar.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/shimmer_loading.h"
#include "features/gamification/presentation/gamification_strings.h"
#include "features/gamification/presentation/widgets/gamification_cards.h"
#include "l10n/app_localizations.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

using Texts = GamificationStrings;

QLabel *text(const KivoTextStyle &style, const QString &value, const QString &name = {})
{
    QLabel *l = kivoLabel(style, std::nullopt, name);
    l->setText(value);
    return l;
}

} // namespace

// The groups are built once, at the first call, and their order here is the order on the page.
// kBadgeTotal in the header is written by hand and must follow any change: 5 + 2 + 2 + 4 = 13. The
// codes must match the badge types of the status and the branches in GamificationStrings.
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

// A set drops repeats: FIRST_SALE once and SALES_10 twice give 2.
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
        // The bar is looked up by name at each step because rebuild() replaces it, and there is
        // none while the skeleton or the error is shown. With a level progress of 0.6, the halfway
        // value 0.5 sets the bar to 0.3.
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
    // Gives the page its title and first body; m_loading is still true, so that body is the
    // skeleton.
    retranslate();
    auto currentId = [this]() -> QString {
        const std::optional<StoreModel> store = sessionStore(m_deps.session);
        return store ? store->id : QString();
    };
    // Session::changed may fire without a change of store; comparing with the last id seen keeps
    // such signals from starting a request.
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
    // An empty id, or the one already shown, changes nothing and sends no request.
    if (storeId.isEmpty() || storeId == m_storeId)
        return;
    m_storeId = storeId;
    Guarded::startDetached(load());
}

QCoro::Task<> GamificationScreen::load()
{
    // The screen can be destroyed while the request is under way; the pointer is then null, and it
    // is tested before any member is touched after the wait.
    QPointer<GamificationScreen> self = this;
    // With loads 4 and 5 both waiting, the answer to 4 finds m_request at 5 and is dropped,
    // leaving m_loading set for load 5 to clear.
    const quint64 request = ++m_request;
    m_loading = true;
    m_error.reset();
    rebuild();
    if (m_storeId.isEmpty()) {
        m_loading = false;
        rebuild();
        co_return;
    }
    // The local copy keeps the repository alive until the answer comes, even if the screen and its
    // m_deps are gone by then.
    std::shared_ptr<GamificationRepository> repository = m_deps.repository;
    // Starting from a failure makes a missing repository end in the error view rather than in an
    // empty status.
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
        // The status of an earlier success stays in m_status, but rebuild() tests m_error first
        // and shows the error.
        m_error = result.error();
        rebuild();
        co_return;
    }
    m_status = *result;
    // Reset before rebuild(), so that the new bar is first drawn empty instead of full for a
    // moment.
    m_progressValue = 0;
    rebuild();
    // start() does nothing on an animation already running, so it is stopped first to begin again
    // from zero.
    m_progress.stop();
    m_progress.start();
}

void GamificationScreen::retranslate()
{
    setTitle(Texts(l10nOf(this)).title());
    // The labels hold finished texts, so a change of language needs new widgets. m_progressValue
    // is kept, and the bar returns at the same fraction.
    rebuild();
}

void GamificationScreen::rebuild()
{
    const Texts s(l10nOf(this));
    // Loading wins over the error and the error over the content, so a reload hides the old cards
    // until its answer arrives.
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
    // Before any status has come, as without a store, a default-built model fills the cards.
    setBody(buildContent(m_status.value_or(GamificationModel{})));
}

QWidget *GamificationScreen::buildContent(const GamificationModel &status)
{
    const Texts s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("gamificationContent"));
    QVBoxLayout *col = column.layout;
    col->setSpacing(12);
    col->addSpacing(8);
    // Passing the current animation value lets a rebuild in mid-animation carry on from the same
    // point.
    col->addWidget(new GamificationXpCard(status, m_progressValue, s));
    col->addWidget(new GamificationFigures(status, s));
    col->addWidget(new GamificationStreakCard(status, s));
    col->addWidget(new GamificationWeekCard(status, m_deps.now ? m_deps.now() : QDateTime::currentDateTime(), s));
    col->addWidget(new GamificationBadgeSummary(earnedCount(status), s));
    for (const BadgeGroup &group : badgeCatalogue()) {
        col->addSpacing(6);
        col->addWidget(new GamificationBadgeGroup(group, status, s));
    }
    col->addSpacing(24);
    col->addStretch(1);
    // Attached at each build, since the gesture belongs to this column and the next rebuild makes
    // another one.
    KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load()); });
    return column.root;
}

std::optional<QString> GamificationScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    // The failure is stored rather than its sentence, so the wording follows the language in use
    // at the call.
    return failureText(*m_error, Texts(l10nOf(this)));
}
