#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Where the IMEI scanner's pictures come from: a camera, or the pictures a test feeds. The
// source only hands frames over; reading barcodes in them is the scanner's own work.
class BarcodeFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether there is a camera to show at all; without one the scanner offers typed entry.
    virtual bool available() const = 0;
    // Starts the back camera, torch off.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual bool hasTorch() const = 0;
    virtual void setTorch(bool on) = 0;
    virtual bool torchOn() const = 0;
    // Changes between the back and the front camera.
    virtual void switchCamera() = 0;

signals:
    void frameReady(const QImage &frame);
};

// The computer's cameras through Qt Multimedia. Unavailable when none is found.
std::unique_ptr<BarcodeFrameSource> makeCameraFrameSource(QObject *parent = nullptr);

// The text of every barcode ZXing finds in the picture (any format), in the order found;
// a barcode without text gives none.
QList<std::optional<QString>> readBarcodes(const QImage &frame);
