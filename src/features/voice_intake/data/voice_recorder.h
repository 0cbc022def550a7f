#pragma once

#include "features/voice_intake/domain/voice_capture.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QProcess;

// Records one WAV file at a time with one of the desktop's recorder programs, run directly
// (no shell) as a child process and ended with SIGINT. Idle or recording: either a process
// and its output path are held, or neither.
class LinuxCommandRecorder : public QObject, public std::enable_shared_from_this<LinuxCommandRecorder> {
    Q_OBJECT
public:
    // How long a program may take to end after SIGINT before it is killed.
    static constexpr std::chrono::milliseconds kStopGrace{3000};
    // A file of this many bytes or fewer holds no sound (a WAV header is 44).
    static constexpr qint64 kMinimumBytes = 64;

    explicit LinuxCommandRecorder(VoiceCapture::FoundTool tool, QObject *parent = nullptr);
    ~LinuxCommandRecorder() override;

    const VoiceCapture::FoundTool &tool() const { return m_tool; }
    bool isRecording() const { return m_process != nullptr; }

    // The desktop asks no permission of its own: always true.
    QCoro::Task<bool> hasPermission();
    // Ends a capture still running (its failure reaches the caller), then starts the program
    // writing into `path`. Throws ProcessStartError when the program cannot be run.
    QCoro::Task<> start(QString path);
    // Ends the capture: SIGINT, then SIGKILL when the program has not ended within
    // kStopGrace. Gives the path when the file holds more than kMinimumBytes, none when
    // idle; otherwise removes the file and throws VoiceCaptureFailure with the program's own
    // complaint, or "<program> recorded no audio". Always leaves the recorder idle.
    QCoro::Task<std::optional<QString>> stop();
    // stop(), its result and failure ignored (the owner goes away).
    QCoro::Task<> dispose();

private:
    VoiceCapture::FoundTool m_tool;
    QProcess *m_process = nullptr;
    std::optional<QString> m_path;
    std::shared_ptr<QByteArray> m_errors = std::make_shared<QByteArray>();
};

// A recorder over the first recorder program found on PATH; none when there is none.
std::shared_ptr<LinuxCommandRecorder> buildVoiceRecorder();
