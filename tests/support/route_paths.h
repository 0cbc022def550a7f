#pragma once

#include "app/screens/app_navigator.h"

#include <QStringList>
#include <QVariant>

// The router location the application's navigator gives a route value or Place (empty when
// it has none): lets a test say where a tile or a shortcut leads as a path.
inline QString pathOf(const QVariant &route)
{
    const auto location = AppNavigator().locationOf(route);
    return location ? location->path : QString();
}

inline QStringList pathsOf(const QVariantList &routes)
{
    QStringList out;
    for (const QVariant &route : routes)
        out << pathOf(route);
    return out;
}

inline QStringList pathsOf(const QList<Place> &places)
{
    QStringList out;
    for (Place place : places)
        out << pathOf(QVariant::fromValue(place));
    return out;
}
