/*
 * Builds the sheets that ask the seller for a price, a discount, a device or a service price, and
 * the question shown when a discount goes below the minimum. Each sheet sets up its widgets in the
 * constructor, and every path that accepts stores m_result before it calls accept(), so the answer
 * is in place when the sheet reports success. Input that fails a check leaves the sheet open. The
 * question is not a sheet: the discount sheet shows it in place of its form and waits for its
 * signal.
 */
#include "features/sales/presentation/pos_sheets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/money_input.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "features/sales/presentation/sales_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLabel *titleLabel(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sheetTitle"));
    AppStyle::mark(l, AppStyle::Look::sheetTitle);
    l->setWordWrap(true);
    return l;
}

QLabel *errorLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("errorLine"));
    AppStyle::mark(l, AppStyle::Look::failureText);
    l->setWordWrap(true);
    // Starts hidden, and errorText() relies on that: visibility is what says whether there is an
    // error.
    l->hide();
    return l;
}

QLineEdit *inputField(KivoSheetContent *sheet, const QString &name)
{
    auto *f = new QLineEdit(sheet);
    f->setObjectName(name);
    f->setMinimumHeight(48);
    AppStyle::mark(f, AppStyle::Look::sheetField);
    return f;
}

// A full-width option row: label at the left, amount at the right.
QPushButton *optionRow(KivoSheetContent *sheet, const QString &label, const QString &amount, const QString &name)
{
    auto *b = new QPushButton(sheet);
    b->setObjectName(name);
    b->setMinimumHeight(52);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::optionRow);
    // The button carries a layout of its own, and the unit picker later inserts an icon into it,
    // so it has to stay a QHBoxLayout.
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(16, 0, 16, 0);
    auto *l = new QLabel(label, b);
    auto *a = new QLabel(amount, b);
    AppStyle::mark(a, AppStyle::Look::strongLabel);
    // Without this the labels would lie over the button and could keep clicks and hover from it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    a->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(l);
    row->addStretch();
    row->addWidget(a);
    return b;
}

} // namespace

// Picks the shortest text that still tells units apart, in order of preference: the last six
// characters of the IMEI, then the variant, then the first six of the id. An IMEI of
// 356789012345678 gives "345678". Blank fields count as missing because they are trimmed first.
QString posUnitLabel(const ProductUnit &unit)
{
    const QString imei = unit.imei.value_or(QString()).trimmed();
    if (!imei.isEmpty())
        return imei.size() <= 6 ? imei : imei.right(6);
    const QString variant = unit.variantLabel.value_or(QString()).trimmed();
    if (!variant.isEmpty())
        return variant;
    return unit.id.left(6);
}

// ---- price sheet --------------------------------------------------------------------------

PriceSheet::PriceSheet(QWidget *parent, const ProductModel &product, const QString &displayName,
                       std::optional<qint64> startingPrice, const KivoCurrency &currency)
    : KivoSheetContent(parent), m_currency(currency)
{
    setObjectName(QStringLiteral("priceSheet"));
    const SalesStrings s(l10nOf(parent));
    // A starting price below 1 counts as not given. The amount is kept in a member because the
    // row's click handler returns exactly what the row shows.
    m_shown = (startingPrice && *startingPrice >= 1) ? *startingPrice : product.sellingPrice;
    // A minimum of 0 or less is treated as none: m_minimum stays empty, the minimum row is left
    // out and submitCustom() falls back to a floor of 1.
    if (product.minPrice && *product.minPrice >= 1)
        m_minimum = product.minPrice;

    body()->addWidget(titleLabel(this, s.choosePrice()));
    auto *name = new QLabel(displayName, this);
    AppStyle::mark(name, AppStyle::Look::caption);
    body()->addWidget(name);
    auto *selling = optionRow(this, s.sellingPrice(), currency.format(m_shown), QStringLiteral("sellingOption"));
    connect(selling, &QPushButton::clicked, this, [this] {
        m_result = m_shown;
        accept();
    });
    body()->addWidget(selling);
    if (m_minimum) {
        auto *minimum = optionRow(this, s.minimumPrice(), currency.format(*m_minimum), QStringLiteral("minimumOption"));
        connect(minimum, &QPushButton::clicked, this, [this] {
            m_result = m_minimum;
            accept();
        });
        body()->addWidget(minimum);
    }
    auto *row = new QHBoxLayout;
    auto *prefix = new QLabel(currency.symbol + QLatin1Char(' '), this);
    m_field = inputField(this, QStringLiteral("customPrice"));
    m_field->setPlaceholderText(s.customPrice());
    m_field->setValidator(new MoneyInputFormatter(m_field));
    row->addWidget(prefix);
    row->addWidget(m_field, 1);
    body()->addLayout(row);
    m_error = errorLabel(this);
    body()->addWidget(m_error);
    auto *add = makeButton(s.addToCart(), true, QStringLiteral("addToCart"));
    connect(static_cast<QPushButton *>(add), &QPushButton::clicked, this, [this] { submitCustom(m_field->text()); });
    // Enter takes the same path as the button, but QLineEdit sends returnPressed only when the
    // validator accepts the text.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { submitCustom(m_field->text()); });
    body()->addWidget(add);
}

QString PriceSheet::errorText() const
{
    // isVisibleTo() ignores whether the sheet itself is on screen, so the error can be read before
    // the sheet is shown.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void PriceSheet::submitCustom(const QString &text)
{
    const SalesStrings s(l10nOf(this));
    // Puts the given text in the field for callers that pass their own; from the button and Enter
    // it is the field's text already.
    m_field->setText(text);
    const auto value = parseMoneyInput(text);
    // The floor itself is allowed: with a minimum of 4000, 3999 is refused with the minimum in the
    // message and 4000 is accepted. Unreadable, zero and negative input is caught first and gets
    // the general prompt instead.
    const qint64 floor = m_minimum.value_or(1);
    if (!value || *value <= 0) {
        m_error->setText(s.customPrice());
        m_error->show();
        return;
    }
    if (*value < floor) {
        m_error->setText(s.minimumPriceIs(m_currency.numberFormat().format(floor)));
        m_error->show();
        return;
    }
    m_result = *value;
    accept();
}

// ---- discount sheet -----------------------------------------------------------------------

DiscountSheet::DiscountSheet(QWidget *parent, const SaleCart &cart, bool canDiscountBelowMin,
                             const KivoCurrency &currency)
    : KivoSheetContent(parent), m_cart(cart), m_canBelowMin(canDiscountBelowMin), m_currency(currency),
      m_type(cart.discountType()), m_value(cart.discountValue())
{
    setObjectName(QStringLiteral("discountSheet"));
    const SalesStrings s(l10nOf(parent));
    // The form; the below-minimum question takes its place while it is asked.
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("discountForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    body()->addWidget(m_form);
    form->addWidget(titleLabel(this, s.applyDiscountTitle()));

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_percent = new QPushButton(s.percent(), this);
    m_percent->setObjectName(QStringLiteral("segmentPercent"));
    m_fixed = new QPushButton(s.fixed(currency.symbol), this);
    m_fixed->setObjectName(QStringLiteral("segmentFixed"));
    for (QPushButton *b : {m_percent, m_fixed}) {
        b->setCheckable(true);
        b->setMinimumHeight(40);
        segments->addWidget(b, 1);
    }
    // Uses clicked and not toggled because refreshType() calls setChecked(), which would send
    // toggled again. A click on the segment already chosen also goes through setType(), which
    // checks it again and empties the value.
    connect(m_percent, &QPushButton::clicked, this, [this] { setType(SaleCart::kPercent); });
    connect(m_fixed, &QPushButton::clicked, this, [this] { setType(SaleCart::kFixed); });
    form->addLayout(segments);

    auto *row = new QHBoxLayout;
    m_field = inputField(this, QStringLiteral("discountValue"));
    m_suffix = new QLabel(this);
    row->addWidget(m_field, 1);
    row->addWidget(m_suffix);
    form->addLayout(row);
    m_error = errorLabel(this);
    form->addWidget(m_error);
    // Keeps m_value in step with the field, so apply() has no parsing to do. Empty or unreadable
    // text becomes 0, and any edit takes away the error of the last attempt.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_type == SaleCart::kPercent)
            m_value = text.trimmed().toLongLong();
        else
            m_value = parseMoneyInput(text).value_or(0);
        m_error->hide();
    });

    auto *buttons = new QHBoxLayout;
    auto *clear = makeButton(s.clear(), ButtonKind::clearing, QStringLiteral("clearDiscount"));
    auto *applyButton = makeButton(s.apply(), true, QStringLiteral("applyDiscount"));
    connect(clear, &QPushButton::clicked, this, [this] { clearDiscount(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    buttons->addWidget(clear, 1);
    buttons->addWidget(applyButton, 1);
    form->addLayout(buttons);

    // Comes before the text is set, so that the field already has the validator for the cart's
    // discount type. Setting the text then runs the handler above, which reads m_value back from
    // the field. A value of 0 leaves the placeholder showing.
    refreshType();
    if (m_value >= 1)
        m_field->setText(QString::number(m_value));
    setInitialFocus(m_field);
}

// Brings buttons, validator, placeholder and suffix in line with m_type. It must run after each
// change of the type; it leaves the text and m_value alone.
void DiscountSheet::refreshType()
{
    const SalesStrings s(l10nOf(this));
    const bool percent = m_type == SaleCart::kPercent;
    m_percent->setChecked(percent);
    m_fixed->setChecked(!percent);
    const QString on = QStringLiteral("QPushButton{background:%1;color:white;border:none;font-weight:600;}")
                           .arg(KivoColors::css(KivoColors::accent));
    const QString off =
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;}")
            .arg(KivoColors::css(isDark() ? KivoColors::fillDark : KivoColors::fillLight), textColor().name());
    // The added rule has the same selector, so it merges with the first one. Only the outer
    // corners are rounded, which makes the two buttons look like one control.
    m_percent->setStyleSheet((percent ? on : off) + QStringLiteral("QPushButton{border-top-left-radius:12px;"
                                                                   "border-bottom-left-radius:12px;}"));
    m_fixed->setStyleSheet((percent ? off : on) + QStringLiteral("QPushButton{border-top-right-radius:12px;"
                                                                 "border-bottom-right-radius:12px;}"));
    // Percentages take digits only; amounts the money filter.
    m_field->setValidator(nullptr);
    // The pattern has to match the whole text, so at most six digits can be typed. It sets no
    // upper limit on the percentage itself; apply() leaves that judgement to checkDiscount().
    if (percent)
        m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), m_field));
    else
        m_field->setValidator(new MoneyInputFormatter(m_field));
    m_field->setPlaceholderText(percent ? s.hintPercent() : s.hintFixed());
    m_suffix->setText(percent ? QStringLiteral("%") : m_currency.symbol);
}

void DiscountSheet::setType(const QString &type)
{
    // Any type other than fixed is taken as percent, so m_type holds one of two values.
    m_type = type == SaleCart::kFixed ? SaleCart::kFixed : SaleCart::kPercent;
    // The old number is dropped because its meaning changes: an amount of 5000 must not turn into
    // 5000 percent. With signals blocked the textChanged handler does not run, so m_value is reset
    // by hand.
    m_field->blockSignals(true);
    m_field->clear();
    m_field->blockSignals(false);
    m_value = 0;
    refreshType();
}

void DiscountSheet::setValueText(const QString &text)
{
    // The textChanged handler does the rest, so a value set from code is parsed just like a typed
    // one.
    m_field->setText(text);
}

QString DiscountSheet::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void DiscountSheet::clearDiscount()
{
    // Clearing is an answer of its own, a discount of zero percent, and is accepted like any other
    // so that the caller can tell it from a dismissed sheet.
    m_result = Applied{SaleCart::kPercent, 0, 0};
    accept();
}

void DiscountSheet::apply()
{
    // While the question is open, a second call would replace m_pending and put another question
    // on top of the first.
    if (m_question)
        return;
    const SalesStrings s(l10nOf(this));
    // The cart decides between three ways on: accept at once, show an error and stay, or ask
    // first. The third field of Applied is the excess, which is 0 unless the seller has to
    // confirm.
    const DiscountCheck check = m_cart.checkDiscount(m_type, m_value, m_canBelowMin);
    switch (check.outcome) {
    case DiscountCheck::Outcome::apply:
        m_result = Applied{m_type, m_value, 0};
        accept();
        return;
    case DiscountCheck::Outcome::tooLarge:
        m_error->setText(
            (check.maximum > 0 ? s.discountTooLarge(m_currency.format(check.maximum)) : s.noDiscountAllowed()));
        m_error->show();
        return;
    case DiscountCheck::Outcome::needsConfirm:
        // Stored before the question appears, because answer() takes the result from here and not
        // from the form.
        m_pending = Applied{m_type, m_value, check.excess};
        ask(check);
        return;
    }
}

void DiscountSheet::ask(const DiscountCheck &check)
{
    KivoHaptics::heavyImpact();
    m_question = new BelowMinimumQuestion(this, check.excess, check.total, m_currency);
    connect(m_question, &BelowMinimumQuestion::answered, this, &DiscountSheet::answer);
    // The form is only hidden, so the type and the typed value are still there if the seller
    // refuses.
    m_form->hide();
    body()->addWidget(m_question);
    // Focus starts on the refusing button, so a stray key press does not grant the discount. The
    // lookup depends on the object name given in BelowMinimumQuestion.
    if (auto *cancel = m_question->findChild<QPushButton *>(QStringLiteral("cancel")))
        cancel->setFocus(Qt::OtherFocusReason);
}

void DiscountSheet::answer(bool giveAnyway)
{
    // The confirmed discount is the one that was checked, with its excess, so nothing is worked
    // out again here.
    if (giveAnyway && m_pending) {
        m_result = m_pending;
        accept();
        return;
    }
    // Refused: nothing changes and the form comes back as it was.
    m_pending.reset();
    if (m_question) {
        m_question->hide();
        // This runs inside a signal sent by the question, so deleting it at once would destroy the
        // sender while it is still emitting. Deletion waits for the event loop, which is why the
        // pointer is cleared right away: apply() refuses to work while it is set.
        m_question->deleteLater();
        m_question = nullptr;
    }
    m_form->show();
    m_field->setFocus(Qt::OtherFocusReason);
}

// ---- unit picker --------------------------------------------------------------------------

UnitPickerSheet::UnitPickerSheet(QWidget *parent, const ProductModel &product, const QList<ProductUnit> &units,
                                 const KivoCurrency &currency)
    : KivoSheetContent(parent), m_units(units)
{
    setObjectName(QStringLiteral("unitPicker"));
    const SalesStrings s(l10nOf(parent));
    auto *header = new QHBoxLayout;
    header->addWidget(titleLabel(this, s.chooseDevice()), 1);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(KivoIcons::material(QStringLiteral("close"), textColor(), 20));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &KivoSheetContent::reject);
    header->addWidget(close);
    body()->addLayout(header);
    auto *help = new QLabel(s.chooseDeviceHelp(), this);
    help->setWordWrap(true);
    AppStyle::mark(help, AppStyle::Look::caption);
    body()->addWidget(help);
    for (int i = 0; i < units.size(); ++i) {
        const ProductUnit &u = units[i];
        const QString imei = u.imei.value_or(QString());
        // The full IMEI is shown here, unlike the shortened form of posUnitLabel(), which steps in
        // only when the IMEI is blank.
        QString main = imei.trimmed().isEmpty() ? posUnitLabel(u) : imei;
        const QString variant = u.variantLabel.value_or(QString()).trimmed();
        if (!variant.isEmpty())
            main += QStringLiteral("\n") + variant;
        // A unit's own price wins from 1 upwards; 0 means it has none and the product's price is
        // shown. With a product price of 90000, a unit at 85000 shows 85000 and a unit at 0 shows
        // 90000.
        const qint64 price = u.sellingPrice >= 1 ? u.sellingPrice : product.sellingPrice;
        auto *row = optionRow(this, main, currency.format(price), QStringLiteral("unit_%1").arg(i));
        auto *phone = new QLabel(row);
        phone->setObjectName(QStringLiteral("unitIcon"));
        phone->setPixmap(KivoIcons::material(QStringLiteral("smartphone"), textColor(), 18).pixmap(18, 18));
        phone->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The cast holds because optionRow() installs a QHBoxLayout. Position 0 puts the icon
        // before the label.
        static_cast<QHBoxLayout *>(row->layout())->insertWidget(0, phone);
        row->setMinimumHeight(variant.isEmpty() ? 52 : 64);
        // The row number is captured, not the unit, so rows and m_units have to keep the same
        // order.
        connect(row, &QPushButton::clicked, this, [this, i] {
            KivoHaptics::selectionClick();
            choose(i);
        });
        body()->addWidget(row);
    }
}

void UnitPickerSheet::choose(int index)
{
    // An index outside the list is ignored: the sheet stays open and no result is stored.
    if (index < 0 || index >= m_units.size())
        return;
    m_result = m_units[index];
    accept();
}

// ---- service price ------------------------------------------------------------------------

ServicePriceDialog::ServicePriceDialog(QWidget *parent, const QString &serviceName, const KivoCurrency &currency)
    : KivoSheetContent(parent)
{
    setObjectName(QStringLiteral("servicePrice"));
    const SalesStrings s(l10nOf(parent));
    body()->addWidget(titleLabel(this, serviceName));
    m_field = inputField(this, QStringLiteral("servicePriceField"));
    m_field->setPlaceholderText(s.servicePrice(currency.symbol));
    m_field->setValidator(new MoneyInputFormatter(m_field));
    setInitialFocus(m_field);
    body()->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    auto *cancel = makeButton(s.cancel(), false, QStringLiteral("cancel"));
    auto *add = makeButton(s.addService(), true, QStringLiteral("addService"));
    connect(cancel, &QPushButton::clicked, this, &KivoSheetContent::reject);
    connect(add, &QPushButton::clicked, this, [this] { submit(m_field->text()); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(add, 1);
    body()->addLayout(buttons);
}

void ServicePriceDialog::submit(const QString &text)
{
    m_field->setText(text);
    const auto value = parseMoneyInput(text);
    // Unreadable, zero or negative input is refused without a message; the sheet just stays open
    // with the text in its field.
    if (!value || *value <= 0)
        return;
    m_result = *value;
    accept();
}

// ---- below the minimum --------------------------------------------------------------------

BelowMinimumQuestion::BelowMinimumQuestion(KivoSheetContent *sheet, qint64 excess, qint64 total,
                                           const KivoCurrency &currency)
    : QWidget(sheet)
{
    setObjectName(QStringLiteral("belowMinimum"));
    const SalesStrings s(l10nOf(sheet));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(titleLabel(this, s.belowMinimumTitle()));
    // Message and total are kept in members as well as in the labels, so both texts can be had
    // without searching the widgets.
    m_message = s.belowMinimumText(currency.format(excess));
    auto *text = new QLabel(m_message, this);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    layout->addWidget(text);
    m_totalText = s.belowMinimumTotal(currency.format(total));
    auto *totalLine = new QLabel(m_totalText, this);
    totalLine->setObjectName(QStringLiteral("newTotal"));
    totalLine->setWordWrap(true);
    AppStyle::mark(totalLine, AppStyle::Look::strongLabel);
    layout->addWidget(totalLine);
    auto *buttons = new QHBoxLayout;
    // The name "cancel" is what DiscountSheet::ask() searches for to place the focus, so the two
    // have to change together.
    auto *cancel = sheet->makeButton(s.cancel(), false, QStringLiteral("cancel"));
    auto *give =
        sheet->makeButton(s.giveAnyway(), KivoSheetContent::ButtonKind::destructive, QStringLiteral("giveAnyway"));
    // The sheet makes the buttons, but they belong to the question: they are found as its children
    // and go away with it when it is deleted.
    cancel->setParent(this);
    give->setParent(this);
    // The question only reports the choice and does not close itself; DiscountSheet::answer()
    // removes it or accepts the sheet.
    connect(cancel, &QPushButton::clicked, this, [this] { emit answered(false); });
    connect(give, &QPushButton::clicked, this, [this] { emit answered(true); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(give, 1);
    layout->addLayout(buttons);
}
