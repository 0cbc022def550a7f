#pragma once

#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/catalogue/domain/add_product_form.h"
#include "features/catalogue/domain/market_price.h"
#include "features/catalogue/domain/voice_prefill.h"
#include "features/categories/domain/category_template.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class AddProductExpiryField;
class AddProductMarketCard;
class AddProductProfitCard;
class AddProductQuantityBox;
class AddProductUnitsNotice;
class AddProductTrackCard;
class CategoryIntakeController;
class CategoryIntakeSection;
class CategoryTemplateRepository;
class InventoryRepository;
class KivoButton;
class KivoTextField;
class ProductImagePicker;
class ProductImageUpload;
class ProductSave;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The form on which a product of the current store is created ("/add-product"). The
// product's id is made when the form opens: the picture upload, the category intake and the
// save all use it. The name field searches the global catalogue as it is typed (only the
// answer to the latest text is shown); a catalogue product brings its category, unit and
// market price. The cost, quantity and selling price give the cost per unit, the profit card
// and the margin as they are typed; a category template adds its intake section. "Save
// Product" checks the fields, the intake and the name, writes the product (ProductSave),
// asks for an upload, offers the add-handsets sheet when the template tracks devices, and
// closes the form with true.
class AddProductScreen : public KivoPage {
    Q_OBJECT
public:
    // Opens the add-handsets sheet for a saved product and reports the devices added (none
    // when dismissed).
    using AddHandsets = std::function<void(QWidget *context, const QString &productId, const QString &storeId,
                                           const QString &modelName, std::function<void(std::optional<int>)> done)>;
    // The template best matching a spoken category, and the spoken values that fit a
    // template's fields.
    using MatchSpokenCategory =
        std::function<std::optional<CategoryTemplate>(const QString &spoken, const QList<CategoryTemplate> &)>;
    using SeedableAttributes = std::function<QVariantMap(const CategoryTemplate &, const QVariantMap &spoken)>;

    struct Dependencies {
        std::shared_ptr<ProductSave> save;               // writes the new product and queues it
        std::shared_ptr<InventoryRepository> inventory;  // none: no catalogue search or market price
        std::shared_ptr<ProductImageUpload> imageUpload; // none: no picture field
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session; // the store written to, its city, name and currency
        AddHandsets addHandsets;                // none: no sheet after saving
        MatchSpokenCategory matchCategory;      // none: a spoken category only fills the text
        SeedableAttributes seedAttributes;
        // The condition photos: their uploads and the way a picture is chosen.
        CategoryPhotoServices photos;
        std::shared_ptr<Navigator> navigator; // where the screen leads, and the way back
    };

    AddProductScreen(Dependencies deps, std::optional<VoicePrefill> prefill = std::nullopt, QWidget *parent = nullptr);
    ~AddProductScreen() override;

    QString productId() const { return m_productId; }

    // ---- the form, for the shell and tests ----------------------------------------------
    KivoTextField *nameField() const { return m_name; }
    KivoTextField *costField() const { return m_cost; }
    KivoTextField *quantityField() const { return m_quantity; }
    KivoTextField *sellingField() const { return m_selling; }
    KivoTextField *minPriceField() const { return m_minPrice; }
    KivoTextField *lowStockField() const { return m_lowStock; }
    KivoTextField *categoryField() const { return m_category; }
    KivoTextField *unitField() const { return m_unit; }
    ProductImagePicker *imagePicker() const { return m_picker; }
    KivoButton *saveButton() const { return m_save; }
    AddProductFields fields() const;
    void setTrackStock(bool on);
    bool trackStock() const;
    void setExpiryDate(const std::optional<QDate> &date);
    std::optional<QDate> expiryDate() const { return m_expiry; }
    // The earliest and latest days the expiry picker offers, and the day it starts on.
    static QDate earliestExpiry(const QDateTime &now);
    static QDate latestExpiry(const QDateTime &now);
    QDate initialExpiry(const QDateTime &now) const;
    void openExpiryPicker();

    std::optional<QString> errorText() const { return m_error; }
    bool isSaving() const { return m_saving; }
    std::optional<QString> globalProductId() const { return m_globalProductId; }
    std::optional<MarketPriceModel> marketPrice() const { return m_market; }
    bool marketLoading() const { return m_marketLoading; }
    QList<QJsonObject> options() const { return m_options; }
    bool optionsShown() const;
    std::optional<QString> imageUrl() const { return m_imageUrl; }
    const QList<CategoryTemplate> &templates() const { return m_templates; }
    std::optional<CategoryTemplate> appliedTemplate() const { return m_template; }
    CategoryIntakeController *intake() const { return m_intake; }
    CategoryIntakeSection *intakeSection() const { return m_intakeSection; }

    // Texts on show: the note under the cost after its mode changed, the cost-per-unit chip
    // and the profit card's rows (empty when hidden).
    QString costNoteText() const;
    QString costChipText() const;
    bool profitCardShown() const;
    QString profitTitle() const;
    QString profitPerUnitText() const;
    QString totalProfitText() const;
    QString marginText() const;
    QString marketCardText() const;
    // The error under a field (empty when none).
    QString fieldError(KivoTextField *field) const;

    // What the controls do.
    void pickOption(const QJsonObject &entry);
    void applyTemplate(const std::optional<CategoryTemplate> &categoryTemplate);
    void openCategoryPicker();
    QCoro::Task<> loadTemplates();
    QCoro::Task<> submit();
    // Asks the catalogue for the name field's text (done on every edit).
    QCoro::Task<> searchCatalogue(QString text);

signals:
    // Saved: the form closes with true (it pops itself when a router holds it).
    void saved();
    void openRequested(const QVariant &route);
    // The form's figures or sections changed.
    void changed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void retranslate() override;

private:
    void buildUi();
    QWidget *buildNameSection();
    void applyPrefill();
    void applyPrefillCategory();
    void onFieldChanged();
    void onNameEdited(const QString &text);
    void refresh();
    // The cost field changed meaning (batch total or one unit): carries the typed amount over.
    void carryCost(const AddProductFields &fields, bool toUnitCost);
    void refreshOptions();
    void refreshCategoryField();
    bool validate();
    QCoro::Task<QString> resolveStoreId();
    QString storeName() const;
    QString city() const;
    QString money(qint64 amount) const;
    void close(bool savedProduct);
    void setError(const std::optional<QString> &error);

    Dependencies m_deps;
    std::optional<VoicePrefill> m_prefill;
    QString m_productId;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::optional<QString> m_error;
    bool m_saving = false;
    std::optional<QString> m_globalProductId;
    std::optional<MarketPriceModel> m_market;
    bool m_marketLoading = false;
    std::optional<QString> m_imageUrl;
    std::optional<QString> m_imagePublicId;
    std::optional<QDate> m_expiry;
    QList<CategoryTemplate> m_templates;
    std::optional<CategoryTemplate> m_template;
    CategoryIntakeController *m_intake = nullptr;
    bool m_prefillCategoryDone = false;
    quint64 m_searchSerial = 0;
    QList<QJsonObject> m_options;
    bool m_pickedSinceEdit = false;
    bool m_settingName = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_form = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_errorBanner = nullptr;
    KivoTextField *m_name = nullptr;
    QProgressBar *m_marketBar = nullptr;
    QListWidget *m_optionsList = nullptr;
    AddProductMarketCard *m_marketCard = nullptr;
    ProductImagePicker *m_picker = nullptr;
    AddProductTrackCard *m_trackCard = nullptr;
    QCheckBox *m_track = nullptr;
    KivoTextField *m_cost = nullptr;
    QLabel *m_costNote = nullptr;
    std::optional<bool> m_costIsUnit; // the meaning of the cost text (none before the first refresh)
    bool m_carryingCost = false;
    AddProductUnitsNotice *m_unitsBox = nullptr;
    AddProductQuantityBox *m_quantityBox = nullptr;
    KivoTextField *m_quantity = nullptr;
    QLabel *m_costChip = nullptr;
    KivoTextField *m_selling = nullptr;
    AddProductProfitCard *m_profitCard = nullptr;
    KivoTextField *m_minPrice = nullptr;
    KivoTextField *m_lowStock = nullptr;
    AddProductExpiryField *m_expiryField = nullptr;
    KivoTextField *m_category = nullptr;
    QPushButton *m_templateCard = nullptr;
    KivoTextField *m_unit = nullptr;
    QWidget *m_intakeHolder = nullptr;
    CategoryIntakeSection *m_intakeSection = nullptr;
    KivoButton *m_save = nullptr;
};
