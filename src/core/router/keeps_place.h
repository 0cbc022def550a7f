#pragma once

#include <QVariant>

// A screen that wants what the user was doing back when its page is built anew after a
// suspension (the maintenance screen stood in its place): the router asks it for its place
// before the page goes and hands that place to the new screen as soon as it is built.
class KeepsPlaceWhileSuspended {
public:
    virtual ~KeepsPlaceWhileSuspended() = default;
    virtual QVariant placeToKeep() const = 0;
    virtual void restorePlace(const QVariant &place) = 0;
};
