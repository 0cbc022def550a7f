#pragma once

#include "core/models/product_model.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_sheet_content.h"

#include <functional>
#include <optional>

class KivoButton;
class KivoSwitch;
class KivoTextField;
class QLabel;
class QFrame;

// A money or quantity field of the detail screen's sheets: digits only (anything else typed
// or pasted is dropped, so "1,500" leaves 1500), with the currency symbol after it when given.
KivoTextField *digitsField(QWidget *parent, const QString &objectName, const QString &label, const QString &hint = {});

// The "Edit Pricing" sheet: cost, selling and optional minimum price, a preview of the profit
// and margin while both prices are above 0, and "Update Pricing", enabled from a cost and a
// selling price of 1 while the minimum is not above the selling price (said under the field).
class PricingSheet : public KivoSheetContent {
    Q_OBJECT
public:
    PricingSheet(QWidget *openedFrom, const ProductModel &product, KivoCurrency currency);

    KivoTextField *costField() const { return m_cost; }
    KivoTextField *sellingField() const { return m_selling; }
    KivoTextField *minField() const { return m_min; }
    KivoButton *saveButton() const { return m_save; }
    qint64 cost() const;
    qint64 selling() const;
    std::optional<qint64> minPrice() const;
    // A minimum price above a selling price of at least 1.
    bool minAboveSelling() const;
    bool previewShown() const;
    QString previewText() const;
    void setSaving(bool saving);
    std::function<void()> onSave;

private:
    void refresh();

    KivoCurrency m_currency;
    qint64 m_quantity = 0;
    bool m_saving = false;
    KivoTextField *m_cost = nullptr;
    KivoTextField *m_selling = nullptr;
    KivoTextField *m_min = nullptr;
    QFrame *m_preview = nullptr;
    QLabel *m_previewRows = nullptr;
    KivoButton *m_save = nullptr;
};

// The "Edit details" sheet: name (with its error under it), category and unit, and "Save".
class DetailsSheet : public KivoSheetContent {
    Q_OBJECT
public:
    DetailsSheet(QWidget *openedFrom, const ProductModel &product);

    KivoTextField *nameField() const { return m_name; }
    KivoTextField *categoryField() const { return m_category; }
    KivoTextField *unitField() const { return m_unit; }
    KivoButton *saveButton() const { return m_save; }
    void setError(const QString &error);
    QString error() const;
    void setSaving(bool saving);
    std::function<void()> onSave;

private:
    KivoTextField *m_name = nullptr;
    KivoTextField *m_category = nullptr;
    KivoTextField *m_unit = nullptr;
    KivoButton *m_save = nullptr;
};

// The restock sheet: the quantity to add, the "Price changed?" switch with the batch total and
// its preview of the new, old and average unit cost and the new profit, a note, and
// "Confirm Restock", enabled from 1 unit.
class RestockSheet : public KivoSheetContent {
    Q_OBJECT
public:
    RestockSheet(QWidget *openedFrom, const ProductModel &product, KivoCurrency currency);

    KivoTextField *quantityField() const { return m_quantity; }
    KivoSwitch *priceSwitch() const { return m_switch; }
    KivoTextField *batchField() const { return m_batch; }
    KivoTextField *noteField() const { return m_note; }
    KivoButton *confirmButton() const { return m_confirm; }
    qint64 added() const;
    qint64 batchTotal() const;
    bool priceChanged() const;
    QString note() const;
    bool previewShown() const;
    QString previewText() const;
    void setSaving(bool saving);
    bool isSaving() const { return m_saving; }
    std::function<void()> onConfirm;

private:
    void refresh();

    ProductModel m_product;
    KivoCurrency m_currency;
    bool m_saving = false;
    KivoTextField *m_quantity = nullptr;
    KivoSwitch *m_switch = nullptr;
    QWidget *m_batchBox = nullptr;
    KivoTextField *m_batch = nullptr;
    QFrame *m_preview = nullptr;
    QLabel *m_previewRows = nullptr;
    KivoTextField *m_note = nullptr;
    KivoButton *m_confirm = nullptr;
};
