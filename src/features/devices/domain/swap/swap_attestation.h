#pragma once

#include "core/models/store_model.h"
#include "features/devices/domain/attestation.h"
#include "features/devices/domain/swap/swap_record.h"

#include <optional>

class AppLocalizations;

// The attestation of a stored swap. Amounts are written in `currency`; the shop is the
// store (its name, else `storeNameFallback`; its address, else its city); the fallback texts
// (walk-in customer, device labels) follow the localisation.
Attestation attestationForSwap(const SwapRecord &record, const KivoCurrency &currency,
                               const AppLocalizations &localizations, const std::optional<StoreModel> &store,
                               const std::optional<QString> &storeNameFallback = std::nullopt,
                               const std::optional<QString> &outgoingLabel = std::nullopt);

// "attestation_<swap id>.pdf", the swap id reduced to a safe file name.
QString attestationFileName(const QString &swapId);
