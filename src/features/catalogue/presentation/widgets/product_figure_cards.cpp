/*
 * Builds the cards that show a product's figures: prices and quantity, profit, market comparison,
 * margin health and product info. Each constructor only lays an empty vertical box; setState then
 * empties that box and builds its contents again from the state it is given, so a card shows
 * nothing until its first setState. The small helpers at the top turn a stock level or margin
 * grade into a theme tone, and coloured() puts that tone on a label. Value labels get object
 * names, so a single figure can be found in the widget tree although its label is replaced on each
 * update.
 */
#include "features/catalogue/presentation/widgets/product_figure_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/medium_date.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_icons.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

using namespace ProductFigures;

namespace ProductDetailParts {

// Healthy and untracked stock share the success tone by breaking out to the final return. The
// switch has no default, so a compiler that warns about unhandled enum values points here when a
// new Stock value is added.
QRgb stockColour(Stock stock)
{
    switch (stock) {
    case Stock::low:
        return KivoColors::warning;
    case Stock::out:
        return KivoColors::failure;
    case Stock::healthy:
    case Stock::untracked:
        break;
    }
    return KivoColors::success;
}

// Hands back the same label, so that naming can be nested inside the expression that creates it.
QLabel *withObjectName(QLabel *label, const QString &name)
{
    label->setObjectName(name);
    return label;
}

// The frame comes without a layout: each caller adds its own, with its own padding. It belongs to
// the given parent but still has to be placed in a layout by the caller.
QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    AppStyle::mark(frame, AppStyle::Look::card);
    return frame;
}

} // namespace ProductDetailParts

using namespace ProductDetailParts;

namespace {

// A low grade leaves the switch and takes the failure tone, as would a value outside the enum.
QRgb gradeColour(MarginGrade grade)
{
    switch (grade) {
    case MarginGrade::great:
        return KivoColors::success;
    case MarginGrade::decent:
        return KivoColors::warning;
    case MarginGrade::low:
        break;
    }
    return KivoColors::failure;
}

// The look that shows a label's text in `colour`, one of the theme's tones, at its own size and weight.
AppStyle::Look toneLook(QRgb colour)
{
    // The colours are compile-time constants used as case labels, so two tones with the same value
    // would not compile. The information tone has no case of its own and takes the info look at
    // the end, as does any colour not listed here.
    switch (colour) {
    case KivoColors::success:
        return AppStyle::Look::successText;
    case KivoColors::warning:
        return AppStyle::Look::warningText;
    case KivoColors::failure:
        return AppStyle::Look::failureText;
    case KivoColors::accent:
        return AppStyle::Look::accentText;
    default:
        break;
    }
    return AppStyle::Look::infoText;
}

// Sets the tone through a look, then adjusts a copy of the label's font and sets it back. With
// bold false the weight is left as it is, not reset to normal, and a pixelSize of 0 keeps the
// current size.
QLabel *coloured(QLabel *label, QRgb colour, bool bold = true, int pixelSize = 0)
{
    AppStyle::mark(label, toneLook(colour));
    QFont font = label->font();
    if (bold)
        font.setWeight(QFont::Bold);
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    label->setFont(font);
    // Keeps the exact colour asked for, which the look alone does not tell, because toneLook maps
    // every unlisted colour to the same info look.
    label->setProperty("shownColor", QColor::fromRgba(colour));
    return label;
}

// The title takes all the stretch, so the icon keeps its own width at the left edge. The 8 pixels
// on top set the heading off from whatever stands above it.
QWidget *sectionHeader(QWidget *parent, const QString &icon, const QString &title)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 8, 0, 0);
    h->setSpacing(6);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(KivoIcons::material(icon, QColor::fromRgba(KivoColors::accent), 18).pixmap(18, 18));
    auto *label = new QLabel(title, row);
    AppStyle::mark(label, AppStyle::Look::cardTitle);
    h->addWidget(glyph);
    h->addWidget(label, 1);
    return row;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    AppStyle::mark(line, AppStyle::Look::divider);
    return line;
}

// A label and a value on one line.
QHBoxLayout *valueRow(QWidget *parent, const QString &label, QLabel *value)
{
    // The row has no owner yet: the caller must pass it to addLayout, which takes it over.
    auto *row = new QHBoxLayout;
    auto *l = new QLabel(label, parent);
    AppStyle::mark(l, AppStyle::Look::caption);
    // Callers create the value label without a parent; from here on the card owns it and deletes
    // it along with itself.
    value->setParent(parent);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(l);
    row->addStretch();
    row->addWidget(value);
    return row;
}

// The moment is converted to local time before the date is cut from it, since the day can differ:
// 23:30 UTC is already 00:30 on the next day at UTC+1.
QString formatDate(const QDateTime &at, bool french)
{
    return mediumDate(at.toLocalTime().date(), french);
}

} // namespace

// The layout made here has to stay a QVBoxLayout, because setState casts layout() to that type
// with an unchecked static_cast. The same holds for the four constructors below.
ProductPriceFigures::ProductPriceFigures(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
}

ProductProfitCard::ProductProfitCard(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
}

// Visibility is not decided here but in setState, which hides the whole widget for a product
// without a global product id.
ProductMarketCard::ProductMarketCard(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
}

ProductMarginHealthCard::ProductMarginHealthCard(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
}

ProductInfoCard::ProductInfoCard(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
}

// Lays out up to three rows: cost beside selling price, the minimum price if there is one, and
// quantity beside the alert level if stock is tracked.
void ProductPriceFigures::setState(const ProductFiguresState &state)
{
    const ProductDetailStrings s(l10nOf(this));
    const ProductModel &p = state.product;
    auto *box = static_cast<QVBoxLayout *>(layout());
    // The old cards have to go first, because the code below only appends; otherwise each update
    // would add another set under the last.
    clearLayout(box, LayoutDetach::yes);
    const Stock stock = stockOf(p);
    const QRgb stockTone = stockColour(stock);

    // The object name goes on the value label, not on the card around it, so looking it up gives
    // the figure's text directly.
    auto figureCard = [&](QWidget *parent, const QString &label, const QString &value, QRgb colour,
                          const QString &name) {
        QFrame *c = card(parent);
        auto *column = new QVBoxLayout(c);
        column->setContentsMargins(14, 12, 14, 12);
        auto *l = new QLabel(label, c);
        AppStyle::mark(l, AppStyle::Look::smallCaption);
        auto *v = coloured(withObjectName(new QLabel(value, c), name), colour, true, 18);
        column->addWidget(l);
        column->addWidget(v);
        return c;
    };
    // Equal stretch gives both cards the same share of the width. They were created under the
    // whole widget and move under the row here, so deleting the row deletes them too.
    auto pair = [&](QWidget *a, QWidget *b) {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        a->setParent(row);
        b->setParent(row);
        h->addWidget(a, 1);
        h->addWidget(b, 1);
        return row;
    };

    // Prices and quantity.
    box->addWidget(pair(
        figureCard(this, s.costPrice(), state.money(p.costPrice), KivoColors::information, QStringLiteral("costValue")),
        figureCard(this, s.sellingPrice(), state.money(p.sellingPrice), KivoColors::accent,
                   QStringLiteral("sellingValue"))));
    // A minimum price of 0 counts as none and gets no card.
    if (p.minPrice && *p.minPrice > 0)
        box->addWidget(figureCard(this, s.minPriceCard(), state.money(*p.minPrice), KivoColors::warning,
                                  QStringLiteral("minPriceValue")));
    if (p.tracksStock) {
        // A missing unit and an empty one are treated alike: both fall back to the word for
        // pieces. With a quantity of 5 and the unit "kg" the card reads "5 kg".
        const QString unit = p.unit && !p.unit->isEmpty() ? *p.unit : s.pieces(p.quantity);
        box->addWidget(pair(figureCard(this, s.quantity(), QStringLiteral("%1 %2").arg(p.quantity).arg(unit), stockTone,
                                       QStringLiteral("quantityValue")),
                            figureCard(this, s.lowStockAlert(), QString::number(p.lowStockThreshold),
                                       KivoColors::warning, QStringLiteral("thresholdValue"))));
    }
}

// The profit figures are coloured by their sign and the margin by its grade, so the two tones in
// this card need not match.
void ProductProfitCard::setState(const ProductFiguresState &state)
{
    const ProductDetailStrings s(l10nOf(this));
    const ProductModel &p = state.product;
    auto *box = static_cast<QVBoxLayout *>(layout());
    clearLayout(box, LayoutDetach::yes);
    const double margin = p.marginPercent();
    const MarginGrade grade = gradeOf(margin);
    // Profit analysis.
    const qint64 perUnit = p.sellingPrice - p.costPrice;
    box->addWidget(sectionHeader(this, QStringLiteral("trending_up"), s.profitAnalysis()));
    QFrame *profit = card(this);
    auto *pc = new QVBoxLayout(profit);
    pc->setContentsMargins(16, 12, 16, 12);
    pc->setSpacing(8);
    pc->addLayout(valueRow(profit, s.profitPerUnit(),
                           coloured(withObjectName(new QLabel(state.money(perUnit)), QStringLiteral("profitValue")),
                                    perUnit < 0 ? KivoColors::failure : KivoColors::success)));
    pc->addWidget(divider(profit));
    pc->addLayout(valueRow(
        profit, s.margin(),
        coloured(withObjectName(new QLabel(marginText(margin)), QStringLiteral("marginValue")), gradeColour(grade))));
    // The totals cover the whole stock, so they appear only for a product whose quantity is
    // tracked.
    if (p.tracksStock) {
        pc->addWidget(divider(profit));
        auto *caption =
            withObjectName(new QLabel(s.ifYouSellAll(p.quantity), profit), QStringLiteral("sellAllCaption"));
        AppStyle::mark(caption, AppStyle::Look::smallFaint);
        pc->addWidget(caption);
        pc->addLayout(valueRow(
            profit, s.totalInvested(),
            coloured(withObjectName(new QLabel(state.money(totalInvested(p))), QStringLiteral("totalInvestedValue")),
                     KivoColors::information, false)));
        pc->addLayout(valueRow(
            profit, s.totalRevenue(),
            coloured(withObjectName(new QLabel(state.money(totalRevenue(p))), QStringLiteral("totalRevenueValue")),
                     KivoColors::accent, false)));
        // Held in a variable because both the text and the tone depend on it.
        const qint64 total = totalProfit(p);
        pc->addLayout(
            valueRow(profit, s.totalProfit(),
                     coloured(withObjectName(new QLabel(state.money(total)), QStringLiteral("totalProfitValue")),
                              total < 0 ? KivoColors::failure : KivoColors::success)));
    }
    box->addWidget(profit);
}

// Shows one of three bodies: a busy bar, a line saying there is no data, or the comparison with
// the market.
void ProductMarketCard::setState(const ProductFiguresState &state)
{
    const ProductDetailStrings s(l10nOf(this));
    const ProductModel &p = state.product;
    auto *box = static_cast<QVBoxLayout *>(layout());
    clearLayout(box, LayoutDetach::yes);

    // Market insights, for a product of the global catalogue.
    setVisible(p.globalProductId.has_value());
    if (p.globalProductId) {
        box->addWidget(sectionHeader(this, QStringLiteral("insights"), s.marketInsights()));
        QFrame *market = card(this, QStringLiteral("marketCard"));
        auto *mc = new QVBoxLayout(market);
        mc->setContentsMargins(16, 12, 16, 12);
        mc->setSpacing(8);
        // Loading is tested first, so figures already held in the state are not shown while it is
        // set.
        if (state.marketLoading) {
            auto *busy = new QProgressBar(market);
            busy->setObjectName(QStringLiteral("marketLoading"));
            // A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of a share
            // done.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setFixedHeight(4);
            mc->addWidget(busy);
        } else if (!state.market || state.market->sampleSize < 1) {
            // The range line of the third branch uses the same object name; the branches exclude
            // each other, so only one such label exists in the card.
            auto *none = withObjectName(new QLabel(s.noMarketData(), market), QStringLiteral("marketText"));
            none->setWordWrap(true);
            AppStyle::mark(none, AppStyle::Look::caption);
            mc->addWidget(none);
        } else {
            // The branch above has caught an empty market, so the dereference is valid here, and
            // the sample holds at least 1 price.
            const MarketPriceModel &m = *state.market;
            auto *top = new QHBoxLayout;
            auto *avg = withObjectName(new QLabel(s.average() + QStringLiteral("\n") + state.money(m.average), market),
                                       QStringLiteral("marketAverage"));
            auto *sug = coloured(
                withObjectName(new QLabel(s.suggested() + QStringLiteral("\n") + state.money(m.suggested), market),
                               QStringLiteral("marketSuggested")),
                KivoColors::success);
            sug->setAlignment(Qt::AlignRight);
            top->addWidget(avg);
            top->addStretch();
            top->addWidget(sug);
            mc->addLayout(top);
            mc->addWidget(divider(market));
            mc->addLayout(
                valueRow(market, s.yourPrice(),
                         withObjectName(new QLabel(state.money(p.sellingPrice)), QStringLiteral("marketYourPrice"))));
            // Selling at 1200 against an average of 1000 gives 200, shown with a plus sign in the
            // warning tone. Selling at 900 gives -100, shown in the success tone.
            const qint64 diff = p.sellingPrice - m.average;
            QString diffText;
            QRgb diffTone = KivoColors::information;
            if (diff > 0) {
                diffText = QStringLiteral("+%1 above avg").arg(state.money(diff));
                diffTone = KivoColors::warning;
            } else if (diff < 0) {
                // The difference is negated before formatting and the minus sign put in front by
                // hand, so the sign stands before the whole amount, including anything money()
                // adds to it.
                diffText = QStringLiteral("%1 below avg").arg(QStringLiteral("-") + state.money(-diff));
                diffTone = KivoColors::success;
            } else {
                diffText = s.exactlyAtAverage();
            }
            mc->addLayout(
                valueRow(market, s.difference(),
                         coloured(withObjectName(new QLabel(diffText), QStringLiteral("marketDifference")), diffTone)));
            auto *range =
                withObjectName(new QLabel(s.range(state.money(m.min), state.money(m.max), m.sampleSize), market),
                               QStringLiteral("marketText"));
            AppStyle::mark(range, AppStyle::Look::tinyFaint);
            mc->addWidget(range);
        }
        box->addWidget(market);
    }
}

// The bar, the icon and the sentence all take their tone from one grade, so they agree with each
// other.
void ProductMarginHealthCard::setState(const ProductFiguresState &state)
{
    const ProductDetailStrings s(l10nOf(this));
    // The theme is read once per call and its colour written into the bar's style sheet as text,
    // so after a change of theme the bar keeps the old track colour until setState runs again.
    const bool dark = AppTheme::isDark(this);
    const ProductModel &p = state.product;
    auto *box = static_cast<QVBoxLayout *>(layout());
    clearLayout(box, LayoutDetach::yes);
    const double margin = p.marginPercent();
    const MarginGrade grade = gradeOf(margin);

    // Margin health.
    box->addWidget(sectionHeader(this, QStringLiteral("monitor_heart"), s.marginHealth()));
    QFrame *health = card(this);
    auto *hc = new QVBoxLayout(health);
    hc->setContentsMargins(16, 14, 16, 14);
    hc->setSpacing(10);
    auto *bar = new QProgressBar(health);
    bar->setObjectName(QStringLiteral("marginBar"));
    bar->setRange(0, 1000);
    // The fill is a fraction scaled to the bar's 1000 steps and rounded: 0.4567 becomes 457.
    // QProgressBar ignores a value outside its range, so the fraction has to lie between 0 and 1
    // for the bar to move.
    bar->setValue(int(std::lround(marginFill(margin) * 1000)));
    bar->setTextVisible(false);
    // Twice the 5 pixel radius in the style sheet, which makes the ends of the bar half circles.
    bar->setFixedHeight(10);
    bar->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:5px;}"
                                      "QProgressBar::chunk{background:%2;border-radius:5px;}")
                           .arg(KivoColors::css(dark ? KivoColors::fillDark : KivoColors::fillLight),
                                KivoColors::css(gradeColour(grade))));
    hc->addWidget(bar);
    auto *sentenceRow = new QHBoxLayout;
    auto *gradeIcon = new QLabel(health);
    const QString icon = grade == MarginGrade::great    ? QStringLiteral("check_circle")
                         : grade == MarginGrade::decent ? QStringLiteral("warning")
                                                        : QStringLiteral("error");
    gradeIcon->setPixmap(KivoIcons::material(icon, QColor::fromRgba(gradeColour(grade)), 20).pixmap(20, 20));
    const QString sentence = grade == MarginGrade::great    ? s.greatMargin()
                             : grade == MarginGrade::decent ? s.decentMargin()
                                                            : s.lowMargin();
    auto *sentenceLabel = coloured(withObjectName(new QLabel(sentence, health), QStringLiteral("marginSentence")),
                                   gradeColour(grade), false);
    sentenceLabel->setWordWrap(true);
    // Aligned to the top, so the icon stays beside the first line when the sentence wraps.
    sentenceRow->addWidget(gradeIcon, 0, Qt::AlignTop);
    sentenceRow->addWidget(sentenceLabel, 1);
    hc->addLayout(sentenceRow);
    box->addWidget(health);
}

// Collects the rows first and draws them afterwards, so the dividers come out right whichever
// optional values are absent.
void ProductInfoCard::setState(const ProductFiguresState &state)
{
    const ProductDetailStrings s(l10nOf(this));
    const bool french = l10nOf(this).isFrench();
    const ProductModel &p = state.product;
    auto *box = static_cast<QVBoxLayout *>(layout());
    clearLayout(box, LayoutDetach::yes);

    // Product info.
    box->addWidget(sectionHeader(this, QStringLiteral("info"), s.productInfo()));
    QFrame *info = card(this, QStringLiteral("infoCard"));
    auto *ic = new QVBoxLayout(info);
    ic->setContentsMargins(16, 12, 16, 12);
    ic->setSpacing(8);
    // The id row is always there, cut to the first 8 characters; a shorter id is shown whole.
    QList<QPair<QString, QString>> rows{{s.productId(), p.id.left(8)}};
    if (p.unit)
        rows.append({s.unit(), *p.unit});
    if (p.category)
        rows.append({s.category(), *p.category});
    if (p.createdAt)
        rows.append({s.added(), formatDate(*p.createdAt, french)});
    if (p.updatedAt)
        rows.append({s.lastUpdated(), formatDate(*p.updatedAt, french)});
    QStringList infoTexts;
    for (int i = 0; i < rows.size(); ++i) {
        // A divider goes before each row except the first, so 3 rows get 2 dividers and none hangs
        // at either end.
        if (i > 0)
            ic->addWidget(divider(info));
        auto *value = new QLabel(rows[i].second);
        AppStyle::mark(value, AppStyle::Look::fieldLabel);
        ic->addLayout(valueRow(info, rows[i].first, value));
        infoTexts << rows[i].first + QStringLiteral(": ") + rows[i].second;
    }
    // The value labels here have no object names; this property offers all rows as text instead,
    // one "label: value" per line in the order shown.
    info->setProperty("rowTexts", infoTexts.join(QLatin1Char('\n')));
    box->addWidget(info);
}
