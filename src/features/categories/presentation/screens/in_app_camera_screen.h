#pragma once

#include "core/widgets/kivo_page.h"
#include "features/categories/data/camera_service.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class QLabel;
class QStackedLayout;

// Takes one still photo with the device's camera: a live preview, a shutter, a camera switch
// when there is more than one camera, then "Retake" or "Use Photo". Closes with the photo's
// path on "Use Photo" and with nothing on the close button. Without a camera it says so in
// place of the preview. A bare page, black behind the picture.
class InAppCameraScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<CameraService> cameras;
        // Closes the screen with the photo's path, or with none.
        std::function<void(std::optional<QString>)> close;
    };

    explicit InAppCameraScreen(Dependencies deps, QWidget *parent = nullptr);
    ~InAppCameraScreen() override;

    // Why the camera shows no preview.
    enum class Problem { none, noCamera, permission, startFailed };

    bool isReady() const { return m_ready; }
    bool isCapturing() const { return m_capturing; }
    int cameraIndex() const { return m_index; }
    Problem problem() const { return m_error; }
    // The problem in the screen's language; empty when there is none.
    QString errorText() const;
    std::optional<QString> capturedPhoto() const { return m_captured; }
    bool hasSwitchButton() const;

    QCoro::Task<> initCamera();
    QCoro::Task<> switchCamera();
    QCoro::Task<> capture();
    void retake();
    void usePhoto();
    void closeScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    // A new language, or a new place whose language may differ.
    void retranslate() override { rebuild(); }

private:
    QCoro::Task<> startController(int index);
    void releaseController();
    void rebuild();
    void fillBody(QWidget *body);
    void applicationStateChanged(Qt::ApplicationState state);

    Dependencies m_deps;
    QList<CameraInfo> m_cameras;
    std::unique_ptr<CameraController> m_controller;
    int m_index = 0;
    bool m_ready = false;
    bool m_capturing = false;
    bool m_paused = false; // released while the application was inactive
    std::optional<QString> m_captured;
    Problem m_error = Problem::none;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
