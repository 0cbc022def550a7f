#pragma once

#include "app/routes/app_routes.h"
#include "app/routes/app_sidebar.h"
#include "app/screens/app_screens.h"
#include "support/fakes.h"

#include <functional>

// The side bar's items of the application's route table for the member of `session`, kept up
// to date as the application's window keeps them; the keeper belongs to `owner`.
inline SidebarSources sidebarFollowing(std::shared_ptr<const Session> session, QObject *owner,
                                       AppSidebar::SellsPhones sellsPhones = {})
{
    auto *sidebar = new AppSidebar(appRoutes(AppScreens{}), std::move(session), std::move(sellsPhones), {}, owner);
    return sidebar->model();
}

// The same for an owner of the current store of `stores`.
inline SidebarSources sidebarFollowing(StoreBloc &stores, QObject *owner, AppSidebar::SellsPhones sellsPhones = {})
{
    return sidebarFollowing(sessionFollowing(stores), owner, std::move(sellsPhones));
}
