/*
 * Builds the contents of three sheets opened from a product: one for prices, one for name,
 * category and unit, and one for adding stock. Each constructor lays out the fields, prefills what
 * the product already has and wires the button to a callback, onSave or onConfirm; nothing is
 * stored here. The typed values are read back through the getters, and setSaving() locks the
 * button while a save runs. In the pricing and restock sheets every edit goes through refresh(),
 * which works out the errors, the button state and the preview again from the fields' current
 * text.
 */
#include "features/catalogue/presentation/widgets/product_detail_sheets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/utils/money_input.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/domain/product_figures.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/catalogue/presentation/product_detail_strings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget *sheetHeader(QWidget *parent, const QString &icon, const QString &text)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 4);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(KivoIcons::material(icon, QColor::fromRgba(KivoColors::accent), 22).pixmap(22, 22));
    auto *label = new QLabel(text, row);
    AppStyle::mark(label, AppStyle::Look::heading);
    h->addWidget(glyph);
    h->addWidget(label, 1);
    return row;
}

// Puts the field and its currency symbol on one line. The field was created with the sheet as
// parent and moves under the new row here, so the pointer the sheet keeps stays good while the row
// owns the widget.
QWidget *withSymbol(QWidget *parent, KivoTextField *field, const QString &symbolText)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    field->setParent(row);
    h->addWidget(field, 1);
    auto *symbol = new QLabel(symbolText, row);
    AppStyle::mark(symbol, AppStyle::Look::quietLabel);
    h->addWidget(symbol);
    return row;
}

// One line of a preview table. Label and value are escaped because the result is shown as rich
// text. All four strings go into a single arg() call, so a percent sign followed by a digit inside
// a label is not mistaken for a placeholder.
QString row(const QString &label, const QString &value, QRgb colour, bool bold = false)
{
    return QStringLiteral("<tr><td>%1</td><td align='right' style='color:%2;%3'>%4</td></tr>")
        .arg(label.toHtmlEscaped(), KivoColors::css(colour), bold ? QStringLiteral("font-weight:700;") : QString(),
             value.toHtmlEscaped());
}

KivoButton *sheetButton(QWidget *parent, const QString &text, const QString &name)
{
    auto *button = new KivoButton(text, {}, parent);
    button->setObjectName(name);
    button->setColor(QColor::fromRgba(KivoColors::accent));
    button->setFixedHeight(52);
    return button;
}

} // namespace

// A number field that keeps only the digits 0 to 9, whatever is typed or pasted: "1 200" becomes
// "1200" and "-5" becomes "5". A minus sign therefore never reaches the sheets' calculations.
KivoTextField *digitsField(QWidget *parent, const QString &objectName, const QString &label, const QString &hint)
{
    KivoTextField::Options o;
    o.label = label;
    o.hint = hint;
    o.keyboardType = KivoKeyboardType::number;
    auto *field = new KivoTextField(o, parent);
    field->setObjectName(objectName);
    // Writing the text back can report a change again; on that second pass the text equals its
    // digits, so nothing more is written and the loop ends.
    QObject::connect(field, &KivoTextField::textChanged, field, [field](const QString &text) {
        QString digits;
        for (const QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        if (digits != text)
            field->setText(digits);
    });
    return field;
}

// ---- pricing -------------------------------------------------------------------------------

PricingSheet::PricingSheet(QWidget *openedFrom, const ProductModel &product, KivoCurrency currency)
    : KivoSheetContent(openedFrom), m_currency(std::move(currency)), m_quantity(product.quantity)
{
    setObjectName(QStringLiteral("pricingSheet"));
    const ProductDetailStrings s(l10nOf(openedFrom));
    body()->setSpacing(12);
    body()->addWidget(sheetHeader(this, QStringLiteral("sell"), s.editPricing()));
    m_cost = digitsField(this, QStringLiteral("pricingCost"), s.costPrice());
    m_selling = digitsField(this, QStringLiteral("pricingSelling"), s.sellingPrice());
    m_min = digitsField(this, QStringLiteral("pricingMin"), s.minPriceOptional(), s.pricingHint());
    // The fields are filled before refresh() is connected, because refresh() also uses the preview
    // and the save button, which are not built yet at this point.
    m_cost->setText(QString::number(product.costPrice));
    m_selling->setText(QString::number(product.sellingPrice));
    // A missing or zero floor leaves the field empty, so the hint shows instead of a 0.
    if (product.minPrice && *product.minPrice >= 1)
        m_min->setText(QString::number(*product.minPrice));
    body()->addWidget(withSymbol(this, m_cost, m_currency.symbol));
    body()->addWidget(withSymbol(this, m_selling, m_currency.symbol));
    body()->addWidget(withSymbol(this, m_min, m_currency.symbol));
    m_preview = new QFrame(this);
    m_preview->setObjectName(QStringLiteral("pricingPreview"));
    auto *previewColumn = new QVBoxLayout(m_preview);
    m_previewRows = new QLabel(m_preview);
    m_previewRows->setTextFormat(Qt::RichText);
    previewColumn->addWidget(m_previewRows);
    body()->addWidget(m_preview);
    m_save = sheetButton(this, s.updatePricing(), QStringLiteral("pricingSave"));
    // The checks are made again at the moment of the press, and onSave is looked up only then, so
    // it can be assigned after the sheet is built.
    m_save->setOnPressed([this] {
        if (onSave && m_save->isEnabled() && !minAboveSelling())
            onSave();
    });
    body()->addWidget(m_save);
    // The digit filter was connected first, inside digitsField(), and Qt runs slots in the order
    // of connection, so refresh() reads text that is already stripped.
    for (KivoTextField *f : {m_cost, m_selling, m_min})
        connect(f, &KivoTextField::textChanged, this, &PricingSheet::refresh);
    setInitialFocus(m_cost);
    // The prefilled values triggered no refresh, so this call sets the first button state and
    // preview.
    refresh();
}

// Text that gives no amount counts as 0, which refresh() treats as not ready to save.
qint64 PricingSheet::cost() const
{
    return parseMoneyInput(m_cost->text()).value_or(0);
}

qint64 PricingSheet::selling() const
{
    return parseMoneyInput(m_selling->text()).value_or(0);
}

// Unlike the other two prices, a missing amount stays missing instead of turning into 0, so "no
// floor" can be told from a floor.
std::optional<qint64> PricingSheet::minPrice() const
{
    return parseMoneyInput(m_min->text());
}

// Equal prices are allowed: a floor of 800 with a selling price of 800 passes, 900 does not. While
// the selling price is 0 or empty the answer is false, so no error appears before there is
// something to compare with.
bool PricingSheet::minAboveSelling() const
{
    const std::optional<qint64> floor = minPrice();
    return floor && selling() > 0 && *floor > selling();
}

bool PricingSheet::previewShown() const
{
    return cost() > 0 && selling() > 0;
}

// The label keeps its last table while the panel is hidden, since refresh() returns before
// rewriting it; the check stops that old table from being returned. The text is the HTML of the
// table.
QString PricingSheet::previewText() const
{
    return previewShown() ? m_previewRows->text() : QString();
}

// The flag is kept in a member because refresh() recomputes the button on every keystroke; without
// it, typing during a save would enable the button again.
void PricingSheet::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

void PricingSheet::refresh()
{
    const ProductDetailStrings s(l10nOf(this));
    const qint64 c = cost();
    const qint64 sell = selling();
    // A floor above the selling price would refuse every sale at that price.
    const bool floorTooHigh = minAboveSelling();
    const AppLocalizations *l = AppLocalizations::of(this);
    m_min->setErrorText(floorTooHigh ? InventoryStrings(l ? *l : AppLocalizations::english()).cannotExceedSelling()
                                     : QString());
    // Cost and selling price must both be at least 1. Selling below cost does not block the save;
    // it only turns the preview to the failure colours.
    m_save->setEnabled(c >= 1 && sell >= 1 && !floorTooHigh && !m_saving);
    m_save->setLoading(m_saving);
    m_preview->setVisible(previewShown());
    if (!previewShown())
        return;
    // With cost 800 and selling price 1000 the profit is 200 and the margin 20.0, a share of the
    // selling price and not of the cost. With cost 1200 the profit is -200 and the margin -20.0.
    const qint64 profit = sell - c;
    const double margin = sell < 1 ? 0 : double(profit) / double(sell) * 100.0;
    const QRgb tone = profit < 0 ? KivoColors::failure : KivoColors::success;
    // The margin has its own colour steps: 30 and up is success, 15 up to 30 is warning, below 15
    // is failure. Cost 900 and selling price 1000 thus give a success panel with the margin of 10
    // in the failure colour.
    const QRgb marginTone =
        margin >= 30 ? KivoColors::success : (margin >= 15 ? KivoColors::warning : KivoColors::failure);
    AppStyle::mark(m_preview, profit < 0 ? AppStyle::Look::failurePanel : AppStyle::Look::successPanel);
    // The last row multiplies the unit profit by the stock held when the sheet was opened: 200 a
    // unit with 5 in stock gives 1000.
    m_previewRows->setText(QStringLiteral("<table width='100%'>") +
                           row(s.profitPerUnit(), m_currency.format(profit), tone) +
                           row(s.margin(), ProductFigures::marginText(margin), marginTone) +
                           row(s.totalProfitUnits(m_quantity), m_currency.format(profit * m_quantity), tone, true) +
                           QStringLiteral("</table>"));
}

// ---- details -------------------------------------------------------------------------------

DetailsSheet::DetailsSheet(QWidget *openedFrom, const ProductModel &product) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("detailsSheet"));
    const ProductDetailStrings s(l10nOf(openedFrom));
    body()->setSpacing(12);
    body()->addWidget(sheetHeader(this, QStringLiteral("edit"), s.menuEdit()));
    // The same options are changed and used again for the next two fields, so the order matters:
    // name and category capitalise sentences, and the unit, built last, does not.
    KivoTextField::Options o;
    o.label = s.productName();
    o.capitalization = KivoTextCapitalization::sentences;
    m_name = new KivoTextField(o, this);
    m_name->setObjectName(QStringLiteral("detailsName"));
    m_name->setText(product.customName.value_or(QString()));
    body()->addWidget(m_name);
    auto *pair = new QWidget(this);
    auto *h = new QHBoxLayout(pair);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    o.label = s.category();
    m_category = new KivoTextField(o, pair);
    m_category->setObjectName(QStringLiteral("detailsCategory"));
    m_category->setText(product.category.value_or(QString()));
    o.label = s.unit();
    o.capitalization = KivoTextCapitalization::none;
    m_unit = new KivoTextField(o, pair);
    m_unit->setObjectName(QStringLiteral("detailsUnit"));
    m_unit->setText(product.unit.value_or(QString()));
    h->addWidget(m_category, 1);
    h->addWidget(m_unit, 1);
    body()->addWidget(pair);
    m_save = sheetButton(this, s.save(), QStringLiteral("detailsSave"));
    m_save->setOnPressed([this] {
        if (onSave && m_save->isEnabled())
            onSave();
    });
    body()->addWidget(m_save);
    // The first edit after an error takes the message away; it comes back only through another
    // setError().
    connect(m_name, &KivoTextField::textChanged, this, [this] {
        if (!m_name->errorText().isEmpty())
            m_name->setErrorText({});
    });
    setInitialFocus(m_name);
}

// The sheet does not check the name itself; the message comes from the caller and is shown under
// the name field.
void DetailsSheet::setError(const QString &error)
{
    m_name->setErrorText(error);
}

QString DetailsSheet::error() const
{
    return m_name->errorText();
}

// No field value decides whether this button is enabled, so it is set directly, without a refresh
// step.
void DetailsSheet::setSaving(bool saving)
{
    m_save->setEnabled(!saving);
    m_save->setLoading(saving);
}

// ---- restock -------------------------------------------------------------------------------

RestockSheet::RestockSheet(QWidget *openedFrom, const ProductModel &product, KivoCurrency currency)
    : KivoSheetContent(openedFrom), m_product(product), m_currency(std::move(currency))
{
    setObjectName(QStringLiteral("restockSheet"));
    const ProductDetailStrings s(l10nOf(openedFrom));
    body()->setSpacing(12);
    body()->addWidget(sheetHeader(this, QStringLiteral("add_box"), s.restock()));
    // A product with no unit, or an empty one, is described in pieces, worded for the quantity in
    // stock.
    const QString unit = product.unit && !product.unit->isEmpty() ? *product.unit : s.pieces(product.quantity);
    auto *current = new QLabel(s.currentStock(product.quantity, unit), this);
    current->setObjectName(QStringLiteral("restockCurrent"));
    AppStyle::mark(current, AppStyle::Look::caption);
    body()->addWidget(current);
    m_quantity = digitsField(this, QStringLiteral("restockQuantity"), s.quantityToAdd());
    body()->addWidget(m_quantity);

    auto *switchRow = new QWidget(this);
    auto *sh = new QHBoxLayout(switchRow);
    sh->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    auto *switchTitle = new QLabel(s.priceChanged(), switchRow);
    AppStyle::mark(switchTitle, AppStyle::Look::fieldLabel);
    auto *switchText = new QLabel(s.priceChangedText(), switchRow);
    AppStyle::mark(switchText, AppStyle::Look::smallFaint);
    texts->addWidget(switchTitle);
    texts->addWidget(switchText);
    sh->addLayout(texts, 1);
    m_switch = new KivoSwitch(switchRow);
    m_switch->setObjectName(QStringLiteral("restockPriceChanged"));
    sh->addWidget(m_switch);
    body()->addWidget(switchRow);

    // The batch total and its preview share one container, so the switch shows or hides both at
    // once.
    m_batchBox = new QWidget(this);
    auto *batchColumn = new QVBoxLayout(m_batchBox);
    batchColumn->setContentsMargins(0, 0, 0, 0);
    batchColumn->setSpacing(10);
    m_batch = digitsField(m_batchBox, QStringLiteral("restockBatch"), s.batchTotal(), s.batchHint());
    batchColumn->addWidget(m_batch);
    m_preview = new QFrame(m_batchBox);
    m_preview->setObjectName(QStringLiteral("restockPreview"));
    AppStyle::mark(m_preview, AppStyle::Look::infoPanel);
    auto *previewColumn = new QVBoxLayout(m_preview);
    m_previewRows = new QLabel(m_preview);
    m_previewRows->setTextFormat(Qt::RichText);
    previewColumn->addWidget(m_previewRows);
    batchColumn->addWidget(m_preview);
    body()->addWidget(m_batchBox);

    KivoTextField::Options o;
    o.label = s.note();
    m_note = new KivoTextField(o, this);
    m_note->setObjectName(QStringLiteral("restockNote"));
    body()->addWidget(m_note);

    m_confirm = sheetButton(this, s.confirmRestock(), QStringLiteral("restockConfirm"));
    m_confirm->setOnPressed([this] {
        if (onConfirm && m_confirm->isEnabled() && !m_saving)
            onConfirm();
    });
    body()->addWidget(m_confirm);
    connect(m_quantity, &KivoTextField::textChanged, this, &RestockSheet::refresh);
    connect(m_batch, &KivoTextField::textChanged, this, &RestockSheet::refresh);
    // Turning the switch changes no text, so it needs its own connection for the batch box to
    // appear or go.
    connect(m_switch, &KivoSwitch::toggled, this, &RestockSheet::refresh);
    setInitialFocus(m_quantity);
    refresh();
}

// Returning 0 for too large a quantity is enough to disable the confirm button and hide the
// preview, as both ask for a positive amount.
qint64 RestockSheet::added() const
{
    // More than the stock can hold counts as nothing to add.
    if (ProductFigures::beyondRoom(m_quantity->text(), ProductFigures::restockRoom(m_product.quantity)))
        return 0;
    return ProductFigures::addedQuantity(m_quantity->text());
}

// Text typed here survives turning the switch off, so the value means something only while
// priceChanged() is true.
qint64 RestockSheet::batchTotal() const
{
    return parseMoneyInput(m_batch->text()).value_or(0);
}

bool RestockSheet::priceChanged() const
{
    return m_switch->isChecked();
}

QString RestockSheet::note() const
{
    return m_note->text();
}

// Both amounts must be positive before refresh() works out any unit cost from them.
bool RestockSheet::previewShown() const
{
    return priceChanged() && added() > 0 && batchTotal() > 0;
}

QString RestockSheet::previewText() const
{
    return previewShown() ? m_previewRows->text() : QString();
}

void RestockSheet::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

void RestockSheet::refresh()
{
    const ProductDetailStrings s(l10nOf(this));
    // Checked separately from added(), which gives 0 for an empty field as well as for too much;
    // only the second case should show the stock ceiling message.
    const bool beyond = ProductFigures::beyondRoom(m_quantity->text(), ProductFigures::restockRoom(m_product.quantity));
    m_quantity->setErrorText(beyond ? s.stockCeiling() : QString());
    m_confirm->setEnabled(added() >= 1 && !m_saving);
    m_confirm->setLoading(m_saving);
    m_batchBox->setVisible(priceChanged());
    m_preview->setVisible(previewShown());
    if (!previewShown())
        return;
    // The values are matched by position: quantity added, total paid for the batch, old unit cost,
    // old stock.
    const ProductFigures::Restock figures{added(), batchTotal(), m_product.costPrice, m_product.quantity};
    // The profit compares the current selling price with the average cost, not with the new
    // batch's unit cost. A selling price of 1000 and an average of 850 give 150; an average of
    // 1100 gives -100, drawn in the failure colour.
    const qint64 profit = m_product.sellingPrice - figures.averageCost();
    const QRgb text = KivoColors::secondaryText;
    m_previewRows->setText(
        QStringLiteral("<table width='100%'>") + row(s.newCost(), m_currency.format(figures.newUnitCost()), text) +
        row(s.oldCost(), m_currency.format(m_product.costPrice), text) +
        QStringLiteral("<tr><td colspan='2'><hr/></td></tr>") +
        row(s.averageCost(), m_currency.format(figures.averageCost()), text, true) +
        row(s.newProfit(), m_currency.format(profit), profit < 0 ? KivoColors::failure : KivoColors::success) +
        QStringLiteral("</table>"));
}
