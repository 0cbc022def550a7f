/*
 * Reduces the signed-in member to a small comparable answer and keeps the last one, so that a
 * recheck can tell what changed. recheck() stores the new answer, signals a difference, has the
 * router run its guard again, and shows a notice if that moved the user after a flag was lost.
 * Separately, queueGateFor() builds the check that ties queued stock changes to the inventory
 * flag.
 */
#include "app/routes/permission_watch.h"

#include "core/error/bootstrap_strings.h"
#include "core/router/app_router.h"
#include "core/session/session.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_snack_bar.h"

namespace {

const QStringList &everyPermission()
{
    using namespace StorePermission;
    static const QStringList flags{canDiscount,   canDiscountBelowMin, canRecordCredit,    canCollectCredit,
                                   canViewCredit, canIssueIou,         canSettleIou,       canSwap,
                                   canTradeIn,    canInvoice,          canManageInventory, canRefund};
    return flags;
}

// True when `after` is the same member in the same store as `before`, holding fewer flags.
bool flagWithdrawn(const GuardAnswer &before, const GuardAnswer &after)
{
    // Tests for a lost flag, not for a smaller count: going from canSwap and canRefund to canSwap
    // and canInvoice is a withdrawal. A change of store is not.
    return before.keepsToSalespersonLocations && after.keepsToSalespersonLocations && before.storeId == after.storeId &&
           !after.granted.contains(before.granted);
}

} // namespace

GuardAnswer guardAnswerFor(const SignedInMember &member)
{
    GuardAnswer answer;
    answer.keepsToSalespersonLocations = keepsToSalespersonLocations(member.role);
    if (member.store)
        answer.storeId = member.store->id;
    // Members outside the salesperson's locations keep an empty set, so a change in their flags
    // does not make a new answer.
    if (!answer.keepsToSalespersonLocations)
        return answer;
    for (const QString &flag : everyPermission()) {
        if (currentStoreGrants(member.store ? &*member.store : nullptr, flag))
            answer.granted.insert(flag);
    }
    return answer;
}

PermissionWatch::PermissionWatch(AppRouter *router, MemberSource member, QObject *parent)
    : QObject(parent), m_router(router), m_member(std::move(member))
{
    if (m_member)
        m_answer = guardAnswerFor(m_member());
}

void PermissionWatch::recheck()
{
    const GuardAnswer before = m_answer;
    m_answer = m_member ? guardAnswerFor(m_member()) : GuardAnswer{};
    const bool changed = m_answer != before;
    if (changed)
        emit answerChanged();
    // Runs even when the answer is equal, and tests m_router after the signal, since a slot may
    // have destroyed the router.
    const bool moved = m_router && m_router->refresh();
    if (!moved || !flagWithdrawn(before, m_answer))
        return;
    QWidget *home = m_router->currentScreen();
    kivoShowSnackBar(home ? home : m_router.data(), kivoStrings().notAllowed(), QColor::fromRgba(KivoColors::warning));
}

AppDatabase::QueueGate queueGateFor(std::weak_ptr<const Session> session)
{
    return [session](const QueuedChange &change) -> std::optional<QString> {
        const bool stock =
            change.entityType == QLatin1String("restock") ||
            (change.entityType == QLatin1String("product") &&
             (change.operation == QLatin1String("update") || change.operation == QLatin1String("delete")));
        if (!stock)
            return std::nullopt;
        // Locked anew for each change, so the gate neither keeps the session alive between calls
        // nor judges by old flags.
        const std::shared_ptr<const Session> now = session.lock();
        if (!now || !now->store() || now->hasPermission(StorePermission::canManageInventory))
            return std::nullopt;
        return StorePermission::canManageInventory;
    };
}
