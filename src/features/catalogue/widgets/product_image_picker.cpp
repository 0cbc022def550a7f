/*
 * A pressable field that lets the user choose, upload, replace or remove the picture of a product.
 * A tap opens a menu, from which pickFromFiles() gets a path and uploadFile() sends it; the
 * outcome reaches the owner through changed(). The picked path, the uploaded URL and the count of
 * running uploads are the shared state, and shows() reduces them to one of four appearances used
 * by both the painting and the close button. Code that changes this state has to call refresh()
 * afterwards. Uploads are coroutines that can outlast the widget, so they check a shared flag
 * before touching it again.
 */
#include "features/catalogue/widgets/product_image_picker.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_file_dialog.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/network_image.h"
#include "features/catalogue/data/product_image_upload.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "l10n/app_localizations.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A prepared answer that takes the place of the file dialog. An empty path that is set differs
// from no path: the first acts like a cancelled dialog, the second lets the dialog open.
struct NextChoice {
    std::optional<QString> path;
    bool fails = false;
};
NextChoice &nextChoice()
{
    static NextChoice choice;
    return choice;
}

} // namespace

// Applies to the next pickFromFiles() of whichever picker runs first, since the static choice is
// shared by all of them. If fails is true, the path is ignored and an error is shown.
void ProductImagePicker::setNextChosenFile(const QString &path, bool fails)
{
    nextChoice() = NextChoice{path, fails};
}

ProductImagePicker::ProductImagePicker(std::shared_ptr<ProductImageUpload> upload, std::function<QString()> storeId,
                                       QString productId, std::optional<QString> currentImageUrl, QWidget *parent)
    : KivoPressable(nullptr, parent), m_upload(std::move(upload)), m_storeId(std::move(storeId)),
      m_productId(std::move(productId)), m_currentUrl(std::move(currentImageUrl))
{
    setObjectName(QStringLiteral("productImagePicker"));
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setPressedScale(0.97);
    setHaptic(true);
    setCursor(Qt::PointingHandCursor);
    // A tap (or Space, Return) opens the menu of what can be done with the picture.
    setOnTap([this] { openMenu(); });
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("clearPicked"));
    m_close->setFixedSize(28, 28);
    m_close->setIcon(KivoIcons::material(QStringLiteral("close"), QColor::fromRgba(KivoColors::white), 16));
    AppStyle::mark(m_close, AppStyle::Look::largePhotoCloseButton);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &ProductImagePicker::clearPickedFile);
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this] { update(); });
    // Has to come after m_close is created, because refresh() sets its visibility.
    refresh();
}

// A running uploadFile() holds its own reference to this flag, so it can still read it after the
// picker is gone.
ProductImagePicker::~ProductImagePicker()
{
    *m_alive = false;
}

// Leaves a picked file or an earlier upload as it is and does not emit changed(), so an owner can
// call it in answer to that signal without a loop.
void ProductImagePicker::setCurrentImageUrl(const std::optional<QString> &url)
{
    m_currentUrl = url;
    refresh();
}

// The order of the tests matters: a running upload hides everything else. After a failed upload
// m_picked is still set, so the file stays on show with its close button, unless an earlier upload
// succeeded; then the field goes on to the URL. An empty URL counts as no picture.
ProductImagePicker::Shows ProductImagePicker::shows() const
{
    if (m_uploads > 0)
        return Shows::uploading;
    if (m_picked && !m_uploadedUrl)
        return Shows::pickedFile;
    const auto url = displayUrl();
    if (!url || url->isEmpty())
        return Shows::placeholder;
    return Shows::image;
}

void ProductImagePicker::refresh()
{
    m_close->setVisible(shows() == Shows::pickedFile);
    update();
}

void ProductImagePicker::resizeEvent(QResizeEvent *event)
{
    KivoPressable::resizeEvent(event);
    // Keeps the button 8 px from the top and right edges: at a width of 300 it sits at x = 300 - 8
    // - 28 = 264.
    m_close->move(width() - 8 - m_close->width(), 8);
}

void ProductImagePicker::openMenu()
{
    const InventoryStrings s(l10nOf(this));
    auto *menu = new KivoSheetContent(this);
    menu->setObjectName(QStringLiteral("imageMenu"));
    QPushButton *choose = menu->makeButton(s.chooseFile(), false, QStringLiteral("chooseFile"));
    choose->setIcon(KivoIcons::material(QStringLiteral("photo_library"), menu->textColor(), 20));
    menu->body()->addWidget(choose);
    // The handlers below run later, from the menu, so they hold a guarded pointer that becomes
    // null if the picker is destroyed first.
    QPointer<ProductImagePicker> self = this;
    connect(choose, &QPushButton::clicked, menu, [self, menu] {
        menu->accept();
        if (self)
            [](QPointer<ProductImagePicker> picker) -> QCoro::Task<> {
                if (picker)
                    co_await picker->pickFromFiles();
            }(self);
    });
    if (displayUrl()) {
        QPushButton *remove =
            menu->makeButton(s.removeImage(), KivoSheetContent::ButtonKind::clearing, QStringLiteral("removeImage"));
        remove->setIcon(
            KivoIcons::material(QStringLiteral("delete_outline"), QColor::fromRgba(KivoColors::failure), 20));
        menu->body()->addWidget(remove);
        connect(remove, &QPushButton::clicked, menu, [self, menu] {
            menu->accept();
            if (self)
                self->removeImage();
        });
    }
    m_menu = menu;
    menu->open(this);
}

QCoro::Task<> ProductImagePicker::pickFromFiles()
{
    QString path;
    NextChoice &next = nextChoice();
    if (next.path || next.fails) {
        // The prepared answer is copied and cleared before use, so it serves one call and the
        // following one opens the real dialog.
        const NextChoice taken = next;
        next = NextChoice{};
        if (taken.fails) {
            kivoShowSnackBar(this, InventoryStrings(l10nOf(this)).somethingWentWrong(), KivoSnack::failure);
            co_return;
        }
        path = *taken.path;
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const InventoryStrings s(l10nOf(this));
        path = KivoFileDialog::openFile(this, s.chooseFile(), folder, s.imageFilter());
    }
    // An empty path means that nothing was chosen; the present picture stays and no signal is
    // sent.
    if (path.isEmpty())
        co_return;
    co_await uploadFile(path);
}

// Takes the path by value, because the coroutine still needs it after the caller has moved on. The
// picked file is shown at once, and changed() is emitted only after a successful upload.
QCoro::Task<> ProductImagePicker::uploadFile(QString filePath)
{
    // Local copies keep the flag and the uploader alive while the upload is suspended, even if the
    // picker is destroyed meanwhile.
    std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<ProductImageUpload> upload = m_upload;
    m_picked = filePath;
    m_preview = QPixmap(filePath);
    // A count and not a flag, since uploads may overlap: with two running, the first to finish
    // lowers it from 2 to 1 and the field keeps showing the upload.
    ++m_uploads;
    refresh();
    const QString store = m_storeId ? m_storeId() : QString();
    const auto result = co_await upload->upload(store, m_productId, filePath);
    // No member may be touched between the co_await and this test, as the picker may have been
    // deleted in between.
    if (!*alive)
        co_return; // the field is gone: nothing is reported
    --m_uploads;
    // On failure m_picked and m_preview are kept, so the user still sees the chosen file next to
    // the error.
    if (!result) {
        refresh();
        showError(result.error());
        co_return;
    }
    // The URL is set and the picked path cleared before refresh(), which takes shows() to the
    // image state. m_preview stays, to fill in until the published picture has loaded.
    m_uploadedUrl = result->secureUrl;
    m_picked.reset();
    refresh();
    emit changed(result->secureUrl, result->publicId);
}

// Forgets both the upload and the picked file, then reports two empty values, which tell the owner
// that there is no picture. m_currentUrl is left as it is.
void ProductImagePicker::removeImage()
{
    m_uploadedUrl.reset();
    m_picked.reset();
    m_preview = QPixmap();
    refresh();
    emit changed(std::nullopt, std::nullopt);
}

// Reached from the close button, which refresh() shows only in the picked-file state. No uploaded
// URL exists in that state, so there is none to reset here.
void ProductImagePicker::clearPickedFile()
{
    m_picked.reset();
    m_preview = QPixmap();
    refresh();
    emit changed(std::nullopt, std::nullopt);
}

void ProductImagePicker::showError(const Failure &failure)
{
    kivoShowSnackBar(this, InventoryStrings(l10nOf(this)).uploadFailure(failure),
                     QColor::fromRgba(KivoColors::failure));
}

void ProductImagePicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark(this);
    const double scale = displayedScale();
    const QRectF full = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF c = full.center();
    // Moves the centre to the origin, scales and moves back, so the field shrinks around its
    // middle. At a width of 300 and a scale of 0.97, each side comes in by 4.5 px.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    p.setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1));
    p.setBrush(QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::fillLight));
    p.drawRoundedRect(full, 16, 16);
    const QColor grey = QColor::fromRgba(KivoColors::muted);
    const InventoryStrings s(l10nOf(this));
    // One pixel inside the border, with the radius reduced from 16 to 15 to match, so a picture
    // follows the corners without covering the border.
    const QRectF inner = full.adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(inner, 15, 15);

    // Fills the area without distortion and lets the clip cut the excess. A 400 x 400 picture in a
    // 300 x 150 area grows to 300 x 300 and loses 75 px at the top and at the bottom.
    auto drawCover = [&](const QPixmap &picture) {
        p.save();
        p.setClipPath(clip);
        const QSizeF target = inner.size();
        const QSizeF scaled = QSizeF(picture.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
        const QRectF placed(inner.center().x() - scaled.width() / 2, inner.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawPixmap(placed, picture, QRectF(picture.rect()));
        p.restore();
    };
    auto drawPlaceholder = [&] {
        const QRectF icon(c.x() - 20, c.y() - 32, 40, 40);
        KivoIcons::drawMaterial(p, icon, QStringLiteral("add_a_photo"), grey);
        p.setPen(grey);
        p.setFont(AppTextStyles::bodySmall().withWeight(600).font());
        p.drawText(QRectF(inner.left(), icon.bottom() + 6, inner.width(), 22), Qt::AlignCenter, s.addProductImage());
    };

    switch (shows()) {
    case Shows::uploading: {
        const QFont font = AppTextStyles::bodySmall().font();
        const QRectF ring(c.x() - 12, c.y() - 24, 24, 24);
        const QRectF label(inner.left(), ring.bottom() + 8, inner.width(), 22);
        QColor textColour = grey;
        // The preview is null if Qt could not read the file as a picture; the spinner and grey
        // text then stand directly on the field.
        if (!m_preview.isNull()) {
            // The chosen picture at once, the spinner and its text on a dark pill over it.
            drawCover(m_preview);
            const double w = QFontMetrics(font).horizontalAdvance(s.uploadingImage()) + 32;
            // Ring, space and label are 24 + 8 + 22 = 54 px high, so the pill is 70 px: 10 above
            // the ring and 6 below the label.
            const QRectF pill(c.x() - w / 2, ring.top() - 10, w, label.bottom() - ring.top() + 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(KivoColors::photoChip));
            p.drawRoundedRect(pill, 14, 14);
            textColour = QColor::fromRgba(KivoColors::white);
        }
        p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: the arc starts at the top and runs 270 degrees
        // anticlockwise, leaving the upper right quarter open.
        p.drawArc(ring, 90 * 16, 270 * 16);
        p.setPen(textColour);
        p.setFont(font);
        p.drawText(label, Qt::AlignCenter, s.uploadingImage());
        break;
    }
    case Shows::pickedFile: {
        if (!m_preview.isNull())
            drawCover(m_preview);
        else
            drawPlaceholder();
        break;
    }
    case Shows::placeholder:
        drawPlaceholder();
        break;
    case Shows::image: {
        // The URL can be dereferenced here because shows() returns the image state only for one
        // that is set and not empty.
        const QString url = *displayUrl();
        NetworkImageLoader &loader = NetworkImageLoader::instance();
        const QPixmap picture = loader.pixmap(url);
        const bool ownUpload = m_uploadedUrl && *m_uploadedUrl == url;
        // The order is the preference: the loaded picture, then the local preview of the own
        // upload, then a spinner, then the placeholder. Once the loader reports failure, the
        // preview is no longer used and the placeholder appears.
        if (!picture.isNull()) {
            drawCover(picture);
        } else if (ownUpload && !m_preview.isNull() && loader.state(url) != NetworkImageLoader::State::failed) {
            drawCover(m_preview); // the file just uploaded, until its published copy is here
        } else if (loader.state(url) == NetworkImageLoader::State::loading) {
            p.setPen(QPen(QColor::fromRgba(KivoColors::accent), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(c.x() - 12, c.y() - 12, 24, 24), 90 * 16, 270 * 16);
        } else {
            drawPlaceholder();
        }
        // The "Change" chip in the bottom-right corner.
        const QFont font = AppTextStyles::caption().withWeight(600).font();
        // The 36 px cover the icon and margins: text starts at 26 and ends at least 8 before the
        // edge. A 50 px word gives a chip of 86 px with 52 px for the text.
        const double w = QFontMetrics(font).horizontalAdvance(s.change()) + 36;
        const QRectF chip(inner.right() - 8 - w, inner.bottom() - 8 - 28, w, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(KivoColors::photoChip));
        p.drawRoundedRect(chip, 14, 14);
        KivoIcons::drawMaterial(p, QRectF(chip.left() + 8, chip.center().y() - 7, 14, 14), QStringLiteral("edit"),
                                QColor::fromRgba(KivoColors::white));
        p.setPen(QColor::fromRgba(KivoColors::white));
        p.setFont(font);
        p.drawText(chip.adjusted(26, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, s.change());
        break;
    }
    }
}
