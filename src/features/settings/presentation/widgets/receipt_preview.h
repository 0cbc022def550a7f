#pragma once

#include "core/error/failure.h"
#include "core/utils/currency.h"
#include "features/pos/domain/receipt_template.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;

// The receipt the real builder makes from a layout, on sample figures, drawn as a picture in
// a paper-white card. It draws at once when made, then a quiet delay after the last change of
// its inputs, so that a burst of edits draws once. A failed drawing keeps the last picture (or
// shows the failure text when there is none).
class ReceiptPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 220;

    struct Inputs {
        ReceiptTemplate layout = ReceiptTemplate::standard();
        KivoCurrency currency = KivoCurrency::xaf();
        QString headerText;
        QString footerText;
        QString storeName;
        QString storeCity;
        QString storePhone;
        bool operator==(const Inputs &) const = default;
    };

    explicit ReceiptPreview(Inputs inputs, QWidget *parent = nullptr);

    // New inputs: the pending drawing is put off to kQuietMs from now.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The last picture as PNG bytes (none before the first drawing).
    const std::optional<QByteArray> &picture() const { return m_png; }
    const QImage &image() const { return m_image; }
    bool isBusy() const { return m_busy; }
    const std::optional<Failure> &lastError() const { return m_error; }
    // How many drawings were made.
    int renderCount() const { return m_renders; }
    bool isPending() const { return m_timer.isActive(); }
    QLabel *caption() const { return m_caption; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    QRect cardRect() const;

    Inputs m_inputs;
    QTimer m_timer;
    std::optional<QByteArray> m_png;
    QImage m_image;
    bool m_busy = false;
    std::optional<Failure> m_error;
    int m_renders = 0;
    QLabel *m_caption = nullptr;
};
