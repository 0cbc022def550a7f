#include "features/notifications/presentation/screens/notifications_screen.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

class Texts : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return QStringLiteral("Notifications"); }
    QString markAll() const { return t("Mark all read", "Tout marquer comme lu"); }
    QString all() const { return t("All", "Toutes"); }
    QString unread(int n) const { return t("Unread (%1)", "Non lues (%1)").arg(n); }
    QString none() const { return t("No notifications", "Aucune notification"); }
    QString caughtUp() const { return t("You are all caught up.", "Vous êtes à jour."); }
    QString offline() const
    {
        return t("You appear to be offline. Pull down to retry.", "Vous semblez hors ligne. Tirez pour réessayer.");
    }
    QString couldNotLoad() const
    {
        return t("Could not load notifications. Pull down to retry.",
                 "Impossible de charger les notifications. Tirez pour réessayer.");
    }
    QString allMarked() const
    {
        return t("All notifications marked as read", "Toutes les notifications marquées comme lues");
    }
    QString markFailed() const { return t("Failed to mark notifications", "Échec du marquage des notifications"); }
};

// A reply whose shape is not the list's.
class ShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isRead(const QVariantMap &item)
{
    const QVariant v = item.value(QStringLiteral("isRead"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

int countOf(const QJsonObject &data)
{
    const QJsonValue v = data.value(QStringLiteral("unreadCount"));
    return v.isDouble() ? qMax(0, v.toInt()) : 0;
}

} // namespace

NotificationsScreen::NotificationsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("notificationsScreen"));
    m_markAll = new QPushButton(appBar());
    m_markAll->setObjectName(QStringLiteral("markAllRead"));
    m_markAll->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_markAll, AppStyle::Look::textButton);
    connect(m_markAll, &QPushButton::clicked, this, [this] { Guarded::startDetached(markAllRead()); });
    appBar()->layout()->addWidget(m_markAll);
    retranslate();
    Guarded::startDetached(load());
}

QString NotificationsScreen::formatSentAt(const QVariant &sentAt)
{
    if (sentAt.typeId() != QMetaType::QString)
        return QStringLiteral("--");
    const QDateTime t = QDateTime::fromString(sentAt.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return QStringLiteral("--");
    const QDate d = t.date();
    return QStringLiteral("%1/%2/%3 %4").arg(d.day()).arg(d.month()).arg(d.year()).arg(t.time().toString(u"HH:mm"));
}

void NotificationsScreen::retranslate()
{
    const Texts s(l10nOf(this));
    setTitle(s.title());
    m_markAll->setText(s.markAll());
    rebuild();
}

void NotificationsScreen::setUnreadOnly(bool unreadOnly)
{
    m_unreadOnly = unreadOnly;
    Guarded::startDetached(load());
}

QCoro::Task<> NotificationsScreen::load()
{
    QPointer<NotificationsScreen> self = this;
    const quint64 request = ++m_request;
    m_loading = true;
    rebuild();
    std::shared_ptr<ApiClient> api = m_deps.api;
    ApiQuery query;
    query.append({QStringLiteral("filter"), QVariant(m_unreadOnly ? QStringLiteral("unread") : QStringLiteral("all"))});
    bool httpFailure = false;
    bool failed = false;
    QList<QVariantMap> items;
    int count = 0;
    try {
        if (!api)
            throw ShapeError("no client");
        auto request = api->client().get(ApiPath(QStringLiteral("/notifications")), query);
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        if (!data.isObject())
            throw ShapeError("the reply holds no data");
        for (const QJsonValue &v : data.toObject().value(QStringLiteral("notifications")).toArray())
            if (v.isObject())
                items << v.toObject().toVariantMap();
        count = countOf(data.toObject());
    } catch (const ApiRequestError &) {
        failed = true;
        httpFailure = true;
    } catch (...) {
        failed = true;
    }
    // Only the answer to the latest request decides what shows (a chip tapped while a list
    // was on its way asked for another one).
    if (!self || request != m_request)
        co_return;
    m_loading = false;
    if (!failed) {
        m_items = items;
        m_unread = count;
    }
    rebuild();
    if (failed && m_items.isEmpty()) {
        const Texts s(l10nOf(this));
        kivoShowSnackBar(this, httpFailure ? s.offline() : s.couldNotLoad(), QColor::fromRgba(KivoColors::warning));
    }
}

QCoro::Task<> NotificationsScreen::markRead(QString id)
{
    QPointer<NotificationsScreen> self = this;
    std::shared_ptr<ApiClient> api = m_deps.api;
    if (!api)
        co_return;
    try {
        auto request = api->client().patch(ApiPath::build(u"/notifications/{}/read", {id}));
        co_await std::move(request);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Notifications] marking a notification read"), std::current_exception());
        co_return; // the card stays unread and can be tapped again
    }
    if (!self)
        co_return;
    QList<QVariantMap> next;
    for (QVariantMap item : m_items) {
        if (item.value(QStringLiteral("id")).toString() == id)
            item.insert(QStringLiteral("isRead"), true);
        next << item;
    }
    if (m_deps.cubit)
        m_deps.cubit->decrementUnread();
    m_items = next;
    m_unread = qMax(0, m_unread - 1);
    rebuild();
}

QCoro::Task<> NotificationsScreen::markAllRead()
{
    QPointer<NotificationsScreen> self = this;
    std::shared_ptr<ApiClient> api = m_deps.api;
    if (!api)
        co_return;
    try {
        auto request = api->client().patch(ApiPath(QStringLiteral("/notifications")));
        co_await std::move(request);
    } catch (const ApiRequestError &e) {
        if (self) {
            const QString message = e.message().isEmpty() ? Texts(l10nOf(self)).markFailed() : e.message();
            kivoShowSnackBar(self, message, QColor::fromRgba(KivoColors::failure));
        }
        co_return;
    } catch (...) {
        if (self)
            kivoShowSnackBar(self, Texts(l10nOf(self)).markFailed(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (!self)
        co_return;
    if (m_deps.cubit)
        m_deps.cubit->markAllRead();
    auto reload = load();
    co_await std::move(reload);
    if (self)
        kivoShowSnackBar(self, Texts(l10nOf(self)).allMarked(), QColor::fromRgba(KivoColors::success));
}

QWidget *NotificationsScreen::buildCard(const QVariantMap &item)
{
    const bool read = isRead(item);
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("notificationDot"));
    dot->setFixedSize(10, 10);
    AppStyle::mark(dot, read ? AppStyle::Look::mutedDot : AppStyle::Look::accentDot);
    row->addWidget(dot, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    const QVariant titleValue = item.value(QStringLiteral("title"));
    QLabel *title = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("notificationTitle"));
    title->setText(titleValue.typeId() == QMetaType::QString ? titleValue.toString() : QStringLiteral("Notification"));
    title->setWordWrap(true);
    lines->addWidget(title);
    const QVariant bodyValue = item.value(QStringLiteral("body"));
    QLabel *body = kivoLabel(AppTextStyles::bodySmall(grey), std::nullopt, QStringLiteral("notificationBody"));
    body->setText(bodyValue.typeId() == QMetaType::QString ? bodyValue.toString() : QString());
    body->setWordWrap(true);
    body->setVisible(!body->text().isEmpty());
    lines->addWidget(body);
    QLabel *time = kivoLabel(AppTextStyles::caption(grey), std::nullopt, QStringLiteral("notificationTime"));
    time->setText(formatSentAt(item.value(QStringLiteral("sentAt"))));
    lines->addWidget(time);
    row->addLayout(lines, 1);
    auto *card = new KivoCard(inner);
    card->setPadding(QMargins(14, 12, 14, 12));
    card->setBorderColor(read ? std::nullopt : std::optional<QColor>(KivoColors::withOpacity(KivoColors::accent, 0.6)));
    auto *press = new KivoPressable(card);
    const QString id = item.value(QStringLiteral("id")).toString();
    press->setObjectName(QStringLiteral("notification_") + id);
    press->setProperty("unread", !read);
    if (!read) {
        press->setCursor(Qt::PointingHandCursor);
        press->setOnTap([this, id] { Guarded::startDetached(markRead(id)); });
    }
    m_cards.insert(id, press);
    return press;
}

void NotificationsScreen::rebuild()
{
    if (!m_markAll)
        return;
    const Texts s(l10nOf(this));
    m_markAll->setVisible(m_unread > 0);
    m_cards.clear();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *chips = new QHBoxLayout;
    chips->setContentsMargins(24, 8, 24, 12);
    chips->setSpacing(8);
    m_allChip = new KivoFilterChip(s.all(), !m_unreadOnly, [this] { setUnreadOnly(false); });
    m_allChip->setObjectName(QStringLiteral("allChip"));
    m_unreadChip = new KivoFilterChip(s.unread(m_unread), m_unreadOnly, [this] { setUnreadOnly(true); });
    m_unreadChip->setObjectName(QStringLiteral("unreadChip"));
    chips->addWidget(m_allChip);
    chips->addWidget(m_unreadChip);
    chips->addStretch(1);
    layout->addLayout(chips);
    if (m_loading) {
        auto *loader = new KivoLoading(36);
        loader->setObjectName(QStringLiteral("notificationsLoading"));
        layout->addWidget(loader, 1);
        setBody(body);
        return;
    }
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("notificationsList"));
    if (m_items.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("notifications_off"), QColor::fromRgba(KivoColors::muted)), s.none(),
            s.caughtUp());
        empty->setObjectName(QStringLiteral("notificationsEmpty"));
        column.layout->addWidget(empty);
    } else {
        for (const QVariantMap &item : m_items) {
            column.layout->addWidget(buildCard(item));
            column.layout->addSpacing(8);
        }
    }
    column.layout->addStretch(1);
    KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load()); });
    layout->addWidget(column.root, 1);
    setBody(body);
}
