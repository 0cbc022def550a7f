/*
 * Runs the machine's cameras through Qt Multimedia: it lists the devices, opens one by its id,
 * shows its live picture and writes still JPEGs into one folder. The service creates a controller
 * for a chosen camera, and the controller holds the camera, the capture object and the session
 * that joins them. Starting and taking a picture each wait on a local Outcome, which folds Qt's
 * separate success, error and timer callbacks into one awaited result; a failed result leaves as a
 * CameraError. The camera must be running before a picture is taken.
 */
#include "features/categories/data/camera_service.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoWidget>
#include <qcoro/qcorosignal.h>

namespace {

// Turns the first of a success and a failure signal into one awaited outcome.
class Outcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void finish(bool ok, const QString &value)
    {
        // The first call wins. A time-out that fires after a success, or an error after a
        // time-out, is dropped, so done is emitted at most once.
        if (m_done)
            return;
        m_done = true;
        emit done(ok, value);
    }

signals:
    void done(bool ok, QString value);

private:
    bool m_done = false;
};

class QtCameraController : public CameraController {
public:
    QtCameraController(const QCameraDevice &device, QString folder) : m_folder(std::move(folder))
    {
        m_camera = new QCamera(device, this);
        m_capture = new QImageCapture(this);
        m_capture->setFileFormat(QImageCapture::JPEG);
        m_capture->setQuality(QImageCapture::HighQuality);
        m_session.setCamera(m_camera);
        m_session.setImageCapture(m_capture);
        // the highest resolution the camera offers
        QCameraFormat best;
        // Compares pixel counts. An empty QCameraFormat has the size -1 × -1, whose product is 1,
        // so a real format beats it. Among formats of equal size the first listed stays, whatever
        // its frame rate.
        for (const QCameraFormat &f : device.videoFormats())
            if (f.resolution().width() * f.resolution().height() >
                best.resolution().width() * best.resolution().height())
                best = f;
        // A device that lists no formats leaves best null, and the camera then keeps its own
        // default.
        if (!best.isNull())
            m_camera->setCameraFormat(best);
    }

    QCoro::Task<> initialize() override
    {
        // Also the context object of the connections and the timer below: when the coroutine ends
        // and destroys it, they go with it, so a late callback cannot touch a dead object.
        Outcome outcome;
        connect(m_camera, &QCamera::activeChanged, &outcome, [&outcome](bool active) {
            if (active)
                outcome.finish(true, {});
        });
        connect(m_camera, &QCamera::errorOccurred, &outcome,
                [&outcome](QCamera::Error, const QString &text) { outcome.finish(false, text); });
        QTimer::singleShot(10'000, &outcome, [&outcome] { outcome.finish(false, QStringLiteral("time-out")); });
        m_camera->start();
        // If start() activates the camera at once, done has already been emitted and awaiting it
        // would miss it, so this case returns here.
        if (m_camera->isActive())
            co_return;
        const auto [ok, text] = co_await qCoro(&outcome, &Outcome::done);
        if (!ok)
            throw CameraError(QStringLiteral("cameraFailed"), text.toStdString());
    }

    QWidget *createPreview(QWidget *parent) override
    {
        auto *view = new QVideoWidget(parent);
        // The session has one video output: a second preview takes the live picture away from the
        // first.
        m_session.setVideoOutput(view);
        return view;
    }

    QSize previewSize() const override
    {
        const QSize size = m_camera->cameraFormat().resolution();
        // With no valid resolution, 4 × 3 serves as a shape for the preview, not as a size in
        // pixels.
        return size.isValid() ? size : QSize(4, 3);
    }

    QCoro::Task<QString> takePicture() override
    {
        if (!QDir().mkpath(m_folder))
            throw CameraError(QStringLiteral("captureFailed"), "no photo folder");
        const QString path =
            QDir(m_folder).filePath(QStringLiteral("photo_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
        Outcome outcome;
        // Waits for imageSaved because it comes after the file is written; the path returned is
        // the one Qt reports.
        connect(m_capture, &QImageCapture::imageSaved, &outcome,
                [&outcome](int, const QString &file) { outcome.finish(true, file); });
        connect(m_capture, &QImageCapture::errorOccurred, &outcome,
                [&outcome](int, QImageCapture::Error, const QString &text) { outcome.finish(false, text); });
        QTimer::singleShot(15'000, &outcome, [&outcome] { outcome.finish(false, QStringLiteral("time-out")); });
        m_capture->captureToFile(path);
        const auto [ok, value] = co_await qCoro(&outcome, &Outcome::done);
        if (!ok)
            throw CameraError(QStringLiteral("captureFailed"), value.toStdString());
        co_return value;
    }

    void release() override { m_camera->stop(); }

private:
    QString m_folder;
    // Destroyed before the camera and the capture object, which are children of this QObject and
    // are deleted later by its base destructor.
    QMediaCaptureSession m_session;
    QCamera *m_camera = nullptr;
    QImageCapture *m_capture = nullptr;
};

class QtCameraService : public CameraService {
public:
    explicit QtCameraService(QString folder) : m_folder(std::move(folder)) {}

    QCoro::Task<QList<CameraInfo>> availableCameras() override
    {
        QList<CameraInfo> cameras;
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            // A device that reports no position keeps this value.
            CameraLens lens = CameraLens::external;
            if (device.position() == QCameraDevice::FrontFace)
                lens = CameraLens::front;
            else if (device.position() == QCameraDevice::BackFace)
                lens = CameraLens::back;
            cameras.append(CameraInfo{QString::fromUtf8(device.id()), device.description(), lens});
        }
        co_return cameras;
    }

    std::unique_ptr<CameraController> createController(const CameraInfo &camera) override
    {
        // CameraInfo carries the id but no device, so the list is read again; a camera unplugged
        // since it was listed ends in the throw below.
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            if (QString::fromUtf8(device.id()) == camera.id)
                return std::make_unique<QtCameraController>(device, m_folder);
        throw CameraError(QStringLiteral("cameraNotFound"), "the camera is gone");
    }

private:
    QString m_folder;
};

} // namespace

std::shared_ptr<CameraService> makeSystemCameraService(QString photoFolder)
{
    return std::make_shared<QtCameraService>(std::move(photoFolder));
}

#include "camera_service.moc"
