/*
 * Shows a row of photo slots, one per option of a category field, and carries each picture from
 * pick to upload. A click on a slot runs capture(), which asks a picker for a local path, by
 * default pickConditionPicture() with its source sheet, and then starts takePicture(). The photo
 * map is kept in step with the owner: changes go out through the changed callback, and the slots
 * show them when setPhotos() brings them back. Sheets, camera listing and uploads can outlast the
 * widget, so the steps that follow them test a QPointer first.
 */
#include "features/categories/presentation/widgets/condition_photo_slots.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/storage/photo_folder.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_file_dialog.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/network_image.h"
#include "features/categories/data/condition_photo_upload.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/screens/in_app_camera_screen.h"
#include "features/categories/presentation/widgets/category_field_label.h"

#include <QDebug>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool isAddress(const QString &value)
{
    return value.startsWith(QStringLiteral("http://")) || value.startsWith(QStringLiteral("https://"));
}

QVariantMap textMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

namespace {

// The source sheet: "Take photo" when `cameras` and `navigator` are given, then "Choose from
// Gallery"; the camera screen or the open-file dialog follows the choice.
void showPictureSources(QWidget *context, std::function<void(std::optional<QString>)> done,
                        std::shared_ptr<CameraService> cameras, std::shared_ptr<Navigator> navigator)
{
    const CategoryTexts s = CategoryTexts::at(context);
    // From here on a set navigator means that both are present, so the later tests look at it
    // alone.
    if (!cameras)
        navigator.reset();
    auto *sheet = new KivoSheetContent(context);
    sheet->setObjectName(QStringLiteral("photoSourceSheet"));
    enum class Source { none, camera, gallery };
    // Shared between the buttons and the finished handler, which can run after this function has
    // returned. It stays at none when the sheet is dismissed, so the handler can ignore its bool.
    auto chosen = std::make_shared<Source>(Source::none);
    if (navigator) {
        QPushButton *camera =
            sheet->makeButton(s.t("Take photo", "Prendre une photo"), false, QStringLiteral("takePhoto"));
        camera->setIcon(KivoIcons::material(QStringLiteral("photo_camera"), sheet->textColor(), 20));
        sheet->body()->addWidget(camera);
        QObject::connect(camera, &QPushButton::clicked, sheet, [sheet, chosen] {
            *chosen = Source::camera;
            sheet->accept();
        });
    }
    QPushButton *gallery =
        sheet->makeButton(s.t("Choose from Gallery", "Choisir dans la galerie"), false, QStringLiteral("fromGallery"));
    gallery->setIcon(KivoIcons::material(QStringLiteral("photo_library"), sheet->textColor(), 20));
    sheet->body()->addWidget(gallery);
    QObject::connect(gallery, &QPushButton::clicked, sheet, [sheet, chosen] {
        *chosen = Source::gallery;
        sheet->accept();
    });
    QPointer<QWidget> where = context;
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [where, navigator, chosen, done, cameras](bool) {
        // The caller is told even when nothing was picked or the context was deleted meanwhile.
        // done is called without a test, so it must hold a function.
        if (*chosen == Source::none || !where) {
            done(std::nullopt);
            return;
        }
        if (*chosen == Source::camera) {
            if (!navigator) {
                done(std::nullopt);
                return;
            }
            navigator->openPage(
                where, QStringLiteral("InAppCameraScreen"),
                [cameras, navigator]() -> QWidget * {
                    // The camera's callback needs the screen, which does not exist until its
                    // constructor returns. The shared pointer is captured empty and filled below;
                    // being a QPointer it turns null if the screen is deleted, and back() is then
                    // skipped.
                    auto screen = std::make_shared<QPointer<QWidget>>();
                    auto *camera = new InAppCameraScreen(
                        {cameras, [screen, navigator](std::optional<QString> photo) {
                             if (*screen)
                                 navigator->back(screen->data(), photo ? QVariant(*photo) : QVariant());
                         }});
                    *screen = camera;
                    return camera;
                },
                [done](const QVariant &result) {
                    // Leaving without a photo brings an invalid QVariant, whose type is not
                    // QString, so it ends as an empty string and thus as no picture.
                    const QString photo =
                        result.metaType() == QMetaType::fromType<QString>() ? result.toString() : QString();
                    done(photo.isEmpty() ? std::nullopt : std::optional<QString>(photo));
                });
            return;
        }
        const QString file = KivoFileDialog::openFile(
            where, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
        done(file.isEmpty() ? std::nullopt : std::optional<QString>(file));
    });
    sheet->open(context);
}

} // namespace

void pickConditionPicture(QWidget *context, std::function<void(std::optional<QString>)> done,
                          std::shared_ptr<CameraService> cameras, std::shared_ptr<Navigator> navigator)
{
    // The camera needs both. Lacking either, the sheet opens at once with the gallery alone.
    if (!cameras || !navigator) {
        showPictureSources(context, std::move(done), nullptr, nullptr);
        return;
    }
    // The camera is offered only when the machine has one.
    Guarded::startDetached([](QPointer<QWidget> where, std::function<void(std::optional<QString>)> done,
                              std::shared_ptr<CameraService> cameras,
                              std::shared_ptr<Navigator> navigator) -> QCoro::Task<> {
        // The lambda captures nothing and takes all it needs as parameters. Those are moved into
        // the coroutine's frame and survive the wait, whereas captures would live in the temporary
        // lambda object, which is destroyed at the end of the starting statement.
        bool hasCamera = false;
        try {
            auto listed = cameras->availableCameras();
            hasCamera = !(co_await std::move(listed)).isEmpty();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ConditionPhotos] cameras not listed:" << e.what();
        }
        // Tested after the wait, since the widget may be gone by now. A failed listing does not
        // end here: it counts as no camera, and the gallery is still offered.
        if (!where) {
            done(std::nullopt);
            co_return;
        }
        showPictureSources(where, std::move(done), hasCamera ? std::move(cameras) : nullptr, std::move(navigator));
    }(context, std::move(done), std::move(cameras), std::move(navigator)));
}

// ---- one slot ---------------------------------------------------------------------------------

ConditionPhotoSlot::ConditionPhotoSlot(const QString &label, QWidget *parent) : QAbstractButton(parent), m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(96, 96);
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removePhoto"));
    m_remove->setIcon(KivoIcons::material(QStringLiteral("close"), Qt::white, 14));
    m_remove->setFixedSize(22, 22);
    AppStyle::mark(m_remove, AppStyle::Look::photoCloseButton);
    m_remove->hide();
    // The loader is shared by all slots, so each reacts only to its own address. A slot that got
    // another value meanwhile ignores the late arrival.
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this](const QString &url) {
        if (url == m_value)
            loadPicture();
    });
}

void ConditionPhotoSlot::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    loadPicture();
    m_remove->setVisible(!m_value.isEmpty());
}

void ConditionPhotoSlot::loadPicture()
{
    // Cleared first, so no branch can leave the former picture behind. Where a picture is due but
    // the pixmap is null, paintEvent() draws a grey placeholder.
    m_picture = QPixmap();
    if (m_value.isEmpty()) {
    } else if (isAddress(m_value)) {
        m_picture = NetworkImageLoader::instance().pixmap(m_value);
    } else if (PhotoFolder::holds(m_value)) {
        // A local path opens a file only inside the application's photo folder: one that
        // came from another device or from the server shows as a broken picture.
        m_picture.load(m_value);
    }
    update();
}

void ConditionPhotoSlot::setError(bool error)
{
    if (error == m_error)
        return;
    m_error = error;
    update();
}

void ConditionPhotoSlot::resizeEvent(QResizeEvent *)
{
    m_remove->move(width() - m_remove->width() - 4, 4);
}

void ConditionPhotoSlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn 1 px inside the widget, because a 2 px pen reaches 1 px to each side of the path; on
    // the full rectangle the edge would be cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    const QColor red = QColor::fromRgba(KivoColors::failure);
    const QColor green = QColor::fromRgba(KivoColors::success);
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
    if (showsPicture()) {
        p.save();
        p.setClipPath(clip);
        if (!m_picture.isNull()) {
            // Fills the square and crops the overhang: 400 by 300 scales to 128 by 96 and is drawn
            // from x -16, so 16 px are lost on each side.
            const QPixmap scaled = m_picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawPixmap(QPointF((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0), scaled);
        } else {
            p.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
            KivoIcons::drawMaterial(p, QRectF(box.center().x() - 14, box.top() + 18, 28, 28),
                                    QStringLiteral("image_not_supported"), grey);
        }
        // Darkens the lowest 30 px from clear to two-thirds black, so the white label stays
        // readable on a bright picture.
        QLinearGradient shade(0, height() - 30, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 170));
        p.fillRect(QRectF(0, height() - 30, width(), 30), shade);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(qRound(QFontInfo(f).pixelSize() * 0.85)); // the face may be sized in pixels or points
        p.setFont(f);
        p.drawText(QRectF(6, height() - 22, width() - 12, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_label, Qt::ElideRight, width() - 12));
        // Lifts the clip before the border is drawn; the clip follows the same path and would cut
        // away the outer half of the pen.
        p.restore();
        QColor border = green;
        border.setAlphaF(0.6);
        p.setPen(QPen(border, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        // A slot with a picture ends here, so the error colours below are seen on empty slots
        // only.
        return;
    }
    QColor border = m_error ? red : QColor::fromRgba(KivoColors::chipBorder);
    if (m_error)
        border.setAlphaF(0.6);
    p.setPen(QPen(border, 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    KivoIcons::drawMaterial(p, QRectF(width() / 2.0 - 12, 18, 24, 24), QStringLiteral("add_a_photo"),
                            m_error ? red : grey);
    p.setPen(m_error ? red : grey);
    p.drawText(QRectF(6, 46, width() - 12, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
}

// ---- the strip --------------------------------------------------------------------------------

ConditionPhotoSlots::ConditionPhotoSlots(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("photoSlots_") + m_options.field.key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_label = new CategoryFieldLabel(m_options.field, m_options.french, m_options.showsError, this);
    column->addWidget(m_label);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(104);
    scroll->viewport()->setAutoFillBackground(false);
    auto *strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // One slot per option, in the same order: m_slots[i] belongs to options[i], and setPhotos()
    // and slotFor() rely on that.
    for (const CategoryFieldOption &o : m_options.field.options) {
        auto *slot = new ConditionPhotoSlot(CategoryTexts::pick(m_options.french, o.labelEn, o.labelFr), strip);
        slot->setObjectName(QStringLiteral("photo_") + m_options.field.key + QLatin1Char('_') + o.value);
        const QString value = o.value;
        connect(slot, &QAbstractButton::clicked, this, [this, value] { capture(value); });
        connect(slot->removeButton(), &QToolButton::clicked, this, [this, value] { remove(value); });
        row->addWidget(slot);
        m_slots << slot;
    }
    row->addStretch();
    scroll->setWidget(strip);
    column->addWidget(scroll);
    setPhotos(m_options.photos);
    setShowsError(m_options.showsError);
}

void ConditionPhotoSlots::setPhotos(const QVariantMap &photos)
{
    m_options.photos = textMap(photos);
    // An option without an entry yields an empty string, which clears its slot. Nothing is
    // reported from here, so an owner may call this from within the changed callback without a
    // loop.
    for (int i = 0; i < m_slots.size() && i < m_options.field.options.size(); ++i)
        m_slots[i]->setValue(m_options.photos.value(m_options.field.options[i].value).toString());
}

void ConditionPhotoSlots::setShowsError(bool showsError)
{
    m_options.showsError = showsError;
    m_label->setError(showsError);
    for (ConditionPhotoSlot *slot : m_slots)
        slot->setError(showsError);
}

ConditionPhotoSlot *ConditionPhotoSlots::slotFor(const QString &optionValue) const
{
    for (int i = 0; i < m_slots.size() && i < m_options.field.options.size(); ++i)
        if (m_options.field.options[i].value == optionValue)
            return m_slots[i];
    return nullptr;
}

void ConditionPhotoSlots::report(const QVariantMap &photos)
{
    // Only tells the owner: neither m_options.photos nor the slots change until the owner passes
    // the new map to setPhotos().
    if (m_options.changed)
        m_options.changed(photos);
}

void ConditionPhotoSlots::remove(const QString &optionValue)
{
    // Drops the entry from a copy of the map; no file or uploaded picture is touched here.
    QVariantMap copy = m_options.photos;
    copy.remove(optionValue);
    report(copy);
}

void ConditionPhotoSlots::capture(const QString &optionValue)
{
    const CategoryPhotoServices::PickPicture pick =
        m_options.services.pick ? m_options.services.pick
                                : [](QWidget *context, std::function<void(std::optional<QString>)> done) {
                                      pickConditionPicture(context, std::move(done));
                                  };
    QPointer<ConditionPhotoSlots> self = this;
    pick(this, [self, optionValue](std::optional<QString> path) {
        // The strip may be deleted while the picker is open. A cancelled pick leaves the photo
        // already in the slot as it is.
        if (!self || !path || path->isEmpty())
            return;
        Guarded::startDetached(self->takePicture(optionValue, *path));
    });
}

// Reports the picture first with its local path, so the owner has it at once, and again with its
// address once the upload has succeeded. The parameters are taken by value because they are used
// after the wait.
QCoro::Task<> ConditionPhotoSlots::takePicture(QString optionValue, QString localPath)
{
    QPointer<ConditionPhotoSlots> self = this;
    QVariantMap copy = m_options.photos;
    copy.insert(optionValue, localPath);
    report(copy);
    // The changed callback may have deleted the strip, and the lines below read its members.
    if (!self)
        co_return;
    // Copied out of the members before the wait, because settleLate() needs them when the strip is
    // gone.
    std::shared_ptr<ConditionPhotoUpload> upload = m_options.services.upload;
    const QString fieldKey = m_options.field.key;
    const QString productId = m_options.productId.value_or(QString());
    const std::optional<QString> unitId = m_options.unitId;
    const QString storageSlot = ConditionPhotoUpload::storageSlot(unitId, optionValue);
    const bool french = m_options.french;
    ConditionPhotoUpload::Outcome outcome;
    // A count, since uploads for several slots can overlap: two running make 2, and the first to
    // end leaves 1.
    ++m_busy;
    if (upload) {
        auto sent = upload->upload(productId, storageSlot, localPath);
        outcome = co_await std::move(sent);
    }
    // The upload can end after the strip is deleted. settleLate() then gets the outcome with all
    // its keys; no member may be touched here, m_busy included.
    if (!self) {
        if (upload)
            upload->settleLate(fieldKey, productId, optionValue, storageSlot, unitId, localPath, outcome);
        co_return;
    }
    --m_busy;
    const CategoryTexts s(french);
    if (outcome.address) {
        // Starts from the map as it is now, not from the copy made before the wait. If another
        // slot received its address meanwhile, the older copy would put that slot's local path
        // back.
        QVariantMap now = m_options.photos;
        now.insert(optionValue, *outcome.address);
        report(now);
    } else if (outcome.refusal) {
        kivoShowSnackBar(this, failureText(*outcome.refusal, BootstrapStrings{french}),
                         QColor::fromRgba(KivoColors::warning));
    } else {
        // Neither address nor refusal, which is also the case without an upload service. queue()
        // is given the value the map holds now; if it returns false, the user is told that the
        // photo is on this device only.
        const bool queued = upload && upload->queue(fieldKey, m_options.photos.value(optionValue).toString(), productId,
                                                    storageSlot, unitId);
        if (queued)
            kivoShowSnackBar(this,
                             s.t("Saved. This photo will upload when you are back online.",
                                 "Enregistrée. Cette photo sera envoyée dès que vous serez en ligne."),
                             QColor::fromRgba(KivoColors::secondaryText));
        else
            kivoShowSnackBar(this,
                             s.t("That photo is saved on this device only. Re-take it when you are online, or it "
                                 "will not reach customers.",
                                 "Cette photo n'est enregistrée que sur cet appareil. Reprenez-la une fois en ligne, "
                                 "sinon elle n'atteindra pas les clients."),
                             QColor::fromRgba(KivoColors::warning));
    }
    // Sent for an address, a refusal and a queued or unsent photo alike, so it says that the
    // attempt is over, not that it succeeded.
    emit settled(optionValue);
}
