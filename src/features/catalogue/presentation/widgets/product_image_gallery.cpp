/*
 * Shows a product's pictures at two sizes: a large one with thumbnails in the page, and a
 * full-screen viewer over the window. Both draw through the same static painting function, which
 * asks for the pixmap at each paint, so a finished download needs only a repaint. In the gallery,
 * a tap changes the selected index, starts the cross-fade and then refills the thumbnails and
 * counter from that index. The viewer gets its own copy of the list and the starting index, so
 * paging there leaves the gallery's selection alone. Overlays, pills and thumbnail parts are in no
 * layout and are placed by hand whenever their holder is resized.
 */
#include "features/catalogue/presentation/widgets/product_image_gallery.h"

#include "core/motion/kivo_motion.h"
#include "core/storage/photo_folder.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_tint.h"
#include "core/widgets/network_image.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 4.0;
// A little slack above 1, so a page left at 1.005 still counts as not zoomed and the arrow keys
// can leave it.
constexpr double kZoomedAbove = 1.01;

QColor tintFor(const QWidget *w)
{
    return QColor::fromRgba(AppTheme::isDark(w) ? KivoColors::fillDark : KivoColors::fillLight);
}

// A pill over the photos in letters of `fontPx` pixels.
void markPill(QLabel *label, int fontPx)
{
    AppStyle::mark(label, AppStyle::Look::photoPill);
    QFont font = label->font();
    font.setPixelSize(fontPx);
    label->setFont(font);
}

// A thumbnail's label on a gradient from transparent to 70 % black along its foot.
class ThumbnailLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The gradient goes down first and the text over it. The painter has to end before the base
    // class opens its own, because a widget takes only one active painter at a time.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor::fromRgba(KivoColors::withAlpha(0xFF000000, 178)));
        p.fillRect(rect(), g);
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// ---- GalleryImage ----------------------------------------------------------------------------

bool GalleryImage::isRemote() const
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

// ---- GalleryImageView ------------------------------------------------------------------------

GalleryImageView::GalleryImageView(QWidget *parent) : QWidget(parent)
{
    // The loader is shared by all views, so its signal is filtered by address. The picture fading
    // out counts too, since it is still being drawn.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this](const QString &url) {
        if ((m_image && m_image->source == url) || (m_previous && m_previous->source == url))
            update();
    });
}

// Shows the picture at once. Stopping a fade part-way does not emit finished, so the values that
// handler would have set are set here by hand.
void GalleryImageView::setImage(const std::optional<GalleryImage> &image)
{
    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    m_image = image;
    m_previous.reset();
    m_fade = 1;
    update();
}

void GalleryImageView::crossFadeTo(const GalleryImage &image, int ms)
{
    // With the same source only the label can differ, so nothing fades and a fade already under
    // way goes on.
    if (m_image && m_image->source == image.source) {
        m_image = image;
        update();
        return;
    }
    const int duration = KivoMotion::of(this).d(ms);
    // With no time to fade in, or no picture to fade from, the change is immediate.
    if (duration <= 0 || !m_image) {
        setImage(image);
        return;
    }
    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    // The old picture must be saved before it is replaced. If B is still fading in over A when C
    // is chosen, A is dropped, B becomes the previous picture at full opacity, and C fades in over
    // it.
    m_previous = m_image;
    m_image = image;
    m_fade = 0;
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(KivoCurves::easeInCubic());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        m_fade = 1;
        m_previous.reset();
        update();
    });
    m_fadeAnimation = animation;
    // The animation deletes itself when it stops, and the QPointer in m_fadeAnimation then turns
    // null, so the checks before stop() never meet a dangling pointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QString GalleryImageView::photoFolder()
{
    return PhotoFolder::path();
}

// The flag is cleared first, so a local picture never reports loading. A null pixmap with the flag
// false therefore means the picture cannot be shown now, and shown() and paintImage() both take
// that as the fallback.
QPixmap GalleryImageView::pictureOf(const GalleryImage &image, bool *loading)
{
    if (loading)
        *loading = false;
    if (image.isRemote()) {
        NetworkImageLoader &loader = NetworkImageLoader::instance();
        const QPixmap pixmap = loader.pixmap(image.source);
        if (loading)
            *loading = loader.state(image.source) == NetworkImageLoader::State::loading;
        return pixmap;
    }
    // A path is read only inside the application's own photo folder, and only while the
    // file is still there.
    if (!PhotoFolder::holds(image.source))
        return {};
    // canonicalFilePath() resolves links and is empty for a file that does not exist, which gives
    // a null pixmap.
    return QPixmap(QFileInfo(image.source).canonicalFilePath());
}

GalleryImageView::Shown GalleryImageView::shown() const
{
    if (!m_image)
        return Shown::nothing;
    bool loading = false;
    const QPixmap pixmap = pictureOf(*m_image, &loading);
    // The pixmap is tested before the flag, so a picture that is already available wins over a
    // loading state.
    if (!pixmap.isNull())
        return Shown::picture;
    return loading ? Shown::loading : Shown::fallback;
}

// Opacity is left as the caller set it, which is how the cross-fade and the viewer's fade-in work.
// The clip and hints are confined by save() and restore(), so each way out after save() has to
// restore.
void GalleryImageView::paintImage(QPainter &painter, const QRectF &box, const std::optional<GalleryImage> &image,
                                  Fit fit, double radius, const QColor &tint, double zoom, QPointF pan)
{
    if (!image)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setClipPath(clip);
    bool loading = false;
    const QPixmap pixmap = GalleryImageView::pictureOf(*image, &loading);
    if (pixmap.isNull()) {
        // Only a cropped picture gets the tinted box. A fitted one leaves the background alone, as
        // the viewer has already painted its page black.
        if (fit == Fit::cover)
            painter.fillPath(clip, tint);
        // While a picture is loading the mark is held back, so it appears only once there is
        // nothing to wait for.
        if (!loading) {
            const QRectF mark(box.center() - QPointF(14, 14), QSizeF(28, 28));
            KivoIcons::drawMaterial(painter, mark, QStringLiteral("image_not_supported"),
                                    QColor::fromRgba(KivoColors::muted));
        }
        painter.restore();
        return;
    }
    QSizeF size = pixmap.deviceIndependentSize();
    const double sx = box.width() / size.width();
    const double sy = box.height() / size.height();
    // Cover takes the larger ratio and contain the smaller. For an 800x400 picture in a 320x240
    // box the ratios are 0.4 and 0.6: cover draws 480x240 and loses 80 px on each side, contain
    // draws 320x160 with 40 px free above and below. Zoom multiplies either result.
    const double scale = (fit == Fit::cover ? std::max(sx, sy) : std::min(sx, sy)) * zoom;
    size *= scale;
    // The pan is added after scaling, so it is in pixels of the box and moves the picture equally
    // far at any zoom.
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2) + pan, size);
    painter.drawPixmap(target, pixmap, pixmap.rect());
    painter.restore();
}

void GalleryImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor tint = tintFor(this);
    // During a fade both pictures are drawn, the old at 1 - m_fade and the new at m_fade, so at
    // 0.25 they have 75 % and 25 %. Otherwise the painter keeps its full opacity.
    if (m_previous && m_fade < 1) {
        p.setOpacity(1 - m_fade);
        paintImage(p, rect(), m_previous, m_fit, m_radius, tint);
        p.setOpacity(m_fade);
    }
    paintImage(p, rect(), m_image, m_fit, m_radius, tint);
}

// ---- ProductImageGallery --------------------------------------------------------------------

ProductImageGallery::ProductImageGallery(QList<GalleryImage> images, int height, OverlayBuilder overlay,
                                         QString heroTag, QWidget *parent)
    : QWidget(parent), m_images(std::move(images)), m_height(height), m_heroTag(std::move(heroTag))
{
    setObjectName(QStringLiteral("productImageGallery"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *pressable = new KivoPressable(nullptr, this);
    pressable->setObjectName(QStringLiteral("galleryMain"));
    pressable->setPressedScale(0.97);
    m_mainHolder = new QWidget;
    m_mainHolder->setFixedHeight(m_height);
    m_main = new GalleryImageView(m_mainHolder);
    m_main->setRadius(20);
    if (overlay) {
        m_overlay = overlay(m_mainHolder);
        // Lets a tap on the overlay through to the pressable, so it opens the viewer like a tap
        // elsewhere on the picture.
        m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_counter = new QLabel(m_mainHolder);
    m_counter->setObjectName(QStringLiteral("galleryCounter"));
    markPill(m_counter, 11);
    // The holder's children are in no layout, so its Resize events are watched to place them
    // again.
    m_mainHolder->installEventFilter(this);
    pressable->setChild(m_mainHolder);
    pressable->setOnTap([this] { openViewer(); });
    column->addWidget(pressable);

    m_thumbRow = new QWidget(this);
    m_thumbRow->setFixedHeight(74);
    auto *row = new QHBoxLayout(m_thumbRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The three slots are built once and later only refilled. Within a holder the order of
    // creation is the stacking order: picture, label, "+N" cover, then the outline on top.
    for (int slot = 0; slot < 3; ++slot) {
        auto *holder = new QWidget;
        auto *view = new GalleryImageView(holder);
        view->setRadius(14);
        auto *label = new ThumbnailLabel(holder);
        label->setAlignment(Qt::AlignCenter);
        AppStyle::mark(label, AppStyle::Look::whiteText);
        QFont labelFont = label->font();
        labelFont.setPixelSize(10);
        labelFont.setWeight(QFont::DemiBold);
        label->setFont(labelFont);
        auto *more = new KivoTint(holder);
        more->setObjectName(QStringLiteral("galleryMore"));
        more->setAlignment(Qt::AlignCenter);
        more->setFill(QColor::fromRgba(KivoColors::withAlpha(0xFF000000, 140)));
        more->setTextColour(Qt::white);
        more->setRadius(14);
        QFont moreFont = more->font();
        moreFont.setPixelSize(18);
        moreFont.setWeight(QFont::Bold);
        more->setFont(moreFont);
        auto *frame = new QLabel(holder);
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        AppStyle::mark(frame, AppStyle::Look::outlinedTile);
        holder->installEventFilter(this);
        auto *thumb = new KivoPressable(holder, m_thumbRow);
        thumb->setObjectName(QStringLiteral("galleryThumb%1").arg(slot));
        thumb->setPressedScale(0.97);
        thumb->setOnTap([this, slot] {
            // The indexes are worked out at the tap, not when the slot is built, because each
            // selection changes which picture a slot stands for.
            const QList<int> indexes = thumbnailIndexes();
            if (slot == 2 && !moreText().isEmpty()) {
                openViewer();
                return;
            }
            if (indexes.value(slot, -1) >= 0)
                select(indexes.at(slot));
        });
        row->addWidget(thumb, 1);
        m_slots << thumb;
        m_thumbViews << view;
        m_thumbLabels << label;
        m_more << more;
        Q_UNUSED(frame);
    }
    column->addWidget(m_thumbRow);
    // Comes last because it reads the slot lists filled by the loop.
    rebuild();
}

// The selection is kept by position, not by picture. With index 3 selected, a new list of three
// pictures falls back to index 0.
void ProductImageGallery::setImages(const QList<GalleryImage> &images)
{
    m_images = images;
    if (m_images.size() <= m_selected)
        m_selected = 0;
    rebuild();
}

QSize ProductImageGallery::sizeHint() const
{
    if (m_images.isEmpty())
        return {0, 0};
    // The 84 is the 74 px thumbnail row plus the 10 px column spacing, so a height of 240 gives
    // 324 with two or more pictures.
    return {320, m_height + (m_images.size() >= 2 ? 84 : 0)};
}

// Brings all widgets in line with m_images and m_selected. Without pictures the gallery hides and
// returns early, so the code below can count on a valid selection.
void ProductImageGallery::rebuild()
{
    const bool any = !m_images.isEmpty();
    setVisible(any);
    if (!any)
        return;
    // Skipped when the picture is already the current one. select() starts its cross-fade just
    // before calling this, and setImage() would cut that fade short.
    if (m_main->image() != std::optional<GalleryImage>(m_images.value(m_selected)))
        m_main->setImage(m_images.value(m_selected));
    const bool several = m_images.size() >= 2;
    m_counter->setVisible(several);
    m_counter->setText(counterText());
    m_counter->adjustSize();
    m_thumbRow->setVisible(several);
    const QList<int> indexes = thumbnailIndexes();
    const QString more = moreText();
    for (int slot = 0; slot < 3; ++slot) {
        const int index = indexes.at(slot);
        QWidget *holder = m_slots.at(slot);
        // An empty slot is disabled rather than hidden, so the others keep their third of the
        // row's width.
        holder->setEnabled(index >= 0);
        m_thumbViews.at(slot)->setImage(index >= 0 ? std::optional<GalleryImage>(m_images.at(index)) : std::nullopt);
        const bool covered = slot == 2 && !more.isEmpty();
        m_more.at(slot)->setVisible(covered);
        m_more.at(slot)->setText(covered ? more : QString());
        const QString label = index >= 0 ? m_images.at(index).label.value_or(QString()) : QString();
        // The label gives way on the slot covered by "+N".
        m_thumbLabels.at(slot)->setVisible(!covered && !label.isEmpty());
        m_thumbLabels.at(slot)->setText(label);
    }
    placeOverlay();
}

// Lists the first three indexes other than the selected one and pads with -1. Five pictures with
// index 1 selected give 0, 2, 3; two with index 0 selected give 1, -1, -1. Callers rely on there
// being exactly three entries.
QList<int> ProductImageGallery::thumbnailIndexes() const
{
    QList<int> out;
    for (int i = 0; i < m_images.size() && out.size() < 3; ++i)
        if (i != m_selected)
            out << i;
    while (out.size() < 3)
        out << -1;
    return out;
}

// Counts the pictures that have no thumbnail; the one beneath the cover is not included. Five
// pictures have four others, which gives "+1"; four pictures give no text.
QString ProductImageGallery::moreText() const
{
    const int others = int(m_images.size()) - 1;
    return others > 3 ? QStringLiteral("+%1").arg(others - 3) : QString();
}

QString ProductImageGallery::counterText() const
{
    return QStringLiteral("%1/%2").arg(m_selected + 1).arg(m_images.size());
}

QString ProductImageGallery::activeHeroTag() const
{
    return m_selected == 0 ? m_heroTag : QString();
}

// Gives null for a slot outside the row.
QWidget *ProductImageGallery::thumbnail(int slot) const
{
    return m_slots.value(slot);
}

// The current index and those out of range are ignored before the haptic click. The cross-fade
// must start before rebuild(), which would otherwise switch the picture without one.
void ProductImageGallery::select(int index)
{
    if (index == m_selected || index < 0 || index >= m_images.size())
        return;
    KivoHaptics::selectionClick();
    m_selected = index;
    m_main->crossFadeTo(m_images.at(index), 260);
    rebuild();
}

void ProductImageGallery::openViewer()
{
    if (m_images.isEmpty() || !window())
        return;
    KivoHaptics::lightImpact();
    // The viewer shows itself from its constructor and is deleted on close, after which the
    // QPointer m_viewer reads null.
    m_viewer = new GalleryViewer(m_images, m_selected, window());
}

void ProductImageGallery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

// Places children after a holder's resize and passes the event on. For a thumbnail, the label gets
// a 24 px strip along the foot and the other children the whole area.
bool ProductImageGallery::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainHolder) {
        if (event->type() == QEvent::Resize)
            placeOverlay();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize)
        if (auto *holder = qobject_cast<QWidget *>(watched))
            for (QObject *child : holder->children())
                if (auto *w = qobject_cast<QWidget *>(child)) {
                    // ThumbnailLabel has no Q_OBJECT, so qobject_cast could not tell it from a
                    // plain QLabel.
                    if (dynamic_cast<ThumbnailLabel *>(w))
                        w->setGeometry(0, holder->height() - 24, holder->width(), 24);
                    else
                        w->setGeometry(holder->rect());
                }
    return QWidget::eventFilter(watched, event);
}

void ProductImageGallery::placeOverlay()
{
    const QRect r = m_mainHolder->rect();
    m_main->setGeometry(r);
    if (m_overlay) {
        // An overlay taller than the picture is cut to the picture's height, so it never starts
        // above the top edge.
        const int h = std::min(m_overlay->sizeHint().height(), r.height());
        m_overlay->setGeometry(0, r.height() - h, r.width(), h);
        m_overlay->raise();
    }
    m_counter->adjustSize();
    m_counter->move(r.width() - m_counter->width() - 10, 10);
    // Raised after the overlay, so the counter stays readable even where the two overlap.
    m_counter->raise();
}

// ---- GalleryViewer ---------------------------------------------------------------------------

GalleryViewer::GalleryViewer(QList<GalleryImage> images, int index, QWidget *window)
    : QWidget(window), m_images(std::move(images)), m_index(index)
{
    setObjectName(QStringLiteral("galleryViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // The viewer is a child covering the window, so it has to follow the window's size through
    // this filter.
    window->installEventFilter(this);

    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("viewerClose"));
    close->setToolTip(ProductDetailStrings(l10nOf(window)).closeViewer());
    close->setIcon(KivoIcons::material(QStringLiteral("close"), Qt::white, 24));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    AppStyle::mark(close, AppStyle::Look::plainToolButton);
    close->move(8, 8);
    connect(close, &QToolButton::clicked, this, &GalleryViewer::closeViewer);
    m_close = close;
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("viewerCounter"));
    markPill(m_counter, 12);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("viewerLabel"));
    markPill(m_label, 13);

    // Repaints for any finished address without comparing it, as only the current page is drawn.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this] { update(); });
    refreshChrome();
    show();
    raise();
    setFocus();

    // The page fades in with the route.
    const int duration = KivoMotion::of(this).enter();
    if (duration <= 0) {
        // m_opacity starts at 0, so without an animation it has to be set here or the page would
        // stay invisible.
        m_opacity = 1;
        return;
    }
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(duration);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Refreshes the texts and positions of both pills. Each is resized to its text before it is moved,
// because the right-aligned and centred positions depend on its width.
void GalleryViewer::refreshChrome()
{
    const bool several = m_images.size() >= 2;
    m_counter->setVisible(several);
    m_counter->setText(counterText());
    m_counter->adjustSize();
    m_counter->move(width() - m_counter->width() - 16, 16);
    const QString label = labelText();
    m_label->setVisible(!label.isEmpty());
    m_label->setText(label);
    m_label->adjustSize();
    m_label->move((width() - m_label->width()) / 2, height() - m_label->height() - 24);
    update();
}

QString GalleryViewer::counterText() const
{
    return QStringLiteral("%1/%2").arg(m_index + 1).arg(m_images.size());
}

QString GalleryViewer::labelText() const
{
    // value() gives an empty picture for an index outside the list, so the label is then simply
    // empty.
    const auto label = m_images.value(m_index).label;
    return label && !label->isEmpty() ? *label : QString();
}

// Stores the clamped zoom under the current page, so 0.8 becomes 1 and 6 becomes 4. Back at 1 the
// pan is dropped, which centres the picture again.
void GalleryViewer::zoomTo(double scale)
{
    const double z = std::clamp(scale, kMinZoom, kMaxZoom);
    m_zoom.insert(m_index, z);
    if (z <= 1.0)
        m_pan.remove(m_index);
    // The gesture ended: swiping follows the page's zoom.
    const bool zoomed = z > kZoomedAbove;
    if (zoomed != m_zoomed)
        m_zoomed = zoomed;
    update();
}

// A positive direction goes forward, anything else back. There is no wrapping: at either end, as
// on a zoomed page, it returns false and nothing changes.
bool GalleryViewer::swipe(int direction)
{
    if (m_zoomed)
        return false;
    const int next = m_index + (direction > 0 ? 1 : -1);
    if (next < 0 || next >= m_images.size())
        return false;
    setPage(next);
    return true;
}

void GalleryViewer::setPage(int index)
{
    m_index = index;
    // Only the flag is cleared; the new page's stored zoom stays. A page left at 2x is drawn at 2x
    // again, yet the arrow keys can leave it until the next zoom or pan gesture sets the flag.
    m_zoomed = false;
    refreshChrome();
}

void GalleryViewer::closeViewer()
{
    // Emitted before close(), because closing also schedules the viewer's deletion.
    emit closed();
    close();
}

void GalleryViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Applies to the black as well as the picture, so the window shows through while the page
    // fades in.
    p.setOpacity(m_opacity);
    p.fillRect(rect(), Qt::black);
    GalleryImageView::paintImage(p, rect(), m_images.value(m_index), GalleryImageView::Fit::contain, 0,
                                 QColor(Qt::black), zoomOf(m_index), m_pan.value(m_index));
}

void GalleryViewer::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_pressAt = event->position().toPoint();
    m_panAtPress = m_pan.value(m_index);
}

void GalleryViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || zoomOf(m_index) <= 1.0)
        return;
    // Measured from the press rather than added move by move, so errors do not build up. A pan of
    // (10, 0) at the press and a pointer now 30 px further right give (40, 0).
    m_pan.insert(m_index, m_panAtPress + (event->position() - QPointF(m_pressAt)));
    update();
}

void GalleryViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    const int dx = event->position().toPoint().x() - m_pressAt.x();
    if (zoomOf(m_index) > 1.0) {
        // The scale is unchanged; the call is made so that the flag which blocks swiping is worked
        // out again.
        zoomTo(zoomOf(m_index)); // a pan gesture ended
        return;
    }
    // Dragging left brings the next page. It takes more than 60 px sideways, so -61 turns the page
    // and -60 does not; vertical movement is not looked at.
    if (std::abs(dx) > 60)
        swipe(dx < 0 ? 1 : -1);
}

void GalleryViewer::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 units, and each multiplies the zoom by 1.25: from 1, two notches
    // give 1.5625 and the seventh reaches the limit of 4. Finer devices give fractions of a step,
    // and a purely sideways scroll leaves the zoom as it is.
    const double steps = event->angleDelta().y() / 120.0;
    zoomTo(zoomOf(m_index) * std::pow(1.25, steps));
}

void GalleryViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeViewer();
        return;
    case Qt::Key_Right:
        swipe(1);
        return;
    case Qt::Key_Left:
        swipe(-1);
        return;
    default:
        // Other keys go to the base class, which ignores them so that they can reach the parent.
        QWidget::keyPressEvent(event);
    }
}

bool GalleryViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The pills' positions come from the viewer's size, so they are set again after each
        // change of geometry.
        refreshChrome();
    }
    return QWidget::eventFilter(watched, event);
}
