/*
 * Shows the notifications with their two filters and keeps them in step with the backend. The
 * coroutines change the items, the unread count and the loading flag, then call rebuild, which
 * derives the button, the chips, the empty state, the cards and the loader from those fields. Each
 * coroutine holds a QPointer to the screen and tests it after waiting, before it touches a member,
 * because the screen may be destroyed while a reply is on its way. Loads can overlap, so they are
 * numbered and only the latest may store its result.
 */
#include "features/notifications/presentation/screens/notifications_screen.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/notifications/presentation/bloc/notification_cubit.h"
#include "features/notifications/presentation/screens/notification_list_model.h"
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

// Only a real boolean true counts as read. A missing value, the text "true" or the number 1 leaves
// the notification unread.
bool isRead(const QVariantMap &item)
{
    const QVariant v = item.value(QStringLiteral("isRead"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// A missing or non-numeric count gives 0, and so does a negative one. A fraction such as 2.5 gives
// 0 too, because toInt converts whole numbers only.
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

    // The filters over the list; a loader stands in the list's place while a list is on its way.
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_chips = new QHBoxLayout;
    m_chips->setContentsMargins(24, 8, 24, 12);
    m_chips->setSpacing(8);
    // placeChips inserts at positions 0 and 1, so this stretch stays last and holds the chips to
    // the left.
    m_chips->addStretch(1);
    layout->addLayout(m_chips);
    m_loader = new KivoLoading(36);
    m_loader->setObjectName(QStringLiteral("notificationsLoading"));
    layout->addWidget(m_loader, 1);
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("notificationsList"));
    m_column = column.root;
    m_empty = new KivoEmptyState(
        KivoIcons::material(QStringLiteral("notifications_off"), QColor::fromRgba(KivoColors::muted)),
        QStringLiteral(" "), QStringLiteral(" ")); // the texts are set in the language shown
    m_empty->setObjectName(QStringLiteral("notificationsEmpty"));
    column.layout->addWidget(m_empty);
    m_model = new NotificationListModel(this);
    m_list = new KivoCardList;
    m_list->setObjectName(QStringLiteral("notificationCards"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new NotificationRowDelegate(m_model, m_list));
    connect(m_list, &KivoCardList::rowActivated, this, &NotificationsScreen::activate);
    column.layout->addWidget(m_list);
    column.layout->addStretch(1);
    KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load()); });
    layout->addWidget(column.root, 1);
    setBody(body);
    // Sets the texts and creates the filter chips, which do not exist before the first rebuild. It
    // has to come after all the widgets above are made.
    retranslate();
    Guarded::startDetached(load());
}

QString NotificationsScreen::formatSentAt(const QVariant &sentAt)
{
    if (sentAt.typeId() != QMetaType::QString)
        return QStringLiteral("--");
    // A zone in the text is parsed, but date() and time() return the fields in that same zone:
    // "2026-03-05T09:07:00+02:00" still shows 09:07.
    const QDateTime t = QDateTime::fromString(sentAt.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return QStringLiteral("--");
    const QDate d = t.date();
    return QStringLiteral("%1/%2/%3 %4").arg(d.day()).arg(d.month()).arg(d.year()).arg(t.time().toString(u"HH:mm"));
}

void NotificationsScreen::retranslate()
{
    // A new language gives the chips new labels, so the rebuild at the end replaces them; it also
    // sets the texts of the empty state.
    const Texts s(l10nOf(this));
    setTitle(s.title());
    m_markAll->setText(s.markAll());
    rebuild();
}

void NotificationsScreen::setUnreadOnly(bool unreadOnly)
{
    // Set before load, which reads it both to mark the selected chip and to build the query.
    m_unreadOnly = unreadOnly;
    Guarded::startDetached(load());
}

QCoro::Task<> NotificationsScreen::load()
{
    QPointer<NotificationsScreen> self = this;
    // If a second load starts while this one, number 1, is waiting, m_request becomes 2. The first
    // answer then finds 1 != 2 and leaves everything alone, m_loading included, so the loader
    // stays until the second answer.
    const quint64 request = ++m_request;
    m_loading = true;
    rebuild();
    // This copy keeps the client alive during the wait even if the screen, and m_deps with it, is
    // destroyed.
    std::shared_ptr<ApiClient> api = m_deps.api;
    ApiQuery query;
    query.append({QStringLiteral("filter"), QVariant(m_unreadOnly ? QStringLiteral("unread") : QStringLiteral("all"))});
    bool httpFailure = false;
    bool failed = false;
    // The reply is gathered in locals, because the members may be touched only after the checks
    // that follow the wait.
    QList<QVariantMap> items;
    int count = 0;
    try {
        if (!api)
            throw ShapeError("no client");
        // Hides the request number inside the try block only; the comparison after the block uses
        // the number again.
        auto request = api->client().get(ApiPath(QStringLiteral("/notifications")), query);
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        if (!data.isObject())
            throw ShapeError("the reply holds no data");
        // toArray gives an empty array for a missing or different value, so a reply without a list
        // counts as an empty list and not as a failure. Entries that are not objects are skipped.
        for (const QJsonValue &v : data.toObject().value(QStringLiteral("notifications")).toArray())
            if (v.isObject())
                items << v.toObject().toVariantMap();
        // The count is the server's own figure and is not derived from the items received.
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
    // A failed load keeps the previous items and count.
    if (!failed) {
        m_items = items;
        m_unread = count;
    }
    rebuild();
    // The message appears only when there are no cards to show; otherwise the earlier cards come
    // back without one. An ApiRequestError gives the offline text, while a missing client or a
    // malformed reply gives the general one.
    if (failed && m_items.isEmpty()) {
        const Texts s(l10nOf(this));
        kivoShowSnackBar(this, httpFailure ? s.offline() : s.couldNotLoad(), QColor::fromRgba(KivoColors::warning));
    }
}

// The id is taken by value because it must outlive the wait: activate passes it from a row of the
// model, and a load may replace the rows meanwhile.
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
    // The item is changed only after the server has accepted the request. Only its flag changes,
    // so under the unread filter the card stays in the list, now without its accent, until the
    // next load.
    QList<QVariantMap> next;
    for (QVariantMap item : m_items) {
        if (item.value(QStringLiteral("id")).toString() == id)
            item.insert(QStringLiteral("isRead"), true);
        next << item;
    }
    // The cubit holds the application's count apart from m_unread, so both are lowered here.
    if (m_deps.cubit)
        m_deps.cubit->decrementUnread();
    m_items = next;
    m_unread = qMax(0, m_unread - 1);
    rebuild();
}

// Marks everything on the server first, then tells the cubit, and takes the new flags and count
// from a fresh load instead of editing m_items.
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
            // The server's own message is preferred; the translated text stands in when it is
            // empty.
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
    // Tested again because the reload was another wait in which the screen could have gone.
    if (self)
        kivoShowSnackBar(self, Texts(l10nOf(self)).allMarked(), QColor::fromRgba(KivoColors::success));
}

int NotificationsScreen::rowOf(const QString &id) const
{
    return m_model->rowOf(id);
}

void NotificationsScreen::activate(int row)
{
    // A read card does nothing.
    const NotificationRowLook &look = m_model->rowAt(row);
    if (look.unread)
        Guarded::startDetached(markRead(look.id));
}

void NotificationsScreen::placeChips()
{
    const Texts s(l10nOf(this));
    // `chip` is a reference to the member pointer, so replacing the chip updates m_allChip or
    // m_unreadChip itself.
    const auto place = [this](KivoFilterChip *&chip, int at, const QString &label, bool selected, bool unreadOnly,
                              const QString &name) {
        // With an unchanged label the chip is kept and only its selection follows. When the count
        // goes from 3 to 2 the label turns from "Unread (3)" into "Unread (2)", and the chip is
        // replaced.
        if (chip && chip->label() == label) {
            chip->setSelected(selected);
            return;
        }
        auto *next = new KivoFilterChip(label, selected, [this, unreadOnly] { setUnreadOnly(unreadOnly); });
        next->setObjectName(name);
        if (chip) {
            m_chips->removeWidget(chip);
            chip->hide();
            chip->deleteLater(); // it may be the one being tapped
        }
        // The old chip has left the layout by now, so `at` is again the position it had.
        m_chips->insertWidget(at, next);
        chip = next;
    };
    place(m_allChip, 0, s.all(), !m_unreadOnly, false, QStringLiteral("allChip"));
    place(m_unreadChip, 1, s.unread(m_unread), m_unreadOnly, true, QStringLiteral("unreadChip"));
}

void NotificationsScreen::rebuild()
{
    // The constructor creates the list after the other widgets used here, so once the list exists
    // they do too.
    if (!m_list)
        return;
    const Texts s(l10nOf(this));
    m_markAll->setVisible(m_unread > 0);
    placeChips();
    m_empty->titleLabel()->setText(s.none());
    m_empty->subtitleLabel()->setText(s.caughtUp());
    // The empty state sits inside the column, which is hidden during a load, so it does not show
    // before the answer is in.
    m_empty->setVisible(m_items.isEmpty());
    QList<NotificationRowLook> rows;
    rows.reserve(m_items.size());
    for (const QVariantMap &item : m_items) {
        const QVariant title = item.value(QStringLiteral("title"));
        const QVariant body = item.value(QStringLiteral("body"));
        // A title that is not a string becomes "Notification", and such a body becomes empty,
        // which the card leaves out.
        rows.append({item.value(QStringLiteral("id")).toString(),
                     title.typeId() == QMetaType::QString ? title.toString() : QStringLiteral("Notification"),
                     body.typeId() == QMetaType::QString ? body.toString() : QString(),
                     formatSentAt(item.value(QStringLiteral("sentAt"))), !isRead(item)});
    }
    m_model->setRows(rows);
    // The list takes its new height before its page shows again: a page shown first would keep
    // the height it had and not scroll over the rows that came.
    m_loader->setVisible(m_loading);
    m_column->setVisible(!m_loading);
}
