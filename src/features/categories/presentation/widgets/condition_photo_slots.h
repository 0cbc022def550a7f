#pragma once

#include "features/categories/domain/category_template.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class CameraService;
class CategoryFieldLabel;
class ConditionPhotoUpload;
class QToolButton;

// What a photo strip needs from outside: the uploads and the way a picture is chosen.
struct CategoryPhotoServices {
    // Asks for one picture; `done` hears its local path, or none (cancelled, failed).
    using PickPicture = std::function<void(QWidget *context, std::function<void(std::optional<QString>)> done)>;
    std::shared_ptr<ConditionPhotoUpload> upload;
    PickPicture pick;
};

// The source sheet, then the chosen source: "Take photo" (the in-app camera, opened over the
// page of `context` by `navigator`), offered when `cameras` lists a camera and a navigator is
// given, and "Choose from Gallery" (the open-file dialog for an image).
void pickConditionPicture(QWidget *context, std::function<void(std::optional<QString>)> done,
                          std::shared_ptr<CameraService> cameras = nullptr,
                          std::shared_ptr<Navigator> navigator = nullptr);

// One slot of the strip: the picture (a file, or an uploaded address) or an add-a-photo mark.
class ConditionPhotoSlot : public QAbstractButton {
    Q_OBJECT
public:
    ConditionPhotoSlot(const QString &label, QWidget *parent = nullptr);
    void setValue(const QString &value);
    void setError(bool error);
    QString value() const { return m_value; }
    bool showsPicture() const { return !m_value.isEmpty(); }
    bool pictureBroken() const { return showsPicture() && m_picture.isNull(); }
    bool showsError() const { return m_error; }
    QToolButton *removeButton() const { return m_remove; }
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadPicture();
    QString m_label;
    QString m_value;
    QPixmap m_picture;
    bool m_error = false;
    QToolButton *m_remove = nullptr;
};

// The input of a photos field: one slot per option of the field. A picture shows at once,
// is uploaded to the image host and replaced by the host's address; when that cannot be done
// now it stays a local path and waits in the photo queue. The strip keeps no copy of the
// map: it shows the map it is given and reports each new map through `changed`.
class ConditionPhotoSlots : public QWidget {
    Q_OBJECT
public:
    struct Options {
        CategoryField field;
        bool french = false;
        std::optional<QString> productId;
        QVariantMap photos;
        std::function<void(const QVariantMap &)> changed;
        std::optional<QString> unitId;
        bool showsError = false;
        CategoryPhotoServices services;
    };
    explicit ConditionPhotoSlots(Options options, QWidget *parent = nullptr);

    void setPhotos(const QVariantMap &photos);
    void setShowsError(bool showsError);
    // The unit later pictures belong to (the add-handsets sheet moves on to the next piece).
    void setUnitId(const std::optional<QString> &unitId) { m_options.unitId = unitId; }
    std::optional<QString> unitId() const { return m_options.unitId; }
    QVariantMap photos() const { return m_options.photos; }
    ConditionPhotoSlot *slotFor(const QString &optionValue) const;
    QList<ConditionPhotoSlot *> slotList() const { return m_slots; }
    // Takes a picture for the slot (the tap action), through the chooser.
    void capture(const QString &optionValue);
    // The same with a picture already chosen: shown, uploaded or queued.
    QCoro::Task<> takePicture(QString optionValue, QString localPath);
    // Slots with an upload still running.
    int busyCount() const { return m_busy; }

signals:
    void settled(const QString &optionValue);

private:
    void remove(const QString &optionValue);
    void report(const QVariantMap &photos);

    Options m_options;
    CategoryFieldLabel *m_label = nullptr;
    QList<ConditionPhotoSlot *> m_slots;
    int m_busy = 0;
};
