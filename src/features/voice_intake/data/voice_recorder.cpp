/*
 * Runs a recorder program as a child process and checks the file it leaves behind. start() first
 * ends any capture still held, then launches the program; stop() interrupts it, waits, and judges
 * the result by the file's size. Calls are meant for one thread with a running event loop, since
 * the waiting is done by coroutines and Qt signals.
 */
#include "features/voice_intake/data/voice_recorder.h"
#include "core/error/guarded.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <qcoro/qcorosignal.h>

LinuxCommandRecorder::LinuxCommandRecorder(VoiceCapture::FoundTool tool, QObject *parent)
    : QObject(parent), m_tool(std::move(tool))
{
}

LinuxCommandRecorder::~LinuxCommandRecorder()
{
    // A capture nobody stopped: end the program and let its process object go once it has.
    if (QProcess *process = m_process) {
        m_process = nullptr;
        // Left as a child, the process would be deleted along with the recorder, and QProcess's
        // destructor kills a running program, giving it no time to finish its file.
        process->setParent(nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        ::kill(pid_t(process->processId()), SIGINT);
        // The process is the timer's context, so the kill is dropped if the object is deleted
        // within the grace time.
        QTimer::singleShot(kStopGrace, process, [process] { process->kill(); });
    }
}

QCoro::Task<bool> LinuxCommandRecorder::hasPermission()
{
    co_return true;
}

QCoro::Task<> LinuxCommandRecorder::start(QString path)
{
    // Keeps the recorder alive while the coroutine is suspended. The recorder must be owned by a
    // shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    auto previous = stop();
    co_await std::move(previous);
    // Each capture gets its own buffer, so late output from an earlier program cannot end up in
    // this one's complaint.
    m_errors = std::make_shared<QByteArray>();
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    std::shared_ptr<QByteArray> errors = m_errors;
    process->setStandardOutputFile(QProcess::nullDevice()); // what it prints is not used
    connect(process, &QProcess::readyReadStandardError, process,
            [process, errors] { errors->append(process->readAllStandardError()); });
    const QString program = m_tool.program;
    const QStringList arguments = m_tool.tool.arguments(path);
    process->start(program, arguments);
    // Starting is at once (a fork and an exec); a failure is known before this returns.
    if (!process->waitForStarted(int(kStopGrace.count()))) {
        const QString message = process->errorString();
        // The error number is derived from the file: a program that exists but did not start
        // counts as EACCES, a missing one as ENOENT, which missingExecutableFrom looks for.
        const int code = QFileInfo::exists(program) ? EACCES : ENOENT;
        process->deleteLater();
        throw ProcessStartError(program, code, message);
    }
    m_process = process;
    m_path = path;
}

QCoro::Task<std::optional<QString>> LinuxCommandRecorder::stop()
{
    auto self = shared_from_this();
    // Both fields are emptied before the first wait, so a second stop() arriving meanwhile finds
    // the recorder idle and gives none.
    QProcess *process = std::exchange(m_process, nullptr);
    const std::optional<QString> path = std::exchange(m_path, std::nullopt);
    if (!process || !path) {
        if (process)
            process->deleteLater();
        co_return std::nullopt;
    }
    std::shared_ptr<QByteArray> errors = m_errors;
    if (process->state() != QProcess::NotRunning) {
        ::kill(pid_t(process->processId()), SIGINT);
        QPointer<QProcess> watched = process;
        auto finishing = qCoro(process, &QProcess::finished, kStopGrace);
        const auto ended = co_await std::move(finishing);
        if (!ended && watched && process->state() != QProcess::NotRunning)
            process->kill();
    }
    errors->append(process->readAllStandardError());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        // A killed program may not have ended yet. Deleting it on finished avoids blocking in
        // QProcess's destructor.
        process->setParent(nullptr);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    // The file decides, not the exit code, which is never looked at: 64 bytes count as no sound,
    // 65 as a recording.
    const QFileInfo file(*path);
    if (file.exists() && file.size() > kMinimumBytes)
        co_return *path;
    if (file.exists())
        QFile::remove(*path);
    const QString complaint = QString::fromUtf8(*errors).trimmed();
    const QString name = m_tool.tool.executable;
    throw VoiceCaptureFailure(complaint.isEmpty() ? name + QStringLiteral(" recorded no audio")
                                                  : name + QStringLiteral(": ") + complaint);
}

QCoro::Task<> LinuxCommandRecorder::dispose()
{
    auto self = shared_from_this();
    try {
        auto stopping = stop();
        co_await std::move(stopping);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[VoiceRecorder] stopping the recorder"), std::current_exception());
    }
}

std::shared_ptr<LinuxCommandRecorder> buildVoiceRecorder()
{
    auto tool = VoiceCapture::pickToolHere();
    if (!tool)
        return nullptr;
    return std::make_shared<LinuxCommandRecorder>(std::move(*tool));
}
