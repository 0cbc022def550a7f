#include "features/pos/services/receipt_phone.h"

#include "core/storage/box_store.h"
#include "core/storage/device_preferences.h"
#include "core/storage/secure_storage_service.h"

#include <QDebug>
#include <QJsonDocument>

std::optional<QString> receiptPhone(const DevicePreferences *preferences, const StoreModel &store,
                                    const std::optional<SignedInContact> &signedIn)
{
    if (!preferences)
        return std::nullopt;
    bool show = false;
    try {
        show = preferences->showReceiptPhone(store.id);
    } catch (const BoxError &e) {
        // The shop's choice is unknown: keep its number off the document.
        qInfo().noquote() << QStringLiteral("[receipt-phone] setting unreadable:") << e.what();
        return std::nullopt;
    }
    if (!show)
        return std::nullopt;
    if (store.ownerPhone && !store.ownerPhone->trimmed().isEmpty())
        return store.ownerPhone->trimmed();
    if (signedIn && signedIn->role == QLatin1String("owner") && signedIn->phone &&
        !signedIn->phone->trimmed().isEmpty())
        return signedIn->phone->trimmed();
    return std::nullopt;
}

SignedInContact signedInContactOf(const QJsonObject &user)
{
    SignedInContact c;
    c.role = user.value(QStringLiteral("role")).toString();
    if (user.value(QStringLiteral("phone")).isString())
        c.phone = user.value(QStringLiteral("phone")).toString();
    return c;
}

QCoro::Task<std::optional<SignedInContact>> storedSignedInContact(std::shared_ptr<SecureStorageService> storage)
{
    if (!storage)
        co_return std::nullopt;
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(SecureStorageService::userDataKey);
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("[receipt-phone] stored user unreadable:") << e.what();
        co_return std::nullopt;
    }
    if (!stored)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    if (!doc.isObject())
        co_return std::nullopt;
    co_return signedInContactOf(doc.object());
}
