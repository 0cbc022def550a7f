/*
 * Builds the pieces of the category editor that preview a category, pick its icon and colour, pick
 * its default warranty and flip a setting. The constructors create the fixed widgets; what depends
 * on the current values is painted later by setState or setOn, so an owner calls these after
 * construction and again after a change. A click on a tile, swatch or warranty chip emits a signal
 * and leaves the marks as they are until the owner passes the new value back. The switch card
 * works in the same way, except that its switch has already moved when it is clicked directly.
 */
#include "features/categories/presentation/widgets/category_editor_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_flow_layout.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_switch.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_field_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

// Lays out the icon at the left and name, description and chips at the right. Nothing here has a
// colour, text or picture yet; these come with the first setState.
CategoryPreviewCard::CategoryPreviewCard(QWidget *parent) : KivoTint(parent)
{
    setRadius(18);
    setObjectName(QStringLiteral("previewCard"));
    auto *pv = new QHBoxLayout(this);
    pv->setContentsMargins(16, 14, 16, 14);
    m_previewIcon = new KivoTint(this);
    m_previewIcon->setRadius(14);
    m_previewIcon->setFixedSize(48, 48);
    m_previewIcon->setAlignment(Qt::AlignCenter);
    auto *pt = new QVBoxLayout;
    m_previewName = new QLabel(this);
    m_previewName->setObjectName(QStringLiteral("previewName"));
    QFont previewNameFont = m_previewName->font();
    previewNameFont.setPixelSize(16);
    previewNameFont.setWeight(QFont::Bold);
    m_previewName->setFont(previewNameFont);
    m_previewTagline = new QLabel(this);
    m_previewTagline->setWordWrap(true);
    m_previewChipRow = new QWidget(this);
    // The layout installs itself on its parent widget, which is how setState finds it again
    // through layout() without a member for it.
    new KivoFlowLayout(m_previewChipRow, 6);
    pt->addWidget(m_previewName);
    pt->addWidget(m_previewTagline);
    pt->addWidget(m_previewChipRow);
    pv->addWidget(m_previewIcon);
    pv->addLayout(pt, 1);
}

// Repaints the whole card from the given state. Icon, name and description reuse their widgets,
// while the chips are thrown away and made anew, so pointers to chips from an earlier call must
// not be kept.
void CategoryPreviewCard::setState(const State &state, const CategoryTexts &s)
{
    // The value is read as 0xAARRGGBB, so 0xFF2196F3 is an opaque blue. This one colour then
    // serves the card, its outline, the icon and the chips, at different strengths.
    const QColor colour = QColor::fromRgba(state.colourValue);
    setFill(colour, 0.08);
    setOutline(colour, 0.35);
    m_previewIcon->setPixmap(KivoIcons::material(categoryMaterialIcon(state.iconKey), colour, 26).pixmap(26, 26));
    m_previewIcon->setFill(colour, 0.15);
    const QString &name = state.name;
    m_previewName->setText(name.isEmpty() ? s.t("Category name", "Nom de la catégorie") : name);
    // Without a name yet, the placeholder in the secondary text colour.
    AppStyle::mark(m_previewName, name.isEmpty() ? AppStyle::Look::caption : AppStyle::Look::strongLabel);
    const QString &description = state.description;
    m_previewTagline->setText(description);
    // Hidden when empty, so that a category without a description leaves no blank line between
    // name and chips.
    m_previewTagline->setVisible(!description.isEmpty());
    AppStyle::mark(m_previewTagline, AppStyle::Look::caption);
    m_previewChips = state.chips;
    QLayout *chipFlow = m_previewChipRow->layout();
    // takeAt hands over the layout item but not its widget, so both are deleted here. Deleting the
    // item alone would leave the old chip on screen as a child of the row.
    while (QLayoutItem *item = chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &c : m_previewChips) {
        auto *chip = new KivoTint(c, m_previewChipRow);
        chip->setFill(colour, 0.12);
        chip->setTextColour(colour);
        chip->setRadius(8);
        chip->setPadding(8, 2);
        QFont chipFont = chip->font();
        chipFont.setPixelSize(11);
        chipFont.setWeight(QFont::DemiBold);
        chip->setFont(chipFont);
        chipFlow->addWidget(chip);
    }
    m_previewChipRow->setVisible(!m_previewChips.isEmpty());
}

// Gives the text on display, which is the translated placeholder while the name is empty, not an
// empty string.
QString CategoryPreviewCard::name() const
{
    return m_previewName->text();
}

// Makes one tile per key and one swatch per colour, in the order given. The tiles get their icons
// and the swatches their colours in setState, so until then they are blank buttons.
CategoryLookPicker::CategoryLookPicker(const QStringList &iconKeys, const QList<quint32> &colourValues, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icons = new QWidget(this);
    auto *iconFlow = new KivoFlowLayout(icons, 8);
    for (const QString &key : iconKeys) {
        auto *tile = new QPushButton(icons);
        tile->setObjectName(QStringLiteral("icon_") + key);
        tile->setFixedSize(48, 48);
        tile->setCursor(Qt::PointingHandCursor);
        // The key is captured by value, since the loop's reference into iconKeys may be gone when
        // the click comes.
        connect(tile, &QPushButton::clicked, this, [this, key] {
            KivoHaptics::selectionClick();
            emit iconChosen(key);
        });
        iconFlow->addWidget(tile);
        m_iconTiles << std::pair{key, tile};
    }
    layout->addWidget(icons);
    auto *colours = new QWidget(this);
    auto *colourRow = new QHBoxLayout(colours);
    colourRow->setContentsMargins(0, 0, 0, 0);
    colourRow->setSpacing(10);
    for (const quint32 c : colourValues) {
        auto *swatch = new QPushButton(colours);
        // Eight lower-case hex digits padded with zeros, alpha first: 0xFF2196F3 gives
        // "colour_ff2196f3".
        swatch->setObjectName(QStringLiteral("colour_%1").arg(c, 8, 16, QLatin1Char('0')));
        swatch->setFixedSize(34, 34);
        swatch->setCursor(Qt::PointingHandCursor);
        connect(swatch, &QPushButton::clicked, this, [this, c] {
            KivoHaptics::selectionClick();
            emit colourChosen(c);
        });
        colourRow->addWidget(swatch);
        m_swatches << std::pair{c, swatch};
    }
    colourRow->addStretch();
    layout->addWidget(colours);
}

// Redraws all tiles and swatches, so the mark leaves the former choice in the same pass that sets
// the new one. A key or colour that is not on offer is no error: nothing in that row is marked.
void CategoryLookPicker::setState(const QString &iconKey, quint32 colourValue)
{
    const QColor colour = QColor::fromRgba(colourValue);
    for (const auto &[key, tile] : m_iconTiles) {
        const bool on = key == iconKey;
        tile->setIcon(KivoIcons::material(categoryMaterialIcon(key),
                                          on ? colour : QColor::fromRgba(KivoColors::secondaryText), 22));
        tile->setIconSize(QSize(22, 22));
        AppStyle::mark(tile, AppStyle::Look::outlinedTile);
        // The chosen icon is tinted and edged in the category's colour over the tile's look.
        tile->setStyleSheet(on ? QStringLiteral("QPushButton{background:%1;border:2px solid %2;}")
                                     .arg(KivoColors::css(colour.rgba(), 0.12), colour.name())
                               : QString());
    }
    for (const auto &[c, swatch] : m_swatches) {
        // Compares all 32 bits, alpha included, so 0xFF2196F3 and 0x802196F3 count as different
        // colours.
        const bool on = c == colourValue;
        const QColor sc = QColor::fromRgba(c);
        swatch->setIcon(on ? KivoIcons::material(QStringLiteral("check"), Qt::white, 18) : QIcon());
        // The radius of 17 is half the fixed size of 34 and makes the swatch a circle; the two
        // must change together.
        swatch->setStyleSheet(
            on ? QStringLiteral("QPushButton{background:%1;border:3px solid %2;border-radius:17px;}")
                     .arg(sc.name(), KivoColors::css(sc.rgba(), 0.45))
               : QStringLiteral("QPushButton{background:%1;border:none;border-radius:17px;}").arg(sc.name()));
    }
}

// Null when no tile has this key, so callers have to check.
QPushButton *CategoryLookPicker::iconTile(const QString &key) const
{
    for (const auto &[k, tile] : m_iconTiles)
        if (k == key)
            return tile;
    return nullptr;
}

QPushButton *CategoryLookPicker::colorSwatch(quint32 colour) const
{
    for (const auto &[c, swatch] : m_swatches)
        if (c == colour)
            return swatch;
    return nullptr;
}

// The card's title is translated here and not touched by setState, so a change of language needs a
// new card. No chip is marked and the value is empty until setState runs.
CategoryWarrantyStepper::CategoryWarrantyStepper(const QList<int> &choices, const CategoryTexts &s, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("warrantyStepper"));
    AppStyle::mark(this, AppStyle::Look::outlinedTile);
    auto *wc = new QVBoxLayout(this);
    auto *wh = new QHBoxLayout;
    auto *shield = new QLabel(this);
    shield->setPixmap(
        KivoIcons::material(QStringLiteral("verified_user"), QColor::fromRgba(KivoColors::secondaryText), 18)
            .pixmap(18, 18));
    auto *wl = new QLabel(s.t("Default warranty", "Garantie par défaut"), this);
    AppStyle::mark(wl, AppStyle::Look::fieldLabel);
    m_warrantyValue = new QLabel(this);
    m_warrantyValue->setObjectName(QStringLiteral("warrantyValue"));
    AppStyle::mark(m_warrantyValue, AppStyle::Look::strongLabel);
    wh->addWidget(shield);
    wh->addWidget(wl, 1);
    wh->addWidget(m_warrantyValue);
    wc->addLayout(wh);
    auto *chips = new QHBoxLayout;
    for (const int months : choices) {
        auto *chip = new QPushButton(QString::number(months), this);
        chip->setObjectName(QStringLiteral("warranty_%1").arg(months));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, months] {
            KivoHaptics::selectionClick();
            emit chosen(months);
        });
        chips->addWidget(chip);
        m_warrantyChips << std::pair{months, chip};
    }
    chips->addStretch();
    wc->addLayout(chips);
}

void CategoryWarrantyStepper::setState(int months, const QColor &colour, const QString &border, const CategoryTexts &s)
{
    // Zero or less shows a dash in place of a duration.
    m_warrantyValue->setText(months > 0 ? s.warrantyMonths(months) : QStringLiteral("—"));
    for (const auto &[m, chip] : m_warrantyChips) {
        // The marking is apart from the text above: with choices 6, 12 and 24 and a value of 18,
        // the text tells 18 months and no chip is marked. If 0 is among the choices, its chip is
        // marked while the text shows the dash.
        const bool on = m == months;
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton{background:%1;color:white;border-radius:13px;padding:4px 12px;"
                                "font-weight:700;border:none;}")
                     .arg(colour.name())
               : QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:13px;"
                                "padding:4px 12px;}")
                     .arg(border));
    }
}

QPushButton *CategoryWarrantyStepper::chip(int months) const
{
    for (const auto &[m, chip] : m_warrantyChips)
        if (m == months)
            return chip;
    return nullptr;
}

QString CategoryWarrantyStepper::valueText() const
{
    return m_warrantyValue->text();
}

// The name becomes the card's object name and, with "Switch" added, the switch's: "warranty" gives
// "warrantySwitch". The state starts as the switch's own default until setOn is called.
CategorySwitchCard::CategorySwitchCard(const QString &name, const QString &title, const QString &subtitle,
                                       QWidget *parent)
    : QFrame(parent)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    AppStyle::mark(this, AppStyle::Look::outlinedTile);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    auto *texts = new QVBoxLayout;
    auto *t = new QLabel(title, this);
    AppStyle::mark(t, AppStyle::Look::fieldLabel);
    auto *st = new QLabel(subtitle, this);
    st->setWordWrap(true);
    AppStyle::mark(st, AppStyle::Look::smallCaption);
    texts->addWidget(t);
    texts->addWidget(st);
    row->addLayout(texts, 1);
    m_switch = new KivoSwitch(this);
    m_switch->setObjectName(name + QStringLiteral("Switch"));
    // By the time clicked arrives the button has toggled itself, so `on` is already the new state.
    // The button accepts its mouse events, so the card's own handlers do not see this click and
    // flipped goes out once.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        KivoHaptics::lightImpact();
        emit flipped(on);
    });
    row->addWidget(m_switch);
}

void CategorySwitchCard::setOn(bool on)
{
    // Shows the state without reporting it. setChecked does not emit clicked, so flipped is not
    // sent back to the owner; the blocker also keeps toggled from any other listener.
    if (m_switch->isChecked() != on) {
        const QSignalBlocker b(m_switch);
        m_switch->setChecked(on);
    }
}

// A press is taken here so that the release flips the setting.
void CategorySwitchCard::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// Asks for the opposite of what the switch shows but does not move it: with the switch off it
// emits flipped(true), and the switch turns when the owner answers with setOn(true).
void CategorySwitchCard::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    KivoHaptics::lightImpact();
    emit flipped(!m_switch->isChecked());
}

// The second press of a double click is left to the page, as any press outside the cards.
void CategorySwitchCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler ignores the event, and Qt then offers an ignored mouse event to the parent
    // widget.
    QFrame::mousePressEvent(event);
}
