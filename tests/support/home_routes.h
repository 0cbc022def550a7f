/*
 * Finds the widget for a path by walking the routes a list or grid holds and comparing pathOf of
 * each; the first match wins, and null means that none leads there.
 */
#pragma once

#include "features/dashboard/presentation/widgets/dashboard_pieces.h"
#include "features/dashboard/presentation/widgets/home_menu.h"
#include "support/route_paths.h"

// The home menu's tile, or the quick action, that leads to `path`.
inline HomeMenuTile *tileTo(const HomeMenuList *list, const QString &path)
{
    for (const QVariant &route : list->routes())
        if (pathOf(route) == path)
            return list->tile(route);
    return nullptr;
}

inline KivoPressable *tileTo(const QuickActionsGrid *grid, const QString &path)
{
    for (Place place : grid->places())
        if (pathOf(QVariant::fromValue(place)) == path)
            return grid->tile(place);
    return nullptr;
}
