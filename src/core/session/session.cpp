#include "core/session/session.h"

Session::Session(SessionValues values, QObject *parent) : QObject(parent), m_values(std::move(values)) {}

std::optional<QString> Session::storeId() const
{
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

void Session::set(SessionValues values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    emit changed();
}
