/*
 * Builds the sheet in which a quantity is typed, stepped or picked from chips, and reports the
 * choice to a callback. Buttons and chips change the field through setValue(), while typing goes
 * through filterEdit(); both paths update m_lastText, the text to fall back on, and end in
 * refresh(), which sets the buttons to match. The field is the source of the number, read by
 * value(). submit() stores it in m_result, and showQuantitySheet() passes the result on once the
 * sheet has finished.
 */
#include "features/catalogue/presentation/quantity_sheet.h"

#include "l10n/app_localizations.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_flow_layout.h"
#include "core/widgets/kivo_haptics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

class QuantityStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Quantity", "Quantité"); }
    QString inStock(qint64 n) const { return t("%1 in stock", "%1 en stock").arg(n); }
    QString apply() const { return t("Apply", "Appliquer"); }
};

// Amounts for the quick chips. One is offered when the maximum is at least that large, so a
// maximum of 12 gives +5 and +10.
constexpr qint64 kSteps[] = {5, 10, 20, 50};

} // namespace

// Returns the text the field should hold after an edit. With a maximum of 99, "250" becomes "99",
// "4a" falls back to previous, and blank input gives an empty string. Accepted digits come back as
// typed, so "007" keeps its zeros and value() reads 7.
QString QuantitySheet::filterEdit(const QString &previous, const QString &edited, qint64 maximum)
{
    const QString trimmed = edited.trimmed();
    if (trimmed.isEmpty())
        return QString();
    bool ok = false;
    const qint64 v = trimmed.toLongLong(&ok);
    if (!ok || v < 0)
        return previous;
    if (v > maximum)
        return QString::number(maximum);
    return trimmed;
}

QuantitySheet::QuantitySheet(QWidget *parent, qint64 currentQuantity, bool isService, qint64 maximum,
                             const QString &subtitle)
    : KivoSheetContent(parent), m_max(std::max<qint64>(0, maximum)), m_service(isService)
{
    setObjectName(QStringLiteral("quantitySheet"));
    const QuantityStrings s(l10nOf(parent));

    auto *title = new QLabel(s.title(), this);
    AppStyle::mark(title, AppStyle::Look::sheetTitle);
    body()->addWidget(title);
    auto *sub = new QLabel(this);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setText(sub->fontMetrics().elidedText(subtitle, Qt::ElideRight, 480));
    AppStyle::mark(sub, AppStyle::Look::caption);
    body()->addWidget(sub);
    if (!m_service) {
        m_stockLine = new QLabel(s.inStock(m_max), this);
        m_stockLine->setObjectName(QStringLiteral("stockLine"));
        body()->addWidget(m_stockLine);
    }

    auto *row = new QHBoxLayout;
    auto stepButton = [this](const QString &glyph, const QString &name) {
        auto *b = new QPushButton(glyph, this);
        b->setObjectName(name);
        b->setFixedSize(48, 48);
        AppStyle::mark(b, AppStyle::Look::stepButton);
        return b;
    };
    m_minus = stepButton(QStringLiteral("−"), QStringLiteral("minus"));
    m_plus = stepButton(QStringLiteral("+"), QStringLiteral("plus"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("quantityField"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setPlaceholderText(QStringLiteral("0"));
    // Twelve digits stay well inside qint64, so toLongLong() cannot overflow on typed text. Zero
    // digits are allowed so that the field can be emptied. m_field is the validator's parent and
    // deletes it.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,12}")), m_field));
    m_field->setFrame(false);
    AppStyle::mark(m_field, AppStyle::Look::transparent);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(32);
    fieldFont.setWeight(QFont::Bold);
    m_field->setFont(fieldFont);
    m_field->setMinimumHeight(56);
    row->addWidget(m_minus);
    row->addWidget(m_field, 1);
    row->addWidget(m_plus);
    body()->addLayout(row);

    // The chips wrap onto further rows when the sheet is narrow.
    auto *chipRow = new QWidget(this);
    chipRow->setObjectName(QStringLiteral("quickChips"));
    auto *chips = new KivoFlowLayout(chipRow, 8);
    auto chip = [this, chipRow, chips](const QString &label, bool emphasised, std::function<void()> action) {
        auto *b = new QPushButton(label, chipRow);
        b->setObjectName(QStringLiteral("chip_") + label);
        b->setMinimumHeight(36);
        AppStyle::mark(b, emphasised ? AppStyle::Look::tintedChip : AppStyle::Look::fillChip);
        connect(b, &QPushButton::clicked, this, [action] {
            KivoHaptics::lightImpact();
            action();
        });
        chips->addWidget(b);
    };
    // setValue() clamps the sum: at 45 with a maximum of 50, +10 gives 50.
    for (qint64 step : kSteps)
        if (m_max >= step)
            chip(QStringLiteral("+%1").arg(step), false, [this, step] { setValue(value() + step); });
    if (!m_service)
        chip(QStringLiteral("Max"), true, [this] { setValue(m_max); });
    body()->addWidget(chipRow);

    m_apply = makeButton(s.apply(), true, QStringLiteral("apply"));
    body()->addWidget(m_apply);

    connect(m_minus, &QPushButton::clicked, this, [this] {
        KivoHaptics::lightImpact();
        setValue(value() - 1);
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        KivoHaptics::lightImpact();
        setValue(value() + 1);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (value() >= 1)
            submit();
    });
    // textEdited is emitted for the user's edits, not for setText(), so the correction below does
    // not call this handler again. m_lastText is updated after the filtering, as filterEdit()
    // needs the text from before the edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString filtered = filterEdit(m_lastText, text, m_max);
        if (filtered != text) {
            m_field->setText(filtered);
            m_field->setCursorPosition(int(filtered.size()));
        }
        m_lastText = filtered;
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (value() > 0)
            submit();
    });

    // Below 1 the field starts empty and its "0" placeholder shows. m_lastText is set with it so
    // that a refused first edit returns to this quantity.
    m_lastText = currentQuantity < 1 ? QString() : QString::number(currentQuantity);
    m_field->setText(m_lastText);
    m_field->setCursorPosition(int(m_lastText.size()));
    setInitialFocus(m_field);
    refresh();
}

qint64 QuantitySheet::value() const
{
    bool ok = false;
    const qint64 v = m_field->text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// std::clamp needs its lower bound not to exceed the upper one; the constructor ensures that by
// raising a negative maximum to 0.
void QuantitySheet::setValue(qint64 v)
{
    const qint64 clamped = std::clamp<qint64>(v, 0, m_max);
    m_lastText = clamped < 1 ? QString() : QString::number(clamped);
    m_field->setText(m_lastText);
    m_field->setCursorPosition(int(m_lastText.size()));
    refresh();
}

// Zero cannot be applied, and at the maximum the plus button goes off and the stock line takes its
// warning look. Services get no stock line, hence the pointer check.
void QuantitySheet::refresh()
{
    const qint64 v = value();
    m_minus->setEnabled(v >= 1);
    m_plus->setEnabled(v < m_max);
    m_apply->setEnabled(v >= 1);
    if (m_stockLine)
        AppStyle::mark(m_stockLine, v >= m_max ? AppStyle::Look::warningText : AppStyle::Look::infoText);
}

void QuantitySheet::submit()
{
    // Must come before accept(), since the finished handler reads result().
    m_result = value();
    accept();
}

QuantitySheet *showQuantitySheet(QWidget *context, qint64 currentQuantity, bool isService, qint64 maximum,
                                 const QString &subtitle, std::function<void(std::optional<qint64>)> done)
{
    auto *sheet = new QuantitySheet(context, currentQuantity, isService, maximum, subtitle);
    // The bool is ignored: done gets the optional result whichever value it has.
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [sheet, done = std::move(done)](bool) {
        if (done)
            done(sheet->result());
    });
    sheet->open(context);
    return sheet;
}
