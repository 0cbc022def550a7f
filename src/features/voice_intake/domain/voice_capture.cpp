/*
 * Knows the recorder programs, finds one on the search path and describes what went wrong when
 * none can run. tools() is the single list behind both the search and the install hint, so a new
 * entry there reaches both.
 */
#include "features/voice_intake/domain/voice_capture.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace {

// Like the two below, asks for 16,000 mono samples of 16 bits a second, or 32,000 bytes of sound.
// The three must stay in step for recordings to be alike.
QStringList pwRecordArgs(const QString &path)
{
    return {QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--format=s16"), path};
}

QStringList parecordArgs(const QString &path)
{
    return {QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
            QStringLiteral("--file-format=wav"), path};
}

QStringList arecordArgs(const QString &path)
{
    return {QStringLiteral("-q"),     QStringLiteral("-f"),
            QStringLiteral("S16_LE"), QStringLiteral("-r"),
            QStringLiteral("16000"),  QStringLiteral("-c"),
            QStringLiteral("1"),      QStringLiteral("-t"),
            QStringLiteral("wav"),    path};
}

} // namespace

const QList<LinuxCaptureTool> &VoiceCapture::tools()
{
    // The order is the order of preference, as pickTool takes the first match.
    static const QList<LinuxCaptureTool> list{
        {QStringLiteral("pw-record"), QStringLiteral("pipewire-bin"), &pwRecordArgs},
        {QStringLiteral("parecord"), QStringLiteral("pulseaudio-utils"), &parecordArgs},
        {QStringLiteral("arecord"), QStringLiteral("alsa-utils"), &arecordArgs},
    };
    return list;
}

std::optional<VoiceCapture::FoundTool> VoiceCapture::pickTool(const ProgramTest &isProgram, const QString &searchPath)
{
    // Empty and relative entries are skipped, so the result does not depend on the working
    // directory.
    QStringList dirs;
    for (const QString &dir : searchPath.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    // Tools form the outer loop, so preference beats path order: with "/a:/b", parecord in /a and
    // pw-record in /b, the result is /b/pw-record.
    for (const LinuxCaptureTool &tool : tools()) {
        for (const QString &dir : dirs) {
            const QString program = dir + u'/' + tool.executable;
            if (isProgram(program))
                return FoundTool{tool, program};
        }
    }
    return std::nullopt;
}

std::optional<VoiceCapture::FoundTool> VoiceCapture::pickToolHere()
{
    const QString path = qEnvironmentVariable("PATH");
    return pickTool(
        [](const QString &program) {
            // Directories can carry the executable bit too, hence the isFile test.
            const QFileInfo info(program);
            return info.exists() && info.isFile() && info.isExecutable();
        },
        path);
}

QString VoiceCapture::installHint()
{
    QStringList packages;
    for (const LinuxCaptureTool &tool : tools())
        if (!packages.contains(tool.packageHint))
            packages.append(tool.packageHint);
    return packages.join(QStringLiteral(", "));
}

VoiceCaptureFailure::VoiceCaptureFailure(QString message) : m_message(std::move(message)), m_what(text().toUtf8()) {}

// m_what reads the members because the parameters have been moved from, so it must be declared
// after them in the class.
ProcessStartError::ProcessStartError(QString executable, int errorCode, QString message)
    : m_executable(std::move(executable)), m_errorCode(errorCode), m_message(std::move(message)),
      m_what(QStringLiteral("%1: %2 (%3)").arg(m_executable, m_message).arg(m_errorCode).toUtf8())
{
}

std::optional<QString> VoiceCapture::missingExecutableFrom(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so it is turned away first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ProcessStartError &e) {
        // The message is checked as well, for a missing program reported under another number.
        // Other errors give none.
        if (e.errorCode() == ENOENT || e.message().toLower().contains(QLatin1String("no such file")))
            return e.executable();
    } catch (...) {
    }
    return std::nullopt;
}
