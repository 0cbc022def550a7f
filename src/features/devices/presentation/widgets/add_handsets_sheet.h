#pragma once

#include "core/widgets/kivo_sheet_content.h"
#include "features/categories/domain/category_template.h"
#include "features/categories/presentation/widgets/condition_photo_slots.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class CategoryOps;
class KivoButton;
class KivoFilterChip;
class KivoSwitch;
class KivoTextField;
class ProductUnitRepository;
class QLabel;
class QVBoxLayout;
class StockLedgerOps;
class UnitOps;

// Takes many handsets of one product into stock in a row, scan after scan. The product's
// category data is entered once, on the product; the sheet asks only for what the user marks
// as differing from one piece to the next (and, when chosen, a per-piece selling price), then
// takes each IMEI in as a new unit and lists the pieces added, each with "Remove". "Done"
// closes the sheet with the number of pieces added.
class AddHandsetsSheet : public KivoSheetContent {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock;        // the product's prices
        std::shared_ptr<CategoryOps> categories;      // the values the product holds for every piece
        std::shared_ptr<UnitOps> unitRows;            // whether an IMEI is in stock already
        std::shared_ptr<ProductUnitRepository> units; // takes each piece in
        // Opens the IMEI scanner and hands back what it read (none when closed without one).
        std::function<void(QWidget *context, std::function<void(std::optional<QString>)> done)> scanImei;
        // Takes and uploads the pictures of a photos field (each piece's own).
        CategoryPhotoServices photos;
    };
    struct Added {
        QString unitId;
        QString imei;
        QString summary;
    };

    AddHandsetsSheet(QWidget *openedFrom, Dependencies deps, QString productId, QString storeId, QString title);

    // ---- state, for tests ----------------------------------------------------------------
    QStringList varyingKeys() const { return m_varying; }
    QString explanation() const;
    QString errorText() const;
    const QList<Added> &added() const { return m_added; }
    KivoTextField *imeiField() const { return m_imei; }
    KivoTextField *priceField() const { return m_price; }
    KivoButton *saveButton() const { return m_save; }
    QWidget *doneButton() const { return m_done; }
    // The chip of a variable field ("__price" for the selling price), or nullptr.
    KivoFilterChip *chip(const QString &key) const { return m_chips.value(key); }
    // The per-piece input of a text or number field, or nullptr.
    KivoTextField *textInput(const QString &key) const { return m_texts.value(key); }
    ConditionPhotoSlots *photoSlots(const QString &key) const { return m_photoSlots.value(key); }
    // The "Remove" button of an added piece.
    QWidget *removeButton(const QString &unitId) const { return m_removeButtons.value(unitId); }

    void save();
    void scan();
    void remove(const QString &unitId);
    // Closes the sheet with the number of pieces added.
    void finish();

    static inline const QString kPhonesTemplate = QStringLiteral("kivo.builtin.phones");

private:
    void load();
    void build();
    void toggleKey(const QString &key);
    void refresh();
    void rebuildAdded();
    QString label(const QString &key, const QString &value) const;
    QString summarise(qint64 price) const;
    QString pieceText(const QString &key) const;
    void setError(const QString &error);

    Dependencies m_deps;
    QString m_productId;
    QString m_storeId;
    QString m_title;
    bool m_french = false;
    QVariantMap m_base;
    std::optional<CategoryTemplate> m_template;
    QStringList m_varying;
    QVariantMap m_values;
    QString m_pendingId;
    QList<Added> m_added;
    bool m_saving = false;
    QString m_error;
    QString m_pricePrefill;

    QLabel *m_heading = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_errorLabel = nullptr;
    KivoTextField *m_imei = nullptr;
    KivoTextField *m_price = nullptr;
    KivoButton *m_save = nullptr;
    QWidget *m_done = nullptr;
    QWidget *m_addedBox = nullptr;
    QVBoxLayout *m_addedLayout = nullptr;
    QHash<QString, KivoFilterChip *> m_chips;
    QHash<QString, QWidget *> m_inputs;
    QHash<QString, KivoTextField *> m_texts;
    QHash<QString, QList<KivoFilterChip *>> m_optionChips;
    QHash<QString, KivoSwitch *> m_switches;
    QHash<QString, ConditionPhotoSlots *> m_photoSlots;
    QHash<QString, QWidget *> m_removeButtons;
};
