#include "core/utils/startup_mark.h"

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// The milliseconds since the process started: its start time in clock ticks since boot
// (/proc/self/stat, field 22) against the boot clock now. −1 when it cannot be read.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces; the fields after it follow its ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 is the first after the name: field 22 is at index 19.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 startTicks = fields.at(19).toLongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return -1;
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - double(startTicks) * 1000.0 / double(ticksPerSecond);
}

// Reaches its mark at the first paint of the widget it watches, then goes.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *widget, const char *name) : QObject(widget), m_name(name) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            StartupMark::reach(m_name.constData());
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QByteArray m_name;
};

} // namespace

bool StartupMark::enabled()
{
    static const bool on = qgetenv("KIVO_BENCH_MARK").trimmed() == "1";
    return on;
}

void StartupMark::reach(const char *name)
{
    if (!enabled())
        return;
    static QSet<QByteArray> reached;
    const QByteArray key(name);
    if (reached.contains(key))
        return;
    reached.insert(key);
    std::fprintf(stderr, "kivo-mark %s %.1f\n", name, msSinceProcessStart());
    std::fflush(stderr);
}

void StartupMark::reachOnFirstPaint(QWidget *widget, const char *name)
{
    if (enabled() && widget)
        new FirstPaint(widget, name);
}
