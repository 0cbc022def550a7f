#pragma once

#include "core/network/http_client.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_style.h"
#include "support/settle.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// Lets requests that tests started and did not wait for (a background refresh, an unread
// count) come to their end before the process does, with the keyring writes and the state
// updates their answers start, so that their suspended coroutines are not reported as leaks.
// Bounded: what never ends is left after 20 s.
inline void kivoDrainRequests()
{
    QDeadlineTimer deadline(20000);
    const auto idle = [] { return HttpClient::requestsInFlight() == 0 && SecureStorageService::jobsInFlight() == 0; };
    while (!deadline.hasExpired()) {
        if (!QTest::qWaitFor(idle, int(deadline.remainingTime())))
            return;
        // What the last answers queued runs; it may start another request or keyring job.
        waitQueuedRun();
        if (idle())
            return;
    }
}

// Warnings that reveal a lifetime fault: two painters on one device, an animation whose
// target is gone, a paint inside a paint. Each one fails the test that was running (also
// when the test ignores it: such a warning is never expected), or the whole executable when
// no test was.
class KivoLifetimeWarnings {
public:
    static bool isLifetimeWarning(QtMsgType type, const QString &message)
    {
        if (type != QtWarningMsg && type != QtCriticalMsg)
            return false;
        static const QRegularExpression pattern(
            QStringLiteral("^QPainter::begin: A paint device can only be painted by one painter at a time"
                           "|^QPainter::begin: Paint device returned engine == 0"
                           "|^QPainter::[A-Za-z]+: Painter not active"
                           "|^QPropertyAnimation: you're trying to animate"
                           "|^QPropertyAnimation::updateState"
                           "|^QWidget::repaint: Recursive repaint detected"
                           "|^QObject::startTimer: Timers cannot be started from another thread"
                           "|^QGraphicsEffect"));
        return pattern.match(message).hasMatch();
    }

    // Installs the check over Qt Test's own handler (which must be in place already).
    static void install() { previous() = qInstallMessageHandler(&KivoLifetimeWarnings::handle); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    // Lifetime warnings seen while no test function ran.
    static int &outsideTests()
    {
        static int n = 0;
        return n;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (previous())
            previous()(type, context, message);
        if (!isLifetimeWarning(type, message))
            return;
        if (QTest::currentTestFunction()) {
            const QByteArray text = "Lifetime warning: " + message.toUtf8();
            QTest::qFail(text.constData(), context.file ? context.file : __FILE__,
                         context.file ? context.line : __LINE__);
        } else {
            ++outsideTests();
        }
    }
};

// Test entry point: a QApplication (widgets may be built) with the standard paths in
// test mode, so no test ever touches the user's real data folders, and the application's
// style put on as the application puts it on at start (the light theme), so that screens
// wear their looks. Lifetime warnings fail the test (see KivoLifetimeWarnings).
#define KIVO_TEST_MAIN(TestClass)                                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        QApplication::setOrganizationName(QStringLiteral("KivoTests"));                                                \
        QApplication::setApplicationName(QStringLiteral(#TestClass));                                                  \
        QStandardPaths::setTestModeEnabled(true);                                                                      \
        AppStyle::install();                                                                                           \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        QTest::qInit(&tc, argc, argv);                                                                                 \
        KivoLifetimeWarnings::install();                                                                               \
        int failures = QTest::qRun();                                                                                  \
        kivoDrainRequests();                                                                                           \
        KivoLifetimeWarnings::uninstall();                                                                             \
        QTest::qCleanup();                                                                                             \
        if (KivoLifetimeWarnings::outsideTests() > 0) {                                                                \
            qCritical("%d lifetime warning(s) outside the test functions", KivoLifetimeWarnings::outsideTests());      \
            ++failures;                                                                                                \
        }                                                                                                              \
        return failures;                                                                                               \
    }
