#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>
#include <optional>

// The process's time zone (TZ) set for a test's scope and put back as it was when the scope
// ends; none unsets TZ (the system's zone).
class ZoneScope {
public:
    explicit ZoneScope(const std::optional<QByteArray> &zone)
        : m_previous(qgetenv("TZ")), m_hadZone(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~ZoneScope() { set(m_hadZone ? std::optional<QByteArray>(m_previous) : std::nullopt); }
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    static void set(const std::optional<QByteArray> &zone)
    {
        if (zone)
            qputenv("TZ", *zone);
        else
            qunsetenv("TZ");
        tzset();
    }

    QByteArray m_previous;
    bool m_hadZone;
};
