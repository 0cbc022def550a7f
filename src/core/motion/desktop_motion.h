#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Reads the desktop's wish to see no animations and says so again whenever it changes.
class DesktopMotionReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts reading; read() follows with each answer (maybe never, when nothing can tell).
    virtual void start() = 0;

signals:
    // Whether the desktop allows animations.
    void read(bool animationsEnabled);
};

// GNOME's "enable-animations" key of "org.gnome.desktop.interface": asked of the desktop
// portal's Settings interface over D-Bus and followed through its SettingChanged signal; when
// the portal does not answer, read once with the gsettings program.
class GnomeMotionReader : public DesktopMotionReader {
    Q_OBJECT
public:
    static constexpr const char *kNamespace = "org.gnome.desktop.interface";
    static constexpr const char *kKey = "enable-animations";

    // `busName`: the name of an open D-Bus connection (QDBusConnection::name()); empty: the
    // session bus.
    explicit GnomeMotionReader(QString busName = {}, QString gsettingsProgram = QStringLiteral("gsettings"),
                               QObject *parent = nullptr);
    void start() override;

private:
    void readWithGSettings();

    QString m_busName;
    QString m_program;
};

// The desktop's wish as the motion scale reads it (KivoMotion::platformDisablesAnimations).
namespace DesktopMotion {
// Follows `reader` from now on: it is started at once and kept until the application ends or
// another one is followed. Null stops following. Until the reader answers, the desktop
// counts as allowing animations.
void follow(std::unique_ptr<DesktopMotionReader> reader);
// The desktop asked for no animations (its last answer).
bool disablesAnimations();
} // namespace DesktopMotion
