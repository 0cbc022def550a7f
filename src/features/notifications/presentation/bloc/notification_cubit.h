#pragma once

#include "core/bloc/state_holder.h"

#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The unread notification count: NotificationInitial (no count yet) until the first load
// finishes, then NotificationLoaded with the count (never negative).
struct NotificationState {
    bool loaded = false; // false: NotificationInitial; true: NotificationLoaded
    int unreadCount = 0;
    bool operator==(const NotificationState &) const = default;

    static NotificationState initial() { return {}; }
    static NotificationState withCount(int count) { return {true, count < 0 ? 0 : count}; }
    bool isInitial() const { return !loaded; }
};

// Keeps the number of unread notifications for the whole application (the dashboard's
// bell). Nothing is kept on the device.
class NotificationCubit : public StateHolder<NotificationState> {
    Q_OBJECT
public:
    explicit NotificationCubit(std::shared_ptr<ApiClient> api, QObject *parent = nullptr);

    // Asks the backend for the unread count and emits it; any failure emits 0. Never fails.
    QCoro::Task<> loadUnreadCount();
    // One notification was marked read: the count less one (never below 0); only once loaded.
    void decrementUnread();
    // Every notification was marked read.
    void markAllRead();

private:
    std::shared_ptr<ApiClient> m_api;
};
