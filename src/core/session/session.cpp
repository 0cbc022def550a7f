/*
 * Holds one struct of session values and answers questions from it. Each of the two setters copies
 * the current values, replaces its own part, works out the role again and passes the result to
 * set(), which compares, stores and signals. The functions at the end wrap a shared session for
 * the sync worker and the REST client, which keep it alive and read it afresh at each call.
 */
#include "core/session/session.h"

#include "core/network/api_client.h"
#include "core/sync/user_stores.h"

Session::Session(SessionValues values, QObject *parent) : QObject(parent), m_values(std::move(values)) {}

std::optional<QString> Session::storeId() const
{
    // A store with an empty id counts as no current store; any other id is returned untrimmed.
    if (!m_values.store || m_values.store->id.isEmpty())
        return std::nullopt;
    return m_values.store->id;
}

KivoCurrency Session::currency() const
{
    return m_values.store ? KivoCurrency::forCode(m_values.store->currency) : KivoCurrency::xaf();
}

bool Session::hasPermission(const QString &key) const
{
    return currentStoreGrants(m_values.store ? &*m_values.store : nullptr, key);
}

std::optional<QSet<QString>> Session::storeIds() const
{
    // No list gives none, but a known list without stores gives an empty set, so callers can tell
    // the two apart.
    if (!m_values.stores)
        return std::nullopt;
    QSet<QString> ids;
    // Ids are trimmed before they enter the set, so " s1" and "s1" give one entry.
    for (const StoreModel &store : *m_values.stores)
        if (!store.id.trimmed().isEmpty())
            ids.insert(store.id.trimmed());
    return ids;
}

void Session::setStores(std::optional<QList<StoreModel>> stores, std::optional<StoreModel> current)
{
    SessionValues values = m_values;
    values.stores = std::move(stores);
    values.store = std::move(current);
    // With sign-in role A, a store role B gives B; a store without a role, or no store, gives A.
    values.role = values.store && values.store->role ? values.store->role : values.userRole;
    set(std::move(values));
}

void Session::setMember(SessionMember member)
{
    SessionValues values = m_values;
    values.userId = std::move(member.userId);
    values.userName = std::move(member.userName);
    values.userPhone = std::move(member.userPhone);
    values.userRole = std::move(member.userRole);
    values.employeeId = std::move(member.employeeId);
    values.memberKnown = member.known;
    // Uses the store kept from the last setStores(), so the two setters may run in either order.
    values.role = values.store && values.store->role ? values.store->role : values.userRole;
    set(std::move(values));
}

void Session::set(SessionValues values)
{
    if (values == m_values)
        return;
    // Stored before the signal, so a slot that reads the session sees the new values.
    m_values = std::move(values);
    emit changed();
}

namespace {
class SessionUserStores : public UserStores {
public:
    explicit SessionUserStores(std::shared_ptr<const Session> session) : m_session(std::move(session)) {}

    std::optional<QSet<QString>> storeIds() const override { return m_session->storeIds(); }
    std::optional<QString> currentStoreId() const override
    {
        const std::optional<QString> id = m_session->storeId();
        // storeId() lets a blank id such as " " through; here it counts as none, and the trimmed
        // result matches the entries of storeIds().
        if (!id || id->trimmed().isEmpty())
            return std::nullopt;
        return id->trimmed();
    }
    QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) override
    {
        // Runs on every session change, member changes included; the connection ends with
        // `context`.
        return QObject::connect(m_session.get(), &Session::changed, context, std::move(changed));
    }

private:
    std::shared_ptr<const Session> m_session;
};
} // namespace

std::shared_ptr<UserStores> userStoresOf(std::shared_ptr<const Session> session)
{
    return std::make_shared<SessionUserStores>(std::move(session));
}

void provideCurrentStoreTo(ApiClient &api, std::shared_ptr<const Session> session)
{
    // Asked at each call, so a switch of store needs no new source; no store becomes an empty
    // text.
    api.setCurrentStoreSource([session = std::move(session)] { return session->storeId().value_or(QString()); });
}

std::optional<StoreModel> sessionStore(const std::shared_ptr<const Session> &session)
{
    return session ? session->store() : std::nullopt;
}

KivoCurrency currencyOfStore(const std::optional<StoreModel> &store)
{
    return store ? currencyForCode(store->currency) : currencyOf();
}
