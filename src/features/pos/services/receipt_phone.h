#pragma once

#include "core/models/store_model.h"

#include <QString>
#include <optional>

// The signed-in user as the sign-in state holds them (role and phone from the user map).
struct SignedInContact {
    QString role;
    std::optional<QString> phone;
};

// The telephone number a document shows for the shop, or none: nothing when the store turned
// the receipt phone off (or the setting cannot be read); else the owner's phone of the store,
// or, when the store has none, the signed-in owner's own phone.
std::optional<QString> receiptPhone(const StoreModel &store, const std::optional<SignedInContact> &signedIn);
