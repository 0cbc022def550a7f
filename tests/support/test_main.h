#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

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
        return QTest::qExec(&tc, argc, argv);                                              \
    }
