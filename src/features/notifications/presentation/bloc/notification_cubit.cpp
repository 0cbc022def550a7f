#include "features/notifications/presentation/bloc/notification_cubit.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <exception>

NotificationCubit::NotificationCubit(std::shared_ptr<ApiClient> api, QObject *parent)
    : StateHolder(NotificationState::initial(), parent), m_api(std::move(api))
{
}

QCoro::Task<> NotificationCubit::loadUnreadCount()
{
    QPointer<NotificationCubit> self = this;
    int count = 0;
    try {
        ApiQuery query;
        query.append({QString::fromLatin1("filter"), QVariant(QString::fromLatin1("unread"))});
        const ApiResponse reply = co_await m_api->client().get(ApiPath(QString::fromLatin1("/notifications")), query);
        const QJsonValue data = reply.payload();
        if (data.isObject()) {
            const QJsonValue unread = data.toObject().value(QStringLiteral("unreadCount"));
            if (unread.isDouble())
                count = unread.toInt();
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Notifications] unread count unavailable:" << e.what();
        count = 0;
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Notifications] unread count"), std::current_exception());
        count = 0;
    }
    if (self)
        self->emitState(NotificationState::withCount(count));
}

void NotificationCubit::decrementUnread()
{
    if (state().isInitial())
        return;
    emitState(NotificationState::withCount(state().unreadCount < 1 ? 0 : state().unreadCount - 1));
}

void NotificationCubit::markAllRead()
{
    emitState(NotificationState::withCount(0));
}
