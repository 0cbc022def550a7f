#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

// One picture of a gallery: a hosted address or a file on this device, with an optional
// label.
struct GalleryImage {
    QString source;
    std::optional<QString> label;

    // The source starts with "http://" or "https://" (exactly; a capitalised scheme is a path).
    bool isRemote() const;
    bool operator==(const GalleryImage &) const = default;
};

// Draws one gallery picture filling its rectangle (cropped to fill, or fitted inside),
// with rounded corners: a hosted picture through the network loader (a tinted box while it
// loads), a local one from its file, which must still exist inside the application's own
// photo folder (tested each time it is drawn). A picture that cannot be shown gives the
// fallback: the tinted box with an image-not-available mark.
class GalleryImageView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { cover, contain };
    explicit GalleryImageView(QWidget *parent = nullptr);

    void setImage(const std::optional<GalleryImage> &image);
    std::optional<GalleryImage> image() const { return m_image; }
    void setFit(Fit fit)
    {
        m_fit = fit;
        update();
    }
    void setRadius(int radius)
    {
        m_radius = radius;
        update();
    }
    // Cross-fades from the picture shown to the new one over `ms`.
    void crossFadeTo(const GalleryImage &image, int ms);
    double fadeProgress() const { return m_fade; }

    enum class Shown { nothing, loading, picture, fallback };
    // What the current picture draws as.
    Shown shown() const;

    // The folder local pictures are read from.
    static QString photoFolder();
    // The picture of `image` when it can be shown now, else a null pixmap; `loading` tells
    // a hosted picture still on its way.
    static QPixmap pictureOf(const GalleryImage &image, bool *loading = nullptr);
    // Paints `image` into `box` the way the view does.
    static void paintImage(QPainter &painter, const QRectF &box, const std::optional<GalleryImage> &image, Fit fit,
                           double radius, const QColor &tint, double zoom = 1, QPointF pan = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<GalleryImage> m_image;
    std::optional<GalleryImage> m_previous;
    Fit m_fit = Fit::cover;
    int m_radius = 0;
    double m_fade = 1;
    QPointer<QVariantAnimation> m_fadeAnimation;
};

class GalleryViewer;

// A product's pictures: the selected one large (cross-fading in 260 ms when another is
// chosen), a counter pill ("2/5") with two or more, and under it a row of three thumbnails
// of the others in list order, the third covered by "+N" when more are left over (that one
// opens the viewer, the others select their picture). A tap on the large picture opens the
// full-screen viewer. Nothing is shown without pictures.
class ProductImageGallery : public QWidget {
    Q_OBJECT
public:
    // Builds the view laid along the bottom edge of the large picture.
    using OverlayBuilder = std::function<QWidget *(QWidget *parent)>;

    explicit ProductImageGallery(QList<GalleryImage> images, int height, OverlayBuilder overlay = {},
                                 QString heroTag = {}, QWidget *parent = nullptr);

    void setImages(const QList<GalleryImage> &images);
    const QList<GalleryImage> &images() const { return m_images; }
    int selectedIndex() const { return m_selected; }
    void select(int index);
    // The indexes shown in the three thumbnail slots (-1 for an empty slot) and the "+N"
    // text of the third ("" when none).
    QList<int> thumbnailIndexes() const;
    QString moreText() const;
    QString counterText() const;
    // The hero tag while the first picture is selected, else "".
    QString activeHeroTag() const;
    GalleryImageView *mainView() const { return m_main; }
    QWidget *thumbnail(int slot) const;
    void openViewer();
    GalleryViewer *viewer() const { return m_viewer; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void placeOverlay();

    QList<GalleryImage> m_images;
    int m_height;
    QString m_heroTag;
    int m_selected = 0;
    GalleryImageView *m_main = nullptr;
    QWidget *m_mainHolder = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_counter = nullptr;
    QWidget *m_thumbRow = nullptr;
    QList<QWidget *> m_slots;
    QList<GalleryImageView *> m_thumbViews;
    QList<QLabel *> m_thumbLabels;
    QList<QLabel *> m_more;
    QPointer<GalleryViewer> m_viewer;
};

// The full-screen viewer over a window: one page per picture on black, swiped sideways,
// each zoomable from 1x to 4x with its own zoom kept while the viewer is open; swiping is off
// while the page's last gesture ended zoomed above 1.01x. A close button, the counter pill
// with two or more pictures and the label of the current picture.
class GalleryViewer : public QWidget {
    Q_OBJECT
public:
    GalleryViewer(QList<GalleryImage> images, int index, QWidget *window);

    int currentIndex() const { return m_index; }
    bool isZoomed() const { return m_zoomed; }
    double zoomOf(int page) const { return m_zoom.value(page, 1.0); }
    // A zoom gesture on the current page that ends at `scale` (clamped to 1..4).
    void zoomTo(double scale);
    // A swipe: +1 to the next page, -1 to the previous; refused while zoomed.
    bool swipe(int direction);
    QString counterText() const;
    QString labelText() const;
    QWidget *closeButton() const { return m_close; }
    void closeViewer();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPage(int index);
    void refreshChrome();

    QList<GalleryImage> m_images;
    int m_index = 0;
    bool m_zoomed = false;
    QHash<int, double> m_zoom;
    QHash<int, QPointF> m_pan;
    QPoint m_pressAt;
    QPointF m_panAtPress;
    bool m_pressed = false;
    double m_opacity = 0;
    QWidget *m_close = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_label = nullptr;
};
