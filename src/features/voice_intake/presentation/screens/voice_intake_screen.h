#pragma once

#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"
#include "features/voice_intake/data/voice_intake_repository.h"
#include "features/voice_intake/data/voice_recorder.h"
#include "features/voice_intake/domain/voice_draft.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;
class Navigator;
class CategoryTemplateRepository;
class KivoLoading;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class Session;

// Hands the add-product form's answer to the line queue that waits for it.
class VoiceFormRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void closed(bool saved);
};

// "Add stock by voice": one large button records what the user received (up to 90
// seconds), the recording is interpreted by the backend into a draft, and each line of the
// draft then opens the add-product form prefilled with it, one after the other; the screen
// counts the products saved.
class VoiceIntakeScreen : public KivoPage {
    Q_OBJECT
public:
    static constexpr int kMaxTicks = 90;

    // Opens the add-product form on a line and reports whether it saved a product.
    using OpenForm = std::function<void(QWidget *context, const VoicePrefill &prefill, std::function<void(bool)> done)>;

    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        std::shared_ptr<ApiClient> api;
        std::shared_ptr<CategoryTemplateRepository> templates; // none: an empty catalogue
        std::shared_ptr<const Session> session;
        // Finds a recorder program (buildVoiceRecorder when unset).
        std::function<std::shared_ptr<LinuxCommandRecorder>()> buildRecorder;
        // The folder recordings are written into (the user's documents when unset).
        std::function<QString()> recordingsFolder;
        // Through the navigator's add-product form when unset.
        OpenForm openForm;
        std::shared_ptr<Navigator> navigator;
    };

    explicit VoiceIntakeScreen(Dependencies deps, QWidget *parent = nullptr);
    ~VoiceIntakeScreen() override;

    // ---- for the shell and tests ----
    QPushButton *recordButton() const { return m_record; }
    bool isRecording() const { return m_recording; }
    bool isBusy() const { return m_busy; }
    int ticks() const { return m_ticks; }
    int savedCount() const { return m_saved; }
    std::optional<VoiceDraft> draft() const { return m_draft; }
    std::optional<QString> notice() const { return m_notice; }
    bool hasRecorder() const { return m_recorder != nullptr; }
    const QList<CategoryTemplate> &templates() const { return m_templates; }
    // The texts on show, top to bottom (hidden ones left out).
    QStringList visibleTexts() const;
    QString recordLabel() const;

    // What the button does: stops a recording in progress, else starts one.
    void toggle();
    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();

protected:
    void retranslate() override;

private:
    QCoro::Task<> interpret(QString file, qint64 seconds);
    QCoro::Task<> runQueue(VoiceDraft draft);
    QCoro::Task<bool> openLine(VoicePrefill prefill);
    void loadTemplates();
    QString storeId() const;
    void refresh();

    Dependencies m_deps;
    VoiceIntakeRepository m_repository;
    QList<CategoryTemplate> m_templates;
    std::shared_ptr<LinuxCommandRecorder> m_recorder;
    std::optional<VoiceDraft> m_draft;
    bool m_recording = false;
    bool m_busy = false;
    std::optional<QString> m_notice;
    int m_saved = 0;
    QElapsedTimer m_recordingClock; // runs from the start of the recording
    int m_ticks = 0;
    QTimer *m_tick = nullptr;

    QLabel *m_savedLabel = nullptr;
    QLabel *m_hint = nullptr;
    KivoLoading *m_loading = nullptr;
    QLabel *m_installNotice = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QWidget *m_review = nullptr;
    QLabel *m_checkTitle = nullptr;
    QLabel *m_checkBody = nullptr;
    QLabel *m_nothing = nullptr;
    QLabel *m_heardTitle = nullptr;
    QLabel *m_transcript = nullptr;
    QVBoxLayout *m_spans = nullptr;
    QPushButton *m_record = nullptr;
};
