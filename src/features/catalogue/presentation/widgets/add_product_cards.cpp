/*
 * Builds the pieces of the add-product form: cards, fields and small rows that lay out their child
 * widgets once, in the constructor. The pieces with a setState follow the form passively: the
 * owner passes the current state and the piece rewrites its texts, looks or visibility from it,
 * without keeping a copy. What the user does travels the other way, as signals or through the
 * child widgets the getters hand out. Several pieces only look right after a first setState, so
 * the owner has to call it once after construction.
 */
#include "features/catalogue/presentation/widgets/add_product_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/data/product_save.h"
#include "features/catalogue/presentation/inventory_strings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

// The box starts ticked while the caption, which explains the unticked case, starts shown. A
// setState(true) after construction is what hides it.
AddProductTrackCard::AddProductTrackCard(const InventoryStrings &s, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("trackCard"));
    AppStyle::mark(this, AppStyle::Look::tile);
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("inventory"), QColor::fromRgba(KivoColors::accent), 20).pixmap(20, 20));
    m_track = new QCheckBox(s.trackStock(), this);
    m_track->setObjectName(QStringLiteral("trackStock"));
    // Ticked before the connect below, so the starting value emits nothing. Later on, a setChecked
    // from code that changes the box does emit toggled, just as a click does.
    m_track->setChecked(true);
    // The reversed direction puts the tick box at the right end of the row, after its text.
    m_track->setLayoutDirection(Qt::RightToLeft);
    AppStyle::mark(m_track, AppStyle::Look::fieldLabel);
    connect(m_track, &QCheckBox::toggled, this, [this] { emit toggled(); });
    row->addWidget(icon);
    row->addWidget(m_track, 1);
    column->addLayout(row);
    m_trackCaption = new QLabel(s.trackStockOff(), this);
    m_trackCaption->setWordWrap(true);
    AppStyle::mark(m_trackCaption, AppStyle::Look::smallCaption);
    column->addWidget(m_trackCaption);
}

// Only the caption follows the state. The box is left as it is, so code that changes tracking by
// another way than a click also has to set checkBox().
void AddProductTrackCard::setState(bool trackStock)
{
    m_trackCaption->setVisible(!trackStock);
}

// Starts hidden with an empty body; setState decides when there is something to show.
AddProductMarketCard::AddProductMarketCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("marketCard"));
    AppStyle::mark(this, AppStyle::Look::infoPanel);
    auto *column = new QVBoxLayout(this);
    m_marketBody = new QLabel(this);
    m_marketBody->setObjectName(QStringLiteral("marketBody"));
    m_marketBody->setTextFormat(Qt::RichText);
    m_marketBody->setWordWrap(true);
    column->addWidget(m_marketBody);
    setVisible(false);
}

// Loading wins over a price already held: the body becomes "…" until the read ends. Otherwise the
// card needs a price with a sample behind it, so a market with sampleSize 0 hides it just as no
// market does. With neither, the previous text stays in the hidden label.
void AddProductMarketCard::setState(const State &state, const InventoryStrings &s)
{
    // The market card, while a price is held from a sample.
    const bool market = state.loading || (state.market && state.market->sampleSize > 0);
    setVisible(market && (state.loading || state.market));
    // state.money is called in this branch alone, so it may be an empty function while loading or
    // without a price. Here it must be set, because calling an empty std::function throws.
    if (state.market && !state.loading) {
        const MarketPriceModel &m = *state.market;
        // The values are filled in by one arg() call, in a single pass. Chained calls would search
        // the text already inserted again and could take a "%1" inside an amount or a translation
        // for a marker.
        m_marketBody->setText(QStringLiteral("<b>%1</b><table width='100%'><tr><td>%2:<br/><b>%3</b></td>"
                                             "<td align='right'>%4:<br/><b style='color:%5'>%6</b></td></tr></table>"
                                             "<span style='color:%7;font-size:11px'>%8</span>")
                                  .arg(s.marketPrice(), s.average(), state.money(m.average), s.suggested(),
                                       QColor::fromRgba(KivoColors::success).name(), state.money(m.suggested),
                                       QColor::fromRgba(KivoColors::muted).name(),
                                       s.range(state.money(m.min), state.money(m.max), m.sampleSize)));
    } else if (state.loading) {
        m_marketBody->setText(QStringLiteral("…"));
    }
}

// Returns the rich text source, tags included. isVisibleTo() asks whether the card would show if
// the ancestor did, so the answer is already right before the window is on screen.
QString AddProductMarketCard::shownText(const QWidget *ancestor) const
{
    return isVisibleTo(ancestor) ? m_marketBody->text() : QString();
}

AddProductProfitCard::AddProductProfitCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("profitCard"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    m_profitTitle = new QLabel(this);
    m_profitTitle->setObjectName(QStringLiteral("profitTitle"));
    column->addWidget(m_profitTitle);
    m_profitRows = new QLabel(this);
    m_profitRows->setObjectName(QStringLiteral("profitRows"));
    m_profitRows->setTextFormat(Qt::RichText);
    column->addWidget(m_profitRows);
    // Takes the pointers by reference so that one helper can fill both members and locals. The
    // stretch pushes the caption and its figure to opposite ends of the row.
    auto addRow = [this, column](QLabel *&label, QLabel *&value, const QString &name) {
        auto *row = new QHBoxLayout;
        label = new QLabel(this);
        value = new QLabel(this);
        value->setObjectName(name);
        row->addWidget(label);
        row->addStretch();
        row->addWidget(value);
        column->addLayout(row);
    };
    // This caption and the margin one are not kept as members. Their object names are the only way
    // setState finds them again, so the names here and there have to change together.
    QLabel *perUnitLabel = nullptr;
    addRow(perUnitLabel, m_profitPerUnit, QStringLiteral("profitPerUnit"));
    perUnitLabel->setObjectName(QStringLiteral("profitPerUnitLabel"));
    addRow(m_totalProfitLabel, m_totalProfit, QStringLiteral("totalProfit"));
    QLabel *marginLabel = nullptr;
    addRow(marginLabel, m_margin, QStringLiteral("margin"));
    marginLabel->setObjectName(QStringLiteral("marginLabel"));
    setVisible(false);
}

// Nothing is rewritten while the card is hidden, so the labels keep the figures of the last time
// it was shown. state.money is only needed when the card shows.
void AddProductProfitCard::setState(const State &state, const InventoryStrings &s)
{
    const AddProductFields &f = state.fields;
    const bool card = f.showsProfitCard();
    setVisible(card);
    if (card) {
        // Breaking even counts as a profit: a result of 0 per unit gets the success looks and a
        // "+". The sign per unit also picks the look of the panel, the total and the margin.
        const bool positive = f.profitPerUnit() >= 0;
        const AppStyle::Look figure = positive ? AppStyle::Look::successFigure : AppStyle::Look::failureFigure;
        AppStyle::mark(this, positive ? AppStyle::Look::successPanel : AppStyle::Look::failurePanel);
        m_profitTitle->setText(positive ? s.profitBreakdown() : s.lossWarning());
        AppStyle::mark(m_profitTitle, figure);
        m_profitRows->setText(QStringLiteral("<table width='100%'><tr><td>%1</td><td align='right'>%2</td></tr>"
                                             "<tr><td>%3</td><td align='right'>%4</td></tr></table><hr/>")
                                  .arg(s.costPerUnit(), state.money(f.costPerUnit()), s.sellingPriceRow(),
                                       state.money(f.sellingPriceValue())));
        // The lookup result is used at once, so the name has to match the one set in the
        // constructor.
        findChild<QLabel *>(QStringLiteral("profitPerUnitLabel"))->setText(s.profitPerUnit());
        // Only the plus is added here: 200 per unit gives "+" followed by the formatted 200, while
        // a loss is written just as state.money formats the negative amount.
        m_profitPerUnit->setText((positive ? QStringLiteral("+") : QString()) + state.money(f.profitPerUnit()));
        AppStyle::mark(m_profitPerUnit, figure);
        // Caption and amount are hidden together. Their texts are still written below, which is
        // why totalProfitText() tests visibility and not whether the text is empty.
        m_totalProfitLabel->setVisible(f.showsTotalProfit());
        m_totalProfit->setVisible(f.showsTotalProfit());
        m_totalProfitLabel->setText(s.totalProfit(f.qty()));
        m_totalProfit->setText((f.totalProfit() >= 0 ? QStringLiteral("+") : QString()) + state.money(f.totalProfit()));
        AppStyle::mark(m_totalProfit, figure);
        findChild<QLabel *>(QStringLiteral("marginLabel"))->setText(s.margin());
        // One decimal at all times: 28.57 reads "28.6%" and 30 reads "30.0%".
        m_margin->setText(QString::number(f.marginPercent(), 'f', 1) + QStringLiteral("%"));
        AppStyle::mark(m_margin, figure);
    }
}

// Gives the last title written, even while the card is hidden, and "" before the card was first
// shown. perUnitText() and marginText() behave the same way.
QString AddProductProfitCard::title() const
{
    return m_profitTitle->text();
}

QString AddProductProfitCard::perUnitText() const
{
    return m_profitPerUnit->text();
}

// Visibility is asked relative to the card itself, so a hidden card does not blank the answer;
// only a hidden total row does.
QString AddProductProfitCard::totalProfitText() const
{
    if (!m_totalProfit->isVisibleTo(this))
        return {};
    return m_totalProfitLabel->text() + QStringLiteral(": ") + m_totalProfit->text();
}

QString AddProductProfitCard::marginText() const
{
    return m_margin->text();
}

// The date button has no text and the clear button is visible until setState is called. The widget
// does not hold the date: both buttons only emit a request, and the new date comes back through
// setState.
AddProductExpiryField::AddProductExpiryField(const InventoryStrings &s, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(s.expiryLabel(), this);
    AppStyle::mark(label, AppStyle::Look::smallCaption);
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    m_expiryButton = new QPushButton(this);
    m_expiryButton->setObjectName(QStringLiteral("expiryButton"));
    m_expiryButton->setIcon(
        KivoIcons::material(QStringLiteral("calendar_today"), QColor::fromRgba(KivoColors::accent), 18));
    m_expiryButton->setMinimumHeight(44);
    m_expiryButton->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_expiryButton, AppStyle::Look::optionRow);
    connect(m_expiryButton, &QPushButton::clicked, this, &AddProductExpiryField::pickAsked);
    m_expiryClear = new QPushButton(this);
    m_expiryClear->setObjectName(QStringLiteral("expiryClear"));
    m_expiryClear->setToolTip(s.clear());
    m_expiryClear->setIcon(KivoIcons::material(QStringLiteral("close"), QColor::fromRgba(KivoColors::muted), 18));
    m_expiryClear->setFlat(true);
    connect(m_expiryClear, &QPushButton::clicked, this, &AddProductExpiryField::clearAsked);
    row->addWidget(m_expiryButton, 1);
    row->addWidget(m_expiryClear);
    column->addLayout(row);
}

void AddProductExpiryField::setState(const std::optional<QDate> &expiry, const InventoryStrings &s)
{
    // The two leading spaces keep the text off the calendar icon.
    m_expiryButton->setText(QStringLiteral("  ") + (expiry ? ProductSave::isoDate(*expiry) : s.notSet()));
    // There is nothing to clear without a date, so the button goes away with it.
    m_expiryClear->setVisible(expiry.has_value());
}

// Holds two widgets for one role: the text field for a typed category and the card for a chosen
// template. The row builds both and shows the field first; whoever owns the row swaps them through
// the getters.
AddProductCategoryRow::AddProductCategoryRow(const InventoryStrings &s, QWidget *parent) : QWidget(parent)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    KivoTextField::Options o;
    o.label = s.category();
    o.hint = s.categoryHint();
    o.capitalization = KivoTextCapitalization::words;
    m_category = new KivoTextField(o, this);
    m_category->setObjectName(QStringLiteral("categoryField"));
    m_category->setSuffixIcon(
        KivoIcons::material(QStringLiteral("grid_view"), QColor::fromRgba(KivoColors::accent), 20),
        [this] { emit pickAsked(); }, s.chooseCategory());
    m_templateCard = new QPushButton(this);
    m_templateCard->setObjectName(QStringLiteral("templateCard"));
    m_templateCard->setMinimumHeight(56);
    m_templateCard->setCursor(Qt::PointingHandCursor);
    m_templateCard->setVisible(false);
    connect(m_templateCard, &QPushButton::clicked, this, &AddProductCategoryRow::pickAsked);
    // The clear button sits inside the card, which is a button too. It takes its own clicks, so
    // clearing does not also emit pickAsked from the card.
    auto *clearTemplate = new QPushButton(m_templateCard);
    clearTemplate->setObjectName(QStringLiteral("clearTemplate"));
    clearTemplate->setFlat(true);
    clearTemplate->setFixedSize(28, 28);
    clearTemplate->setIcon(KivoIcons::material(QStringLiteral("close"), QColor::fromRgba(KivoColors::muted), 16));
    // A button does not lay out children by itself, hence this layout. The stretch keeps the cross
    // at the right edge, clear of the card's own text.
    auto *cardRow = new QHBoxLayout(m_templateCard);
    cardRow->setContentsMargins(0, 0, 8, 0);
    cardRow->addStretch();
    cardRow->addWidget(clearTemplate, 0, Qt::AlignVCenter);
    connect(clearTemplate, &QPushButton::clicked, this, &AddProductCategoryRow::clearAsked);
    KivoTextField::Options u;
    u.label = s.unit();
    u.hint = s.unitHint();
    u.capitalization = KivoTextCapitalization::words;
    m_unit = new KivoTextField(u, this);
    m_unit->setObjectName(QStringLiteral("unitField"));
    // Field and card have the same stretch, so the unit field keeps its share, 2 parts of 5,
    // whichever of the two is visible.
    h->addWidget(m_category, 3);
    h->addWidget(m_templateCard, 3);
    h->addWidget(m_unit, 2);
}

// The keyboard type alone does not restrict what is entered; the validator does, for typing and
// pasting.
KivoTextField *addProductNumberField(const QString &name, const QString &label, const QString &hint, QWidget *parent)
{
    KivoTextField::Options o;
    o.label = label;
    o.hint = hint;
    o.keyboardType = KivoKeyboardType::number;
    auto *field = new KivoTextField(o, parent);
    field->setObjectName(name);
    // The validator matches the whole text: "" and "120" pass, "-5", "1.5" and "12a" do not. The
    // length is not limited, so the reader of the field still has to handle empty and very large
    // numbers. As a child of the field, it is deleted with it.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field);
    field->setValidator(digits);
    return field;
}

AddProductNameField::AddProductNameField(const InventoryStrings &s, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    KivoTextField::Options o;
    o.hint = s.nameHint();
    o.capitalization = KivoTextCapitalization::words;
    m_name = new KivoTextField(o, this);
    m_name->setObjectName(QStringLiteral("nameField"));
    // The empty callback makes this icon decoration only, unlike the category's icon, which opens
    // the picker.
    m_name->setSuffixIcon(KivoIcons::material(QStringLiteral("search"), QColor::fromRgba(KivoColors::muted), 20), {});
    column->addWidget(m_name);
    m_marketBar = new QProgressBar(this);
    m_marketBar->setObjectName(QStringLiteral("marketLoading"));
    // An empty range puts a QProgressBar in its busy state, which suits a read whose length is
    // unknown.
    m_marketBar->setRange(0, 0);
    m_marketBar->setFixedHeight(3);
    m_marketBar->setTextVisible(false);
    m_marketBar->setVisible(false);
    column->addWidget(m_marketBar);
}

// Fixed text with no state to follow; the owner shows or hides the whole box.
AddProductUnitsNotice::AddProductUnitsNotice(const InventoryStrings &s, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("unitsBox"));
    AppStyle::mark(this, AppStyle::Look::infoPanel);
    auto *unitsColumn = new QVBoxLayout(this);
    auto *unitsTitle = new QLabel(s.addedOneByOne(), this);
    AppStyle::mark(unitsTitle, AppStyle::Look::infoText);
    QFont titleFont = unitsTitle->font();
    titleFont.setWeight(QFont::Bold);
    unitsTitle->setFont(titleFont);
    auto *unitsText = new QLabel(s.addedOneByOneText(), this);
    unitsText->setWordWrap(true);
    unitsColumn->addWidget(unitsTitle);
    unitsColumn->addWidget(unitsText);
}

// The chip is empty until the first setState. Left alignment keeps it as wide as its text instead
// of stretching it across the column.
AddProductQuantityBox::AddProductQuantityBox(const InventoryStrings &s, QWidget *parent) : QWidget(parent)
{
    auto *qtyColumn = new QVBoxLayout(this);
    qtyColumn->setContentsMargins(0, 0, 0, 0);
    qtyColumn->setSpacing(6);
    m_quantity = addProductNumberField(QStringLiteral("quantityField"), s.quantity(), s.quantityHint(), this);
    qtyColumn->addWidget(m_quantity);
    m_costChip = new QLabel(this);
    m_costChip->setObjectName(QStringLiteral("costChip"));
    AppStyle::mark(m_costChip, AppStyle::Look::infoChip);
    qtyColumn->addWidget(m_costChip, 0, Qt::AlignLeft);
}

// The whole box goes away when the form asks for no quantity; the chip has its own condition
// within it.
void AddProductQuantityBox::setState(const AddProductFields &f, const InventoryStrings &s, const AddProductMoney &money)
{
    setVisible(f.showsQuantity());
    m_costChip->setVisible(f.showsCostChip());
    // Written even when the chip is hidden, so money must be callable on each call, unlike in the
    // market and profit cards.
    m_costChip->setText(s.costPerUnitChip(money(f.costPerUnit())));
}

// Returns a new row owned by the given parent; the caller only has to place it in a layout.
QWidget *addProductSectionLabel(const QString &icon, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 0);
    h->setSpacing(6);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(KivoIcons::material(icon, QColor::fromRgba(KivoColors::accent), 18).pixmap(18, 18));
    auto *label = new QLabel(text, row);
    AppStyle::mark(label, AppStyle::Look::quietLabel);
    h->addWidget(glyph);
    h->addWidget(label);
    h->addStretch();
    return row;
}
