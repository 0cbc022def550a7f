// Voice intake: choosing and running the desktop's recorder program, reading the
// interpreter's draft and keeping it, matching a spoken category, and the screen that records
// and opens the add-product form line by line, against kivo-backend.
#include "core/sync/sync_test_support.h"

#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/storage/database/raw_sql.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/voice_intake/data/voice_intake_api.h"
#include "features/voice_intake/data/voice_intake_repository.h"
#include "features/voice_intake/data/voice_recorder.h"
#include "features/voice_intake/domain/voice_capture.h"
#include "features/voice_intake/domain/voice_category.h"
#include "features/voice_intake/domain/voice_draft.h"
#include "features/voice_intake/presentation/screens/voice_intake_screen.h"
#include "l10n/app_localizations.h"
#include "support/at_rest.h"
#include "support/fakes.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <QtEndian>
#include <algorithm>

namespace {

// Makes `name` in `dir` a program (a shell script) or a plain file.
void writeScript(const QString &path, const QByteArray &body, bool executable = true)
{
    // The folder is made first because tests name programs in subfolders, such as b/pw-record,
    // that nothing has created yet; opening the file for writing would fail without it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but the
    // caller's next statement still runs.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // setPermissions replaces the whole set, so writing a program again with `executable` false
    // also takes away an execute bit left by an earlier call.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        perms |= QFile::ExeOwner;
    f.setPermissions(perms);
}

// A WAV file of `samples` 16-bit mono samples at `rate`.
QByteArray wavOf(const QList<qint16> &samples, int rate = 16000)
{
    // The 44 header bytes are written field by field in file order. The two lambdas fix the byte
    // order to little-endian, which WAV requires, whatever the machine's own order.
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // Two bytes a sample. The RIFF size counts what follows its own first 8 bytes, hence 36 and
    // not 44: 1600 samples give 3200 data bytes, a RIFF size of 3236 and a file of 3244 bytes.
    const quint32 bytes = quint32(samples.size() * 2);
    out.append("RIFF");
    u32(36 + bytes);
    out.append("WAVEfmt ");
    // The format chunk: 16 bytes long, PCM, one channel, the sample rate, bytes a second (rate
    // times 2, so 32 000 at 16 000), 2 bytes a frame and 16 bits a sample. A change to the channel
    // count or sample width must be carried through the dependent fields and `bytes`.
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    out.append("data");
    u32(bytes);
    for (qint16 s : samples)
        u16(quint16(s));
    return out;
}

// The samples of a 16-bit mono WAV file, and its rate.
std::pair<QList<qint16>, int> samplesOf(const QByteArray &wav)
{
    // The rate sits at byte 24 of the usual header layout, so the input must be at least 28 bytes
    // long and start with its format chunk.
    const int rate = int(qFromLittleEndian<quint32>(wav.constData() + 24));
    // The data chunk is searched for, since a writer may put other chunks before it. Reading
    // starts 8 bytes on, past the tag and the size, and runs to the end of the file without
    // consulting the size; an odd last byte is dropped. The input must contain the tag.
    const qsizetype data = wav.indexOf("data");
    QList<qint16> samples;
    for (qsizetype i = data + 8; i + 1 < wav.size(); i += 2)
        samples.append(qFromLittleEndian<qint16>(wav.constData() + i));
    return {samples, rate};
}

// `samples` at `from` samples a second, taken to 16 000 by linear interpolation.
QList<qint16> to16k(const QList<qint16> &samples, int from)
{
    QList<qint16> out;
    // Integer division rounds the length down: 22 050 samples at 22 050 a second become 16 000.
    // `from` must not be zero.
    const qsizetype n = samples.size() * 16000 / from;
    for (qsizetype i = 0; i < n; ++i) {
        // Output sample i lies at i * from / 16000 in the input. From 22 050, sample 1 lies at
        // about 1.378, so it is input sample 1 moved 37.8 % of the way towards sample 2.
        const double at = double(i) * from / 16000.0;
        const qsizetype k = qsizetype(at);
        const double frac = at - double(k);
        // Past the last sample the right-hand neighbour falls back to the sample itself; the
        // default of zero would pull the end of the sound towards silence.
        const double a = samples.value(k), b = samples.value(k + 1, samples.value(k));
        out.append(qint16(a + (b - a) * frac));
    }
    return out;
}

// A recorder script named "arecord": writes its arguments beside itself, then on SIGINT
// copies `source` (when set) to the output path, or writes `bytes` bytes (a WAV file's first
// sixteen, then silence), and ends.
QByteArray recorderScript(const QString &source, int bytes = 0, const QByteArray &complaint = {})
{
    // The arguments are written once the interrupt is handled: a test that sees them may stop.
    const QByteArray args = "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";
    // This shell loop walks through the arguments and leaves the last one in $last, which is the
    // output path. It relies on the recorder being called with the path at the end.
    QByteArray s = "for last; do :; done\n";
    // With a complaint the script neither waits nor writes a recording: it notes its arguments,
    // prints to the error stream and ends with 1. The text goes through printf as its format, so
    // an escaped newline in it becomes a real one.
    if (!complaint.isEmpty())
        return s + args + "printf '" + complaint + "' >&2\nexit 1\n";
    // The trap is chosen by what the recording should hold. For 4096 bytes, printf writes the 16
    // header bytes and head adds 4080 zeros; below 16 bytes there is no room for the header and
    // zeros alone are written. A source path stands in double quotes inside a single-quoted trap,
    // so it must contain no quote characters.
    if (!source.isEmpty())
        s += "trap 'cp \"" + source.toUtf8() + "\" \"$last\"; exit 0' INT\n";
    else if (bytes >= 16)
        s += "wav() { printf 'RIFF\\000\\000\\000\\000WAVEfmt '; head -c $(($1 - 16)) /dev/zero; }\n"
             "trap 'wav " +
             QByteArray::number(bytes) + " > \"$last\"; exit 0' INT\n";
    else
        s += "trap 'head -c " + QByteArray::number(bytes) + " /dev/zero > \"$last\"; exit 0' INT\n";
    // The trap is set before args.txt is written, and the order matters: an interrupt arriving
    // before the trap would end the shell with no file. The sleeps are short because a shell runs
    // its trap once the command in the foreground has ended.
    return s + args + "while :; do sleep 0.05; done\n";
}

QJsonObject objectOf(const QString &json)
{
    // Text that is not a JSON object gives an empty object without an error, so a typing slip in a
    // test's JSON shows up as missing values.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The value of one field of a line, as a variant (invalid: none).
QVariant fieldOf(const VoiceLine &line, const QString &field)
{
    // An empty optional becomes an invalid QVariant, which is how the data rows write "none"; a
    // zero stays a valid value and can be told from it.
    auto opt = [](const auto &v) { return v ? QVariant::fromValue(*v) : QVariant(); };
    if (field == u"purchaseQuantity")
        return opt(line.purchaseQuantity);
    if (field == u"unitsPerPurchaseUnit")
        return opt(line.unitsPerPurchaseUnit);
    if (field == u"sellingUnitPriceXaf")
        return opt(line.sellingUnitPriceXaf);
    if (field == u"purchaseUnitCostXaf")
        return opt(line.purchaseUnitCostXaf);
    if (field == u"heardAmountXaf")
        return opt(line.heardAmountXaf);
    if (field == u"countedUnits")
        return opt(line.countedUnits);
    if (field == u"confidence")
        return line.confidence;
    if (field == u"intent")
        return VoiceIntents::code(line.intent);
    if (field == u"brandHint")
        return opt(line.brandHint);
    if (field == u"purchaseUnit")
        return opt(line.purchaseUnit);
    if (field == u"rawPhrase")
        return line.rawPhrase;
    if (field == u"attributes")
        return line.attributes;
    // A valid string and not an invalid variant: a row with a misspelt field name that expects
    // "none" then fails instead of passing by accident.
    return QStringLiteral("unknown field");
}

CategoryField field(const QString &key, CategoryFieldType type, std::optional<int> min = std::nullopt,
                    std::optional<int> max = std::nullopt)
{
    // The key doubles as the English label, so tests that need to tell a match by label from a
    // match by value set separate options.
    CategoryField f;
    f.key = key;
    f.labelEn = key;
    f.type = type;
    f.minValue = min;
    f.maxValue = max;
    return f;
}

CategoryFieldOption option(const QString &value, const QString &en, const std::optional<QString> &fr = std::nullopt)
{
    // Without a French label `labelFr` stays empty, as for "used", "red" and "blue" in the
    // template below.
    CategoryFieldOption o;
    o.value = value;
    o.labelEn = en;
    o.labelFr = fr;
    return o;
}

// A template with one field of each kind the seeding converts.
CategoryTemplate seedTemplate()
{
    CategoryTemplate t;
    t.id = QStringLiteral("store.phones");
    t.nameEn = QStringLiteral("Phones");
    // Value, English label and French label differ here, so a row shows which one was matched:
    // "NEUF" can come from the French label alone, "Like_New" from the value alone.
    CategoryField condition = field(QStringLiteral("condition"), CategoryFieldType::Select);
    condition.options = {option(QStringLiteral("new"), QStringLiteral("New"), QStringLiteral("Neuf")),
                         option(QStringLiteral("like_new"), QStringLiteral("Like new"), QStringLiteral("Comme neuf")),
                         option(QStringLiteral("used"), QStringLiteral("Used"))};
    CategoryField colours = field(QStringLiteral("colours"), CategoryFieldType::MultiSelect);
    colours.options = {option(QStringLiteral("red"), QStringLiteral("Red")),
                       option(QStringLiteral("blue"), QStringLiteral("Blue"))};
    // The order is relied on: theCatalogueDescribesTheTemplates reads fields 0 and 2 by index. The
    // bounds serve the seeding rows: for the warranty, a Number, they limit the value (72 is over
    // 60); for the plate, an Identifier, they limit the length ("A1" has 2 characters, under 4).
    t.fields = {condition,
                colours,
                field(QStringLiteral("warranty"), CategoryFieldType::Number, 0, 60),
                field(QStringLiteral("price"), CategoryFieldType::Money),
                field(QStringLiteral("dual_sim"), CategoryFieldType::Toggle),
                field(QStringLiteral("plate"), CategoryFieldType::Identifier, 4, 10),
                field(QStringLiteral("notes"), CategoryFieldType::LongText),
                field(QStringLiteral("photos"), CategoryFieldType::Photos)};
    return t;
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row. init makes the folders; tests
// that need the backend, the database or the screen call setUpStore themselves, and openScreen
// relies on what it built. The fake recorder program, the recordings folder and the list of form
// calls are the points where a test steers the screen or looks at what it did.
class TestVoiceIntake : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncEnv> m_env;
    // The session handed to the screen follows this bloc, so it must outlive the window.
    std::unique_ptr<StoreBloc> m_stores;
    // Built on the environment's database and lent to the screen without ownership: it must go
    // after the window and before the environment.
    std::unique_ptr<CategoryTemplateRepository> m_templates;
    // Holds the fake recorder under bin, and the args.txt that the script writes beside itself.
    std::unique_ptr<QTemporaryDir> m_tools;
    std::unique_ptr<QTemporaryDir> m_recordings;
    // Owns the screen through its layout; resetting it is how a test closes the screen.
    std::unique_ptr<QWidget> m_window;

    // The folder exists once writeScript has put a program in it, not from init on.
    QString toolDir() const { return m_tools->filePath(QStringLiteral("bin")); }

    // Writes the script, then finds it through the real picker with this one folder as the search
    // path, so a recorder installed on the machine cannot be chosen. Each call writes the file
    // afresh, which also restores an execute bit taken away earlier. Null when the picker finds
    // nothing.
    std::shared_ptr<LinuxCommandRecorder> fakeRecorder(const QByteArray &script)
    {
        writeScript(toolDir() + QStringLiteral("/arecord"), script);
        auto found = VoiceCapture::pickTool([](const QString &p) { return QFileInfo(p).isExecutable(); }, toolDir());
        if (!found)
            return nullptr;
        return std::make_shared<LinuxCommandRecorder>(*found);
    }

    // Reads what the script noted, one argument a line. Until the script has run the list is
    // empty, so tests poll it to learn that the program is up and its trap is set.
    QStringList recorderArgs() const
    {
        QFile f(toolDir() + QStringLiteral("/args.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Builds the environment first, because the store bloc needs its database and storage and the
    // template repository its database. Must run before openScreen and before failures are set on
    // the backend.
    void setUpStore()
    {
        m_env = std::make_unique<SyncEnv>(false);
        // The local copy lets the lambda hold the database by value instead of reaching through
        // the fixture when it is called.
        auto db = m_env->db;
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_env->storage, [db] { return db; });
        StoreModel s;
        // The environment's own id: the tests look for it again in the request path, in the parsed
        // draft and in the saved row.
        s.id = m_env->storeId();
        s.name = QStringLiteral("Boutique Mballa");
        s.role = QStringLiteral("owner");
        s.currency = QStringLiteral("XAF");
        // Waiting here means the store is loaded before a screen reads the session.
        awaitTask(m_stores->add(LoadStores{{s}}));
        m_templates = std::make_unique<CategoryTemplateRepository>(*m_env->db);
    }

    // One request of the screen for a form: what it was to be filled with, and the answer it waits
    // for. A test plays the user by calling `done`, with true for a saved product and false for
    // one not saved.
    struct FormCall {
        VoicePrefill prefill;
        std::function<void(bool)> done;
    };

    // The screen in a window, recording with `recorder`; the form calls are kept in `calls`.
    VoiceIntakeScreen *openScreen(std::function<std::shared_ptr<LinuxCommandRecorder>()> recorder,
                                  QList<FormCall> *calls)
    {
        VoiceIntakeScreen::Dependencies deps;
        deps.database = m_env->db;
        deps.api = m_env->api;
        // The deleter does nothing, as the fixture keeps ownership. A normal shared pointer here
        // would delete the repository twice.
        deps.templates = std::shared_ptr<CategoryTemplateRepository>(m_templates.get(), [](auto *) {});
        deps.session = sessionFollowing(*m_stores);
        deps.buildRecorder = std::move(recorder);
        const QString folder = m_recordings->path();
        deps.recordingsFolder = [folder] { return folder; };
        // Nothing is shown: the call is noted and returns, so a form counts as open until the test
        // answers it. `calls` is held as a bare pointer, so the list must live as long as the
        // screen may open forms.
        deps.openForm = [calls](QWidget *, const VoicePrefill &prefill, std::function<void(bool)> done) {
            calls->append({prefill, std::move(done)});
        };
        m_window = std::make_unique<QWidget>();
        m_window->resize(520, 820);
        // The layout belongs to the window, and adding the screen to it makes the window the
        // screen's parent, so the raw pointer returned is valid until `m_window` is reset.
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new VoiceIntakeScreen(std::move(deps));
        layout->addWidget(screen);
        m_window->show();
        // A window that was not exposed gives a warning and no failure, and the test goes on with
        // it.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the test window was not exposed");
        return screen;
    }

    // The requests logged by the test server, narrowed to the interpreter's endpoint so that other
    // traffic does not disturb the counts.
    QList<BackendServer::LoggedRequest> voiceRequests()
    {
        QList<BackendServer::LoggedRequest> out;
        for (const auto &r : m_env->server().requests())
            if (r.path.endsWith(QStringLiteral("/voice-intake")))
                out.append(r);
        return out;
    }

    // The mask relies on the screen naming its files voice_*.wav in the folder it was given.
    QStringList recordingFiles() const
    {
        return QDir(m_recordings->path()).entryList({QStringLiteral("voice_*.wav")}, QDir::Files);
    }

    // Waits until the recording under way has lasted a second, the shortest one that is sent:
    // the screen shows its first second (the count is read from the recording's clock).
    static bool waitASecondRecorded(const VoiceIntakeScreen *screen)
    {
        // At least 1 and not exactly 1, since the count may move on between two polls. False after
        // 5 seconds, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([&] { return screen->ticks() >= 1; }, 5000);
    }

    void grabTo(QWidget *w, const QString &name)
    {
        // When the window does not come to rest, this returns before the picture is taken.
        QVERIFY(waitAtRest(w)); // the transitions settle
        w->grab().save(buildScreenshotDir(QStringLiteral("41")) + u'/' + name + QStringLiteral(".png"));
    }

private slots:
    void init()
    {
        // Pins the language so that the English labels compared below do not depend on the
        // machine's settings.
        setDesktopLanguageSource([] { return QStringLiteral("en"); });
        m_tools = std::make_unique<QTemporaryDir>();
        m_recordings = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The order follows who uses whom. The window goes first because the screen uses the
        // templates, the session and the database; then its queued work and the requests run out
        // while these still exist. The repository and the bloc go before the environment they were
        // built on, and the folders last.
        m_window.reset();
        QVERIFY(waitQueuedRun()); // what the closed screen queued (deferred deletes among them)
        kivoDrainRequests();
        m_templates.reset();
        m_stores.reset();
        m_env.reset();
        m_recordings.reset();
        m_tools.reset();
        // Undoes what init and the language switch set for the whole process, so that French
        // provided by one test does not reach the next.
        setDesktopLanguageSource({});
        AppLocalizations::removeScope(qApp);
    }

    // ---- choosing the recorder ----

    void recorderChoice_data()
    {
        QTest::addColumn<QStringList>("programs"); // relative to the temporary folder; "!" = not executable
        QTest::addColumn<QString>("path");         // "@" = the temporary folder
        QTest::addColumn<bool>("pathSet");
        QTest::addColumn<QString>("chosen"); // relative to the temporary folder, empty: none
        // The path holds empty entries at its start, in its middle and at its end, and a folder
        // "a" that does not exist; none of them may stop the search before "b".
        QTest::newRow("only arecord, empty entries skipped")
            << QStringList{"b/arecord"} << ":@/a::@/b:" << true << "b/arecord";
        // Preference goes by program first and by position on PATH second: pw-record in the later
        // folder beats arecord in the earlier one.
        QTest::newRow("pw-record later on PATH but preferred")
            << QStringList{"a/arecord", "b/pw-record"} << "@/a:@/b" << true << "b/pw-record";
        QTest::newRow("parecord before arecord")
            << QStringList{"a/arecord", "a/parecord"} << "@/a" << true << "a/parecord";
        QTest::newRow("PATH unset gives none") << QStringList{"a/arecord"} << "" << false << "";
        QTest::newRow("PATH empty gives none") << QStringList{"a/arecord"} << "" << true << "";
        QTest::newRow("a relative entry is ignored") << QStringList{"a/arecord"} << "a" << true << "";
        // The file without the execute bit would win twice over, by program and by position, so
        // choosing arecord shows that the bit is checked.
        QTest::newRow("a file that cannot be run is ignored")
            << QStringList{"!a/pw-record", "b/arecord"} << "@/a:@/b" << true << "b/arecord";
    }
    void recorderChoice()
    {
        QFETCH(QStringList, programs);
        QFETCH(QString, path);
        QFETCH(bool, pathSet);
        QFETCH(QString, chosen);
        const QString root = m_tools->path();
        // Copied and not referenced, because the "!" marker is cut off below.
        for (QString p : programs) {
            const bool executable = !p.startsWith(u'!');
            if (!executable)
                p = p.mid(1);
            writeScript(root + u'/' + p, "exit 0\n", executable);
        }
        // PATH and the current folder belong to the whole process. The results are therefore
        // collected first, both are put back, and the checks come after: a failing check returns
        // at once and would leave later tests with the changed values.
        const QByteArray savedPath = qgetenv("PATH");
        const QString savedDir = QDir::currentPath();
        QDir::setCurrent(root); // the relative entry would name a real folder here
        if (pathSet)
            qputenv("PATH", QString(path).replace(u'@', root).toUtf8());
        else
            qunsetenv("PATH");
        const auto found = VoiceCapture::pickToolHere();
        // buildVoiceRecorder does its own search, so it must be called while the changed PATH is
        // in place. Its answer has to agree with the picker's: a recorder exactly when a tool was
        // found.
        const bool built = buildVoiceRecorder() != nullptr;
        qputenv("PATH", savedPath);
        QDir::setCurrent(savedDir);
        if (chosen.isEmpty()) {
            QVERIFY(!found);
            QVERIFY(!built);
        } else {
            QVERIFY(found);
            // The full path is what gets run, while the tool itself is known by its bare file
            // name.
            QCOMPARE(found->program, root + u'/' + chosen);
            QCOMPARE(found->tool.executable, QFileInfo(chosen).fileName());
            QVERIFY(built);
        }
    }

    void theInstallHintNamesThePackagesInOrder()
    {
        // One package for each program in order of preference: pw-record, parecord, arecord. A
        // change to that order has to be made here too.
        QCOMPARE(VoiceCapture::installHint(), QStringLiteral("pipewire-bin, pulseaudio-utils, alsa-utils"));
    }

    // ---- running the recorder ----

    void aCaptureEndsOnTheInterrupt_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QByteArray>("complaint");
        QTest::addColumn<QString>("failure"); // empty: the path comes back
        QTest::newRow("a recording") << 4096 << QByteArray() << QString();
        // This row and the next pin the limit: a file has to be larger than 64 bytes to count as a
        // recording.
        QTest::newRow("65 bytes succeed") << 65 << QByteArray() << QString();
        QTest::newRow("64 bytes fail") << 64 << QByteArray() << "VoiceCaptureFailure: arecord recorded no audio";
        // The complaint has leading spaces and a newline, and the expected text has neither: the
        // program's error output is trimmed before it becomes the failure's message.
        QTest::newRow("nothing written, a complaint")
            << 0 << QByteArray("  device busy\\n") << "VoiceCaptureFailure: arecord: device busy";
    }
    void aCaptureEndsOnTheInterrupt()
    {
        QFETCH(int, bytes);
        QFETCH(QByteArray, complaint);
        QFETCH(QString, failure);
        auto recorder = fakeRecorder(recorderScript(QString(), bytes, complaint));
        QVERIFY(recorder);
        const QString out = m_recordings->filePath(QStringLiteral("voice_test.wav"));
        awaitTask(recorder->start(out));
        QVERIFY(recorder->isRecording());
        // The script writes its arguments after setting the trap, so seeing them means the
        // interrupt will be handled. Stopping earlier could end the shell before it leaves a file.
        QTRY_VERIFY(!recorderArgs().isEmpty());
        // The whole command line is fixed here: quiet, 16-bit little-endian samples, 16 000 a
        // second, one channel, WAV. The output path must come last, because the scripts take their
        // final argument as the file to write.
        QCOMPARE(recorderArgs(), (QStringList{"-q", "-f", "S16_LE", "-r", "16000", "-c", "1", "-t", "wav", out}));
        // Path and failure are both collected before anything is compared, so the same checks
        // serve the rows that succeed and those that throw. An empty `caught` means that nothing
        // was thrown.
        QString caught;
        std::optional<QString> path;
        try {
            path = awaitTask(recorder->stop());
        } catch (const VoiceCaptureFailure &e) {
            caught = e.text();
        }
        QVERIFY(!recorder->isRecording());
        QCOMPARE(caught, failure);
        if (failure.isEmpty()) {
            QCOMPARE(path, std::optional<QString>(out));
            QCOMPARE(QFileInfo(out).size(), qint64(bytes));
        } else {
            // A failed stop leaves no file behind. In the row of 64 bytes the script did write
            // one, so the recorder must have removed it.
            QVERIFY(!path);
            QVERIFY2(!QFile::exists(out), "an unusable file is removed");
        }
    }

    void aProgramThatIgnoresTheInterruptIsKilled()
    {
        // The empty trap makes the shell, and the sleeps it starts, ignore the interrupt. The 500
        // bytes are written after the trap, so their arrival tells the test that an interrupt is
        // now without effect.
        auto recorder = fakeRecorder("for last; do :; done\ntrap '' INT\nhead -c 500 /dev/zero > \"$last\"\n"
                                     "while :; do sleep 0.05; done\n");
        QVERIFY(recorder);
        const QString out = m_recordings->filePath(QStringLiteral("voice_stubborn.wav"));
        awaitTask(recorder->start(out));
        QTRY_COMPARE(QFileInfo(out).size(), qint64(500)); // the interrupt is ignored from here on
        QElapsedTimer took;
        took.start();
        // Being killed is no failure in itself: the 500 bytes already written are above the limit
        // of 64, so the path comes back as usual.
        QCOMPARE(awaitTask(recorder->stop()), std::optional<QString>(out));
        QVERIFY2(took.elapsed() >= 2500, "waited for the grace period (a coarse timer may end 5 % early)");
        QVERIFY(!recorder->isRecording());
    }

    void stoppingWhileIdleGivesNothing()
    {
        auto recorder = fakeRecorder(recorderScript(QString(), 100));
        QVERIFY(recorder);
        // Stopping without a start gives an empty result and does not throw, so a caller need not
        // ask isRecording first.
        QVERIFY(!awaitTask(recorder->stop()));
        QVERIFY2(!QFile::exists(toolDir() + QStringLiteral("/args.txt")), "the program never ran");
    }

    void aVanishedProgramIsRecognised()
    {
        auto recorder = fakeRecorder(recorderScript(QString(), 100));
        QVERIFY(recorder);
        // Removed after the recorder was built, so the search has succeeded and the fault shows up
        // when the program is started.
        QFile::remove(toolDir() + QStringLiteral("/arecord"));
        // Kept as an exception_ptr because that is what missingExecutableFrom takes; the expected
        // type is left open here.
        std::exception_ptr error;
        try {
            awaitTask(recorder->start(m_recordings->filePath(QStringLiteral("voice_gone.wav"))));
        } catch (...) {
            error = std::current_exception();
        }
        QVERIFY(error);
        QCOMPARE(VoiceCapture::missingExecutableFrom(error), std::optional<QString>(toolDir() + "/arecord"));
        QVERIFY(!recorder->isRecording());
        // Telling a missing program from other faults: a failure of the capture is not one, and
        // neither is a start refused for lack of permission. The last case carries the code 0, so
        // it has to be recognised by its "No such file or directory" text.
        QVERIFY(!VoiceCapture::missingExecutableFrom(std::make_exception_ptr(VoiceCaptureFailure("x"))));
        QVERIFY(!VoiceCapture::missingExecutableFrom(
            std::make_exception_ptr(ProcessStartError("/bin/x", 13, "Permission denied"))));
        QVERIFY(VoiceCapture::missingExecutableFrom(
            std::make_exception_ptr(ProcessStartError("/bin/x", 0, "execve: No such file or directory"))));
    }

    // ---- reading the draft ----

    void aLineIsReadLeniently_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QVariant>("expected"); // invalid: none
        const QVariant none;
        // Lets the rows be written as plain literals. The JSON is read as UTF-8, the field name as
        // Latin-1.
        auto row = [](const char *name, const char *json, const char *f, const QVariant &v) {
            QTest::newRow(name) << QString::fromUtf8(json) << QString::fromLatin1(f) << v;
        };
        row("quantity 12", R"({"purchase_quantity": 12})", "purchaseQuantity", qint64(12));
        row("quantity \"12\"", R"({"purchase_quantity": "12"})", "purchaseQuantity", qint64(12));
        // A decimal that is a whole number counts, as text too; 12.5 in the next row is dropped
        // and not rounded to 12 or 13.
        row("quantity \"12.0\"", R"({"purchase_quantity": "12.0"})", "purchaseQuantity", qint64(12));
        row("quantity \"12.5\"", R"({"purchase_quantity": "12.5"})", "purchaseQuantity", none);
        row("quantity -3", R"({"purchase_quantity": -3})", "purchaseQuantity", none);
        // Zero is no quantity, nor a count of units further down, but it is a price: "price 0"
        // keeps its 0. The two kinds of number are read by different rules.
        row("quantity 0", R"({"purchase_quantity": 0})", "purchaseQuantity", none);
        row("quantity a word", R"({"purchase_quantity": "douze"})", "purchaseQuantity", none);
        row("units per carton 24", R"({"units_per_purchase_unit": 24})", "unitsPerPurchaseUnit", qint64(24));
        row("counted units 0", R"({"counted_units": 0})", "countedUnits", none);
        row("price 0", R"({"selling_unit_price_xaf": 0})", "sellingUnitPriceXaf", qint64(0));
        row("price \"9000\"", R"({"selling_unit_price_xaf": "9000"})", "sellingUnitPriceXaf", qint64(9000));
        row("price negative", R"({"selling_unit_price_xaf": -1})", "sellingUnitPriceXaf", none);
        row("cost 12.5", R"({"purchase_unit_cost_xaf": 12.5})", "purchaseUnitCostXaf", none);
        row("heard amount", R"({"heard_amount_xaf": 2500})", "heardAmountXaf", qint64(2500));
        row("confidence \"0.8\"", R"({"confidence": "0.8"})", "confidence", 0.8);
        // Out of range is brought to the nearest end, 1.7 to 1 and -2 to 0, unlike quantities and
        // prices, which are dropped. Missing or unreadable confidence counts as 0.
        row("confidence \"1.7\"", R"({"confidence": "1.7"})", "confidence", 1.0);
        row("confidence -2", R"({"confidence": -2})", "confidence", 0.0);
        row("confidence missing", R"({})", "confidence", 0.0);
        row("confidence a word", R"({"confidence": "high"})", "confidence", 0.0);
        row("intent stock_in", R"({"intent": "stock_in"})", "intent", QStringLiteral("stock_in"));
        // The codes are compared with their case, and whatever is not recognised becomes
        // new_product, so a line has an intent in either case.
        row("intent in capitals", R"({"intent": "STOCK_IN"})", "intent", QStringLiteral("new_product"));
        row("intent missing", R"({})", "intent", QStringLiteral("new_product"));
        // An interpreter may write the word null as a string; it is treated like a missing value,
        // as are texts of spaces alone.
        row("brand \"null\"", R"({"brand_hint": "null"})", "brandHint", none);
        row("brand empty", R"({"brand_hint": "  "})", "brandHint", none);
        row("brand trimmed", R"({"brand_hint": " Tecno "})", "brandHint", QStringLiteral("Tecno"));
        row("unit as a number", R"({"purchase_unit": 6})", "purchaseUnit", QStringLiteral("6"));
        // The phrase is kept as it was heard, spaces included, while the hints around it are
        // trimmed.
        row("raw phrase untrimmed", R"({"raw_phrase": " douze cartons "})", "rawPhrase",
            QStringLiteral(" douze cartons "));
        // Of six entries one value for "ram" and one for "storage" survive: the second "ram"
        // replaces the first, and an empty key, an empty value and an entry that is no object are
        // passed over. The number 128 becomes text.
        row("attributes: the later value, blanks skipped",
            R"({"attributes": [{"key": "ram", "value": "4 GB"}, {"key": "ram", "value": "8 GB"},
                {"key": "", "value": "x"}, {"key": "color", "value": ""}, "junk", {"key": "storage", "value": 128}]})",
            "attributes", QVariantMap{{"ram", "8 GB"}, {"storage", "128"}});
        row("attributes not a list", R"({"attributes": {"ram": "8"}})", "attributes", QVariantMap());
    }
    void aLineIsReadLeniently()
    {
        QFETCH(QString, json);
        QFETCH(QString, fieldName);
        QFETCH(QVariant, expected);
        QJsonObject line = objectOf(json);
        // parseDraft drops lines without a product name, so each row's JSON gets one; otherwise
        // there would be no line to look at.
        line.insert(QStringLiteral("product_name"), QStringLiteral("Malta Guinness"));
        const VoiceDraft draft =
            VoiceIntakeApi::parseDraft(QJsonObject{{"lines", QJsonArray{line}}}, QStringLiteral("store-1"));
        QCOMPARE(draft.lines.size(), 1);
        const QVariant got = fieldOf(draft.lines.first(), fieldName);
        if (!expected.isValid()) {
            QVERIFY2(!got.isValid(), qPrintable(got.toString()));
        } else if (expected.metaType() == QMetaType::fromType<double>()) {
            // qFuzzyCompare compares relative to the size of its arguments and is of no use near
            // zero. Adding 1 to both sides keeps the rows that expect 0.0 meaningful.
            QVERIFY(qFuzzyCompare(1.0 + got.toDouble(), 1.0 + expected.toDouble()));
        } else {
            QCOMPARE(got, expected);
        }
    }

    void theDraftKeepsOnlyNamedLines()
    {
        const QJsonObject reply = objectOf(QStringLiteral(R"({
            "id": "server-id", "transcript": "douze cartons de Malta",
            "lines": [{"id": "l1", "product_name": "  Malta  "}, {"product_name": "   "}, {"brand_hint": "x"},
                      "not a line", 12, {"product_name": "Savon", "category": "null"}],
            "unparsed_spans": ["euh", 3, null]})"));
        const VoiceDraft draft = VoiceIntakeApi::parseDraft(reply, QStringLiteral("store-1"));
        // Six entries came in and two remain: a blank name, a missing name, a string and a number
        // are dropped without failing the whole draft.
        QCOMPARE(draft.lines.size(), 2);
        QCOMPARE(draft.lines[0].productName, QStringLiteral("Malta"));
        QCOMPARE(draft.lines[1].productName, QStringLiteral("Savon"));
        QVERIFY(!draft.lines[1].category);
        // Identifiers are made here and those in the reply are ignored, so a server that repeats
        // or invents ids cannot make two drafts or lines collide in the database.
        QVERIFY(draft.id != u"server-id" && !QUuid::fromString(draft.id).isNull());
        QVERIFY(draft.lines[0].id != u"l1" && draft.lines[0].id != draft.lines[1].id);
        QCOMPARE(draft.storeId, QStringLiteral("store-1"));
        // The reply names no language, and "mixed" is what a draft gets then.
        QCOMPARE(draft.language, QStringLiteral("mixed"));
        QCOMPARE(draft.transcript, QStringLiteral("douze cartons de Malta"));
        // The spans are kept as text whatever their type: the number 3 becomes "3", and a JSON
        // null becomes the word "null" and is not dropped.
        QCOMPARE(draft.unparsedSpans, (QStringList{"euh", "3", "null"}));
        QVERIFY(draft.recordedAt.isValid());

        // A reply without lines or transcript is still a draft, an empty one, and not an error.
        const VoiceDraft empty = VoiceIntakeApi::parseDraft(QJsonObject{{"language", "fr"}}, QStringLiteral("s"));
        QVERIFY(empty.lines.isEmpty());
        QCOMPARE(empty.language, QStringLiteral("fr"));
        QCOMPARE(empty.transcript, QString());
    }

    void thePrefillTexts_data()
    {
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QVariant>("perUnit");
        QTest::addColumn<QVariant>("price");
        QTest::addColumn<QString>("quantityText");
        QTest::addColumn<QString>("priceText");
        const QVariant none;
        // The form counts single units, so cartons are multiplied out: 12 * 24 = 288.
        QTest::newRow("12 cartons of 24") << QVariant(12) << "carton" << QVariant(24) << QVariant(9000) << "288"
                                          << "9000";
        // Without the carton's size the field stays blank: writing 12 would pass cartons off as
        // single units.
        QTest::newRow("12 cartons, size unknown") << QVariant(12) << "carton" << none << none << ""
                                                  << "";
        // With no purchase unit there is nothing to multiply, so 5 stays 5 despite the 24. A price
        // of 0 is shown as "0", which keeps it apart from an unknown price.
        QTest::newRow("5 without a unit, per-unit ignored") << QVariant(5) << "" << QVariant(24) << QVariant(0) << "5"
                                                            << "0";
        QTest::newRow("no quantity") << none << "carton" << QVariant(24) << none << ""
                                     << "";
    }
    void thePrefillTexts()
    {
        QFETCH(QVariant, quantity);
        QFETCH(QString, unit);
        QFETCH(QVariant, perUnit);
        QFETCH(QVariant, price);
        QFETCH(QString, quantityText);
        QFETCH(QString, priceText);
        // Fields are set where the row has a value; the others stay empty optionals, which is how
        // the parser leaves what was not said.
        VoicePrefill p;
        if (quantity.isValid())
            p.line.purchaseQuantity = quantity.toLongLong();
        if (!unit.isEmpty())
            p.line.purchaseUnit = unit;
        if (perUnit.isValid())
            p.line.unitsPerPurchaseUnit = perUnit.toLongLong();
        if (price.isValid())
            p.line.sellingUnitPriceXaf = price.toLongLong();
        QCOMPARE(p.quantityText(), quantityText);
        QCOMPARE(p.priceText(), priceText);
    }

    void theCatalogueDescribesTheTemplates()
    {
        CategoryTemplate t = seedTemplate();
        // An empty French name, to show that it is left out of the entry altogether and not sent
        // as an empty string.
        t.nameFr = QString();
        const QJsonArray catalogue = VoiceDrafts::categoryCatalogue({t, builtInCategories().first()});
        QCOMPARE(catalogue.size(), 2);
        const QJsonObject own = catalogue[0].toObject();
        QCOMPARE(own.value("id").toString(), QStringLiteral("store.phones"));
        QCOMPARE(own.value("name").toString(), QStringLiteral("Phones"));
        QVERIFY(!own.contains("nameFr"));
        const QJsonArray fields = own.value("fields").toArray();
        QCOMPARE(fields.size(), 7); // the photos field is left out
        QCOMPARE(fields[0].toObject().value("type").toString(), QStringLiteral("select"));
        // Options carry their value and English label. "like_new" has a French label in the
        // template, and the exact comparison shows that it is not sent.
        QCOMPARE(fields[0].toObject().value("options").toArray()[1].toObject(),
                 (QJsonObject{{"value", "like_new"}, {"label", "Like new"}}));
        // The bounds of 0 and 60 are not in the entry either. They take effect later, when
        // seedableAttributes checks the spoken value.
        QCOMPARE(fields[2].toObject(), (QJsonObject{{"key", "warranty"}, {"type", "number"}}));
        for (const QJsonValue &f : fields)
            QVERIFY(f.toObject().value("type").toString() != u"photos");
        QCOMPARE(catalogue[1].toObject().value("nameFr").toString(), QStringLiteral("Téléphones et électronique"));
    }

    // ---- keeping the draft ----

    void savingADraftTwiceKeepsOneRecord()
    {
        setUpStore();
        VoiceIntakeRepository repository(m_env->db);
        const QJsonObject reply = objectOf(QStringLiteral(R"({"transcript": "deux cartons", "language": "fr",
            "unparsed_spans": ["euh"], "lines": [
              {"product_name": "Savon", "purchase_unit": "carton", "purchase_quantity": 2,
               "units_per_purchase_unit": 24, "purchase_unit_cost_xaf": 12000, "confidence": 0.85},
              {"product_name": "Malta", "intent": "stock_in", "brand_hint": "Guinness"}]})"));
        VoiceDraft draft = VoiceIntakeApi::parseDraft(reply, m_env->storeId());
        // A fixed time, so that the second save can bring a different one and the test can tell
        // which was kept.
        draft.recordedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        repository.saveDraft(draft);
        // A copy has the same id, and that is what makes the second save an update of the first.
        VoiceDraft again = draft;
        again.transcript = QStringLiteral("deux cartons de savon");
        again.recordedAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
        repository.saveDraft(again);

        RawSql sql(*m_env->db);
        const auto drafts = sql.select(QStringLiteral("SELECT * FROM voice_drafts"));
        QCOMPARE(drafts.size(), 1);
        // The first time stays although the second save brought a later one, while the transcript
        // in the next check is the new one.
        QCOMPARE(drafts[0].value("recorded_at").toLongLong(), qint64(1'700'000'000'000));
        QCOMPARE(drafts[0].value("transcript").toString(), QStringLiteral("deux cartons de savon"));
        QCOMPARE(drafts[0].value("status").toString(), QStringLiteral("in_review"));
        QCOMPARE(drafts[0].value("store_id").toString(), m_env->storeId());
        QCOMPARE(drafts[0].value("unparsed_json").toString(), QStringLiteral(R"(["euh"])"));
        // Descending by name puts Savon before Malta, so the indexes below do not depend on the
        // order of insertion or on the generated ids.
        const auto lines = sql.select(QStringLiteral("SELECT * FROM voice_draft_lines ORDER BY product_name DESC"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].value("draft_id").toString(), draft.id);
        QCOMPARE(lines[0].value("purchase_quantity").toLongLong(), qint64(2));
        QCOMPARE(lines[0].value("status").toString(), QStringLiteral("pending"));
        // Compared as exact text: the order of the keys is fixed, and a missing price is written
        // as null and not left out. The first proposal is stored in this form beside the separate
        // columns, so a change in its writing shows up here.
        QCOMPARE(lines[0].value("proposed_json").toString(),
                 QStringLiteral(R"({"productName":"Savon","purchaseQuantity":2,"unitsPerPurchaseUnit":24,)"
                                R"("purchaseUnitCostXaf":12000,"sellingUnitPriceXaf":null,"intent":"new_product"})"));
        QCOMPARE(lines[1].value("intent").toString(), QStringLiteral("stock_in"));
        QCOMPARE(lines[1].value("brand_hint").toString(), QStringLiteral("Guinness"));
        // A column that is NULL may reach the test as a null variant or as an invalid one; both
        // mean that no quantity was stored.
        QVERIFY(lines[1].value("purchase_quantity").isNull() || !lines[1].value("purchase_quantity").isValid());
    }

    // ---- the service ----

    void theRecordingGoesToTheService()
    {
        setUpStore();
        // 1600 samples at 16 000 a second last a tenth of a second, yet 7 is passed and expected
        // in the request: the seconds come from the caller and are not worked out from the file.
        const QByteArray wav = wavOf(QList<qint16>(1600, 1200));
        const QString file = m_recordings->filePath(QStringLiteral("voice_x.wav"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wav);
        f.close();
        VoiceIntakeApi api(m_env->api);
        const QJsonArray catalogue = VoiceDrafts::categoryCatalogue(builtInCategories());
        const VoiceDraft draft = awaitTask(api.interpret(file, catalogue, 7, m_env->storeId()));
        QCOMPARE(draft.lines.size(), 3);
        QCOMPARE(draft.storeId, m_env->storeId());
        QCOMPARE(draft.lines[1].purchaseUnit, std::optional<QString>(QStringLiteral("carton")));
        const auto requests = voiceRequests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        QCOMPARE(body.value("audioBase64").toString(), QString::fromLatin1(wav.toBase64()));
        QCOMPARE(body.value("mimeType").toString(), QStringLiteral("audio/wav"));
        QCOMPARE(body.value("seconds").toInt(), 7);
        QCOMPARE(body.value("categories").toArray(), catalogue);
    }

    void aFailedCallIsNoDraft_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Four ways for a call to fail: an error status, and three replies with status 200 whose
        // draft is a list, stands outside "data", or cannot be read as JSON. All must end in the
        // same error, so the screen needs no knowledge of the reply's shape.
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":{"code":"X"}})");
        QTest::newRow("draft not an object") << 200 << QByteArray(R"({"data":{"draft":[1,2]}})");
        QTest::newRow("no data") << 200 << QByteArray(R"({"draft":{}})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    }
    void aFailedCallIsNoDraft()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        setUpStore();
        const QString file = m_recordings->filePath(QStringLiteral("voice_y.wav"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wavOf(QList<qint16>(800, 0)));
        f.close();
        m_env->backend->failWith(QStringLiteral("/stores/%1/voice-intake").arg(m_env->storeId()), status, body);
        VoiceIntakeApi api(m_env->api);
        QVERIFY_THROWS_EXCEPTION(VoiceIntakeFailed, awaitTask(api.interpret(file, {}, 1, m_env->storeId())));
        // A file that cannot be read has an error type of its own, so a caller can tell a local
        // fault from a failed service.
        QVERIFY_THROWS_EXCEPTION(VoiceFileError,
                                 awaitTask(api.interpret(file + QStringLiteral(".missing"), {}, 1, m_env->storeId())));
    }

    // ---- the spoken category ----

    void aSpokenCategoryFindsItsTemplate_data()
    {
        QTest::addColumn<QVariant>("spoken");
        QTest::addColumn<QString>("templateId"); // empty: none
        const QString phones = QString::fromLatin1(BuiltInCategoryIds::phones);
        const QString accessories = QString::fromLatin1(BuiltInCategoryIds::accessories);
        QTest::newRow("Téléphone: phones, listed first") << QVariant(QStringLiteral("Téléphone")) << phones;
        // The same word as in the row above together with "accessoires" leads to the accessories:
        // the additional matching word outweighs the place in the list.
        QTest::newRow("accessoires téléphone") << QVariant(QStringLiteral("accessoires téléphone")) << accessories;
        QTest::newRow("only short and filler words") << QVariant(QStringLiteral("et les autres")) << "";
        QTest::newRow("no category") << QVariant() << "";
        QTest::newRow("tv is too short") << QVariant(QStringLiteral("tv")) << "";
        // The beginning of a template's word is enough here, while "tel" in the next row finds
        // nothing.
        QTest::newRow("phon begins phones") << QVariant(QStringLiteral("phon")) << phones;
        QTest::newRow("tel does not") << QVariant(QStringLiteral("tel")) << "";
        QTest::newRow("a word of the id")
            << QVariant(QStringLiteral("groceries")) << QString::fromLatin1(BuiltInCategoryIds::groceries);
    }
    void aSpokenCategoryFindsItsTemplate()
    {
        QFETCH(QVariant, spoken);
        QFETCH(QString, templateId);
        // A missing category is passed as an empty optional and not as an empty string, as the
        // parser leaves it.
        const std::optional<QString> text = spoken.isValid() ? std::optional(spoken.toString()) : std::nullopt;
        const auto match = VoiceCategory::matchSpokenCategory(text, builtInCategories());
        QCOMPARE(match ? match->id : QString(), templateId);
    }

    void aRepeatedWordCountsTwice()
    {
        // The better match is placed second in the list, so it cannot win by position. "phone"
        // counts twice for both templates, and "charger", which begins "chargers", adds the third
        // point to the first one.
        CategoryTemplate first;
        first.id = QStringLiteral("a.cases");
        first.nameEn = QStringLiteral("Phone cases and chargers");
        CategoryTemplate second;
        second.id = QStringLiteral("b.phones");
        second.nameEn = QStringLiteral("Phones");
        // "phone phone charger": the first scores 3, the second 2.
        QCOMPARE(VoiceCategory::matchSpokenCategory(QStringLiteral("phone phone charger"), {second, first})->id,
                 QStringLiteral("a.cases"));
        // The ligature is not kept as a letter, which leaves "ufs". "Ça" and "là" are too short to
        // count, and the comma and the ampersand merely separate words.
        QCOMPARE(VoiceCategory::wordsOf(QStringLiteral("Œufs frais, Ça & là")), (QStringList{"ufs", "frais"}));
    }

    void spokenValuesSeedTheFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QVariant>("seeded"); // invalid: left out
        const QVariant none;
        // Labels are compared without regard to case, and the French label leads to the stored
        // value "new", not to the label.
        QTest::newRow("select by French label") << "condition"
                                                << "NEUF" << QVariant("new");
        QTest::newRow("select by value") << "condition"
                                         << "Like_New" << QVariant("like_new");
        // "comme" begins "Comme neuf", but an option is taken on a full match alone: a wrong
        // choice in the form would be worse than an empty field.
        QTest::newRow("select, no partial match") << "condition"
                                                  << "comme" << none;
        // Semicolons and commas both separate, and the repeated "red" is kept once, in the order
        // of first mention.
        QTest::newRow("multi-select, each once") << "colours"
                                                 << "red; blue, red" << QVariant(QStringList{"red", "blue"});
        QTest::newRow("multi-select, nothing matches") << "colours"
                                                       << "green" << none;
        // Over the maximum the value is left out and not lowered to 60, which nobody said.
        QTest::newRow("72 months over a maximum of 60") << "warranty"
                                                        << "72 mois" << none;
        QTest::newRow("12 months") << "warranty"
                                   << "12 months" << QVariant(qint64(12));
        QTest::newRow("a number in words") << "warranty"
                                           << "douze" << none;
        // The space between the digit groups is removed and the currency letter ignored, so "1 500
        // F" reads as 1500.
        QTest::newRow("money with separators") << "price"
                                               << "1 500 F" << QVariant(qint64(1500));
        QTest::newRow("toggle oui") << "dual_sim"
                                    << "Oui" << QVariant(true);
        QTest::newRow("toggle 0") << "dual_sim"
                                  << "0" << QVariant(false);
        QTest::newRow("toggle unsure") << "dual_sim"
                                       << "peut-être" << none;
        QTest::newRow("identifier without spaces") << "plate"
                                                   << "AB 12 CD" << QVariant("AB12CD");
        // The length is checked after the spaces are gone: "A 1" becomes "A1", 2 characters where
        // the template asks for 4.
        QTest::newRow("identifier too short") << "plate"
                                              << "A 1" << none;
        QTest::newRow("long text trimmed") << "notes"
                                           << "  rayure au dos " << QVariant("rayure au dos");
        QTest::newRow("photos never") << "photos"
                                      << "a.jpg" << none;
        // The key has to be the template's own, "colours"; a similar one is not guessed at.
        QTest::newRow("unknown key") << "colour"
                                     << "red" << none;
        QTest::newRow("blank value") << "notes"
                                     << "   " << none;
    }
    void spokenValuesSeedTheFields()
    {
        QFETCH(QString, key);
        QFETCH(QString, spoken);
        QFETCH(QVariant, seeded);
        const QVariantMap out = VoiceCategory::seedableAttributes(seedTemplate(), {{key, spoken}});
        if (!seeded.isValid()) {
            // The whole map must be empty, so a value that does not fit leaves no entry, not even
            // a blank one, that could overwrite something in the form.
            QVERIFY2(out.isEmpty(), qPrintable(out.value(key).toString()));
        } else {
            QCOMPARE(out.size(), 1);
            QCOMPARE(out.value(key), seeded);
        }
    }

    // ---- the screen ----

    void aThreeLineDraftOpensTheFormLineByLine()
    {
        setUpStore();
        QList<FormCall> calls;
        // The script leaves 8000 bytes on the interrupt, well above the 64 that count as no audio.
        auto *screen = openScreen([this] { return fakeRecorder(recorderScript(QString(), 8000)); }, &calls);
        QVERIFY(screen->hasRecorder());
        QCOMPARE(screen->templates().size(), 5);
        QCOMPARE(screen->recordLabel(), QStringLiteral("Click to speak"));
        QVERIFY(screen->visibleTexts().contains(screen->findChild<QLabel *>("hint")->text()));
        grabTo(m_window.get(), QStringLiteral("voice-idle-en"));

        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->isRecording());
        // Waits for exactly 1, because the label checked next shows that count; the recording goes
        // on meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(screen->ticks(), 1, 3000);
        QCOMPARE(screen->recordLabel(), QStringLiteral("Click to stop  1s / 90s"));
        QCOMPARE(screen->recordButton()->property("recordState").toString(), QStringLiteral("recording"));
        grabTo(m_window.get(), QStringLiteral("voice-recording-en"));
        // The trap has to be set before the second click sends the interrupt, and args.txt is the
        // sign of it.
        QTRY_VERIFY(!recorderArgs().isEmpty());
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);

        // The first form comes after the stop, the upload, the reply and the saving of the draft,
        // hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 20000);
        QVERIFY(!screen->isRecording());
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->draft());
        QVERIFY(screen->visibleTexts().contains(QStringLiteral("Check before saving")));
        QVERIFY(screen->visibleTexts().contains(QStringLiteral("What Kivo heard")));
        QVERIFY(!screen->visibleTexts().contains(QStringLiteral("Nothing to review yet")));
        grabTo(m_window.get(), QStringLiteral("voice-review-en"));

        // The recording went as it was written.
        const auto requests = voiceRequests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        const QStringList files = recordingFiles();
        QCOMPARE(files.size(), 1);
        QFile wav(m_recordings->filePath(files.first()));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        // The request is compared with the file still on disk, which shows two things at once: the
        // bytes were not altered, and the recording is kept after it was sent.
        QCOMPARE(body.value("audioBase64").toString(), QString::fromLatin1(wav.readAll().toBase64()));
        QCOMPARE(body.value("mimeType").toString(), QStringLiteral("audio/wav"));
        QVERIFY(body.value("seconds").toInt() >= 1);
        QCOMPARE(body.value("categories").toArray().size(), 5);

        // One form at a time: 1/3, 2/3, 3/3; two saved.
        const QList<bool> answers{true, false, true};
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE(calls.size(), i + 1);
            // What opening this form queued has run: the next one waits for its answer.
            QVERIFY(waitQueuedRun());
            QCOMPARE(calls.size(), i + 1);
            QCOMPARE(calls[i].prefill.index, i + 1);
            QCOMPARE(calls[i].prefill.count, 3);
            // The function is copied out of the list because calling it can append to `calls`; the
            // list may then move its elements while the call is still running.
            const auto done = calls[i].done; // answering opens the next form
            done(answers[i]);
        }
        QCOMPARE(calls[0].prefill.line.productName, QStringLiteral("Samsung Galaxy A15"));
        // The second line was bought in cartons, so the form gets the cartons times their size and
        // not the number that was spoken.
        QCOMPARE(calls[1].prefill.quantityText(), QStringLiteral("48"));
        QTRY_COMPARE(screen->savedCount(), 2);
        QTRY_VERIFY(!screen->draft());
        QVERIFY(screen->visibleTexts().contains(QStringLiteral("2 saved")));
        grabTo(m_window.get(), QStringLiteral("voice-saved-en"));

        RawSql sql(*m_env->db);
        // The draft leaves the screen but stays in the database with its three lines, the refused
        // one included.
        QCOMPARE(sql.select(QStringLiteral("SELECT id FROM voice_drafts")).size(), 1);
        QCOMPARE(sql.select(QStringLiteral("SELECT id FROM voice_draft_lines")).size(), 3);

        // The texts are provided on the application, and the event is sent straight to the screen.
        // The message with the count has to be built anew in French, not merely kept from before.
        AppLocalizations::provide(qApp, AppLocalizations::french());
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(screen, &change);
        QTRY_VERIFY(screen->visibleTexts().contains(QStringLiteral("2 enregistrés")));
        QCOMPARE(screen->recordLabel(), QStringLiteral("Cliquez pour parler"));
        grabTo(m_window.get(), QStringLiteral("voice-saved-fr"));
    }

    void leavingDuringAFormEndsTheQueue()
    {
        setUpStore();
        QList<FormCall> calls;
        auto *screen = openScreen([this] { return fakeRecorder(recorderScript(QString(), 8000)); }, &calls);
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->isRecording());
        QTRY_VERIFY(!recorderArgs().isEmpty()); // the program listens for the interrupt
        QVERIFY(waitASecondRecorded(screen));
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 20000);
        // Copied for the same reason as in the test above: the answer makes the screen append the
        // second call.
        auto first = calls[0].done;
        first(true);
        QTRY_COMPARE(calls.size(), 2);
        // The callback in `calls` outlives the screen. Answering it below must neither touch the
        // destroyed screen nor open the form for the third line.
        m_window.reset(); // the screen goes while the second form is open
        auto second = calls[1].done;
        second(true);
        // What the answer queued has run and no request is under way: no form followed.
        QVERIFY(waitRequestsSettled());
        QCOMPARE(calls.size(), 2);
    }

    void aShortRecordingIsNotSent()
    {
        setUpStore();
        QList<FormCall> calls;
        auto *screen = openScreen([this] { return fakeRecorder(recorderScript(QString(), 8000)); }, &calls);
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->isRecording());
        // The limit of 800 ms keeps the recording under a second. If the script is slower than
        // that, the test fails here and does not go on to record something long enough to be sent.
        QTRY_VERIFY_WITH_TIMEOUT(!recorderArgs().isEmpty(), 800);
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->isRecording());
        // What the stop queued has run and no request is under way: nothing was sent.
        QVERIFY(waitRequestsSettled());
        QVERIFY(voiceRequests().isEmpty());
        // Too short is not treated as a failure: the screen goes back to rest without a notice.
        QVERIFY(!screen->notice());
        QVERIFY(!screen->isBusy());
        QCOMPARE(recordingFiles().size(), 1); // kept where it was written
    }

    void failuresShowTheOneNotice_data()
    {
        QTest::addColumn<QString>("fault");
        // The three faults strike at different points: when the recording is stopped, when it is
        // sent, and when the program is started. The user sees the same sentence for each.
        QTest::newRow("the capture left nothing") << "capture";
        QTest::newRow("the service failed") << "service";
        QTest::newRow("the program cannot run") << "start";
    }
    void failuresShowTheOneNotice()
    {
        QFETCH(QString, fault);
        setUpStore();
        QList<FormCall> calls;
        // 10 bytes are below what counts as audio, so stopping fails. The other rows get a usable
        // recording.
        const int bytes = fault == u"capture" ? 10 : 8000;
        auto *screen = openScreen([this, bytes] { return fakeRecorder(recorderScript(QString(), bytes)); }, &calls);
        if (fault == u"service")
            m_env->backend->failWith(QStringLiteral("/stores/%1/voice-intake").arg(m_env->storeId()), 500, "{}");
        // Done after the screen has opened and found its recorder, so the start fails and not the
        // search. The file still exists, which sets this apart from a program that has vanished.
        if (fault == u"start")
            QFile::setPermissions(toolDir() + QStringLiteral("/arecord"), QFile::ReadOwner);
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        // When the start fails no recording is under way, so a second click would be another
        // attempt to start and not a stop.
        if (fault != u"start") {
            QTRY_VERIFY(screen->isRecording());
            QTRY_VERIFY(!recorderArgs().isEmpty()); // the program listens for the interrupt
            QVERIFY(waitASecondRecorded(screen));
            QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            screen->notice(),
            std::optional<QString>(QStringLiteral("Could not understand that. Your recording is kept.")), 20000);
        QVERIFY(!screen->isRecording());
        QVERIFY(!screen->isBusy());
        QVERIFY(calls.isEmpty());
        // These faults leave the recorder in place, and the user may try again; it is dropped when
        // the program itself is gone.
        QVERIFY(screen->hasRecorder());
        QVERIFY(screen->visibleTexts().contains(*screen->notice()));
        if (fault == u"service") {
            // Checked for this row alone: in the capture row the unusable file is removed, and in
            // the start row none was written.
            QCOMPARE(recordingFiles().size(), 1); // the recording is kept
            grabTo(m_window.get(), QStringLiteral("voice-failed-en"));
        }
    }

    void withoutARecorderTheScreenSaysWhatToInstall()
    {
        setUpStore();
        QList<FormCall> calls;
        // Counts how often the screen looks for a recorder: once on opening and once more on the
        // press, which makes 2 below.
        int searches = 0;
        auto *screen = openScreen(
            [&searches]() -> std::shared_ptr<LinuxCommandRecorder> {
                ++searches;
                return nullptr;
            },
            &calls);
        const QString install =
            QStringLiteral("Voice recording needs one of these programs installed on this computer: "
                           "pipewire-bin, pulseaudio-utils, alsa-utils. Install one, then press the "
                           "button again.");
        QVERIFY(!screen->hasRecorder());
        QCOMPARE(screen->recordLabel(), QStringLiteral("Recording unavailable"));
        QCOMPARE(screen->recordButton()->property("recordState").toString(), QStringLiteral("unavailable"));
        // The button stays enabled although nothing can be recorded, since pressing it is how the
        // user makes the screen search again after installing a program.
        QVERIFY(screen->recordButton()->isEnabled());
        QVERIFY(screen->visibleTexts().contains(install));
        grabTo(m_window.get(), QStringLiteral("voice-unavailable-en"));
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(KivoSnackBarHost::of(m_window.get())->current());
        QCOMPARE(KivoSnackBarHost::of(m_window.get())->current()->message(), install);
        QCOMPARE(searches, 2);
        QVERIFY(!screen->isRecording());
    }

    void aVanishedProgramDropsTheRecorder()
    {
        setUpStore();
        QList<FormCall> calls;
        auto *screen = openScreen([this] { return fakeRecorder(recorderScript(QString(), 8000)); }, &calls);
        QVERIFY(screen->hasRecorder());
        // The screen already holds a recorder for this path, so the loss is noticed when the click
        // tries to start it.
        QFile::remove(toolDir() + QStringLiteral("/arecord"));
        // The next search finds nothing either.
        m_tools->remove();
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->hasRecorder());
        // A missing program leads to the "unavailable" state and not to the general failure
        // notice, which speaks of a recording that was kept; here there is none.
        QVERIFY(!screen->notice());
        QCOMPARE(screen->recordLabel(), QStringLiteral("Recording unavailable"));
    }

    // espeak-ng speaks a sentence; taken to 16 kHz mono it is what the recorder leaves, and it
    // reaches the backend byte for byte.
    void realSpeechTravelsTheWholeWay()
    {
        const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        // Without espeak-ng the test fails and is not skipped.
        QVERIFY2(!espeak.isEmpty(), "espeak-ng is installed by scripts/install-deps");
        const QString spoken = m_tools->filePath(QStringLiteral("spoken.wav"));
        QCOMPARE(QProcess::execute(espeak, {"-v", "fr", "-w", spoken,
                                            "Douze cartons de Malta, vingt-quatre bouteilles chacun, neuf mille francs "
                                            "le carton."}),
                 0);
        QFile in(spoken);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The rate is taken from the file, because the synthesiser chooses its own; to16k then
        // works for whichever it is.
        const auto [samples, rate] = samplesOf(in.readAll());
        QVERIFY(samples.size() > rate); // more than a second of speech
        const QList<qint16> resampled = to16k(samples, rate);
        // Guards against silence: without a sample louder than 1000 the rest of the test would
        // pass on an empty sound.
        QVERIFY(std::any_of(resampled.begin(), resampled.end(), [](qint16 s) { return std::abs(s) > 1000; }));
        const QByteArray wav = wavOf(resampled);
        const QString prepared = m_tools->filePath(QStringLiteral("speech16k.wav"));
        QFile out(prepared);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(wav);
        out.close();

        setUpStore();
        QList<FormCall> calls;
        // The script copies the prepared file to the output path on the interrupt, so the screen
        // handles it as if the microphone had delivered it.
        auto *screen = openScreen([this, prepared] { return fakeRecorder(recorderScript(prepared)); }, &calls);
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->isRecording());
        QTRY_VERIFY(!recorderArgs().isEmpty()); // the program listens for the interrupt
        QVERIFY(waitASecondRecorded(screen));
        QTest::mouseClick(screen->recordButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 20000);
        const auto requests = voiceRequests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        const QByteArray sent = QByteArray::fromBase64(body.value("audioBase64").toString().toLatin1());
        QCOMPARE(sent, wav);
        // Reads the rate at byte 24 and the channel count at byte 22 from the bytes that were
        // sent, so the format is checked at the far end and not where it was made.
        QCOMPARE(qFromLittleEndian<quint32>(sent.constData() + 24), quint32(16000));
        QCOMPARE(qFromLittleEndian<quint16>(sent.constData() + 22), quint16(1));
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE(calls.size(), i + 1);
            const auto done = calls[i].done;
            // Refusing each line runs the queue to its end: the draft is then cleared just as
            // after saving, and the count stays at 0.
            done(false);
        }
        QTRY_VERIFY(!screen->draft());
        QCOMPARE(screen->savedCount(), 0);
    }
};

// The test class is declared in a .cpp file, so the meta-object code that moc generates for it has
// to be included here, after the class.
KIVO_TEST_MAIN(TestVoiceIntake)
#include "tst_voice_intake.moc"
