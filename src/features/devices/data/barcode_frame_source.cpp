/*
 * Passes camera pictures on at a limited rate and, separately, reads the barcodes in one picture.
 * The camera source connects its video sink to a capture session once; starting, stopping and
 * switching then exchange the camera in that session, and accepted frames leave as images through
 * frameReady. readBarcodes keeps no state and is not called by the source: whoever receives an
 * image hands it over.
 */
#include "features/devices/data/barcode_frame_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

// Barcode texts as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {

class CameraFrameSource final : public BarcodeFrameSource {
public:
    explicit CameraFrameSource(QObject *parent) : BarcodeFrameSource(parent)
    {
        // The cameras are listed once, here; every index used later refers to this list.
        m_devices = QMediaDevices::videoInputs();
        m_session.setVideoSink(&m_sink);
        m_sinceLast.start();
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            // Reading barcodes takes time: a few pictures a second are enough.
            if (m_sinceLast.elapsed() < kFrameGapMs)
                return;
            // Restarted before the conversion, so the 150 ms count from the accepted frame, and a
            // frame that converts to a null image still uses up its turn.
            m_sinceLast.restart();
            const QImage image = frame.toImage();
            if (!image.isNull())
                emit frameReady(image);
        });
    }
    ~CameraFrameSource() override { stop(); }

    bool available() const override { return !m_devices.isEmpty(); }
    void start() override
    {
        if (!available())
            return;
        open(backIndex());
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
        // The session lets go of the camera before it is destroyed. Calling this with no camera
        // open does no harm.
        m_session.setCamera(nullptr);
        m_camera.reset();
    }
    bool running() const override { return m_camera && m_camera->isActive(); }
    bool hasTorch() const override { return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn); }
    void setTorch(bool on) override
    {
        if (!running() || !hasTorch())
            return;
        m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
    }
    bool torchOn() const override { return m_camera && m_camera->torchMode() == QCamera::TorchOn; }
    // Goes round the list: with three cameras 0, 1, 2 and then 0 again. It also starts the new
    // camera, even if none was running.
    void switchCamera() override
    {
        if (m_devices.size() < 2)
            return;
        open((m_index + 1) % int(m_devices.size()));
    }

private:
    // Falls back to the first camera when none reports facing back; the list must not be empty,
    // which start checks first.
    int backIndex() const
    {
        for (int i = 0; i < m_devices.size(); ++i)
            if (m_devices.at(i).position() == QCameraDevice::BackFace)
                return i;
        return 0;
    }
    void open(int index)
    {
        stop();
        m_index = index;
        m_camera = std::make_unique<QCamera>(m_devices.at(index));
        m_session.setCamera(m_camera.get());
        m_camera->start();
    }

    static constexpr qint64 kFrameGapMs = 150;
    QElapsedTimer m_sinceLast;
    QList<QCameraDevice> m_devices;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    int m_index = 0;
};

} // namespace

std::unique_ptr<BarcodeFrameSource> makeCameraFrameSource(QObject *parent)
{
    return std::make_unique<CameraFrameSource>(parent);
}

QList<std::optional<QString>> readBarcodes(const QImage &frame)
{
    QList<std::optional<QString>> values;
    if (frame.isNull())
        return values;
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    // The view does not own the pixels, so `grey` must live until reading is done. The row length
    // is passed because QImage pads rows to 4 bytes: a width of 641 takes 644.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        // A valid barcode without text is kept as an empty optional, so the caller can tell it
        // from a picture with no barcode, which gives an empty list.
        if (text.empty())
            values.append(std::nullopt);
        else
            values.append(QString::fromStdString(text));
    }
    return values;
}
