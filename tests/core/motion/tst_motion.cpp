/*
 * Checks how the motion setting is decided and what each moving widget does when it is on or off.
 * The setting is process-wide: a followed desktop reader, KIVO_MOTION and an override all feed
 * KivoMotion::of(), so tests set it through MotionScope or the environment, and cleanup() drops
 * the reader. TellingReader answers by a direct signal, while PortalStandIn answers a
 * GnomeMotionReader across a PrivateBus. Tests that look at a half-way state pause the animation
 * and set its time by hand instead of waiting for the clock.
 */
#include "core/motion/desktop_motion.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/motion/shake_widget.h"
#include "core/motion/staggered_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_animated_money.h"
#include "core/widgets/kivo_page_transition.h"
#include "support/test_main.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <optional>

// Lets a data table hold std::optional<bool> as a column, so that "no answer" can be a row of its
// own beside true and false.
Q_DECLARE_METATYPE(std::optional<bool>)

// Motion on or off for one test, back to the platform's setting afterwards.
struct MotionScope {
    // The override says "disabled", the opposite sense of the argument, hence the negation:
    // MotionScope(false) sets it to true.
    explicit MotionScope(bool enabled) { KivoMotion::setAnimationsDisabledOverride(!enabled); }
    // Clears the override instead of putting an earlier one back, so scopes must not be nested:
    // the end of an inner one would also end the outer one's effect.
    ~MotionScope() { KivoMotion::setAnimationsDisabledOverride(std::nullopt); }
};

// A desktop that answers what it is told, when it is told.
class TellingReader : public DesktopMotionReader {
    Q_OBJECT
public:
    // Empty means start() stays silent, which the tests expect to count as animations allowed.
    std::optional<bool> atStart;
    int starts = 0;
    void start() override
    {
        ++starts;
        // Emitted inside start() itself, so the test can read the resulting scale straight after
        // follow() without running the event loop.
        if (atStart)
            emit read(*atStart);
    }
    void tell(bool animationsEnabled) { emit read(animationsEnabled); }
};

// The desktop portal's Settings interface as a desktop session offers it: Read answers the
// value (wrapped twice, as the portal's first version does) for GNOME's interface settings
// and NotFound for what it does not carry.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::optional<bool> enableAnimations; // none: the portal carries no GNOME settings
    // Counts calls to Read, the ones answered with NotFound included.
    int reads = 0;

    // Announces a value without storing it: enableAnimations keeps the old one, so only a reader
    // that listens to the signal learns of the change.
    void change(bool value)
    {
        // One QDBusVariant around the bool here, against two in the reply of Read; the reader has
        // to unwrap both forms.
        emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                            QDBusVariant(value));
    }

public slots:
    // The slot's name and argument types become the D-Bus method as they stand, so the capital
    // letter is part of the interface.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (!enableAnimations || group != QLatin1String("org.gnome.desktop.interface") ||
            key != QLatin1String("enable-animations")) {
            // Once an error reply is sent, Qt ignores the slot's return value; the empty variant
            // below only satisfies the signature.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*enableAnimations)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

// A session bus of its own (dbus-daemon), gone with the object. It starts no service of the
// machine's: only what a test puts on it answers.
struct PrivateBus {
    // Holds the config file and the bus socket. Declared before daemon so that it is destroyed
    // after it, when the process no longer needs the directory.
    QTemporaryDir dir;
    QProcess daemon;
    // Stays empty when the config cannot be written or the daemon does not start and print in
    // time, so a test has to check it before it connects.
    QString address;
    // Names handed out by connect(), kept so that the destructor can close each of them.
    QStringList connections;

    // Writes a config, starts the daemon on it and reads the address from its first line of
    // output. A failure on the way is not thrown but leaves address empty.
    PrivateBus()
    {
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // With unix:dir the daemon picks the socket's name inside the directory, so the full
        // address is known only from what it prints. No service directory is listed, so nothing
        // can be started on demand.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir.path())
                       .toUtf8());
        // Flushes the text to disk before the daemon opens the file.
        file.close();
        // --nofork keeps the daemon as this QProcess's own child, so that kill() reaches it;
        // --print-address=1 sends the address to standard output, where readLine() finds it.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(10000) && daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps named connections in a process-wide table. Without this, the next row asking
        // for the same name would be given the connection to the dead bus.
        for (const QString &name : std::as_const(connections))
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        // Waits for the process to end before QProcess and the directory are destroyed.
        daemon.waitForFinished(5000);
    }
    // The name must be new among the open connections, because connectToBus returns an existing
    // connection of that name whatever the address. A failed connection is returned too, so
    // callers check isConnected().
    QDBusConnection connect(const QString &name)
    {
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }
};

// Each private slot is one test, and all run in one process. Whatever outlives a test (the
// override, the variable, the followed reader, the ids of played groups) has to be put back or be
// unique to it.
class TestMotion : public QObject {
    Q_OBJECT

    static QString uniqueId()
    {
        // Played stagger groups are remembered while the process lives, so a reused id would skip
        // its entrance. Incremented before use: the first id is "group-1".
        static int n = 0;
        return QStringLiteral("group-%1").arg(++n);
    }

private slots:
    // QtTest calls this after each test row, also when a failed check has left the body early, so
    // a reader never stays followed into the next test.
    void cleanup() { DesktopMotion::follow(nullptr); }

    // The desktop's own wish for fewer animations turns motion off like KIVO_MOTION=off: the
    // durations are zero and a page change is immediate. Followed while the application runs.
    void theDesktopsWishTurnsMotionOff_data()
    {
        QTest::addColumn<std::optional<bool>>("desktopAllows");
        QTest::addColumn<double>("scale");
        QTest::newRow("no animations") << std::optional<bool>(false) << 0.0;
        QTest::newRow("animations") << std::optional<bool>(true) << 1.0;
        QTest::newRow("no answer") << std::optional<bool>() << 1.0;
    }
    void theDesktopsWishTurnsMotionOff()
    {
        QFETCH(std::optional<bool>, desktopAllows);
        QFETCH(double, scale);
        // The variable overrules the desktop, as checked further down, so one set in the shell
        // would hide the reader's answer.
        qunsetenv("KIVO_MOTION");
        auto reader = std::make_unique<TellingReader>();
        reader->atStart = desktopAllows;
        // Taken before ownership moves to follow(). It lets the test go on talking to the reader
        // and later notice that it was deleted.
        QPointer<TellingReader> desktop = reader.get();
        DesktopMotion::follow(std::move(reader));
        QCOMPARE(desktop->starts, 1);
        QCOMPARE(KivoMotion::of().scale, scale);
        QCOMPARE(KivoMotion::of().enter(), int(320 * scale));
        QWidget host;
        host.resize(300, 300);
        auto *below = new QWidget(&host);
        auto *top = new QWidget(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        bool done = false;
        auto *t = KivoPageTransition::run(KivoPageTransition::Kind::push, below, top, [&] { done = true; });
        // With motion off run() hands back no transition object; otherwise it returns the running
        // one. The callback comes in both cases.
        QCOMPARE(t == nullptr, scale == 0.0);
        QTRY_VERIFY(done);
        // The desktop changes its mind while the application runs.
        desktop->tell(false);
        // Compared with no event loop turn in between: the new answer has to take effect within
        // the signal itself.
        QCOMPARE(KivoMotion::of().scale, 0.0);
        desktop->tell(true);
        QCOMPARE(KivoMotion::of().scale, 1.0);
        // KIVO_MOTION=off still turns motion off whatever the desktop says.
        qputenv("KIVO_MOTION", "off");
        QCOMPARE(KivoMotion::of().scale, 0.0);
        qunsetenv("KIVO_MOTION");
        // No longer followed: animations.
        desktop->tell(false);
        // The reader's last word was false, so the scale of 1.0 below shows that its answer is
        // forgotten together with it.
        DesktopMotion::follow(nullptr);
        QVERIFY(desktop.isNull());
        QCOMPARE(KivoMotion::of().scale, 1.0);
    }

    // GNOME's setting over a real bus: the desktop portal's Settings interface first (and its
    // changes), else the gsettings program.
    void gnomeSettingOverDBus_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<std::optional<bool>>("portalAllows");
        QTest::addColumn<QString>("gsettingsSays");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("gsettingsAsked");
        // Where the portal answers, gsettings would say the opposite, so a scale taken from the
        // wrong source shows up at once.
        QTest::newRow("portal: no animations") << true << std::optional<bool>(false) << "true" << 0.0 << false;
        QTest::newRow("portal: animations") << true << std::optional<bool>(true) << "false" << 1.0 << false;
        QTest::newRow("portal without GNOME's settings") << true << std::optional<bool>() << "false" << 0.0 << true;
        QTest::newRow("no portal") << false << std::optional<bool>() << "false" << 0.0 << true;
        QTest::newRow("no portal, gsettings allows") << false << std::optional<bool>() << "true" << 1.0 << true;
    }
    void gnomeSettingOverDBus()
    {
        QFETCH(bool, portal);
        QFETCH(std::optional<bool>, portalAllows);
        QFETCH(QString, gsettingsSays);
        QFETCH(double, scale);
        QFETCH(bool, gsettingsAsked);
        qunsetenv("KIVO_MOTION");
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        // A gsettings that answers for GNOME's key and notes that it was asked.
        QTemporaryDir dir;
        // The script creates this file when it is run, which is how the test learns that the
        // program was asked at all.
        const QString asked = dir.filePath(QStringLiteral("asked"));
        const QString program = dir.filePath(QStringLiteral("gsettings"));
        {
            // The inner block closes the script, so that its text is complete on disk before
            // anything runs it.
            QFile script(program);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Any other arguments end with exit code 1 and leave no marker, so the marker also
            // proves that the right group and key were asked for.
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] || exit 1\n"
                                        "touch '%1'\necho %2\n")
                             .arg(asked, gsettingsSays)
                             .toUtf8());
        }
        // A newly written file is not executable; without the owner's execute bit the reader could
        // not start it.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PortalStandIn standIn;
        standIn.enableAnimations = portalAllows;
        // The portal sits on a connection of its own, so the reader's calls and the change signal
        // really cross the bus between two clients.
        if (portal) {
            QDBusConnection desktop = bus.connect(QStringLiteral("kivo-test-portal"));
            QVERIFY(desktop.isConnected());
            // The object is registered before the service name is claimed, so whoever sees the
            // name already finds the object. Exporting the signals is what carries change() onto
            // the bus.
            QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &standIn,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
            QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        }
        QDBusConnection app = bus.connect(QStringLiteral("kivo-test-app"));
        QVERIFY(app.isConnected());
        // The reader gets its bus by connection name and its program by path, which keeps the
        // session bus and the installed gsettings out of the test.
        auto reader = std::make_unique<GnomeMotionReader>(app.name(), program);
        // Set up before follow() starts the reader, so that an early answer is not missed.
        QSignalSpy answers(reader.get(), &DesktopMotionReader::read);
        DesktopMotion::follow(std::move(reader));
        // Allows up to 10 s, as an answer may take a bus call that fails and then a child process.
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        QCOMPARE(KivoMotion::of().scale, scale);
        QCOMPARE(QFile::exists(asked), gsettingsAsked);
        // Holds for the row without GNOME's settings too: the NotFound reply is counted once and
        // is not asked for again.
        if (portal)
            QCOMPARE(standIn.reads, 1);
        if (portalAllows) {
            // The portal announces a change: it is followed at once.
            standIn.change(!*portalAllows);
            QTRY_COMPARE(answers.size(), 2);
            // The change was to the opposite value: a portal that first said false now announces
            // true, and the scale goes from 0.0 to 1.0.
            QCOMPARE(KivoMotion::of().scale, *portalAllows ? 0.0 : 1.0);
        }
        // Done here and not left to cleanup(), which runs only after the local bus and its
        // connections are gone.
        DesktopMotion::follow(nullptr);
    }

    void platformFlagComesFromTheEnvironment()
    {
        const QByteArray saved = qgetenv("KIVO_MOTION");
        qputenv("KIVO_MOTION", "off");
        QCOMPARE(KivoMotion::of().scale, 0.0);
        qputenv("KIVO_MOTION", "on");
        QCOMPARE(KivoMotion::of().scale, 1.0);
        qunsetenv("KIVO_MOTION");
        QCOMPARE(KivoMotion::of().scale, 1.0); // absent counts as false
        {
            // The variable is absent here, which alone would give 1.0, so the 0.0 comes from the
            // override.
            MotionScope off(false);
            QCOMPARE(KivoMotion::of().scale, 0.0);
        }
        qputenv("KIVO_MOTION", saved);
    }

    void durations_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("instant");
        QTest::addColumn<int>("quick");
        QTest::addColumn<int>("enter");
        QTest::newRow("on") << true << 120 << 220 << 320;
        QTest::newRow("off") << false << 0 << 0 << 0;
    }

    void durations()
    {
        QFETCH(bool, enabled);
        QFETCH(int, instant);
        QFETCH(int, quick);
        QFETCH(int, enter);
        MotionScope scope(enabled);
        const KivoMotion m = KivoMotion::of();
        QCOMPARE(m.instant(), instant);
        QCOMPARE(m.quick(), quick);
        QCOMPARE(m.enter(), enter);
    }

    void durationsRoundHalvesAwayFromZero()
    {
        // Built by hand, because the setting itself gives only 0.0 or 1.0 in these tests and
        // neither would ever produce a half to round.
        KivoMotion m;
        m.scale = 0.5;
        QCOMPARE(m.d(121), 61); // 60.5
        QCOMPARE(m.d(120), 60);
        m.scale = 0.25;
        // Tells the rule apart from rounding halves to even, which would give 2 here and 60 for
        // the 60.5 above.
        QCOMPARE(m.d(10), 3); // 2.5
    }

    void pressSpringIsEightyFivePercentOfCritical()
    {
        QCOMPARE(KivoSpring::pressSpring().damping, 27.411676344215067);
        KivoSpring s(KivoSpring::pressSpring(), 1.0, 0.97, 0.0);
        QCOMPARE(s.x(0), 1.0);
        double lowest = 1.0;
        // Samples the first half second in steps of 1 ms. The lowest value must lie between 0.969
        // and 0.97, so the overshoot is there but smaller than 0.001.
        for (double t = 0; t < 0.5; t += 0.001)
            lowest = qMin(lowest, s.x(t));
        QVERIFY(lowest < 0.97); // a slight overshoot, which the pressable clamps
        QVERIFY(lowest > 0.969);
        QVERIFY(s.isDone(0.5));
    }

    // ---- stagger ----

    void staggerWithMotionOffShowsAtOnceAndIsNotRecorded()
    {
        MotionScope off(false);
        const QString id = uniqueId();
        QWidget window;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        QList<StaggeredEntrance *> items;
        for (int i = 0; i < 6; ++i) {
            items << new StaggeredEntrance(i, new QLabel(QStringLiteral("section %1").arg(i)));
            column->addWidget(items.last());
        }
        auto *group = new StaggerGroup(id, 6, content, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(group->skip());
        QCOMPARE(group->controller()->state(), QAbstractAnimation::Stopped);
        // An entrance that was skipped for lack of motion does not count as played.
        QVERIFY(!StaggerGroup::hasPlayed(id));
        for (StaggeredEntrance *e : items)
            QCOMPARE(e->progress(), 1.0);
    }

    void staggerRunsOnceThenShowsAtOnce()
    {
        MotionScope on(true);
        const QString id = uniqueId();
        QWidget first;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *last = new StaggeredEntrance(5, new QLabel(QStringLiteral("last")));
        auto *firstItem = new StaggeredEntrance(0, new QLabel(QStringLiteral("first")));
        column->addWidget(firstItem);
        column->addWidget(last);
        auto *group = new StaggerGroup(id, 6, content, &first);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // The last of the six starts at 35 × 5 = 175 ms and runs for 220 ms: 175 + 220 = 395.
        QCOMPARE(group->totalDurationMs(), 395);
        QCOMPARE(group->controller()->duration(), 395);
        QVERIFY(!group->skip());
        // Already recorded while the entrance may still be running; the end is awaited only below.
        QVERIFY(StaggerGroup::hasPlayed(id));
        QTRY_COMPARE(last->progress(), 1.0);
        QCOMPARE(firstItem->progress(), 1.0);

        // The same id again, while the process lives: no entrance.
        QWidget second;
        auto *again = new StaggeredEntrance(3, new QLabel(QStringLiteral("again")));
        // The content may itself be an entrance, not just a container that holds some. Motion is
        // still on, so it is the recorded id that makes the group skip.
        auto *group2 = new StaggerGroup(id, 6, again, &second);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QVERIFY(group2->skip());
        QCOMPARE(again->progress(), 1.0);
    }

    void itemIntervalsEndWithTheGroup()
    {
        MotionScope on(true);
        QWidget window;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *item0 = new StaggeredEntrance(0, new QLabel(QStringLiteral("0")));
        auto *item5 = new StaggeredEntrance(5, new QLabel(QStringLiteral("5")));
        // Lies beyond the group's six items: its start would be 35 × 20 = 700 ms, past the group's
        // 395 ms.
        auto *item20 = new StaggeredEntrance(20, new QLabel(QStringLiteral("20")));
        column->addWidget(item0);
        column->addWidget(item5);
        column->addWidget(item20);
        auto *group = new StaggerGroup(uniqueId(), 6, content, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // controller() hands out a const pointer, and the test has to move the time itself.
        // Pausing keeps the clock from shifting the progress between two checks.
        auto *anim = const_cast<QVariantAnimation *>(group->controller());
        anim->pause();
        anim->setCurrentTime(175); // item 5 starts here (35 × 5)
        QCOMPARE(item5->progress(), 0.0);
        QVERIFY(item0->progress() > 0.9);
        QCOMPARE(item20->progress(), 0.0); // starts past the end: jumps in at the end
        anim->setCurrentTime(395);
        QCOMPARE(item5->progress(), 1.0);
        QCOMPARE(item20->progress(), 1.0);
    }

    // Without a group nothing would drive the progress, so an entrance on its own must show its
    // child at once instead of staying hidden.
    void entranceOutsideAGroupShowsItsChild()
    {
        MotionScope on(true);
        StaggeredEntrance lone(2, new QLabel(QStringLiteral("alone")));
        lone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lone));
        QCOMPARE(lone.progress(), 1.0);
        auto *e = qobject_cast<KivoTransformEffect *>(lone.graphicsEffect());
        // No effect or an effect that changes nothing are both accepted, as they draw the same.
        QVERIFY(!e || e->isIdentity());
    }

    // ---- shake ----

    void shakeOffsets_data()
    {
        // The rows fit -10 × sin(4πt): two full swings, left first, with all four peaks equally
        // high. At t = 1/8 the sine is 1 and the offset -10; at 3/8 it is -1 and the offset 10.
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("offset");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("first peak") << 1.0 / 8 << -10.0;
        QTest::newRow("mid first swing") << 2.0 / 8 << 0.0;
        QTest::newRow("second peak") << 3.0 / 8 << 10.0;
        QTest::newRow("third peak") << 5.0 / 8 << -10.0;
        QTest::newRow("fourth peak") << 7.0 / 8 << 10.0;
        QTest::newRow("end") << 1.0 << 0.0;
    }

    void shakeOffsets()
    {
        QFETCH(double, t);
        QFETCH(double, offset);
        // QCOMPARE compares doubles relative to their size, so a rounding residue near zero would
        // not equal 0.0. Adding 100 turns that into a comparison of 100 with 100.
        QCOMPARE(ShakeWidget::offsetAt(t) + 100, offset + 100);
    }

    void shakeRunsOnRisingEdgeEvenWithMotionOff()
    {
        MotionScope off(false);
        ShakeWidget shake(new QLabel(QStringLiteral("••••")));
        int completed = 0;
        // Clears the flag as a parent would. A shake starts only when the flag goes from false to
        // true, so without this the last setShake(true) would do nothing.
        shake.setOnComplete([&] {
            ++completed;
            shake.setShake(false);
        });
        shake.resize(200, 40);
        shake.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shake));
        QCOMPARE(shake.controller()->duration(), 500);
        shake.setShake(true);
        QCOMPARE(shake.controller()->state(), QAbstractAnimation::Running);
        const int t0 = shake.controller()->currentTime();
        QTRY_VERIFY(shake.controller()->currentTime() > t0); // moved on: a restart would show
        shake.setShake(true);                                // already true: does not restart
        QVERIFY(shake.controller()->currentTime() >= t0);
        // t0 may itself be 0, and then the check above would also pass after a restart; this one
        // would not.
        QVERIFY(shake.controller()->currentTime() > 0);
        QTRY_COMPARE(completed, 1);
        QCOMPARE(shake.child()->x(), 0);
        QVERIFY(!shake.shake());
        shake.setShake(true); // cleared by the parent, so it shakes again
        QCOMPARE(shake.controller()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(completed, 2);
    }

    // ---- page transition ----

    void sharedAxisValues()
    {
        QCOMPARE(SharedAxisZ::incomingScale(0), 0.92);
        QCOMPARE(SharedAxisZ::incomingScale(1), 1.0);
        QCOMPARE(SharedAxisZ::incomingOpacity(0), 0.0);
        QCOMPARE(SharedAxisZ::incomingOpacity(0.7), 1.0);
        QCOMPARE(SharedAxisZ::incomingOpacity(0.9), 1.0);
        // The fade takes the first 0.7 of the run, so 0.35 is half of it. An even fade would give
        // exactly 0.5 here; more means that it is eased.
        QVERIFY(SharedAxisZ::incomingOpacity(0.35) > 0.5);
        QCOMPARE(SharedAxisZ::outgoingScale(0), 1.0);
        QCOMPARE(SharedAxisZ::outgoingScale(1), 1.06);
        QCOMPARE(SharedAxisZ::outgoingOpacity(0), 1.0);
        // The page underneath only dims to 0.7; it does not fade out.
        QCOMPARE(SharedAxisZ::outgoingOpacity(1), 0.7);
    }

    void pageChangeIsImmediateWithMotionOff()
    {
        MotionScope off(false);
        QWidget host;
        auto *below = new QWidget(&host);
        auto *top = new QWidget(&host);
        bool done = false;
        auto *t = KivoPageTransition::run(KivoPageTransition::Kind::push, below, top, [&] { done = true; });
        QVERIFY(!t);
        // Checked without an event loop turn, and the host was never shown: run() must have called
        // the callback before it returned.
        QVERIFY(done);
        QVERIFY(!top->graphicsEffect());
    }

    void pageChangeDurations_data()
    {
        QTest::addColumn<bool>("push");
        QTest::addColumn<int>("duration");
        QTest::addColumn<double>("topScaleAtStart");
        QTest::newRow("push") << true << 320 << 0.92;
        // On a push the top page arrives from 0.92. On a pop it is the one that leaves, so it
        // starts at full size, and the change is 80 ms shorter.
        QTest::newRow("pop") << false << 240 << 1.0;
    }

    void pageChangeDurations()
    {
        QFETCH(bool, push);
        QFETCH(int, duration);
        QFETCH(double, topScaleAtStart);
        MotionScope on(true);
        QWidget host;
        host.resize(300, 300);
        auto *below = new QWidget(&host);
        auto *top = new QWidget(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        bool done = false;
        auto *t = KivoPageTransition::run(push ? KivoPageTransition::Kind::push : KivoPageTransition::Kind::pop, below,
                                          top, [&] { done = true; });
        QVERIFY(t);
        QCOMPARE(t->animation()->duration(), duration);
        // The effect is attached by run() itself, before the first tick, so the page is never
        // drawn once in its final place.
        auto *e = qobject_cast<KivoTransformEffect *>(top->graphicsEffect());
        QVERIFY(e);
        QCOMPARE(e->scale(), topScaleAtStart);
        QVERIFY(!done);
        QTRY_VERIFY(done);
        // Both pages must be free of effects once the callback has come, the lower one included.
        QVERIFY(!top->graphicsEffect());
        QVERIFY(!below->graphicsEffect());
    }

    // ---- animated money ----

    void animatedMoneyIsPlainTextWithMotionOff()
    {
        MotionScope off(false);
        KivoAnimatedMoney money(1000, AppTextStyles::currency(20, QColor::fromRgba(KivoColors::navy)));
        money.setCurrency(KivoCurrency::forCode(QStringLiteral("XAF")));
        money.setAmount(1500);
        QCOMPARE(money.text(), QString::fromUtf8("1,500 FCFA"));
        QCOMPARE(money.numberAnimation()->state(), QAbstractAnimation::Stopped);
        // At rest the amount has the colour of the style it was given.
        QCOMPARE(money.currentColor().rgba(), QRgb(0xFF1A1A2E));
    }

    void animatedMoneyCountsInColour_data()
    {
        QTest::addColumn<qint64>("to");
        QTest::addColumn<uint>("colour");
        QTest::newRow("rise is green") << qint64(1500) << 0xFF10B981u;
        QTest::newRow("fall is red") << qint64(400) << 0xFFEF4444u;
    }

    void animatedMoneyCountsInColour()
    {
        QFETCH(qint64, to);
        QFETCH(uint, colour);
        MotionScope on(true);
        KivoAnimatedMoney money(1000, AppTextStyles::currency(20, QColor::fromRgba(KivoColors::navy)));
        money.setCurrency(KivoCurrency::forCode(QStringLiteral("XAF")));
        money.show();
        QVERIFY(QTest::qWaitForWindowExposed(&money));
        money.setAmount(to);
        QCOMPARE(money.numberAnimation()->duration(), 220);
        QCOMPARE(money.colorAnimation()->duration(), 220);
        QCOMPARE(money.direction(), to > 1000 ? 1 : -1);
        // Read from the animation's end value, because the colour on screen has hardly moved yet
        // right after the start.
        QCOMPARE(money.colorAnimation()->endValue().value<QColor>().rgba(), QRgb(colour));
        // The direction is 1 or -1 only while the number counts, and goes back to 0 when it has
        // arrived.
        QTRY_COMPARE(money.direction(), 0);
        QCOMPARE(money.text(), KivoCurrency::xaf().format(to));
        // The green or red is not kept: afterwards the colour goes back to the style's own, so
        // this is awaited separately.
        QTRY_COMPARE(money.currentColor().rgba(), QRgb(0xFF1A1A2E));
    }

    void animatedMoneyRestartsFromTheValueOnScreen()
    {
        MotionScope on(true);
        KivoAnimatedMoney money(0, AppTextStyles::currency(20));
        money.show();
        QVERIFY(QTest::qWaitForWindowExposed(&money));
        money.setAmount(10000);
        auto *anim = const_cast<QVariantAnimation *>(money.numberAnimation());
        anim->pause();
        // Half of the 220 ms. The value shown then depends on the easing, so the test reads it and
        // checks only that it lies between the two ends.
        anim->setCurrentTime(110);
        const double shown = money.displayedValue();
        QVERIFY(shown > 0 && shown < 10000);
        money.setAmount(20000);
        // Counting goes on from what is on screen, not from 0 or from the 10000 that was never
        // reached, so the number does not jump.
        QCOMPARE(money.numberAnimation()->startValue().toDouble(), shown);
        QCOMPARE(money.numberAnimation()->endValue().toDouble(), 20000.0);
    }

    // ------------------------------------------------------------- block entrances
    void entranceStartsTransformedAndEndsUntouched_data()
    {
        QTest::addColumn<double>("rise");
        QTest::addColumn<double>("slide");
        QTest::addColumn<double>("fromScale");
        QTest::addColumn<double>("fromScaleX");
        QTest::newRow("fade only") << 0.0 << 0.0 << 1.0 << 1.0;
        QTest::newRow("rise 6%") << 0.06 << 0.0 << 1.0 << 1.0;
        QTest::newRow("rise 8%") << 0.08 << 0.0 << 1.0 << 1.0;
        QTest::newRow("slide 4% from the side") << 0.0 << 0.04 << 1.0 << 1.0;
        QTest::newRow("grow from 90%") << 0.0 << 0.0 << 0.9 << 1.0;
        QTest::newRow("grow sideways") << 0.0 << 0.0 << 1.0 << 0.0;
    }
    void entranceStartsTransformedAndEndsUntouched()
    {
        QFETCH(double, rise);
        QFETCH(double, slide);
        QFETCH(double, fromScale);
        QFETCH(double, fromScaleX);
        MotionScope on(true);
        QWidget w;
        w.resize(200, 50);
        // Designated initialisers have to follow the order in which KivoEntrance declares its
        // fields; those left out keep their defaults.
        const KivoEntrance e{.durationMs = 280,
                             .riseFraction = rise,
                             .slideFraction = slide,
                             .fromScale = fromScale,
                             .fromScaleX = fromScaleX};
        QVariantAnimation *anim = playKivoEntrance(&w, e);
        QVERIFY(anim);
        QCOMPARE(anim->duration(), 280);
        QCOMPARE(kivoEntranceOf(&w), anim);
        anim->pause();
        anim->setCurrentTime(0);
        auto *effect = qobject_cast<KivoTransformEffect *>(w.graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.0);
        // The fractions are of the widget's own size: 4% of the width of 200 is 8 pixels, 6% of
        // the height of 50 is 3.
        QCOMPARE(effect->translation(), QPointF(slide * 200, rise * 50));
        QCOMPARE(effect->scale(), fromScale);
        QCOMPARE(effect->scaleX(), fromScaleX);
        // Half-way at an even pace: half the fade, half the distance.
        anim->setCurrentTime(140);
        QCOMPARE(effect->opacity(), 0.5);
        // Compared with a tolerance, since the expected value is 0 in some rows. With a rise of 6%
        // it is 0.06 × 25 = 1.5 pixels; growing from 0.9 gives a scale of 0.95 at this point.
        QVERIFY(qAbs(effect->translation().y() - rise * 25) < 1e-9);
        QVERIFY(qAbs(effect->scale() - (fromScale + 1) / 2) < 1e-9);
        anim->resume();
        QTRY_VERIFY(effect->isIdentity());
        // The finished animation is no longer reported for the widget, so null means that no
        // entrance is under way.
        QTRY_VERIFY(!kivoEntranceOf(&w));
    }

    void entranceFollowsTheMotionSetting()
    {
        QWidget w;
        w.resize(100, 40);
        {
            MotionScope off(false);
            QVERIFY(!playKivoEntrance(&w, KivoEntrance::fadeRise(0.06)));
            // Nothing is drawn differently: no effect is even attached.
            QVERIFY(!w.graphicsEffect());
        }
        {
            MotionScope on(true);
            // A delay holds the block hidden at its start until its turn.
            QVariantAnimation *anim = playKivoEntrance(&w, {.durationMs = 200, .delayMs = 100, .riseFraction = 0.5});
            QVERIFY(anim);
            auto *effect = qobject_cast<KivoTransformEffect *>(w.graphicsEffect());
            QCOMPARE(effect->opacity(), 0.0);
            // Half of the height of 40: the offset is in place during the delay already.
            QCOMPARE(effect->translation(), QPointF(0, 20));
            // While the delay runs the animation exists but is Stopped, so its state alone cannot
            // tell waiting from finished.
            QCOMPARE(anim->state(), QAbstractAnimation::Stopped);
            QTRY_COMPARE(anim->state(), QAbstractAnimation::Running);
            // A second entrance replaces the first one.
            QPointer<QVariantAnimation> first = anim;
            QVariantAnimation *second = playKivoEntrance(&w, KivoEntrance::fade(250));
            // The replaced animation is deleted within the call, so a pointer kept from the first
            // entrance is no longer valid.
            QVERIFY(!first);
            QCOMPARE(kivoEntranceOf(&w), second);
            // Both entrances work on the same effect object. A plain fade moves nothing, so the
            // first one's 20 pixels have to be cleared.
            QCOMPARE(effect->translation(), QPointF());
            QTRY_VERIFY(effect->isIdentity());
        }
        {
            // Switched off while a block is part-way in: the next entrance puts it in place.
            MotionScope off(false);
            // Sets by hand the state that an interrupted fade would leave behind.
            kivoTransformEffect(&w)->setOpacity(0.2);
            QVERIFY(!playKivoEntrance(&w, KivoEntrance::fade(250)));
            QVERIFY(kivoTransformEffect(&w)->isIdentity());
        }
    }
};

// The include that follows brings in moc's code for the Q_OBJECT classes defined in this .cpp;
// they do not link without it.
KIVO_TEST_MAIN(TestMotion)
#include "tst_motion.moc"
