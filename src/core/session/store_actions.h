#pragma once

#include "core/bloc/store_state.h"

#include <QMetaObject>
#include <functional>
#include <qcoro/qcorotask.h>

class QObject;

// What the few screens and holders that act on the member's stores may ask of the store
// holder, which app hands on as this: take a list (a sign-in's or a fresh one), switch to a
// store, add a store made here, change a store's settings, forget the list at a sign-out. Who
// and where (the list, the current store, its currency and flags) are read from the Session.
class StoreActions {
public:
    virtual ~StoreActions() = default;

    // Handles `event` (LoadStores, FetchStores, SwitchStore, AddStore, the settings edits); the
    // caller may drop the task or await it.
    virtual QCoro::Task<> add(StoreEvent event) = 0;
    // Forgets the list (sign-out: the next account must not see it).
    virtual void reset() = 0;
    // How many store-settings edits were made here so far: whoever asks the server for the list
    // notes it first and hands it over with the list (LoadStores::askedAtEdit).
    virtual quint64 settingsEdits() const = 0;
    // Whether a switch of store is under way (the previous store is still current).
    virtual bool isSwitching() const = 0;
    // Runs `changed` on `context`'s thread, while `context` lives, after every change of the
    // list, the current store or a switch's progress (the Session has taken the change already).
    virtual QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) = 0;
};
