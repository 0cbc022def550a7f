#pragma once

// While an ObeyFilePermissions lives, the thread that made it is refused what file permissions
// refuse, as an ordinary user is, also when the tests run as root: root's override of file
// permissions (the capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) leaves the thread's
// effective set and comes back at the end. Without root it changes nothing. SQLite works on the
// thread that calls it, so a read-only folder made with chmod is read-only to the database too.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

class ObeyFilePermissions {
public:
    ObeyFilePermissions()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ObeyFilePermissions()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    ObeyFilePermissions(const ObeyFilePermissions &) = delete;
    ObeyFilePermissions &operator=(const ObeyFilePermissions &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};
