/*
 * Tests how the locale and theme cubits load, change and persist their state through the settings
 * box, and when their base class announces a change. Before each test, init() sets up a new
 * TempBoxes and pins the default locale; restart() then closes the boxes in mid-test so that a
 * second cubit has to read back what the first one stored. Tasks expected to succeed mostly run
 * under QCoro::waitFor, while those whose failure matters go through failureOf() or failsWith().
 * The two cubits treat a broken box differently: LocaleCubit passes the BoxError to its caller and
 * keeps its state, whereas ThemeCubit completes without an error and still takes the new theme.
 */
#include "core/bloc/locale_cubit.h"
#include "core/bloc/state_holder.h"
#include "core/bloc/theme_cubit.h"
#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <memory>

// ThemeMode is a column type in the storedThemeIsLoaded() data table, which needs it known to the
// meta-type system.
Q_DECLARE_METATYPE(ThemeMode)

namespace {

struct CounterState {
    int count = 0;
    QString label;
    // Compares both fields, so {1, "a"} and {1, "b"} are different states even though the count is
    // the same.
    bool operator==(const CounterState &) const = default;
};

class CounterCubit : public StateHolder<CounterState> {
public:
    CounterCubit() : StateHolder(CounterState{}) {}
    // Makes emitState() callable from the tests. The result tells whether the state changed: false
    // for an equal state, true otherwise.
    bool set(CounterState s) { return emitState(std::move(s)); }
};

// Has to name the very file that BoxStore uses for the settings box, since the helpers below
// plant, move and replace it behind the store's back.
QString settingsPath()
{
    return QDir(BoxStore::directory()).filePath(QStringLiteral("settings.box.json"));
}

// Plants raw bytes as the stored box, valid or not. Call it before anything opens the box in a
// test, so that the first open meets this content.
void writeSettingsFile(const QByteArray &content)
{
    // No box may have been opened yet, so the directory is not taken for granted; mkpath also
    // succeeds when it already exists.
    QDir().mkpath(BoxStore::directory());
    QFile f(settingsPath());
    // A failing QVERIFY in a helper returns from the helper alone: the test is marked as failed,
    // but its body carries on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Makes every later write of the open "settings" box fail: its file is moved aside and a
// directory takes its place. restoreSettingsFile() puts the file back.
void breakSettingsWrites()
{
    // The file must already exist, so a test has to store something first, as loadLocale() does on
    // a first start or setTheme() does.
    QVERIFY(QFile::rename(settingsPath(), settingsPath() + QStringLiteral(".aside")));
    QVERIFY(QDir().mkpath(settingsPath()));
}

void restoreSettingsFile()
{
    // The directory has to go first, because QFile::rename does not replace an existing target.
    QVERIFY(QDir(settingsPath()).removeRecursively());
    QVERIFY(QFile::rename(settingsPath() + QStringLiteral(".aside"), settingsPath()));
}

// Awaits a task and hands back its failure, if any. (QCoro::waitFor never returns when the
// awaited task throws, so failing tasks are awaited through this wrapper.)
std::exception_ptr failureOf(QCoro::Task<> task)
{
    std::exception_ptr failure;
    // The coroutine reaches task and failure through the lambda's reference captures. The lambda
    // object lives until the end of this full expression, and waitFor blocks until the coroutine
    // is done, so the references stay valid throughout.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    return failure;
}

// True if the task throws E or a type derived from it. Success and any other exception both give
// false, so a QVERIFY on it also catches a failure of the wrong kind.
template <class E> bool failsWith(QCoro::Task<> task)
{
    const std::exception_ptr failure = failureOf(std::move(task));
    // The null check must come before the rethrow: std::rethrow_exception requires a non-null
    // pointer.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Opens the settings box as a side effect, so a check on BoxStore::isOpen() has to come before it.
// A key that was never stored reads as undefined.
QJsonValue storedSetting(const QString &key)
{
    return BoxStore::open(CacheKeys::settingsBox).get(key);
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;

    // A new process: no box is open any more.
    static void restart() { BoxStore::closeAll(); }

private slots:
    void init()
    {
        m_boxes = std::make_unique<TempBoxes>();
        // A first loadLocale() picks its language from the default locale, so a fixed one keeps
        // results independent of the machine running the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanup()
    {
        m_boxes.reset();
        QLocale::setDefault(QLocale::c());
    }

    // ================= StateHolder =================

    void stateChangedOnlyWhenTheStateDiffers()
    {
        CounterCubit cubit;
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        QVERIFY(!cubit.set(CounterState{}));
        QCOMPARE(spy.count(), 0);
        QVERIFY(cubit.set(CounterState{1, QStringLiteral("a")}));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.state().count, 1);
        QVERIFY(!cubit.set(CounterState{1, QStringLiteral("a")}));
        QCOMPARE(spy.count(), 1);
        // The count stays at 1 and the label alone differs, which is enough for a second signal.
        QVERIFY(cubit.set(CounterState{1, QStringLiteral("b")}));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state().label, QStringLiteral("b"));
    }

    void connectStateHandsOverTheNewState()
    {
        CounterCubit cubit;
        QList<int> seen;
        auto context = std::make_unique<QObject>();
        cubit.connectState(context.get(), [&](const CounterState &s) { seen.append(s.count); });
        cubit.set({1, {}});
        cubit.set({1, {}});
        cubit.set({2, {}});
        // Three calls give two entries, because the repeated {1} is not announced.
        QCOMPARE(seen, (QList<int>{1, 2}));
        context.reset(); // the listener goes with its context
        cubit.set({3, {}});
        QCOMPARE(seen, (QList<int>{1, 2}));
    }

    // ================= LocaleCubit =================

    void localeStartsInEnglish()
    {
        LocaleCubit cubit;
        QCOMPARE(cubit.state().languageCode, QStringLiteral("en"));
        // Constructing the cubit touches no storage; the box is opened by the first load or set.
        QVERIFY(!BoxStore::isOpen(CacheKeys::settingsBox));
    }

    void firstStartTakesTheDesktopLanguage_data()
    {
        QTest::addColumn<QLocale>("desktop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("French desktop") << QLocale(QLocale::French, QLocale::France) << "fr";
        // The region plays no part: fr_CA gives "fr" just as fr_FR does. A German desktop falls
        // back to "en".
        QTest::newRow("Canadian French desktop") << QLocale(QLocale::French, QLocale::Canada) << "fr";
        QTest::newRow("English desktop") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "en";
        QTest::newRow("German desktop") << QLocale(QLocale::German, QLocale::Germany) << "en";
        QTest::newRow("C locale") << QLocale::c() << "en";
    }
    void firstStartTakesTheDesktopLanguage()
    {
        QFETCH(QLocale, desktop);
        QFETCH(QString, expected);
        // Replaces the locale set by init(), and must happen before loadLocale() reads it.
        QLocale::setDefault(desktop);
        LocaleCubit cubit;
        QCoro::waitFor(cubit.loadLocale());
        QCOMPARE(cubit.state().languageCode, expected);
        // The first load also writes its choice, which is what makes it stick on later starts.
        QCOMPARE(storedSetting(CacheKeys::locale), QJsonValue(expected));
    }

    void laterDesktopLanguageChangesNoLongerMatter()
    {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        {
            LocaleCubit first;
            QCoro::waitFor(first.loadLocale());
            QCOMPARE(first.state().languageCode, QStringLiteral("fr"));
        }
        restart();
        // With the desktop now English, "fr" can only come from the value the first cubit stored.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocaleCubit second;
        QSignalSpy spy(&second, &StateHolderBase::stateChanged);
        QCoro::waitFor(second.loadLocale());
        QCOMPARE(second.state().languageCode, QStringLiteral("fr"));
        // The second cubit starts at "en", so loading "fr" is one change and one signal.
        QCOMPARE(spy.count(), 1);
    }

    void setLocaleStoresThenChangesTheState()
    {
        LocaleCubit cubit;
        QCoro::waitFor(cubit.loadLocale());
        QString storedWhenAnnounced;
        // Reads the box at the moment of the signal. loadLocale() has stored "en" by then, so
        // seeing "fr" here shows that the write comes before the announcement.
        connect(&cubit, &StateHolderBase::stateChanged, this,
                [&] { storedWhenAnnounced = storedSetting(CacheKeys::locale).toString(); });
        QCoro::waitFor(cubit.setLocale(QStringLiteral("fr")));
        QCOMPARE(cubit.state().languageCode, QStringLiteral("fr"));
        QCOMPARE(storedWhenAnnounced, QStringLiteral("fr"));

        restart();
        LocaleCubit afterRestart;
        QCoro::waitFor(afterRestart.loadLocale());
        QCOMPARE(afterRestart.state().languageCode, QStringLiteral("fr"));
    }

    void setLocaleBeforeAnyLoadOpensTheBox()
    {
        LocaleCubit cubit;
        QCoro::waitFor(cubit.setLocale(QStringLiteral("fr")));
        QVERIFY(BoxStore::isOpen(CacheKeys::settingsBox));
        QCOMPARE(storedSetting(CacheKeys::locale), QJsonValue(QStringLiteral("fr")));
    }

    void toggleLocale_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("en to fr") << "en"
                                  << "fr";
        QTest::newRow("fr to en") << "fr"
                                  << "en";
        // setLocale() accepts "de", and toggling from it leads to "en": of the three rows, only
        // "en" turns into "fr".
        QTest::newRow("other to en") << "de"
                                     << "en";
    }
    void toggleLocale()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        LocaleCubit cubit;
        QCoro::waitFor(cubit.setLocale(from));
        QCoro::waitFor(cubit.toggleLocale());
        QCOMPARE(cubit.state().languageCode, to);
        QCOMPARE(storedSetting(CacheKeys::locale), QJsonValue(to));
    }

    void localeStateChangedOnlyOnChange()
    {
        LocaleCubit cubit;
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        QCoro::waitFor(cubit.loadLocale()); // English desktop: "en" again
        QCOMPARE(spy.count(), 0);
        QCoro::waitFor(cubit.setLocale(QStringLiteral("en")));
        QCOMPARE(spy.count(), 0);
        QCoro::waitFor(cubit.setLocale(QStringLiteral("fr")));
        QCOMPARE(spy.count(), 1);
        QCoro::waitFor(cubit.setLocale(QStringLiteral("fr")));
        QCOMPARE(spy.count(), 1);
        QCoro::waitFor(cubit.toggleLocale());
        QCOMPARE(spy.count(), 2);
    }

    void localeBoxFailuresReachTheCaller()
    {
        // Incomplete JSON, so the box cannot be opened and both calls below fail before the state
        // is touched.
        writeSettingsFile("{damaged");
        LocaleCubit cubit;
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        QVERIFY(failsWith<BoxError>(cubit.loadLocale()));
        QVERIFY(failsWith<BoxError>(cubit.setLocale(QStringLiteral("fr"))));
        QCOMPARE(cubit.state().languageCode, QStringLiteral("en"));
        QCOMPARE(spy.count(), 0);
    }

    void failedLocaleWriteKeepsTheState()
    {
        LocaleCubit cubit;
        QCoro::waitFor(cubit.loadLocale());
        // Comes after loadLocale(), which has created the file by storing "en". The box is already
        // open, so it is the write that fails here, not the opening.
        breakSettingsWrites();
        QVERIFY(failsWith<BoxError>(cubit.setLocale(QStringLiteral("fr"))));
        QCOMPARE(cubit.state().languageCode, QStringLiteral("en"));
        restoreSettingsFile();
    }

    void anEmptyStoredLocaleCountsAsNone()
    {
        // The key is present but holds an empty string. The desktop language is used and stored in
        // its place, as on a first start.
        writeSettingsFile("{\"locale\": \"\"}");
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        LocaleCubit cubit;
        QCoro::waitFor(cubit.loadLocale());
        QCOMPARE(cubit.state().languageCode, QStringLiteral("fr"));
        QCOMPARE(storedSetting(CacheKeys::locale), QJsonValue(QStringLiteral("fr")));
    }

    // ================= ThemeCubit =================

    void themeStartsAsSystem()
    {
        ThemeCubit cubit;
        QCOMPARE(cubit.state(), ThemeMode::System);
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        QCoro::waitFor(cubit.loadTheme());
        QCOMPARE(cubit.state(), ThemeMode::System);
        QCOMPARE(spy.count(), 0);
        // Loading does not write a default.
        QVERIFY(storedSetting(CacheKeys::themeMode).isUndefined());
    }

    void storedThemeIsLoaded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<ThemeMode>("expected");
        QTest::newRow("dark") << QByteArray("{\"theme_mode\": \"dark\"}") << ThemeMode::Dark;
        QTest::newRow("light") << QByteArray("{\"theme_mode\": \"light\"}") << ThemeMode::Light;
        QTest::newRow("system") << QByteArray("{\"theme_mode\": \"system\"}") << ThemeMode::System;
        // Names match exactly, case included, so "DARK" counts as unknown and gives System. A
        // value of the wrong type, such as 2, ends the same way.
        QTest::newRow("DARK") << QByteArray("{\"theme_mode\": \"DARK\"}") << ThemeMode::System;
        QTest::newRow("unknown") << QByteArray("{\"theme_mode\": \"sepia\"}") << ThemeMode::System;
        QTest::newRow("empty") << QByteArray("{\"theme_mode\": \"\"}") << ThemeMode::System;
        QTest::newRow("a number") << QByteArray("{\"theme_mode\": 2}") << ThemeMode::System;
        QTest::newRow("damaged box") << QByteArray("not json") << ThemeMode::System;
    }
    void storedThemeIsLoaded()
    {
        QFETCH(QByteArray, file);
        QFETCH(ThemeMode, expected);
        writeSettingsFile(file);
        ThemeCubit cubit;
        // Even the damaged box must not surface as an exception, unlike with loadLocale().
        QVERIFY(!failureOf(cubit.loadTheme()));
        QCOMPARE(cubit.state(), expected);
    }

    void setThemePersistsAcrossARestart()
    {
        ThemeCubit cubit;
        QSignalSpy spy(&cubit, &StateHolderBase::stateChanged);
        QCoro::waitFor(cubit.setTheme(ThemeMode::Dark));
        QCOMPARE(cubit.state(), ThemeMode::Dark);
        QCOMPARE(storedSetting(CacheKeys::themeMode), QJsonValue(QStringLiteral("dark")));
        QCoro::waitFor(cubit.setTheme(ThemeMode::Dark));
        // Still one signal after two calls, as the second Dark equals the current state.
        QCOMPARE(spy.count(), 1);
        QCoro::waitFor(cubit.setTheme(ThemeMode::Light));
        QCOMPARE(spy.count(), 2);

        restart();
        ThemeCubit afterRestart;
        QCoro::waitFor(afterRestart.loadTheme());
        QCOMPARE(afterRestart.state(), ThemeMode::Light);

        QCoro::waitFor(afterRestart.setTheme(ThemeMode::System));
        // Choosing System is stored under its own name, whereas merely loading the default writes
        // nothing.
        QCOMPARE(storedSetting(CacheKeys::themeMode), QJsonValue(QStringLiteral("system")));
    }

    void setThemeWithAFailingStoreStillChangesTheTheme()
    {
        {
            ThemeCubit cubit;
            QCoro::waitFor(cubit.setTheme(ThemeMode::Dark));
            breakSettingsWrites();
            // The write fails, yet the task completes normally and the theme changes for this
            // session.
            QVERIFY(!failureOf(cubit.setTheme(ThemeMode::Light)));
            QCOMPARE(cubit.state(), ThemeMode::Light);
        }
        // Closing the box drops what the store held in memory, and the file set aside then
        // returns, so the next load reads the "dark" written before the break. Light never reached
        // the file.
        restart();
        restoreSettingsFile();
        ThemeCubit afterRestart;
        QCoro::waitFor(afterRestart.loadTheme());
        QCOMPARE(afterRestart.state(), ThemeMode::Dark);
    }

    void setThemeWhenTheBoxCannotOpen()
    {
        writeSettingsFile("{damaged");
        ThemeCubit cubit;
        QVERIFY(!failureOf(cubit.setTheme(ThemeMode::Dark)));
        QCOMPARE(cubit.state(), ThemeMode::Dark);
    }

    void themeModeNames()
    {
        QCOMPARE(themeModeName(ThemeMode::System), QStringLiteral("system"));
        QCOMPARE(themeModeName(ThemeMode::Light), QStringLiteral("light"));
        QCOMPARE(themeModeName(ThemeMode::Dark), QStringLiteral("dark"));
        // The capital letter makes this an unknown name, in line with the "DARK" row above.
        QCOMPARE(themeModeFromName(QStringLiteral("Light")), ThemeMode::System);
    }
};

// The test class has Q_OBJECT inside a .cpp file, so the moc output must be included here, after
// the class definition.
KIVO_TEST_MAIN(TestAppState)
#include "tst_app_state.moc"
