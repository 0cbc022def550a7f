#pragma once

// A store list held by the test, standing where the application plugs in the Session's: the ids
// and the current store it is given, announced to the watchers whenever they change.

#include "core/sync/user_stores.h"

#include <QObject>

class ListedStores : public QObject, public UserStores {
    Q_OBJECT
public:
    explicit ListedStores(std::optional<QSet<QString>> ids = QSet<QString>{}, std::optional<QString> current = {})
        : m_ids(std::move(ids)), m_current(std::move(current))
    {
    }

    std::optional<QSet<QString>> storeIds() const override { return m_ids; }
    std::optional<QString> currentStoreId() const override { return m_current; }
    QMetaObject::Connection onChange(QObject *context, std::function<void()> onChanged) override
    {
        return QObject::connect(this, &ListedStores::changed, context, std::move(onChanged));
    }

    // None: no list known (nobody signed in).
    void set(std::optional<QSet<QString>> ids, std::optional<QString> current = {})
    {
        m_ids = std::move(ids);
        if (current)
            m_current = std::move(current);
        emit changed();
    }
    void add(const QString &id)
    {
        QSet<QString> ids = m_ids.value_or(QSet<QString>());
        ids.insert(id);
        set(ids);
    }

signals:
    void changed();

private:
    std::optional<QSet<QString>> m_ids;
    std::optional<QString> m_current;
};
