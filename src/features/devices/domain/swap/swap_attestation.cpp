/*
 * Builds the attestation of a stored swap and the name of its PDF. attestationForSwap copies the
 * record across and fills gaps from the store, the caller's fallbacks and the localised strings,
 * so the shop name and the outgoing label end up non-blank. Amounts are taken as recorded; the
 * cash difference is not worked out again here.
 */
#include "features/devices/domain/swap/swap_attestation.h"

#include "l10n/app_localizations.h"

namespace {

// Absent and blank texts both come back as none, so callers can chain value_or; a text that is
// kept comes back trimmed.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// The words the attestation writes when the swap gives none of its own.
class AttestationStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString walkInCustomer() const { return t("Walk-in customer", "Client de passage"); }
    QString deviceTakenIn() const { return t("Device taken in", "Appareil repris"); }
    QString deviceGivenOut() const { return t("Device given out", "Appareil remis"); }
};

} // namespace

Attestation attestationForSwap(const SwapRecord &record, const KivoCurrency &currency,
                               const AppLocalizations &localizations, const std::optional<StoreModel> &store,
                               const std::optional<QString> &storeNameFallback,
                               const std::optional<QString> &outgoingLabel)
{
    const AttestationStrings s(localizations);
    Attestation a;
    // An id starting "3f9a1c2b-77" gives SWAP-3F9A1C2B; an id shorter than eight characters is
    // used whole.
    a.reference = QStringLiteral("SWAP-") + record.id.left(8).toUpper();

    if (store) {
        a.shop.name = store->name;
        a.shop.contact = nonBlank(store->address);
        // The city stands in only when the address is absent or blank; with both blank the contact
        // stays none.
        if (!a.shop.contact && !store->city.trimmed().isEmpty())
            a.shop.contact = store->city.trimmed();
    } else {
        a.shop.name = storeNameFallback.value_or(QString());
    }
    // Catches a store with a blank name as well as a missing store with a blank fallback.
    if (a.shop.name.trimmed().isEmpty())
        a.shop.name =
            storeNameFallback && !storeNameFallback->trimmed().isEmpty() ? *storeNameFallback : QStringLiteral("Kivo");

    // value_or replaces only an absent name; SwapRecord::fromRow has already turned blank names
    // into none.
    a.customer.name = record.customerName.value_or(s.walkInCustomer());
    a.customer.cni = record.customerCni;
    a.customer.phone = record.customerPhone;

    a.incoming.label = s.deviceTakenIn();
    a.incoming.imei = record.incomingImei;
    a.incoming.value = record.incomingValue;

    a.outgoing.label = nonBlank(outgoingLabel).value_or(s.deviceGivenOut());
    a.outgoing.imei = record.outgoingImei;
    a.outgoing.value = record.outgoingPrice;

    a.date = record.createdAt;
    a.cashDifference = record.cashDifference;
    a.paymentMethod = record.paymentMethod;
    a.imeiCheckNote = record.imeiCheckNote;
    a.note = record.note;
    a.currency = currency;
    return a;
}

QString attestationFileName(const QString &swapId)
{
    QString safe;
    // Explicit ASCII ranges drop accented letters, dots and path separators: "a/b.1" becomes
    // "ab1".
    for (const QChar c : swapId)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            safe.append(c);
    // Reached for an empty id or one made only of dropped characters.
    if (safe.isEmpty())
        safe = QStringLiteral("swap");
    return QStringLiteral("attestation_") + safe + QStringLiteral(".pdf");
}
