/*
 * Builds the shared pieces of the settings lists: header, title and icon labels, a tappable row, a
 * row with a switch and a row with a choice of segments. The three rows get their background from
 * one function, paintSettingsCard, so they share corners, border and theme colours. Each row is
 * filled once in its constructor, and the user's actions go out through the callback given there.
 * The title getters read the labels back, so there is no second copy of the text to keep in step.
 */
#include "features/settings/presentation/widgets/settings_rows.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

// The label is made without a parent; it gets one when the caller puts it in a widget's layout,
// and until then the caller owns it.
QLabel *settingsIconLabel(const QString &name, const QColor &color)
{
    auto *icon = new QLabel;
    icon->setFixedSize(22, 22);
    icon->setPixmap(KivoIcons::material(name, color, 22).pixmap(22, 22));
    return icon;
}

QLabel *settingsSheetTitle(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sheetTitle"));
    AppStyle::mark(l, AppStyle::Look::sheetTitle);
    l->setWordWrap(true);
    return l;
}

namespace {

// The card a row is drawn on (inside the pressable, so that it shrinks with it).
class RowSurface : public QWidget {
public:
    void paintEvent(QPaintEvent *) override { paintSettingsCard(this); }
};

} // namespace

QLabel *settingsSectionHeader(const QString &title)
{
    // The object name keeps the title as given while the shown text is in capitals: "Sync" is
    // found as "section_Sync" and reads "SYNC".
    QLabel *label =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8),
                  std::nullopt, QStringLiteral("section_") + title);
    label->setText(title.toUpper());
    label->setContentsMargins(4, 0, 0, 2);
    return label;
}

QString settingsInitials(const QString &name, const QString &fallback)
{
    // Splitting on runs of white space and skipping empty parts means that leading, trailing or
    // doubled spaces give no empty word. "  ada  mae lee" becomes ada, mae, lee and yields "AM"; a
    // name of spaces only yields no word, and so the fallback.
    const QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString initials;
    for (int i = 0; i < words.size() && i < 2; ++i)
        initials += words[i].left(1).toUpper();
    return initials.isEmpty() ? fallback : initials;
}

void paintSettingsCard(QWidget *widget, std::optional<QColor> fill, std::optional<QColor> border)
{
    // The painter works directly on the widget, so this may only be called from within that
    // widget's paintEvent.
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark(widget);
    // The theme is looked up at each paint, so a repaint after a theme change picks up the new
    // colours. A given fill or border wins over the theme in both modes.
    p.setBrush(fill.value_or(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight)));
    p.setPen(QPen(border.value_or(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight)), 1));
    // A 1 px pen is centred on its path, so the rectangle is drawn in by half a pixel on each
    // side. For a widget 100 wide the path runs from 0.5 to 99.5, and the line covers whole pixels
    // without being cut at the edge.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ---- SettingsRow ---------------------------------------------------------------------------

SettingsRow::SettingsRow(const Look &look, std::function<void()> onTap, QWidget *parent)
    : KivoPressable(nullptr, parent)
{
    setObjectName(QStringLiteral("row_") + look.title);
    // Kept as a member because subtitleColor() reports the colour chosen here, and the subtitle
    // label below is styled with the same value.
    m_subtitleColor = look.subtitleColor.value_or(QColor::fromRgba(KivoColors::secondaryText));
    auto *inner = new RowSurface;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    // The icon falls back to grey without an accent, while the title below gets the empty optional
    // and leaves the choice to its text style.
    row->addWidget(settingsIconLabel(look.icon, look.accent.value_or(QColor::fromRgba(KivoColors::secondaryText))));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = kivoLabel(AppTextStyles::label(look.accent), std::nullopt, QStringLiteral("rowTitle"));
    m_title->setText(look.title);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_subtitle = kivoLabel(AppTextStyles::caption(m_subtitleColor), std::nullopt, QStringLiteral("rowSubtitle"));
    m_subtitle->setText(look.subtitle);
    m_subtitle->setWordWrap(true);
    // A hidden label takes no room in the layout, so a row without a subtitle is only as high as
    // its title needs. The label still exists, and subtitle() returns an empty text.
    if (look.subtitle.isEmpty())
        m_subtitle->hide();
    texts->addWidget(m_subtitle);
    // The stretch of 1 gives the texts all the spare width, which keeps the chevron at the end of
    // the row.
    row->addLayout(texts, 1);
    row->addWidget(settingsIconLabel(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::secondaryText)));
    setChild(inner);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
}

QString SettingsRow::title() const
{
    return m_title->text();
}

QString SettingsRow::subtitle() const
{
    return m_subtitle->text();
}

void SettingsRow::handleTap()
{
    // The haptic click comes before the base handler, so it is given before anything the base does
    // with the tap.
    KivoHaptics::selectionClick();
    KivoPressable::handleTap();
}

// ---- SettingsSwitchRow -----------------------------------------------------------------------

SettingsSwitchRow::SettingsSwitchRow(const QString &icon, const QString &title, const QString &subtitle, bool value,
                                     std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("switch_") + title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(settingsIconLabel(icon, QColor::fromRgba(KivoColors::secondaryText)));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("rowTitle"));
    m_title->setText(title);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    QLabel *sub = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                            QStringLiteral("rowSubtitle"));
    sub->setText(subtitle);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    m_switch = new KivoSwitch(this);
    // The start value is set before the signal is connected, so that building the row does not
    // report a change to the callback.
    m_switch->setChecked(value);
    // The callback lives in the connection and goes away with the row or the switch. Calling an
    // empty std::function would throw, hence the check.
    connect(m_switch, &KivoSwitch::toggled, this, [cb = std::move(onChanged)](bool on) {
        if (cb)
            cb(on);
    });
    row->addWidget(m_switch);
}

QString SettingsSwitchRow::title() const
{
    return m_title->text();
}

void SettingsSwitchRow::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}

// ---- SettingsChoice --------------------------------------------------------------------------

SettingsChoice::SettingsChoice(const QString &icon, const QString &title, const QStringList &segments, int selected,
                               std::function<void(int)> onSelect, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("choice_") + title);
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(16, 12, 16, 12);
    lines->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(settingsIconLabel(icon, QColor::fromRgba(KivoColors::secondaryText)));
    QLabel *name = kivoLabel(AppTextStyles::label());
    name->setText(title);
    top->addWidget(name, 1);
    lines->addLayout(top);
    auto *strip = new QWidget;
    auto *chips = new QHBoxLayout(strip);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    chips->addStretch(1);
    for (int i = 0; i < segments.size(); ++i) {
        // Each chip holds its own copy of the callback and its own index, so onSelect gets the
        // position in `segments`, counted from 0. A `selected` outside the list simply marks no
        // chip.
        auto *chip = new KivoFilterChip(segments[i], i == selected, [onSelect, i] {
            if (onSelect)
                onSelect(i);
        });
        chip->setObjectName(QStringLiteral("segment_") + segments[i]);
        chip->setSelectedColor(QColor::fromRgba(KivoColors::accent));
        chips->addWidget(chip);
        m_segments.append(chip);
    }
    // Scrolls sideways when the segments do not fit.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(strip);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    AppStyle::mark(strip, AppStyle::Look::transparent);
    // Measured only after the chips are in the strip, as its size hint comes from them. With a
    // strip 32 high the scroll area is fixed at 36.
    scroll->setFixedHeight(strip->sizeHint().height() + 4);
    lines->addWidget(scroll);
}

int SettingsChoice::selected() const
{
    // Read from the chips themselves, so it follows a change made through segments(). The first
    // marked chip wins; -1 means that none is marked.
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments[i]->isSelected())
            return i;
    return -1;
}

void SettingsChoice::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}
