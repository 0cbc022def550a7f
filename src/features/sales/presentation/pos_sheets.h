#pragma once

#include "core/models/product_model.h"
#include "core/utils/currency.h"
#include "features/inventory/domain/product_unit.h"
#include "features/sales/domain/sale_cart.h"
#include "features/sales/presentation/sheet_dialog.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The price sheet: the selling price, the minimum price (when set) or a custom price no
// lower than the minimum (1 when none).
class PriceSheet : public SheetDialog {
    Q_OBJECT
public:
    PriceSheet(QWidget *parent, const ProductModel &product, const QString &displayName,
               std::optional<qint64> startingPrice, const KivoCurrency &currency);
    std::optional<qint64> result() const { return m_result; }
    qint64 shownPrice() const { return m_shown; }
    std::optional<qint64> minimum() const { return m_minimum; }
    QString errorText() const;
    // Presses "Add to Cart" with the typed text.
    void submitCustom(const QString &text);

private:
    qint64 m_shown = 0;
    std::optional<qint64> m_minimum;
    std::optional<qint64> m_result;
    KivoCurrency m_currency;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
};

// The discount sheet: percent or fixed, judged against the cart's floor when applied.
class DiscountSheet : public SheetDialog {
    Q_OBJECT
public:
    struct Applied {
        QString type;
        qint64 value = 0;
        qint64 belowMinAmount = 0;
    };
    // `confirmBelowMin` asks the below-minimum question for an excess and calls back with
    // the answer.
    using Confirm = std::function<void(qint64 excess, std::function<void(bool)> answer)>;

    DiscountSheet(QWidget *parent, const SaleCart &cart, bool canDiscountBelowMin, const KivoCurrency &currency,
                  Confirm confirmBelowMin);

    QString type() const { return m_type; }
    qint64 value() const { return m_value; }
    void setType(const QString &type);
    void setValueText(const QString &text);
    QString errorText() const;
    // "Apply" and "Clear".
    void apply();
    void clearDiscount();
    // Set when the sheet closed with a discount to store.
    std::optional<Applied> result() const { return m_result; }

private:
    void refreshType();

    SaleCart m_cart;
    bool m_canBelowMin = false;
    KivoCurrency m_currency;
    Confirm m_confirm;
    QString m_type;
    qint64 m_value = 0;
    std::optional<Applied> m_result;
    QPushButton *m_percent = nullptr;
    QPushButton *m_fixed = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_suffix = nullptr;
    QLabel *m_error = nullptr;
};

// "Choose the device": one row per serialised piece.
class UnitPickerSheet : public SheetDialog {
    Q_OBJECT
public:
    UnitPickerSheet(QWidget *parent, const ProductModel &product, const QList<ProductUnit> &units,
                    const KivoCurrency &currency);
    std::optional<ProductUnit> result() const { return m_result; }
    const QList<ProductUnit> &units() const { return m_units; }
    void choose(int index);

private:
    QList<ProductUnit> m_units;
    std::optional<ProductUnit> m_result;
};

// The price of a service that has none: only an amount above 0 closes it.
class ServicePriceDialog : public SheetDialog {
    Q_OBJECT
public:
    ServicePriceDialog(QWidget *parent, const QString &serviceName, const KivoCurrency &currency);
    std::optional<qint64> result() const { return m_result; }
    void submit(const QString &text);

private:
    std::optional<qint64> m_result;
    QLineEdit *m_field = nullptr;
};

// "Below the minimum price": true only when "Give it anyway" is pressed.
class BelowMinimumDialog : public SheetDialog {
    Q_OBJECT
public:
    BelowMinimumDialog(QWidget *parent, qint64 excess, const KivoCurrency &currency);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The short label of a piece: the last 6 characters of its IMEI, else its variant label,
// else the first 6 characters of its id.
QString posUnitLabel(const ProductUnit &unit);
