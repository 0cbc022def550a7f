// A cold start of the real application to its home: the kivo binary started in a data folder of
// its own holding 100,000 sales (two lines each, over the past year) and 50,000 products, with an
// owner signed in (tokens, user and store in the keyring, the store list in "app_cache"). Each run
// is timed from the fork to the line "kivo-mark home-painted" that kivo prints under
// KIVO_BENCH_MARK=1 when the day's revenue is first painted; the process's peak and current
// resident memory (VmHWM, VmRSS) are read at that moment, then it is killed. The backend address
// is a closed port of 127.0.0.1: the home is drawn from the local data alone.
//
// The splash stays at least 1.5 s, so the time a user waits includes that floor; the time the
// application itself takes is printed beside it (the splash's wait after its decision taken off).
//
// Bare reference, in the same run: a program of this build (this executable, the same Qt and
// kivo libraries loaded) that opens one plain 1280 x 800 window, timed from the fork to its first
// paint; and today's figures as one bare SQL aggregate over the same file.
//
// Runs in a D-Bus session and keyring of its own (dbus-run-session and gnome-keyring-daemon)
// under a temporary HOME: the user's own keyring and data are never touched. The application is
// KIVO_APP_BIN, else the kivo built beside this benchmark; KIVO_BENCH_RUNS runs (5 unless set);
// KIVO_BENCH_LOG names a file that gets the log of the application's last start, each line with
// the milliseconds since the process started.
#include "bench_support.h"
#include "core/models/store_model.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/hive_store_cache.h"
#include "core/storage/secure_storage_service.h"
#include "core/utils/startup_mark.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSales = 100000;
constexpr int kProducts = 50000;
const char *const kStore = "bench-store";
const char *const kInnerFlag = "KIVO_BENCH_STARTUP_INNER";

double monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// ---- the data folder ---------------------------------------------------------------------

// The store's products and sales, written with bare statements in one transaction into the
// database file the application opens (its schema made by AppDatabase first).
void seedDatabase()
{
    const QString path = AppDatabase::defaultPath();
    {
        AppDatabase create(path);
        RawSql(create).select(QStringLiteral("SELECT 1")); // the file and its tables are made
    }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement product(db, "INSERT INTO local_products (id, store_id, custom_name, cost_price, selling_price, "
                                  "quantity, low_stock_threshold, tracks_stock, is_active, sync_status, category) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 5, 1, 1, 'synced', 'general')");
    for (int i = 0; i < kProducts; ++i) {
        product.bind(1, QStringLiteral("p%1").arg(i).toStdString());
        product.bind(2, kStore);
        product.bind(3, QStringLiteral("Product %1").arg(i).toStdString());
        product.bind(4, int64_t(100 + i % 50));
        product.bind(5, int64_t(250 + i % 50));
        product.bind(6, int64_t(i % 40));
        product.exec();
        product.reset();
    }
    Bench::seedSalesOverAYear(db, kStore, kSales, kProducts);
    tx.commit();
}

// A token whose payload's "exp" is `exp` (the application reads no signature).
QString tokenExpiringAt(qint64 exp)
{
    const auto part = [](const QJsonObject &o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(
        part({{QStringLiteral("alg"), QStringLiteral("HS256")}}) + '.' +
        part({{QStringLiteral("sub"), QStringLiteral("bench-owner")}, {QStringLiteral("exp"), exp}}) + ".c2lnbmF0dXJl");
}

// The owner signed in: tokens valid for a month, the user, the store list and the current store
// in the keyring; the store list and the last active store in "app_cache".
void seedSession()
{
    StoreModel store;
    store.id = QString::fromLatin1(kStore);
    store.name = QStringLiteral("Bench store");
    store.city = QStringLiteral("Douala");
    store.role = QStringLiteral("owner");
    store.ownerId = QStringLiteral("bench-owner");

    BoxStore::open(QStringLiteral("app_cache"));
    HiveStoreCache::saveStores({store});
    HiveStoreCache::saveLastActiveStoreId(store.id);
    BoxStore::closeAll();

    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("bench-owner")},
                           {QStringLiteral("name"), QStringLiteral("Bench Owner")},
                           {QStringLiteral("phone"), QStringLiteral("+237600000000")},
                           {QStringLiteral("role"), QStringLiteral("owner")}};
    const qint64 month = QDateTime::currentSecsSinceEpoch() + 30LL * 24 * 3600;
    const std::map<QString, QString> entries{
        {SecureStorageService::accessTokenKey, tokenExpiringAt(month)},
        {SecureStorageService::refreshTokenKey, tokenExpiringAt(month + 3600)},
        {SecureStorageService::userDataKey, QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))},
        {SecureStorageService::storesDataKey,
         QString::fromUtf8(QJsonDocument(QJsonArray{store.toJson()}).toJson(QJsonDocument::Compact))},
        {SecureStorageService::currentStoreIdKey, store.id},
    };
    SecureStorageService keyring;
    bool written = true;
    Bench::runTask([](SecureStorageService &k, const std::map<QString, QString> &e, bool &ok) -> QCoro::Task<> {
        try {
            for (const auto &[key, value] : e)
                co_await k.write(key, value);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_startup: the keyring refused the session: %s\n", error.what());
            ok = false;
        }
    }(keyring, entries, written));
    if (!written)
        std::exit(1);
}

// A port of 127.0.0.1 nothing listens on: bound, read and closed again.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        std::perror("bench_startup: no port");
        std::exit(1);
    }
    close(fd);
    return ntohs(a.sin_port);
}

// ---- one start -------------------------------------------------------------------------------

struct Start {
    bool ok = false;
    double forkToMarkMs = 0;
    // Every "kivo-mark <name> <ms>" line seen: the process's own milliseconds since its start.
    std::map<std::string, double> marks;
    double hwmMiB = 0;
    double rssMiB = 0;
    std::string log;
};

double statusMiB(pid_t pid, const char *field)
{
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::atof(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return kb / 1024.0;
}

// Starts `argv` with `env` added, reads its standard error until the line "kivo-mark <mark>",
// then reads its memory and kills it. Fails after `limitMs` or when the process ends first.
Start startUntil(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &mark,
                 double limitMs)
{
    Start out;
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> envText = env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(env.begin(), env.end(), [&](const std::string &x) { return x.rfind(name + '=', 0) == 0; }))
            envText.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    std::vector<char *> args;
    for (std::string &a : argText)
        args.push_back(a.data());
    args.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return out;
    const double started = monotonicMs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    close(null);
    std::string pending;
    char buffer[4096];
    bool done = false;
    while (!done) {
        const double left = limitMs - (monotonicMs() - started);
        if (left <= 0) {
            out.log += "\n[bench_startup] no mark within the limit";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            out.log += "\n[bench_startup] the process ended before the mark";
            break;
        }
        pending.append(buffer, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            out.log += line + '\n';
            if (line.rfind("kivo-mark ", 0) != 0)
                continue;
            const size_t space = line.find(' ', 10);
            const std::string name = line.substr(10, space == std::string::npos ? std::string::npos : space - 10);
            out.marks[name] = space == std::string::npos ? 0 : std::atof(line.c_str() + space + 1);
            if (name == mark) {
                out.forkToMarkMs = monotonicMs() - started;
                out.hwmMiB = statusMiB(pid, "VmHWM");
                out.rssMiB = statusMiB(pid, "VmRSS");
                out.ok = true;
                done = true;
                break;
            }
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return out;
}

// ---- the benchmarks --------------------------------------------------------------------------

struct Samples {
    std::vector<double> ms;
    std::vector<double> ownMs;
    std::vector<double> hwm;
    std::vector<double> rss;
    std::map<std::string, std::vector<double>> marks;
};
std::map<std::string, Samples> g_samples;
std::string g_self;
std::string g_app;
std::vector<std::string> g_env;
double g_limitMs = 60000;

void runStarts(benchmark::State &state, const std::vector<std::string> &argv, const std::string &mark,
               const std::string &key)
{
    Samples &samples = g_samples[key];
    for (auto _ : state) {
        const Start s = startUntil(argv, g_env, mark, g_limitMs);
        if (!s.ok) {
            std::fprintf(stderr, "%s\n", s.log.c_str());
            state.SkipWithError("no mark");
            return;
        }
        if (const QString path = qEnvironmentVariable("KIVO_BENCH_LOG"); !path.isEmpty() && key == "home") {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(s.log.data(), qint64(s.log.size()));
        }
        state.SetIterationTime(s.forkToMarkMs / 1000.0);
        samples.ms.push_back(s.forkToMarkMs);
        samples.hwm.push_back(s.hwmMiB);
        samples.rss.push_back(s.rssMiB);
        for (const auto &[name, ms] : s.marks)
            samples.marks[name].push_back(ms);
        // The splash's wait after its decision is the floor it keeps, not work.
        const auto decided = s.marks.find("splash-decided");
        const auto left = s.marks.find("splash-left");
        const double wait = decided != s.marks.end() && left != s.marks.end() ? left->second - decided->second : 0;
        samples.ownMs.push_back(s.forkToMarkMs - wait);
    }
    state.counters["VmHWM_MiB"] = samples.hwm.empty() ? 0 : samples.hwm.back();
}

void BM_ColdStartToHomeFigures(benchmark::State &state)
{
    runStarts(state, {g_app}, "home-painted", "home");
}

void BM_BareWindowFirstPaint(benchmark::State &state)
{
    runStarts(state, {g_self, "--bare-window"}, "bare-painted", "bare");
}

void BM_BareTodayAggregate(benchmark::State &state)
{
    SQLite::Database db(AppDatabase::defaultPath().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement aggregate(
        db, "SELECT COUNT(*), COALESCE(SUM(s.grand_total), 0), "
            "COALESCE((SELECT SUM(i.cost_price * i.quantity) FROM local_sale_items i JOIN local_sales t "
            "ON t.id = i.sale_id WHERE t.store_id = ?1 AND t.recorded_at >= ?2), 0) "
            "FROM local_sales s WHERE s.store_id = ?1 AND s.recorded_at >= ?2");
    const qint64 midnight = QDate::currentDate().startOfDay().toSecsSinceEpoch();
    Samples &samples = g_samples["aggregate"];
    for (auto _ : state) {
        const double t = monotonicMs();
        aggregate.bind(1, kStore);
        aggregate.bind(2, int64_t(midnight));
        aggregate.executeStep();
        benchmark::DoNotOptimize(aggregate.getColumn(1).getInt64());
        aggregate.reset();
        samples.ms.push_back(monotonicMs() - t);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

class StartupReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const Samples &home = g_samples["home"];
        const Samples &bare = g_samples["bare"];
        if (home.ms.empty())
            return;
        std::printf("\ncold start to the home's figures painted (median of %zu): %.0f ms (goal under 1000 ms)\n",
                    home.ms.size(), median(home.ms));
        std::printf("  the same less the splash's wait for its 1.5 s minimum:  %.0f ms\n", median(home.ownMs));
        std::printf("  memory at the mark: VmHWM %.0f MiB, VmRSS %.0f MiB\n", median(home.hwm), median(home.rss));
        std::printf("  marks, ms since the process started (median):\n");
        std::vector<std::pair<double, std::string>> ordered;
        for (const auto &[name, values] : home.marks)
            ordered.emplace_back(median(values), name);
        std::sort(ordered.begin(), ordered.end());
        for (const auto &[ms, name] : ordered)
            std::printf("    %-16s %7.0f\n", name.c_str(), ms);
        if (!bare.ms.empty())
            std::printf("bare: a plain window of this build to its first paint:    %.0f ms (VmHWM %.0f MiB)\n",
                        median(bare.ms), median(bare.hwm));
        const Samples &aggregate = g_samples["aggregate"];
        if (!aggregate.ms.empty())
            std::printf("bare: today's figures as one SQL aggregate:               %.2f ms\n", median(aggregate.ms));
        if (!bare.ms.empty() && median(bare.ms) > 0)
            std::printf("ratio (home less the splash's wait / bare window):        %.1f\n",
                        median(home.ownMs) / median(bare.ms));
    }
};

// ---- the two processes around the benchmark ---------------------------------------------------

// The plain window of the bare reference.
int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    StartupMark::reachOnFirstPaint(&window, "bare-painted");
    window.show();
    return app.exec();
}

// Runs this benchmark again inside a D-Bus session and an unlocked keyring of its own, under a
// temporary HOME and XDG folders, and removes them afterwards.
int runInPrivateSession(char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QDir dir(root.path());
    for (const char *sub : {"home", "runtime", "data", "config", "cache"})
        dir.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto set = [&dir](const char *name, const char *sub) {
        qputenv(name, dir.filePath(QString::fromLatin1(sub)).toUtf8());
    };
    set("HOME", "home");
    set("XDG_RUNTIME_DIR", "runtime");
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_CACHE_HOME", "cache");
    qputenv(kInnerFlag, "1");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--"),
                                 const_cast<char *>("sh"), const_cast<char *>("-c"),
                                 const_cast<char *>("printf '\\n' | gnome-keyring-daemon --unlock "
                                                    "--components=secrets >/dev/null 2>&1; exec \"$0\" \"$@\"")};
        for (char **a = argv; *a; ++a)
            args.push_back(*a);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("bench_startup: dbus-run-session");
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return bareWindow(argc, argv);
    if (qgetenv(kInnerFlag) != "1")
        return runInPrivateSession(argv);

    QCoreApplication app(argc, argv);
    // The application's names, so that the data folder is the one kivo opens.
    QCoreApplication::setOrganizationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationName(QStringLiteral("kivo"));
    g_self = QCoreApplication::applicationFilePath().toStdString();
    QString program = qEnvironmentVariable("KIVO_APP_BIN");
    if (program.isEmpty())
        program = QStringLiteral(KIVO_APP_BIN_BUILT);
    g_app = QFileInfo(program).absoluteFilePath().toStdString();
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "bench_startup: no application at %s (KIVO_APP_BIN)\n", g_app.c_str());
        return 1;
    }

    const double seeding = monotonicMs();
    seedDatabase();
    seedSession();
    std::printf("seeded %d sales and %d products in %.0f ms\n", kSales, kProducts, monotonicMs() - seeding);

    g_env = {"QT_QPA_PLATFORM=offscreen", "KIVO_BENCH_MARK=1",
             "KIVO_API_BASE_URL=http://127.0.0.1:" + std::to_string(closedPort()) + "/api/v1",
             "KIVO_PROBE_HOSTS=127.0.0.1", "QT_MESSAGE_PATTERN=%{time process} %{message}"};
    const int runs = qEnvironmentVariableIsSet("KIVO_BENCH_RUNS") ? qEnvironmentVariableIntValue("KIVO_BENCH_RUNS") : 5;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_ColdStartToHomeFigures", BM_ColdStartToHomeFigures)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(std::max(1, runs));
    benchmark::RegisterBenchmark("BM_BareWindowFirstPaint", BM_BareWindowFirstPaint)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(std::max(1, runs));
    benchmark::RegisterBenchmark("BM_BareTodayAggregate", BM_BareTodayAggregate)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    StartupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
