#pragma once

#include "core/models/product_model.h"
#include "core/storage/database/unit_ops.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/devices/domain/product_unit.h"
#include "features/sales/domain/sale_cart.h"

#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The price sheet: the selling price, the minimum price (when set) or a custom price no
// lower than the minimum (1 when none).
class PriceSheet : public KivoSheetContent {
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

// "Below the minimum price": asked inside the discount sheet when a discount goes under the
// cart's floor. Names how far under the floor the sale goes and the total it leaves;
// `answered` is true only for "Give it anyway".
class BelowMinimumQuestion : public QWidget {
    Q_OBJECT
public:
    BelowMinimumQuestion(KivoSheetContent *sheet, qint64 excess, qint64 total, const KivoCurrency &currency);
    QString message() const { return m_message; }
    QString totalText() const { return m_totalText; }

signals:
    void answered(bool giveAnyway);

private:
    QString m_message;
    QString m_totalText;
};

// The discount sheet: percent or fixed, judged against the cart's floor when applied. Over
// the floor, without the right it says how much may be given; with it, it asks the
// below-minimum question in its place before applying.
class DiscountSheet : public KivoSheetContent {
    Q_OBJECT
public:
    struct Applied {
        QString type;
        qint64 value = 0;
        qint64 belowMinAmount = 0;
    };

    DiscountSheet(QWidget *parent, const SaleCart &cart, bool canDiscountBelowMin, const KivoCurrency &currency);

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
    // The below-minimum question while it is asked, else null.
    BelowMinimumQuestion *question() const { return m_question; }

private:
    void refreshType();
    void ask(const DiscountCheck &check);
    void answer(bool giveAnyway);

    SaleCart m_cart;
    bool m_canBelowMin = false;
    KivoCurrency m_currency;
    QString m_type;
    qint64 m_value = 0;
    std::optional<Applied> m_result;
    std::optional<Applied> m_pending; // waiting for the question's answer
    QWidget *m_form = nullptr;
    QPointer<BelowMinimumQuestion> m_question;
    QPushButton *m_percent = nullptr;
    QPushButton *m_fixed = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_suffix = nullptr;
    QLabel *m_error = nullptr;
};

// "Choose the device": one row per serialised piece.
class UnitPickerSheet : public KivoSheetContent {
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
class ServicePriceDialog : public KivoSheetContent {
    Q_OBJECT
public:
    ServicePriceDialog(QWidget *parent, const QString &serviceName, const KivoCurrency &currency);
    std::optional<qint64> result() const { return m_result; }
    void submit(const QString &text);

private:
    std::optional<qint64> m_result;
    QLineEdit *m_field = nullptr;
};

// The short label of a piece: the last 6 characters of its IMEI, else its variant label,
// else the first 6 characters of its id.
QString posUnitLabel(const ProductUnit &unit);
