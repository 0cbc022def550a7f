#pragma once

#include "core/models/store_model.h"

#include <QString>
#include <optional>

class DevicePreferences;
class Session;

// The telephone number a document shows for the shop, or none: nothing when the store turned
// the receipt phone off in `preferences` (or the setting cannot be read, or there are no
// preferences); else the owner's phone of the store, trimmed, or, when the store has none, the
// phone of the member signed in on `session` when the sign-in made them an owner (their role in
// this store does not count).
std::optional<QString> receiptPhone(const DevicePreferences *preferences, const StoreModel &store,
                                    const Session *session);
