/*
 * Judges whether a swap may go ahead and works out who pays. quote gathers every reason against
 * the swap instead of stopping at the first, and fills in the figures even when it is blocked, so
 * a refused quote can still be shown with its prices. classify then names the direction of the
 * cash difference.
 */
#include "features/devices/domain/swap/swap_engine.h"

#include <algorithm>

QString swapTypeName(SwapType type)
{
    switch (type) {
    case SwapType::upgrade:
        return QStringLiteral("upgrade");
    case SwapType::downgrade:
        return QStringLiteral("downgrade");
    case SwapType::even:
        // Falls to the shared return below, which also serves a value outside the enum.
        break;
    }
    return QStringLiteral("even");
}

SwapQuote SwapEngine::quote(const QString &incomingImei, const std::optional<DevicePassport> &passport,
                            const Valuation &valuation, bool swapEligible, const ProductUnit &outgoing) const
{
    SwapQuote q;
    // A phone without a passport adds no reason. The else-if keeps a blocked phone from also being
    // listed as already moved.
    if (passport) {
        if (passport->status == PassportStatus::blocked)
            q.blockReasons.append(SwapBlockReason::incomingBlocked);
        else if (passport->status != PassportStatus::active && passport->status != PassportStatus::inStock)
            q.blockReasons.append(SwapBlockReason::incomingAlreadyMoved);
    }
    if (outgoing.status != UnitStatus::inStock)
        q.blockReasons.append(SwapBlockReason::outgoingNotAvailable);
    if (!swapEligible)
        q.blockReasons.append(SwapBlockReason::outgoingNotSwapEligible);
    // An empty IMEI, or a unit without one, cannot count as a match.
    if (!incomingImei.isEmpty() && outgoing.imei && incomingImei == *outgoing.imei)
        q.blockReasons.append(SwapBlockReason::sameDevice);

    q.valuation = valuation;
    q.passport = passport;
    q.incomingValue = valuation.amount;
    q.outgoingPrice = outgoing.sellingPrice;
    q.cashDifference = q.outgoingPrice - q.incomingValue;
    q.type = classify(q.cashDifference, q.outgoingPrice);
    return q;
}

SwapType SwapEngine::classify(qint64 cashDifference, qint64 outgoingPrice)
{
    // At 400,000 the threshold is 8,000, so a difference of 8,000 is even and 8,001 an upgrade; at
    // 100,000 the 2 % is only 2,000 and the minimum of 5,000 applies.
    const qint64 threshold = std::max<qint64>(outgoingPrice / 50, kMinimumThreshold);
    const qint64 magnitude = cashDifference < 0 ? -cashDifference : cashDifference;
    if (magnitude > threshold)
        return cashDifference > 0 ? SwapType::upgrade : SwapType::downgrade;
    return SwapType::even;
}
