#pragma once

#include "core/network/http_client.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>

// Lets requests that tests started and did not wait for (a background refresh, an unread
// count) come to their end before the process does, so that their suspended coroutines are
// not reported as leaks. Bounded: a request that never ends is left after 20 s.
inline void kivoDrainRequests()
{
    QDeadlineTimer deadline(20000);
    while (HttpClient::requestsInFlight() > 0 && !deadline.hasExpired())
        QTest::qWait(20);
    QTest::qWait(50); // what the last answers started (keyring writes, state updates)
}

// Test entry point: a QApplication (widgets may be built) with the standard paths in
// test mode, so no test ever touches the user's real data folders.
#define KIVO_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        QApplication app(argc, argv);                                                      \
        QApplication::setOrganizationName(QStringLiteral("KivoTests"));                    \
        QApplication::setApplicationName(QStringLiteral(#TestClass));                      \
        QStandardPaths::setTestModeEnabled(true);                                          \
        TestClass tc;                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        const int failures = QTest::qExec(&tc, argc, argv);                                \
        kivoDrainRequests();                                                               \
        return failures;                                                                   \
    }
