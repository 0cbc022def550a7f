#pragma once

#include "app/routes/app_routes.h"
#include "app/screens/app_screens.h"

#include <QList>
#include <utility>

// The application's route table over `screens`, with the given builders for the routes of
// the named screens (screens that are not built yet included).
inline QList<RouteDef> routeTableWith(const QList<std::pair<QString, ScreenFactory>> &builds,
                                      const AppScreens &screens = {})
{
    QList<RouteDef> routes = appRoutes(screens);
    const auto apply = [&builds](RouteDef &def) {
        for (const auto &[screen, build] : builds) {
            if (def.screen == screen)
                def.build = build;
        }
    };
    for (RouteDef &def : routes) {
        apply(def);
        for (RouteDef &child : def.children)
            apply(child);
    }
    return routes;
}
