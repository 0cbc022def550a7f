#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

#include <QString>

// One process-wide registry of long-lived services, looked up by type.
// A lazy singleton is built by its builder on first request and then shared;
// a factory builds a new instance on every request. A type registers once.
class ServiceLocator {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    template <class T> void registerLazySingleton(std::function<std::shared_ptr<T>(ServiceLocator &)> builder)
    {
        add<T>(Entry{true, wrap<T>(std::move(builder)), nullptr});
    }

    template <class T> void registerFactory(std::function<std::shared_ptr<T>(ServiceLocator &)> builder)
    {
        add<T>(Entry{false, wrap<T>(std::move(builder)), nullptr});
    }

    // Registers an already built instance as a singleton.
    template <class T> void registerInstance(std::shared_ptr<T> instance)
    {
        add<T>(Entry{true, nullptr, std::static_pointer_cast<void>(std::move(instance))});
    }

    template <class T> bool isRegistered() const { return m_entries.contains(std::type_index(typeid(T))); }

    // Built instance of a singleton, or a new one of a factory. Throws Error when the
    // type is not registered; a builder's exception reaches the caller and the next
    // lookup tries again.
    template <class T> std::shared_ptr<T> get()
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            throw Error(std::string("service not registered: ") + typeid(T).name());
        Entry &entry = it->second;
        if (!entry.singleton)
            return std::static_pointer_cast<T>(entry.builder(*this));
        if (!entry.instance) {
            auto built = entry.builder(*this);
            // The builder may have looked up other services; find the entry again.
            Entry &again = m_entries.at(std::type_index(typeid(T)));
            if (!again.instance)
                again.instance = std::move(built);
            return std::static_pointer_cast<T>(again.instance);
        }
        return std::static_pointer_cast<T>(entry.instance);
    }

    // The instance as get() gives it when the type is registered, else null.
    template <class T> std::shared_ptr<T> getIfRegistered() { return isRegistered<T>() ? get<T>() : nullptr; }

    // Only a singleton already built, else null; never builds.
    template <class T> std::shared_ptr<T> getIfBuilt() const
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second.instance);
    }

    // Drops every registration and instance (tests, and process end).
    void reset() { m_entries.clear(); }

private:
    struct Entry {
        bool singleton = true;
        std::function<std::shared_ptr<void>(ServiceLocator &)> builder;
        std::shared_ptr<void> instance;
    };

    template <class T>
    static std::function<std::shared_ptr<void>(ServiceLocator &)>
    wrap(std::function<std::shared_ptr<T>(ServiceLocator &)> builder)
    {
        return [b = std::move(builder)](ServiceLocator &locator) { return std::static_pointer_cast<void>(b(locator)); };
    }

    template <class T> void add(Entry entry)
    {
        const auto key = std::type_index(typeid(T));
        if (m_entries.contains(key))
            throw Error(std::string("service already registered: ") + typeid(T).name());
        m_entries.emplace(key, std::move(entry));
    }

    std::unordered_map<std::type_index, Entry> m_entries;
};

// The process's service locator.
ServiceLocator &sl();
