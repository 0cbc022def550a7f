#pragma once

#include "core/widgets/kivo_page.h"

#include <QImage>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Navigator;
class BarcodeFrameSource;
class KivoBackButton;
class KivoButton;
class KivoTextField;
class QLabel;
class QToolButton;

// The full-screen IMEI scanner of "/scan-imei": the live picture, a guide frame and, under
// it, the instruction, the red box of the last rejected barcode and "Enter it by hand
// instead". It closes with the first IMEI (15 digits) read from a barcode, or with nothing.
// Without a camera it says so and takes the IMEI typed instead. A bare page: its own dark bar
// (the way back, the torch and the camera switch) lies over the picture.
class ImeiScanScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        // Makes the picture source (the camera unless a test feeds pictures).
        std::function<std::unique_ptr<BarcodeFrameSource>(QObject *parent)> frameSource;
        std::shared_ptr<Navigator> navigator; // where the screen leads, and the way back
    };
    explicit ImeiScanScreen(Dependencies deps, QWidget *parent = nullptr);
    ~ImeiScanScreen() override;

    // The barcodes of one picture, in the order the reader reported them.
    void handleBatch(const QList<std::optional<QString>> &values);

    std::optional<QString> rejectedValue() const { return m_rejected; }
    bool isDone() const { return m_done; }
    bool cameraAvailable() const;
    QString rejectedText() const;
    BarcodeFrameSource *frameSource() const { return m_source.get(); }

signals:
    // The screen's answer: the IMEI as text, or an invalid QVariant for nothing.
    void finished(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void retranslate() override;

private:
    void handleFrame(const QImage &frame);
    void finishWith(const QVariant &result);
    void submitTyped();
    void placeOverlay();

    Dependencies m_deps;
    std::unique_ptr<BarcodeFrameSource> m_source;
    QImage m_frame;
    QList<std::optional<QString>> m_inView; // the barcodes of the previous picture
    std::optional<QString> m_rejected;
    bool m_done = false;

    QWidget *m_bar = nullptr;
    KivoBackButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_torch = nullptr;
    QToolButton *m_switch = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_instruction = nullptr;
    QLabel *m_rejectedBox = nullptr;
    QLabel *m_noCamera = nullptr;
    KivoTextField *m_typed = nullptr;
    KivoButton *m_useTyped = nullptr;
    KivoButton *m_byHand = nullptr;
};
