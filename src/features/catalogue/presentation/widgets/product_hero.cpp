/*
 * Builds the top of a product page and builds it anew on each setProduct call. The stock state
 * picks the badge's text and icon name, and from there one of two branches runs. With pictures, a
 * gallery is made and given a builder for the strip over its foot; without any, a card is laid out
 * with the same name, badge and category. The constructor only makes the empty layout that
 * setProduct later clears and fills, so it has to come first.
 */
#include "features/catalogue/presentation/widgets/product_hero.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/domain/product_figures.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/widgets/product_figure_cards.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

using namespace ProductDetailParts;
using namespace ProductFigures;

namespace {

// Healthy breaks out of the switch to the shared return at the end. There is no default label, so
// a compiler can warn when a new stock state is left out here.
QString stockIcon(Stock stock)
{
    switch (stock) {
    case Stock::low:
        return QStringLiteral("warning");
    case Stock::out:
        return QStringLiteral("cancel");
    case Stock::untracked:
        return QStringLiteral("all_inclusive");
    case Stock::healthy:
        break;
    }
    return QStringLiteral("check_circle");
}

// Works out the state from the product itself. Only the low and healthy texts carry the quantity.
QString stockLabel(const ProductDetailStrings &s, const ProductModel &p)
{
    switch (stockOf(p)) {
    case Stock::low:
        return s.left(p.quantity);
    case Stock::out:
        return s.outOfStock();
    case Stock::untracked:
        return s.notTracked();
    case Stock::healthy:
        break;
    }
    return s.inStock(p.quantity);
}

} // namespace

ProductHero::ProductHero(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("productHero"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ProductHero::setProduct(const ProductModel &product, const QString &name, const QList<GalleryImage> &images)
{
    // The texts are looked up once per call and then kept as plain strings, so a change of
    // language shows only after setProduct runs again.
    const ProductDetailStrings s(l10nOf(this));
    QLayout *layout = this->layout();
    clearLayout(layout, LayoutDetach::yes);
    // The former gallery goes with the cleared layout, so gallery() must stop pointing at it. It
    // stays null unless the picture branch below makes a new one.
    m_gallery = nullptr;
    const Stock stock = stockOf(product);
    const QRgb colour = stockColour(stock);
    const QString category = product.category.value_or(QString());
    const QString badgeText = stockLabel(s, product);

    if (!images.isEmpty()) {
        // Captures copies, so the builder does not depend on the locals of this call. The gallery
        // runs it in its constructor, with the holder of the large picture as the parent.
        auto overlay = [name, category, badgeText, stock](QWidget *parent) -> QWidget * {
            auto *foot = new QFrame(parent);
            foot->setObjectName(QStringLiteral("heroOverlay"));
            // The id selector keeps the gradient off the labels inside. It runs from clear to
            // black at alpha 166 of 255, about 65 %, and its 20 px lower corners match the radius
            // the gallery gives its large picture.
            foot->setStyleSheet(QStringLiteral("#heroOverlay{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
                                               "stop:0 rgba(0,0,0,0),stop:1 rgba(0,0,0,166));"
                                               "border-bottom-left-radius:20px;border-bottom-right-radius:20px;}"));
            auto *column = new QVBoxLayout(foot);
            // The deeper top margin of 28 gives the gradient room to darken before the name
            // begins.
            column->setContentsMargins(12, 28, 12, 12);
            column->setSpacing(4);
            auto *title = withObjectName(new QLabel(name, foot), QStringLiteral("heroName"));
            title->setAlignment(Qt::AlignCenter);
            AppStyle::mark(title, AppStyle::Look::onDarkTitle);
            QFont titleFont = title->font();
            titleFont.setPixelSize(18);
            title->setFont(titleFont);
            column->addWidget(title);
            auto *badge = new KivoTint(badgeText, foot);
            withObjectName(badge, QStringLiteral("stockBadge"));
            badge->setFill(QColor::fromRgba(KivoColors::withAlpha(KivoColors::white, 38)));
            badge->setTextColour(Qt::white);
            badge->setRadius(10);
            badge->setPadding(10, 3);
            QFont badgeFont = badge->font();
            badgeFont.setWeight(QFont::DemiBold);
            badge->setFont(badgeFont);
            // Both branches record the badge's colour and icon name under the same two keys.
            badge->setProperty("shownColor", QColor(Qt::white));
            badge->setProperty("stockIcon", stockIcon(stock));
            column->addWidget(badge, 0, Qt::AlignHCenter);
            if (!category.isEmpty()) {
                auto *c = new KivoTint(category, foot);
                c->setAlignment(Qt::AlignCenter);
                c->setTextColour(QColor::fromRgba(KivoColors::withAlpha(KivoColors::white, 204)));
                column->addWidget(c);
            }
            return foot;
        };
        // A new gallery starts at its first picture, so a choice made before this call is not
        // kept.
        m_gallery = new ProductImageGallery(images, 240, overlay, QStringLiteral("product-image-") + product.id, this);
        layout->addWidget(m_gallery);
        return;
    }
    // Without pictures the stock's colour carries the look: it tints the square and its bag as
    // well as the badge.
    QFrame *hero = card(this, QStringLiteral("heroCard"));
    auto *column = new QVBoxLayout(hero);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(8);
    auto *square = new KivoTint(hero);
    square->setFixedSize(64, 64);
    square->setAlignment(Qt::AlignCenter);
    // A 32 px icon centred in the 64 px square leaves 16 px on each side.
    square->setPixmap(KivoIcons::material(QStringLiteral("shopping_bag"), QColor::fromRgba(colour), 32).pixmap(32, 32));
    square->setFill(QColor::fromRgba(colour), 0.10);
    square->setRadius(16);
    column->addWidget(square, 0, Qt::AlignHCenter);
    auto *title = withObjectName(new QLabel(name, hero), QStringLiteral("heroName"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    AppStyle::mark(title, AppStyle::Look::heading);
    column->addWidget(title);
    auto *badge = new KivoTint(badgeText, hero);
    withObjectName(badge, QStringLiteral("stockBadge"));
    badge->setFill(QColor::fromRgba(colour), 0.10);
    badge->setTextColour(QColor::fromRgba(colour));
    badge->setRadius(10);
    badge->setPadding(10, 3);
    QFont badgeFont = badge->font();
    badgeFont.setWeight(QFont::DemiBold);
    badge->setFont(badgeFont);
    badge->setProperty("shownColor", QColor::fromRgba(colour));
    badge->setProperty("stockIcon", stockIcon(stock));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    // A missing category was turned into an empty string above, so both cases skip the label and
    // leave no gap in the column.
    if (!category.isEmpty()) {
        auto *c = new QLabel(category, hero);
        c->setAlignment(Qt::AlignCenter);
        AppStyle::mark(c, AppStyle::Look::faint);
        column->addWidget(c);
    }
    layout->addWidget(hero);
}
