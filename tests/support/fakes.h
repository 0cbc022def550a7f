#pragma once

// Stand-ins for the dependencies a screen needs, for tests that build a screen or a state
// holder without the application around it.
#include "app/app_services.h"
#include "core/bloc/store_bloc.h"
#include "core/bloc/store_list_source.h"
#include "core/models/store_model.h"
#include "core/session/session.h"

#include <memory>

// A store list that is always empty.
class NoStores : public StoreListSource {
public:
    QCoro::Task<std::expected<QList<StoreModel>, Failure>> getMyStores() override { co_return QList<StoreModel>{}; }
};

// A session in `store` (none: no current store), signed in as `userId` (named `userName`) with
// the sign-in role `role`; the session's role is the store's own when it has one. A
// salesperson's session also names the member as its employee.
inline std::shared_ptr<Session> sessionIn(std::optional<StoreModel> store,
                                          const QString &userId = QStringLiteral("user-1"),
                                          const QString &role = QStringLiteral("owner"),
                                          std::optional<QString> userName = std::nullopt)
{
    SessionValues values;
    values.store = std::move(store);
    if (!userId.isEmpty())
        values.userId = userId;
    values.userName = std::move(userName);
    if (!role.isEmpty())
        values.userRole = role;
    if (role == QLatin1String("salesperson"))
        values.employeeId = values.userId;
    if (values.store && values.store->role)
        values.role = values.store->role;
    else if (!role.isEmpty())
        values.role = role;
    return std::make_shared<Session>(std::move(values));
}

// A session in a store known only by its id and currency (no name, city or role).
inline std::shared_ptr<Session> sessionInStore(const QString &storeId, const QString &currency = QStringLiteral("XAF"))
{
    StoreModel store;
    store.id = storeId;
    store.currency = currency;
    return sessionIn(store);
}

// Moves `session` to `store` (none: no current store), as a change of store in the store
// holder does; the member stays.
inline void switchStore(Session &session, std::optional<StoreModel> store)
{
    SessionValues values = session.values();
    values.store = std::move(store);
    if (values.store && values.store->role)
        values.role = values.store->role;
    session.set(std::move(values));
}

// Signs `member` (named `name`, with `phone`) in on `session`, as another member signing in on
// the window does; the store stays.
inline void switchMember(Session &session, const QString &member, const std::optional<QString> &name,
                         const QString &role = QStringLiteral("owner"),
                         const std::optional<QString> &phone = std::nullopt)
{
    SessionValues values = session.values();
    values.userId = member;
    values.userName = name;
    values.userPhone = phone;
    values.userRole = role;
    values.employeeId = role == QLatin1String("salesperson") ? std::optional<QString>(member) : std::nullopt;
    values.role = values.store && values.store->role ? values.store->role : std::optional<QString>(role);
    session.set(std::move(values));
}

// A session kept in the current store of `stores`, as app keeps the window's session; it
// stops following when `stores` goes.
inline std::shared_ptr<Session> sessionFollowing(StoreBloc &stores, const QString &userId = QStringLiteral("user-1"),
                                                 const QString &role = QStringLiteral("owner"))
{
    std::shared_ptr<Session> session = sessionIn(std::nullopt, userId, role);
    followStoreHolder(*session, stores);
    return session;
}
