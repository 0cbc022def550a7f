#pragma once

// What the benchmarks that talk to a real kivo-backend share: running a task to its end on
// a local event loop, fresh ids, and a kivo-backend process with one user, one store and an
// access token. The backend binary is KIVO_BACKEND_BIN, else ../backend/kivo-backend next to
// the benchmark's build folder.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <SQLiteCpp/SQLiteCpp.h>
#include <qcoro/qcorotask.h>

#include <malloc.h>
#include <optional>
#include <stdexcept>

namespace Bench {

// `sales` synced sales of 500 in `storeId`, spread from a year ago to a minute ago (the day, the
// week and the year all hold some), each with two lines of 250 on the products "p0" … "p<products-1>"
// ("Product <n>"), inside the caller's transaction.
inline void seedSalesOverAYear(SQLite::Database &db, const std::string &storeId, int sales, int products)
{
    SQLite::Statement sale(db, "INSERT INTO local_sales (id, store_id, subtotal, grand_total, payment_method, "
                               "sync_status, remote_id, recorded_at) VALUES (?, ?, 500, 500, 'cash', 'synced', ?, ?)");
    SQLite::Statement line(db, "INSERT INTO local_sale_items (id, sale_id, product_id, product_name, quantity, "
                               "unit_price, cost_price, total_price, item_type) VALUES (?, ?, ?, ?, 1, 250, 100, 250, "
                               "'product')");
    const qint64 now = QDateTime::currentSecsSinceEpoch() - 60;
    const qint64 year = 365LL * 24 * 3600;
    for (int i = 0; i < sales; ++i) {
        const std::string id = QStringLiteral("sale-%1").arg(i).toStdString();
        sale.bind(1, id);
        sale.bind(2, storeId);
        sale.bind(3, QStringLiteral("srv-%1").arg(i).toStdString());
        sale.bind(4, int64_t(now - year + year * i / sales));
        sale.exec();
        sale.reset();
        for (int l = 0; l < 2; ++l) {
            const int p = (i * 2 + l) % products;
            line.bind(1, QStringLiteral("sale-%1_%2").arg(i).arg(l).toStdString());
            line.bind(2, id);
            line.bind(3, QStringLiteral("p%1").arg(p).toStdString());
            line.bind(4, QStringLiteral("Product %1").arg(p).toStdString());
            line.exec();
            line.reset();
        }
    }
}

// The peak resident memory of a stretch of work, in megabytes above what was resident when it
// began: the kernel's high-water mark of the process (VmHWM), brought down to the resident set
// by start(). Nothing samples meanwhile, so the work runs undisturbed and no short peak is missed.
// start() first gives the heap's free memory back to the system: what the fixture freed would
// otherwise stay resident and be used again by the work without the mark moving. Empty where the
// kernel does not let the mark be reset.
class PeakResidentGrowth {
public:
    PeakResidentGrowth() { start(); }
    void start()
    {
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_startMb = statusMegabytes("VmRSS:");
    }
    std::optional<double> megabytes() const
    {
        const std::optional<double> peak = statusMegabytes("VmHWM:");
        if (!m_reset || !peak || !m_startMb)
            return std::nullopt;
        return *peak - *m_startMb;
    }

    // A field of /proc/self/status given in kB ("VmRSS:", "VmHWM:"), in megabytes.
    static std::optional<double> statusMegabytes(const char *field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field)) {
                bool ok = false;
                const double kb = line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble(&ok);
                return ok ? std::optional<double>(kb / 1024.0) : std::nullopt;
            }
        return std::nullopt;
    }

private:
    bool m_reset = false;
    std::optional<double> m_startMb;
};

inline void runTask(QCoro::Task<> &&task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

inline QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A kivo-backend process with one user, one store and an access token.
struct BackendProcess {
    QProcess process;
    QString baseUrl;
    QString storeId;
    QString token;

    explicit BackendProcess(const QString &dataFile)
    {
        QString program = qEnvironmentVariable("KIVO_BACKEND_BIN");
        if (program.isEmpty())
            program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../backend/kivo-backend"));
        process.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFile});
        if (!process.waitForStarted(10000))
            throw std::runtime_error("kivo-backend did not start: " + program.toStdString());
        QString line;
        while (!line.contains(QLatin1String("listening"))) {
            if (!process.waitForReadyRead(10000))
                throw std::runtime_error("kivo-backend did not report its port");
            line += QString::fromUtf8(process.readAllStandardOutput());
        }
        const auto m = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(line);
        baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m.captured(1));

        // The backend has made its schema; add a user, a store and a token to it.
        SQLite::Database db(dataFile.toStdString(), SQLite::OPEN_READWRITE);
        db.setBusyTimeout(5000);
        const std::string user = uuid().toStdString();
        storeId = uuid();
        token = uuid() + uuid();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        SQLite::Statement u(db, "INSERT INTO users (id, name, role, created_at) VALUES (?, 'Bench', 'owner', ?)");
        u.bind(1, user);
        u.bind(2, static_cast<int64_t>(now));
        u.exec();
        SQLite::Statement s(db, "INSERT INTO stores (id, owner_id, name, created_at) VALUES (?, ?, 'Bench store', ?)");
        s.bind(1, storeId.toStdString());
        s.bind(2, user);
        s.bind(3, static_cast<int64_t>(now));
        s.exec();
        SQLite::Statement m2(db, "INSERT INTO store_members (store_id, user_id, role) VALUES (?, ?, 'owner')");
        m2.bind(1, storeId.toStdString());
        m2.bind(2, user);
        m2.exec();
        SQLite::Statement t(db, "INSERT INTO access_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
        t.bind(1, QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString());
        t.bind(2, user);
        t.bind(3, static_cast<int64_t>(now + 3600));
        t.exec();
    }
    ~BackendProcess()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace Bench
