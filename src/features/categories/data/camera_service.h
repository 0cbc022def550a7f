#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QWidget;

// The device's cameras, as the in-app camera uses them: list them, start one with a live
// preview, take a still JPEG picture, release it.

// A failure of the camera service; `code` "cameraPermission" means access was refused.
class CameraError : public std::runtime_error {
public:
    CameraError(QString code, const std::string &what) : std::runtime_error(what), m_code(std::move(code)) {}
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

enum class CameraLens { front, back, external };

struct CameraInfo {
    QString id;
    QString name;
    CameraLens lens = CameraLens::external;
};

// One started camera: high resolution, no audio, still pictures in JPEG.
class CameraController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts the camera; throws CameraError.
    virtual QCoro::Task<> initialize() = 0;
    // A new widget showing the live picture.
    virtual QWidget *createPreview(QWidget *parent) = 0;
    virtual QSize previewSize() const = 0;
    // Takes a still picture: the path of the file written. Throws on failure.
    virtual QCoro::Task<QString> takePicture() = 0;
    // Stops the camera.
    virtual void release() = 0;
};

class CameraService {
public:
    virtual ~CameraService() = default;
    virtual QCoro::Task<QList<CameraInfo>> availableCameras() = 0;
    virtual std::unique_ptr<CameraController> createController(const CameraInfo &camera) = 0;
};

// The cameras of this machine through Qt Multimedia; photos are written into `photoFolder`.
std::shared_ptr<CameraService> makeSystemCameraService(QString photoFolder);
