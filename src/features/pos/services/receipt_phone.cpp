#include "features/pos/services/receipt_phone.h"

#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/device_preferences.h"

#include <QDebug>

std::optional<QString> receiptPhone(const DevicePreferences *preferences, const StoreModel &store,
                                    const Session *session)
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
    // The sign-in's own role counts here, not the member's role in this store.
    if (session && session->userRole() == QLatin1String("owner") && session->userPhone() &&
        !session->userPhone()->trimmed().isEmpty())
        return session->userPhone()->trimmed();
    return std::nullopt;
}
