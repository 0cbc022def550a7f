#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

// The desktop's sound recorder programs that voice intake can run, and how one is chosen.
// Each writes a WAV file (16 000 samples a second, one channel, signed 16-bit little-endian)
// at the path it is given last, and ends on SIGINT.
struct LinuxCaptureTool {
    QString executable;  // the program's file name, looked up on the search path
    QString packageHint; // the distribution package that provides it
    QStringList (*arguments)(const QString &outputPath) = nullptr;
};

namespace VoiceCapture {

// pw-record, parecord, arecord: the order in which they are preferred.
const QList<LinuxCaptureTool> &tools();

// A chosen tool and the absolute path of its program.
struct FoundTool {
    LinuxCaptureTool tool;
    QString program;
};

// Whether a path names a program that may be run.
using ProgramTest = std::function<bool(const QString &path)>;

// The first tool, in tool order, whose program `isProgram` accepts in one of the
// directories of `searchPath` (":"-separated; empty and relative entries are skipped, so a
// recorder is never looked up relative to the working folder); none when no tool is found.
std::optional<FoundTool> pickTool(const ProgramTest &isProgram, const QString &searchPath);
// The same over this process's PATH, accepting executable regular files (links followed).
std::optional<FoundTool> pickToolHere();

// "pipewire-bin, pulseaudio-utils, alsa-utils": the packages that provide a recorder.
QString installHint();

} // namespace VoiceCapture

// A capture that left no usable recording; the message names the program and what it said.
class VoiceCaptureFailure : public std::exception {
public:
    explicit VoiceCaptureFailure(QString message);
    QString message() const { return m_message; }
    // "VoiceCaptureFailure: " + the message.
    QString text() const { return QStringLiteral("VoiceCaptureFailure: ") + m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A recorder program that could not be started: its path, the operating system's error code
// (2 when there is no such file) and the platform's message.
class ProcessStartError : public std::exception {
public:
    ProcessStartError(QString executable, int errorCode, QString message);
    QString executable() const { return m_executable; }
    int errorCode() const { return m_errorCode; }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_executable;
    int m_errorCode = 0;
    QString m_message;
    QByteArray m_what;
};

namespace VoiceCapture {
// The program named by a start failure that says the program does not exist; none for any
// other failure.
std::optional<QString> missingExecutableFrom(const std::exception_ptr &error);
} // namespace VoiceCapture
