#pragma once

#include "core/models/product_model.h"
#include "features/catalogue/domain/market_price.h"
#include "features/catalogue/domain/product_figures.h"

#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QLabel;

// What a product's figure cards are drawn from: the product as shown, the market prices of its
// city (while they are read, `marketLoading`) and the store's money format.
struct ProductFiguresState {
    ProductModel product;
    std::optional<MarketPriceModel> market;
    bool marketLoading = false;
    std::function<QString(qint64)> money;
};

// The pieces the product's page and its figure cards share.
namespace ProductDetailParts {
// The colour of a stock state.
QRgb stockColour(ProductFigures::Stock stock);
QLabel *withObjectName(QLabel *label, const QString &name);
// A card of the page.
QFrame *card(QWidget *parent, const QString &name = QStringLiteral("detailCard"));
} // namespace ProductDetailParts

// The prices and, for a product whose stock is counted, its quantity and low-stock alert.
class ProductPriceFigures : public QWidget {
    Q_OBJECT
public:
    explicit ProductPriceFigures(QWidget *parent = nullptr);
    void setState(const ProductFiguresState &state);
};

// The profit analysis: per unit, the margin and, with a counted stock, what selling it all
// brings.
class ProductProfitCard : public QWidget {
    Q_OBJECT
public:
    explicit ProductProfitCard(QWidget *parent = nullptr);
    void setState(const ProductFiguresState &state);
};

// The market insights of a product of the global catalogue (hidden for another).
class ProductMarketCard : public QWidget {
    Q_OBJECT
public:
    explicit ProductMarketCard(QWidget *parent = nullptr);
    void setState(const ProductFiguresState &state);
};

// The margin's health: its bar and its sentence.
class ProductMarginHealthCard : public QWidget {
    Q_OBJECT
public:
    explicit ProductMarginHealthCard(QWidget *parent = nullptr);
    void setState(const ProductFiguresState &state);
};

// The product's record: its id, unit, category and dates.
class ProductInfoCard : public QWidget {
    Q_OBJECT
public:
    explicit ProductInfoCard(QWidget *parent = nullptr);
    void setState(const ProductFiguresState &state);
};
