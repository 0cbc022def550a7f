#include "features/pos/services/receipt_phone.h"

#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"

#include <QDebug>

std::optional<QString> receiptPhone(const StoreModel &store, const std::optional<SignedInContact> &signedIn)
{
    bool show = false;
    try {
        show = HiveCache::getShowReceiptPhone(store.id);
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
