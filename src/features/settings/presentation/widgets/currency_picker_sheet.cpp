/*
 * Lets the user search the supported currencies and tap one. The constructor lays out the title,
 * search field, scrolling list and note, then calls rebuild(), which runs again on each change of
 * the search text and makes new tiles from what matching() returns. A tap goes through choose(),
 * which stores the result and closes the sheet. m_tiles mirrors the tiles in the layout, in the
 * same order, and answers listedCodes() and tile(); a pointer got from tile() is good until the
 * next rebuild().
 */
#include "features/settings/presentation/widgets/currency_picker_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_tint.h"
#include "features/settings/presentation/settings_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One currency: the symbol in a badge, the name, and the code with a sample amount.
class CurrencyTileFace : public QWidget {
public:
    // Takes the border colour from the caller, which knows whether the sheet is dark; the colour
    // is used for tiles other than the current one.
    CurrencyTileFace(const KivoCurrency &currency, bool french, bool current, const QColor &border)
        : m_current(current), m_border(border)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        auto *badge = new KivoTint(currency.symbol);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(44, 36);
        badge->setFill(QColor::fromRgba(KivoColors::accent), 0.12);
        badge->setTextColour(QColor::fromRgba(KivoColors::accent));
        badge->setRadius(10);
        QFont badgeFont = badge->font();
        badgeFont.setWeight(QFont::Bold);
        badge->setFont(badgeFont);
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("currencyName"));
        name->setText(currency.name(french));
        texts->addWidget(name);
        QLabel *sample = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                   QStringLiteral("currencySample"));
        // 25000 is just an amount to show how the currency writes its numbers; it is not converted
        // from anything.
        sample->setText(currency.code + QStringLiteral(" · ") + currency.format(25000));
        texts->addWidget(sample);
        row->addLayout(texts, 1);
        if (current) {
            auto *check = new QLabel;
            check->setObjectName(QStringLiteral("currentMark"));
            check->setPixmap(
                KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::accent), 22)
                    .pixmap(22, 22));
            row->addWidget(check);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgba(KivoColors::accent);
        // Alpha 0 leaves the other tiles without a fill, so what lies behind shows through and
        // just their outline is drawn.
        fill.setAlphaF(m_current ? 0.08 : 0.0);
        p.setBrush(fill);
        p.setPen(QPen(m_current ? QColor::fromRgba(KivoColors::accent) : m_border, m_current ? 1.5 : 1));
        // The outline is centred on the rectangle's edge, so the 1.5 pixel pen reaches 0.75
        // outside it; the inset of 1 keeps that part within the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    bool m_current;
    QColor m_border;
};

} // namespace

// Code, symbol and both names are joined with spaces and searched as one lower-case text. " Eur "
// becomes "eur" and is found in a text like "eur € euro euro", and a query may also run across two
// fields, as "eur €" does. An empty query lists all of them.
QList<KivoCurrency> CurrencyPickerSheet::matching(const QString &query)
{
    const QString q = query.trimmed().toLower();
    QList<KivoCurrency> out;
    for (const KivoCurrency &c : KivoCurrency::supportedCurrencies()) {
        const QString text =
            (c.code + QLatin1Char(' ') + c.symbol + QLatin1Char(' ') + c.nameEn + QLatin1Char(' ') + c.nameFr)
                .toLower();
        if (q.isEmpty() || text.contains(q))
            out.append(c);
    }
    return out;
}

// `current` is kept by value and serves to mark its tile; result() stays empty until a tile is
// chosen.
CurrencyPickerSheet::CurrencyPickerSheet(QWidget *openedFrom, const KivoCurrency &current)
    : KivoSheetContent(openedFrom), m_current(current)
{
    setObjectName(QStringLiteral("currencyPicker"));
    const SettingsStrings s(l10nOf(openedFrom));
    auto *title = new QLabel(s.currency(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    AppStyle::mark(title, AppStyle::Look::sheetTitle);
    body()->addWidget(title);
    auto *hint = new QLabel(s.currencyHint(), this);
    AppStyle::mark(hint, AppStyle::Look::caption);
    body()->addWidget(hint);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("currencySearch"));
    m_search->setPlaceholderText(s.searchCurrency());
    m_search->setMinimumHeight(48);
    AppStyle::mark(m_search, AppStyle::Look::sheetField);
    m_search->addAction(KivoIcons::material(QStringLiteral("search"), QColor::fromRgba(KivoColors::secondaryText)),
                        QLineEdit::LeadingPosition);
    // textChanged also fires when code sets the text, not just on typing. rebuild() needs m_rows,
    // which is made further down, so the search text must not be set before then.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    body()->addWidget(m_search);
    setInitialFocus(m_search);

    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("currencyList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the viewport's width, so the tiles fill it and no sideways scrolling is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    scroll->setWidget(m_list);
    scroll->setMinimumHeight(240);
    body()->addWidget(scroll, 1);

    auto *note = new QLabel(s.currencyNote(), this);
    note->setObjectName(QStringLiteral("currencyNote"));
    note->setWordWrap(true);
    AppStyle::mark(note, AppStyle::Look::caption);
    QFont small;
    small.setPixelSize(12);
    note->setFont(small);
    body()->addWidget(note);
    // Has to come last, as it reads m_search and fills m_rows.
    rebuild();
}

// Throws the tiles away and builds them anew rather than hiding some, which keeps m_tiles, the
// layout and the query in step.
void CurrencyPickerSheet::rebuild()
{
    // deleteLater() keeps the old tiles alive until control is back in the event loop, so a tile
    // that is still handling an event is not destroyed under it. They leave m_tiles at once, so
    // tile() no longer finds them.
    for (const auto &[code, tile] : m_tiles)
        tile->deleteLater();
    m_tiles.clear();
    // takeAt() hands over the layout item, and deleting it does not delete the tile's widget. This
    // also removes the stretch from the last run, which would otherwise pile up with each search.
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item;
    const bool french = l10nOf(this).isFrench();
    for (const KivoCurrency &c : matching(m_search->text())) {
        auto *tile = new KivoPressable(
            new CurrencyTileFace(c, french, c.code == m_current.code,
                                 QColor::fromRgba(isDark() ? KivoColors::borderDark : KivoColors::borderLight)));
        tile->setObjectName(QStringLiteral("currency_") + c.code);
        tile->setCursor(Qt::PointingHandCursor);
        // The currency is captured by value: the list from matching() is a temporary that is gone
        // once the loop ends, long before a tap.
        tile->setOnTap([this, c] { choose(c); });
        m_rows->addWidget(tile);
        m_tiles.append({c.code, tile});
    }
    // Takes up the spare height, so a short result stays at the top instead of being spread over
    // the list.
    m_rows->addStretch(1);
}

QStringList CurrencyPickerSheet::listedCodes() const
{
    QStringList codes;
    for (const auto &[code, tile] : m_tiles)
        codes << code;
    return codes;
}

// The code must match exactly, case included. Null when the current search has filtered that
// currency out.
KivoPressable *CurrencyPickerSheet::tile(const QString &code) const
{
    for (const auto &[c, tile] : m_tiles)
        if (c == code)
            return tile;
    return nullptr;
}

// The result is stored before accept(), since closing the sheet is what tells the opener to read
// result(). The currency is taken as given, without a check that it is listed.
void CurrencyPickerSheet::choose(const KivoCurrency &currency)
{
    KivoHaptics::selectionClick();
    m_result = currency;
    accept();
}
