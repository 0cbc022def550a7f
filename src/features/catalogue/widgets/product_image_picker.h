#pragma once

#include "core/widgets/kivo_pressable.h"

#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoSheetContent;
class ProductImageUpload;
struct Failure;
class QToolButton;

// The catalogue picture field of the product form: a 180-high box that opens a menu
// ("Choose file", and "Remove Image" while there is a picture); a chosen file is uploaded
// at once (ProductImageUpload) and the owner hears the published address and public id
// through `changed`. A chosen file shows from the disk at once, under the upload's spinner,
// and stays on show until the published picture has loaded. After a failed upload the chosen
// file stays on show with a close mark.
// Several uploads may run; the one that ends last decides what the field shows.
class ProductImagePicker : public KivoPressable {
    Q_OBJECT
public:
    static constexpr int kHeight = 180;

    // `storeId` is asked at each upload (empty: no store).
    ProductImagePicker(std::shared_ptr<ProductImageUpload> upload, std::function<QString()> storeId, QString productId,
                       std::optional<QString> currentImageUrl = std::nullopt, QWidget *parent = nullptr);
    ~ProductImagePicker() override;

    void setCurrentImageUrl(const std::optional<QString> &url);

    enum class Shows { uploading, pickedFile, placeholder, image };
    Shows shows() const;
    bool isUploading() const { return m_uploads > 0; }
    std::optional<QString> pickedFile() const { return m_picked; }
    std::optional<QString> uploadedUrl() const { return m_uploadedUrl; }
    // The uploaded address, else the owner's (either may be absent).
    std::optional<QString> displayUrl() const { return m_uploadedUrl ? m_uploadedUrl : m_currentUrl; }
    // The menu sheet while it is open.
    KivoSheetContent *menu() const { return m_menu; }

    void openMenu();
    QCoro::Task<> pickFromFiles();
    QCoro::Task<> uploadFile(QString filePath);
    void removeImage();
    // The close mark of a failed upload's picture.
    void clearPickedFile();

    // The open-file dialog: the next dialog answers with this path instead of the user (an
    // empty text cancels; `fails` makes the dialog itself fail). For tests.
    static void setNextChosenFile(const QString &path, bool fails = false);

signals:
    // The owner's picture: the published address and public id, or both none.
    void changed(const std::optional<QString> &url, const std::optional<QString> &publicId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showError(const Failure &failure);
    void refresh();

    std::shared_ptr<ProductImageUpload> m_upload;
    std::function<QString()> m_storeId;
    QString m_productId;
    std::optional<QString> m_currentUrl;
    std::optional<QString> m_picked;
    // The last chosen file as read from the disk; shown while it uploads and until the
    // published address has loaded.
    QPixmap m_preview;
    std::optional<QString> m_uploadedUrl;
    int m_uploads = 0;
    QPointer<KivoSheetContent> m_menu;
    QToolButton *m_close = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
