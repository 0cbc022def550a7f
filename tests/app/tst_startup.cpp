/*
 * Runs the application's start-up against temporary storage and checks the outcome, the window,
 * the cache box and the logged failures. Most tests make a Recorder, turn it into hooks that note
 * what was called and in which order, and give those to a Bootstrap; run() then yields Started or
 * Fatal and a window that the test deletes. The release of the sync queue goes on after run() has
 * returned, so tests with a successful start wait for releaseDone() before their locals are
 * destroyed. The tests of the release rule skip run() and drive the release directly. The last
 * ones cover the counting of stray exceptions and the window's opening size.
 */
#include "app/bootstrap.h"
#include "app/fatal_startup_screen.h"
#include "app/kivo_application.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/widgets/friendly_error.h"
#include "core/widgets/kivo_snack_bar.h"
#include "support/file_permissions.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <qcoro/qcorotimer.h>
#include <sys/stat.h>

namespace {

// What the hooks saw. They hold it by reference and the release still uses it after run() returns,
// so it is declared before the Bootstrap and has to outlive the pending release.
struct Recorder {
    int releases = 0;
    int syncInits = 0;
    bool failRelease = false;
    // These two are copied when the release begins. They stay false if it never begins, so a
    // release that was skipped cannot pass for one in the right order.
    bool syncInitDoneBeforeRelease = false;
    bool rootBuiltBeforeRelease = false;
    bool rootBuilt = false;
};

// Builds hooks that touch nothing real: they count, set flags and wait a millisecond. A test
// replaces single hooks afterwards to make one step fail.
Bootstrap::Hooks hooksFor(Recorder &r, QString build = QStringLiteral("41"))
{
    Bootstrap::Hooks hooks;
    hooks.initDependencies = [](ServiceLocator &) {};
    // The build number is captured by value because the parameter is gone by the time the
    // Bootstrap asks for it.
    hooks.buildNumber = [build] { return build; };
    hooks.initializeSyncWorker = [&r] { ++r.syncInits; };
    hooks.forceRetryAll = [&r]() -> QCoro::Task<int> {
        // Both flags are read before the first suspension, so they show how far the start had come
        // when the release was begun, not when it ended.
        r.syncInitDoneBeforeRelease = r.syncInits > 0;
        r.rootBuiltBeforeRelease = r.rootBuilt;
        // Gives control back to the event loop, so that the count, or the failure below, comes
        // after the caller has gone on.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (r.failRelease)
            throw std::runtime_error("database is locked");
        // Reached only without a failure: `releases` counts completed releases, not attempts.
        ++r.releases;
        co_return 3;
    };
    hooks.buildRoot = [&r]() -> QWidget * {
        r.rootBuilt = true;
        return new QWidget;
    };
    return hooks;
}

// Spins the event loop until the release has ended, so that the key can be read straight after. A
// release that fails does not throw out of here; failedReleaseLeavesKeyUnwritten relies on that.
void runRelease(Bootstrap &boot)
{
    QCoro::waitFor(boot.releaseQueueAfterUpdate());
}

// The build number for which the queue was last released. A closed box and an absent key both give
// an empty string.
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
        // Runs before every test and data row, which undoes a French row's choice and keeps the
        // expected English texts independent of the machine.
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
        // The key needs its own wait: the hook raises its count first, and the Bootstrap stores
        // the build number after the hook has returned.
        QTRY_COMPARE(releasedKey(), QStringLiteral("41"));
        // Until this is true the release may still use the Recorder and the boxes, which end with
        // this function.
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
        // Three states: empty if the hook never ran, false if it ran before the root was built,
        // true if after. A plain bool could not tell the first two apart.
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
        // Nothing has opened a box yet, so the directory has to be made before a file can be put
        // in it.
        QDir().mkpath(boxes.boxDirectory());
        QFile file(QDir(boxes.boxDirectory()).filePath(QStringLiteral("app_cache.box.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the content begins with a zero byte, which would end an
        // ordinary C string at once: 2 bytes, 7 letters and 3 braces make 12.
        file.write("\x00\x01garbage{{{", 12);
        file.close();

        Recorder r;
        Bootstrap boot(hooksFor(r));
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        Box *cache = BoxStore::box(QStringLiteral("app_cache"));
        QVERIFY(cache);
        QVERIFY(!qobject_cast<FatalStartupScreen *>(boot.window()));
        // The new box also takes writes: the release could store its key in it.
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
        // Replaces the English set by init() before the Bootstrap runs, since the fatal screen's
        // texts depend on it.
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
        // The start stops at the cache: neither the root nor the sync worker is reached.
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
        // A failing registration ends the start, unlike a failing sync worker or root, after which
        // the outcome is still Started.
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
        // The release is run here without run(), so the cache box that holds the key is opened by
        // hand.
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
            // Opening the box again reads it from its file, so the unchanged count below shows
            // that the key had been written there and not just kept in memory.
            QVERIFY(Bootstrap::initHive());
            Bootstrap second(hooksFor(r, QStringLiteral("7")));
            runRelease(second);
            QCOMPARE(r.releases, 1);
        }
        {
            Bootstrap upgraded(hooksFor(r, QStringLiteral("8")));
            runRelease(upgraded);
            // "8" differs from the stored "7", so the queue is released again and the key moves
            // on.
            QCOMPARE(r.releases, 2);
            QCOMPARE(releasedKey(), QStringLiteral("8"));
        }
    }

    void failedReleaseLeavesKeyUnwritten()
    {
        TempBoxes boxes;
        QVERIFY(Bootstrap::initHive());
        // An older build number is put in first, so that a key left alone ("6") can be told from
        // one that was cleared or overwritten.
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
        // The release also comes to its end when the sync worker could not be set up.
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
        // The outcome is Started, not Fatal, although the root threw: the window is then the
        // friendly error.
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        auto *friendly = qobject_cast<FriendlyError *>(boot.window());
        QVERIFY(friendly);
        QCOMPARE(friendly->text(), QStringLiteral("Something went wrong.\nPlease try again."));
        QTRY_VERIFY(boot.releaseDone());
        delete friendly;
    }

    // A data folder the application cannot write to does not stop the start, but a warning on
    // the window names why, in the desktop's language: no space (here the database cannot grow,
    // as on a full disk) or no permission (a read-only folder).
    void aDataFolderThatCannotBeWrittenIsNamedAtStart_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("warning"); // %1: the data folder; empty: no warning
        QTest::newRow("writable") << "nothing"
                                  << "en" << QString();
        QTest::newRow("full, en") << "full"
                                  << "en"
                                  << "The disk is full: Kivo cannot save sales or any other change on this computer. "
                                     "Free up some space, then restart Kivo.";
        QTest::newRow("full, fr")
            << "full"
            << "fr"
            << QString::fromUtf8("Le disque est plein : Kivo ne peut enregistrer ni les ventes ni les autres "
                                 "modifications sur cet ordinateur. Libérez de l'espace, puis redémarrez Kivo.");
        QTest::newRow("read-only, en")
            << "read-only"
            << "en"
            << "Kivo is not allowed to write to its data folder (no permission): sales and other changes cannot be "
               "saved. Check the permissions of %1, then restart Kivo.";
        QTest::newRow("read-only, fr")
            << "read-only"
            << "fr"
            << QString::fromUtf8("Kivo n'a pas le droit d'écrire dans son dossier de données (permission refusée) : "
                                 "les ventes et les autres modifications ne peuvent pas être enregistrées. Vérifiez "
                                 "les droits de %1, puis redémarrez Kivo.");
    }

    void aDataFolderThatCannotBeWrittenIsNamedAtStart()
    {
        QFETCH(QString, cause);
        QFETCH(QString, language);
        QFETCH(QString, warning);
        setDesktopLanguageSource([language] { return language; });
        TempBoxes boxes;
        QTemporaryDir data;
        const QString path = QDir(data.path()).filePath(QStringLiteral("kivo_app.sqlite"));
        {
            // A first connection makes the database file, runs a query and closes, so the one
            // under test meets an existing database.
            AppDatabase earlier(path);
            RawSql(earlier).select(QStringLiteral("SELECT 1"));
        }
        auto db = std::make_shared<AppDatabase>(path);
        std::optional<ObeyFilePermissions> obey;
        if (cause == QLatin1String("full")) {
            // No free pages left, and no new page allowed.
            RawSql(*db).execute(QStringLiteral("VACUUM"));
            // SQLite does not set this limit below the present size, so 1 means "no page more than
            // now". The limit belongs to the connection, hence the same `db` is checked later.
            RawSql(*db).select(QStringLiteral("PRAGMA max_page_count = 1"));
        } else if (cause == QLatin1String("read-only")) {
            QVERIFY(::chmod(QFile::encodeName(data.path()).constData(), 0555) == 0);
            obey.emplace();
        }

        Recorder r;
        auto hooks = hooksFor(r);
        // The hook shares ownership of the database and reports the folder with the problem; that
        // folder fills the %1 of the expected text.
        hooks.checkStorage = [db] {
            return std::pair<StorageProblem, QString>(db->writeProblem(), QFileInfo(db->filePath()).absolutePath());
        };
        Bootstrap boot(hooks);
        QCOMPARE(boot.run(), Bootstrap::Outcome::Started);
        const std::unique_ptr<QWidget> window(boot.window());
        window->resize(900, 700);
        // The window has to be shown, because a child of a hidden window never counts as visible
        // in the last check.
        window->show();
        QTRY_VERIFY(boot.storageChecked());
        QTRY_VERIFY(boot.releaseDone());
        obey.reset();
        // The folder is made writable again before the comparisons: a failing one returns at once
        // and would leave a folder that QTemporaryDir cannot empty.
        QVERIFY(::chmod(QFile::encodeName(data.path()).constData(), 0700) == 0);
        KivoSnackBar *shown = KivoSnackBarHost::of(window.get())->current();
        if (warning.isEmpty()) {
            QVERIFY(!shown);
        } else {
            QVERIFY(shown);
            // arg() is called only for texts with a %1, since Qt prints a warning when there is no
            // place for the argument.
            QCOMPARE(shown->message(), warning.contains(QLatin1String("%1")) ? warning.arg(data.path()) : warning);
            QVERIFY(shown->isVisible());
        }
    }

    void exceptionInEventHandlerIsLoggedAndLoopGoesOn()
    {
        auto *app = qobject_cast<KivoApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        // The count belongs to the whole process and other tests raise it too, so the difference
        // is compared.
        const int before = Guarded::uncaughtCount();
        QObject target;
        bool after = false;
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("handler failed"); });
        // Fires after the throwing timer; its flag shows that the event loop outlived the
        // exception.
        QTimer::singleShot(5, &target, [&after] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(Guarded::uncaughtCount(), before + 1);
    }

    void aHandledFailureIsLoggedWithWhereAndWhat_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard") << 0 << QStringLiteral("[Area] reading a thing failed: disk gone");
        QTest::newRow("anything else") << 1 << QStringLiteral("[Area] reading a thing failed: unknown exception");
    }

    void aHandledFailureIsLoggedWithWhereAndWhat()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const int before = Guarded::uncaughtCount();
        // QTest fails the test if an expected message never comes, so this line is the check of
        // the logged text.
        QTest::ignoreMessage(QtInfoMsg, expected.toUtf8().constData());
        try {
            if (kind == 0)
                throw std::runtime_error("disk gone");
            throw 42;
        } catch (...) {
            Guarded::logHandled(QStringLiteral("[Area] reading a thing"), std::current_exception());
        }
        // A failure that was caught and logged is not counted as uncaught.
        QCOMPARE(Guarded::uncaughtCount(), before);
    }

    // The window opens at 1280 x 800, cut to a smaller screen's free area so that no edge of
    // it is off the screen.
    void theWindowOpensWithinTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("opening");
        QTest::newRow("a wide screen") << QSize(1920, 1040) << QSize(1280, 800);
        QTest::newRow("exactly the window") << QSize(1280, 800) << QSize(1280, 800);
        // Each side is cut by itself: the width stays 1280 because 1366 is larger, the height
        // drops from 800 to 736.
        QTest::newRow("a laptop under its panel") << QSize(1366, 736) << QSize(1280, 736);
        QTest::newRow("a small screen") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("a tall narrow screen") << QSize(1024, 1280) << QSize(1024, 800);
        // A default QSize is -1 x -1. It has to be taken as "unknown" and not as a tiny screen.
        QTest::newRow("no screen known") << QSize() << QSize(1280, 800);
    }

    void theWindowOpensWithinTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, opening);
        QCOMPARE(Bootstrap::openingSize(available), opening);
    }

    void exceptionInDetachedTaskIsLogged()
    {
        const int before = Guarded::uncaughtCount();
        // The exception comes after a suspension, when the starting call has long returned, so no
        // caller is left to catch it.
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
    // Sends the standard paths to Qt's test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    AppStyle::install();
    TestStartup tc;
    // The run is split into its steps so that the lifetime warnings are installed just around the
    // tests.
    QTest::qInit(&tc, argc, argv);
    KivoLifetimeWarnings::install();
    int failures = QTest::qRun();
    KivoLifetimeWarnings::uninstall();
    QTest::qCleanup();
    // What was noted outside any test function is added, so that it also makes the exit code
    // non-zero.
    return failures + KivoLifetimeWarnings::outsideTests();
}
#include "tst_startup.moc"
