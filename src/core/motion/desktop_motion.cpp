/*
 * Keeps one process-wide flag in step with the desktop's animation setting. follow() installs a
 * reader, connects its read signal to the flag and starts it; disablesAnimations() only returns
 * the flag. The GNOME reader subscribes to the settings portal on D-Bus and asks it for the
 * current value, and runs the gsettings program when there is no bus or no usable answer. Replies
 * arrive through the event loop, so the flag can change some time after follow() returns. It is a
 * plain bool without a lock, so use it from the thread that runs the reader.
 */
#include "core/motion/desktop_motion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <optional>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
constexpr int kPortalTimeoutMs = 5000;
constexpr int kProgramTimeoutMs = 5000;

// False until a reader reports, so animations run while the answer is pending or if none comes.
bool g_disabled = false;
// Does not own the reader. It turns null when the reader's parent deletes it, so a later follow()
// does not delete it twice.
QPointer<DesktopMotionReader> g_reader;

// The portal's value, unwrapped from the variants around it (the portal's first version
// wraps it twice).
std::optional<bool> boolOf(QVariant value)
{
    // Strips as many layers as there are: a variant in a variant holding true takes two passes.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // toBool() would also convert texts and numbers, so other types are turned away first.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

QDBusConnection busNamed(const QString &name)
{
    // A name refers to a connection already opened under it; an unknown name gives an unconnected
    // one, which start() handles.
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

} // namespace

// Hears the portal's SettingChanged signal for the reader (a D-Bus signal reaches a slot).
class PortalSettingListener : public QObject {
    Q_OBJECT
public:
    PortalSettingListener(std::function<void(bool)> changed, QObject *parent)
        : QObject(parent), m_changed(std::move(changed))
    {
    }

public slots:
    // Takes the whole message: a slot typed with QDBusVariant missed the first change a
    // process heard.
    void onSettingChanged(const QDBusMessage &message)
    {
        const QVariantList args = message.arguments();
        // The signal is sent for other settings too, so namespace and key are both compared. The
        // size test comes first because at() needs those positions to exist.
        if (args.size() < 3 || args.at(0).toString() != QLatin1String(GnomeMotionReader::kNamespace) ||
            args.at(1).toString() != QLatin1String(GnomeMotionReader::kKey))
            return;
        // A value that is not a boolean leaves the last known state in place.
        if (const std::optional<bool> enabled = boolOf(args.at(2)))
            m_changed(*enabled);
    }

private:
    std::function<void(bool)> m_changed;
};

GnomeMotionReader::GnomeMotionReader(QString busName, QString gsettingsProgram, QObject *parent)
    : DesktopMotionReader(parent), m_busName(std::move(busName)), m_program(std::move(gsettingsProgram))
{
}

void GnomeMotionReader::start()
{
    QDBusConnection bus = busNamed(m_busName);
    if (!bus.isConnected()) {
        // Without a bus the setting is read once and later changes are not heard.
        readWithGSettings();
        return;
    }
    // The listener is a child of the reader, so the captured this stays valid for as long as the
    // listener can call it.
    auto *listener = new PortalSettingListener([this](bool enabled) { emit read(enabled); }, this);
    // Subscribed before asking, so a change made while the question is under way is not missed.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), listener,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    ask << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // Asynchronous, so a slow portal does not block the event loop. After the timeout the call
    // finishes with an error and takes the gsettings way.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error and an answer that is not a boolean both end as nullopt, and so share one
        // fallback.
        const std::optional<bool> enabled =
            reply.isError() ? std::nullopt : boolOf(QVariant::fromValue(reply.argumentAt<0>()));
        if (enabled)
            emit read(*enabled);
        else
            readWithGSettings(); // no portal, or one that does not carry GNOME's settings
    });
}

void GnomeMotionReader::readWithGSettings()
{
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        // A failed or killed run reports nothing, and the flag keeps its value.
        if (status != QProcess::NormalExit || code != 0)
            return;
        // The program ends its answer with a newline, which would spoil the exact comparison.
        const QByteArray answer = process->readAllStandardOutput().trimmed();
        if (answer == "true" || answer == "false")
            emit read(answer == "true");
    });
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        // A process that never started does not emit finished, so it has to be deleted here. After
        // a crash finished still comes and does the deleting.
        if (error == QProcess::FailedToStart)
            process->deleteLater(); // no gsettings here: nothing to tell
    });
    // A program that hangs is not waited for.
    QPointer<QProcess> running = process;
    // The process may be gone by the time this fires, hence the guarded pointer. A kill leads to
    // finished with a crash status, which deletes the process without reporting a value.
    QTimer::singleShot(kProgramTimeoutMs, this, [running] {
        if (running && running->state() != QProcess::NotRunning)
            running->kill();
    });
    process->start(m_program, {QStringLiteral("get"), QString::fromLatin1(kNamespace), QString::fromLatin1(kKey)});
}

namespace DesktopMotion {

void follow(std::unique_ptr<DesktopMotionReader> reader)
{
    // Deleting the old reader first also ends its listener, pending call and connection, so it can
    // no longer write the flag. Deleting null does nothing.
    delete g_reader.data();
    // Drops what the old reader reported; passing a null reader is thus a way to reset.
    g_disabled = false;
    if (!reader)
        return;
    g_reader = reader.release();
    // It lives as long as the application.
    if (!g_reader->parent())
        g_reader->setParent(QCoreApplication::instance());
    // Connected before start(), so a reader that reports from within start() is heard. The signal
    // says "enabled" and the flag "disabled", hence the negation.
    QObject::connect(g_reader, &DesktopMotionReader::read, g_reader,
                     [](bool animationsEnabled) { g_disabled = !animationsEnabled; });
    g_reader->start();
}

bool disablesAnimations()
{
    return g_disabled;
}

} // namespace DesktopMotion

#include "desktop_motion.moc"
