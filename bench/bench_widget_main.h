#pragma once

// The main of a benchmark that shows screens: the offscreen platform unless one is named, the
// test-mode data folders, and a temporary box folder with "app_cache" open, as the screens
// read their cache from it.
#include "core/storage/box_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

namespace Bench {

// A screen's rows read bare, the reference its figures are set against: the database file
// opened, one prepared statement with the store bound, every column of every row stepped
// through, no model. Returns the milliseconds taken.
inline double bareReadMs(const QString &file, const char *sql, const QString &storeId)
{
    QElapsedTimer timer;
    timer.start();
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql);
    st.bind(1, storeId.toStdString());
    qint64 n = 0;
    while (st.executeStep()) {
        for (int c = 0; c < st.getColumnCount(); ++c)
            n += st.getColumn(c).getBytes();
    }
    benchmark::DoNotOptimize(n);
    return timer.nsecsElapsed() / 1e6;
}

inline int runScreenBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir boxes;
    BoxStore::setDirectory(boxes.path());
    BoxStore::open(QStringLiteral("app_cache"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace Bench
