#pragma once

#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/valuation_engine.h"

#include <QList>
#include <QString>

#include <optional>

// A swap takes a customer's phone in and gives one of the store's units out, the price
// difference settled in cash.

// Who pays: upgrade, the customer pays the shop; downgrade, the shop pays the customer.
enum class SwapType { upgrade, downgrade, even };
QString swapTypeName(SwapType type);

// Why a swap may not go ahead, in the order the engine checks them.
enum class SwapBlockReason {
    incomingBlocked,
    incomingAlreadyMoved,
    outgoingNotAvailable,
    outgoingNotSwapEligible,
    sameDevice,
};

struct SwapQuote {
    SwapType type = SwapType::even;
    qint64 incomingValue = 0;  // what the shop allows for the incoming phone
    qint64 outgoingPrice = 0;  // the outgoing unit's selling price
    qint64 cashDifference = 0; // outgoing price - incoming value; positive when the customer pays
    Valuation valuation;
    QList<SwapBlockReason> blockReasons;
    std::optional<DevicePassport> passport; // the incoming phone's

    bool canCommit() const { return blockReasons.isEmpty(); }
    qint64 absoluteDifference() const { return cashDifference < 0 ? -cashDifference : cashDifference; }
};

struct SwapResult {
    QString swapId;
    SwapType type = SwapType::even;
    ProductUnit incomingUnit;
    qint64 cashDifference = 0;
};

// Turns the incoming phone's valuation and passport and the chosen outgoing unit into a
// quote. Stateless.
class SwapEngine {
public:
    SwapQuote quote(const QString &incomingImei, const std::optional<DevicePassport> &passport,
                    const Valuation &valuation, bool swapEligible, const ProductUnit &outgoing) const;

    // Even within max(2 % of the outgoing price, 5,000), the threshold itself included.
    static SwapType classify(qint64 cashDifference, qint64 outgoingPrice);

    static constexpr qint64 kMinimumThreshold = 5000;
};
