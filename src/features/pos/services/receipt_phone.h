#pragma once

#include "core/models/store_model.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DevicePreferences;
class SecureStorageService;

// The signed-in user as the sign-in state holds them (role and phone from the user map).
struct SignedInContact {
    QString role;
    std::optional<QString> phone;
};

// The telephone number a document shows for the shop, or none: nothing when the store turned
// the receipt phone off in `preferences` (or the setting cannot be read, or there are no
// preferences); else the owner's phone of the store, or, when the store has none, the
// signed-in owner's own phone.
std::optional<QString> receiptPhone(const DevicePreferences *preferences, const StoreModel &store,
                                    const std::optional<SignedInContact> &signedIn);

// The contact of a user map ("role" and "phone").
SignedInContact signedInContactOf(const QJsonObject &user);
// The signed-in user as stored on this device ("user_data"), which outlives a restart; none
// when nothing readable is stored (the keyring's failures included).
QCoro::Task<std::optional<SignedInContact>> storedSignedInContact(std::shared_ptr<SecureStorageService> storage);
