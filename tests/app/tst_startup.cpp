#include "app/bootstrap.h"
#include "app/fatal_startup_screen.h"
#include "app/kivo_application.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/storage/box_store.h"
#include "core/widgets/friendly_error.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

struct Recorder {
    int releases = 0;
    int syncInits = 0;
    bool failRelease = false;
    bool syncInitDoneBeforeRelease = false;
    bool rootBuiltBeforeRelease = false;
    bool rootBuilt = false;
};

Bootstrap::Hooks hooksFor(Recorder &r, QString build = QStringLiteral("41"))
{
    Bootstrap::Hooks hooks;
    hooks.initDependencies = [](ServiceLocator &) {};
    hooks.buildNumber = [build] { return build; };
    hooks.initializeSyncWorker = [&r] { ++r.syncInits; };
    hooks.forceRetryAll = [&r]() -> QCoro::Task<int> {
        r.syncInitDoneBeforeRelease = r.syncInits > 0;
        r.rootBuiltBeforeRelease = r.rootBuilt;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (r.failRelease)
            throw std::runtime_error("database is locked");
        ++r.releases;
        co_return 3;
    };
    hooks.buildRoot = [&r]() -> QWidget * {
        r.rootBuilt = true;
        return new QWidget;
    };
    return hooks;
}

void runRelease(Bootstrap &boot)
{
    QCoro::waitFor(boot.releaseQueueAfterUpdate());
}

QString releasedKey()
{
    Box *cache = BoxStore::box(QStringLiteral("app_cache"));
    return cache ? cache->get(QLatin1String(Bootstrap::kReleasedForBuildKey)).toString() : QString();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
    }

    void cleanupTestCase() { setDesktopLanguageSource({}); }

    void freshStartOpensCacheAndStartsRoot()
    {
        TempBoxes boxes;
        Recorder r;
        Bootstrap boot(hooksFor(r));
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        QVERIFY(BoxStore::isOpen(QStringLiteral("app_cache")));
        QVERIFY(r.rootBuilt);
        QCOMPARE(r.syncInits, 1);
        QVERIFY(boot.window());
        // The release was started without waiting: it completes on the event loop,
        // after the sync worker and the root were set up.
        QTRY_COMPARE(r.releases, 1);
        QVERIFY(r.syncInitDoneBeforeRelease);
        QVERIFY(r.rootBuiltBeforeRelease);
        QTRY_COMPARE(releasedKey(), QStringLiteral("41"));
        QTRY_VERIFY(boot.releaseDone());
        delete boot.window();
    }

    // The desktop's settings (its wish for fewer animations) are followed from the start,
    // before the first window is built, so that its first page change already knows; the
    // application's own start does so.
    void theDesktopIsFollowedBeforeTheWindow()
    {
        TempBoxes boxes;
        Recorder r;
        Bootstrap::Hooks hooks = hooksFor(r);
        std::optional<bool> rootBuiltFirst;
        hooks.followDesktop = [&r, &rootBuiltFirst] { rootBuiltFirst = r.rootBuilt; };
        Bootstrap boot(hooks);
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        QCOMPARE(rootBuiltFirst, std::optional<bool>(false));
        QVERIFY(Bootstrap::defaultHooks().followDesktop);
        QTRY_VERIFY(boot.releaseDone());
        delete boot.window();
    }

    void unreadableCacheIsRecreated()
    {
        TempBoxes boxes;
        QDir().mkpath(boxes.boxDirectory());
        QFile file(QDir(boxes.boxDirectory()).filePath(QStringLiteral("app_cache.box.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x00\x01garbage{{{", 12);
        file.close();

        Recorder r;
        Bootstrap boot(hooksFor(r));
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        Box *cache = BoxStore::box(QStringLiteral("app_cache"));
        QVERIFY(cache);
        QVERIFY(!qobject_cast<FatalStartupScreen *>(boot.window()));
        QTRY_COMPARE(releasedKey(), QStringLiteral("41"));
        QTRY_VERIFY(boot.releaseDone());
        delete boot.window();
    }

    void uncreatableCacheShowsFatalScreen_data()
    {
        QTest::addColumn<QString>("desktopLanguage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("retry");
        QTest::newRow("english desktop") << "en"
                                         << "Kivo couldn't start"
                                         << "Try again";
        QTest::newRow("french desktop") << "fr" << QString::fromUtf8("Kivo n'a pas pu démarrer")
                                        << QString::fromUtf8("Réessayer");
    }

    void uncreatableCacheShowsFatalScreen()
    {
        QFETCH(QString, desktopLanguage);
        QFETCH(QString, title);
        QFETCH(QString, retry);
        setDesktopLanguageSource([desktopLanguage] { return desktopLanguage; });

        TempBoxes boxes;
        // The box directory's place is taken by a plain file: nothing can be created.
        QFile blocker(boxes.boxDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        Recorder r;
        Bootstrap boot(hooksFor(r));
        QCOMPARE(boot.run(), Bootstrap::Outcome::Fatal);
        auto *fatal = qobject_cast<FatalStartupScreen *>(boot.window());
        QVERIFY(fatal);
        QCOMPARE(fatal->titleText(), title);
        QCOMPARE(fatal->retryButton()->text(), retry);
        QVERIFY(fatal->retryButton()->isEnabled());
        QVERIFY(!r.rootBuilt);
        QCOMPARE(r.syncInits, 0);
        // Pressing "Try again" changes nothing.
        QTest::mouseClick(fatal->retryButton(), Qt::LeftButton);
        QCOMPARE(boot.window(), fatal);
        QVERIFY(!r.rootBuilt);
        delete fatal;
    }

    void failingRegistrationShowsFatalScreen()
    {
        TempBoxes boxes;
        Recorder r;
        auto hooks = hooksFor(r);
        hooks.initDependencies = [](ServiceLocator &) { throw ServiceLocator::Error("service already registered"); };
        Bootstrap boot(hooks);
        QCOMPARE(boot.run(), Bootstrap::Outcome::Fatal);
        QVERIFY(qobject_cast<FatalStartupScreen *>(boot.window()));
        QVERIFY(!r.rootBuilt);
        delete boot.window();
    }

    void queueReleaseRunsOncePerBuildNumber()
    {
        TempBoxes boxes;
        QVERIFY(Bootstrap::initHive());
        Recorder r;
        {
            Bootstrap first(hooksFor(r, QStringLiteral("7")));
            runRelease(first);
            QCOMPARE(r.releases, 1);
            QCOMPARE(releasedKey(), QStringLiteral("7"));
        }
        {
            // Same build again (also after reopening the box, as at the next start).
            BoxStore::closeAll();
            QVERIFY(Bootstrap::initHive());
            Bootstrap second(hooksFor(r, QStringLiteral("7")));
            runRelease(second);
            QCOMPARE(r.releases, 1);
        }
        {
            Bootstrap upgraded(hooksFor(r, QStringLiteral("8")));
            runRelease(upgraded);
            QCOMPARE(r.releases, 2);
            QCOMPARE(releasedKey(), QStringLiteral("8"));
        }
    }

    void failedReleaseLeavesKeyUnwritten()
    {
        TempBoxes boxes;
        QVERIFY(Bootstrap::initHive());
        BoxStore::box(QStringLiteral("app_cache"))
            ->put(QLatin1String(Bootstrap::kReleasedForBuildKey), QStringLiteral("6"));
        Recorder r;
        r.failRelease = true;
        Bootstrap boot(hooksFor(r, QStringLiteral("7")));
        runRelease(boot);
        QCOMPARE(r.releases, 0);
        QCOMPARE(releasedKey(), QStringLiteral("6"));
        // The next start tries again.
        r.failRelease = false;
        Bootstrap next(hooksFor(r, QStringLiteral("7")));
        runRelease(next);
        QCOMPARE(r.releases, 1);
        QCOMPARE(releasedKey(), QStringLiteral("7"));
    }

    void failingSyncWorkerInitStillStartsTheApp()
    {
        TempBoxes boxes;
        Recorder r;
        auto hooks = hooksFor(r);
        hooks.initializeSyncWorker = [] { throw std::runtime_error("no database"); };
        Bootstrap boot(hooks);
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        QVERIFY(r.rootBuilt);
        QTRY_VERIFY(boot.releaseDone());
        delete boot.window();
    }

    void failingRootBuildShowsFriendlyError()
    {
        TempBoxes boxes;
        Recorder r;
        auto hooks = hooksFor(r);
        hooks.buildRoot = []() -> QWidget * { throw std::runtime_error("layout exploded"); };
        Bootstrap boot(hooks);
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        auto *friendly = qobject_cast<FriendlyError *>(boot.window());
        QVERIFY(friendly);
        QCOMPARE(friendly->text(), QStringLiteral("Something went wrong.\nPlease try again."));
        QTRY_VERIFY(boot.releaseDone());
        delete friendly;
    }

    void exceptionInEventHandlerIsLoggedAndLoopGoesOn()
    {
        auto *app = qobject_cast<KivoApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        const int before = Guarded::uncaughtCount();
        QObject target;
        bool after = false;
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("handler failed"); });
        QTimer::singleShot(5, &target, [&after] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(Guarded::uncaughtCount(), before + 1);
    }

    void exceptionInDetachedTaskIsLogged()
    {
        const int before = Guarded::uncaughtCount();
        Guarded::startDetached([]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("background failure");
        }());
        QTRY_COMPARE(Guarded::uncaughtCount(), before + 1);
    }
};

// This test needs the guarded application object itself.
int main(int argc, char **argv)
{
    KivoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TestStartup"));
    QStandardPaths::setTestModeEnabled(true);
    TestStartup tc;
    QTest::qInit(&tc, argc, argv);
    KivoLifetimeWarnings::install();
    int failures = QTest::qRun();
    KivoLifetimeWarnings::uninstall();
    QTest::qCleanup();
    return failures + KivoLifetimeWarnings::outsideTests();
}
#include "tst_startup.moc"
