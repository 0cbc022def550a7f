#pragma once

#include "features/catalogue/domain/add_product_form.h"
#include "features/catalogue/domain/market_price.h"

#include <QDate>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class InventoryStrings;
class KivoTextField;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The store's money format, as the cards of the add-product form write amounts.
using AddProductMoney = std::function<QString(qint64)>;

// Whether the product's stock is counted, with what leaving it uncounted means.
class AddProductTrackCard : public QFrame {
    Q_OBJECT
public:
    AddProductTrackCard(const InventoryStrings &s, QWidget *parent = nullptr);
    QCheckBox *checkBox() const { return m_track; }
    void setState(bool trackStock);

signals:
    void toggled();

private:
    QCheckBox *m_track = nullptr;
    QLabel *m_trackCaption = nullptr;
};

// The market prices of the city for the name picked from the catalogue, while they are read or
// a sample holds them.
class AddProductMarketCard : public QFrame {
    Q_OBJECT
public:
    struct State {
        bool loading = false;
        std::optional<MarketPriceModel> market;
        AddProductMoney money;
    };
    explicit AddProductMarketCard(QWidget *parent = nullptr);
    void setState(const State &state, const InventoryStrings &s);
    // The card's text; "" while it is hidden (relative to `ancestor`).
    QString shownText(const QWidget *ancestor) const;

private:
    QLabel *m_marketBody = nullptr;
};

// What the prices typed earn: per unit, on the quantity and as a margin, green for a profit and
// red for a loss. Shown once a cost and a selling price are typed.
class AddProductProfitCard : public QFrame {
    Q_OBJECT
public:
    struct State {
        AddProductFields fields;
        AddProductMoney money;
    };
    explicit AddProductProfitCard(QWidget *parent = nullptr);
    void setState(const State &state, const InventoryStrings &s);

    QString title() const;
    QString perUnitText() const;
    // "label: amount"; "" while that row is hidden.
    QString totalProfitText() const;
    QString marginText() const;

private:
    QLabel *m_profitTitle = nullptr;
    QLabel *m_profitRows = nullptr;
    QLabel *m_profitPerUnit = nullptr;
    QLabel *m_totalProfitLabel = nullptr;
    QLabel *m_totalProfit = nullptr;
    QLabel *m_margin = nullptr;
};

// The expiry date: the button that opens the calendar, and the button that clears it.
class AddProductExpiryField : public QWidget {
    Q_OBJECT
public:
    AddProductExpiryField(const InventoryStrings &s, QWidget *parent = nullptr);
    void setState(const std::optional<QDate> &expiry, const InventoryStrings &s);

signals:
    void pickAsked();
    void clearAsked();

private:
    QPushButton *m_expiryButton = nullptr;
    QPushButton *m_expiryClear = nullptr;
};

// The category (typed, or a template chosen in its picker and shown as a card in its place) and
// the unit.
class AddProductCategoryRow : public QWidget {
    Q_OBJECT
public:
    AddProductCategoryRow(const InventoryStrings &s, QWidget *parent = nullptr);
    KivoTextField *categoryField() const { return m_category; }
    QPushButton *templateCard() const { return m_templateCard; }
    KivoTextField *unitField() const { return m_unit; }

signals:
    void pickAsked();
    void clearAsked();

private:
    KivoTextField *m_category = nullptr;
    QPushButton *m_templateCard = nullptr;
    KivoTextField *m_unit = nullptr;
};

// A section's title of the form, after its icon.
QWidget *addProductSectionLabel(const QString &icon, const QString &text, QWidget *parent);

// A digits-only field of the form.
KivoTextField *addProductNumberField(const QString &name, const QString &label, const QString &hint, QWidget *parent);

// The product's name, searched in the catalogue as it is typed, and the bar shown while the
// market prices of the name picked are read.
class AddProductNameField : public QWidget {
    Q_OBJECT
public:
    AddProductNameField(const InventoryStrings &s, QWidget *parent = nullptr);
    KivoTextField *nameField() const { return m_name; }
    QProgressBar *marketBar() const { return m_marketBar; }

private:
    KivoTextField *m_name = nullptr;
    QProgressBar *m_marketBar = nullptr;
};

// What a product tracked piece by piece means: its pieces are added one by one.
class AddProductUnitsNotice : public QFrame {
    Q_OBJECT
public:
    AddProductUnitsNotice(const InventoryStrings &s, QWidget *parent = nullptr);
};

// The quantity, with the cost per unit the batch cost makes.
class AddProductQuantityBox : public QWidget {
    Q_OBJECT
public:
    AddProductQuantityBox(const InventoryStrings &s, QWidget *parent = nullptr);
    KivoTextField *quantityField() const { return m_quantity; }
    QLabel *costChip() const { return m_costChip; }
    void setState(const AddProductFields &f, const InventoryStrings &s, const AddProductMoney &money);

private:
    KivoTextField *m_quantity = nullptr;
    QLabel *m_costChip = nullptr;
};
