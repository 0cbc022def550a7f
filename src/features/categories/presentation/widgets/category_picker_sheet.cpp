/*
 * Shows category templates as tappable tiles in a sheet and hands back one pick. The constructor
 * lays out the fixed parts, then rebuild() fills the scrolled list and does so again after each
 * change of the search text, along with the records of ids, sections and chips that describe what
 * is shown. A tap on a tile or on the manage button goes through choose(), which stores the result
 * and then accepts the sheet. showCategoryPicker() reads that result when the sheet has finished;
 * without a pick it is still empty.
 */
#include "features/categories/presentation/widgets/category_picker_sheet.h"

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_field_label.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The round mark at the end of a tile. Radius 10 on a 20 px square makes a full circle: filled
// with a tick when on, just a ring when off.
QLabel *dot(bool on, const QColor &colour, QWidget *parent)
{
    auto *d = new KivoTint(parent);
    d->setRadius(10);
    d->setObjectName(on ? QStringLiteral("selectionDotOn") : QStringLiteral("selectionDot"));
    d->setFixedSize(20, 20);
    if (on) {
        d->setPixmap(KivoIcons::material(QStringLiteral("check"), Qt::white, 14).pixmap(14, 14));
        d->setAlignment(Qt::AlignCenter);
        d->setFill(colour);
    } else {
        d->setOutline(QColor::fromRgba(KivoColors::chipBorder), 1, 2);
    }
    return d;
}

QPushButton *tileButton(const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(60);
    return b;
}

} // namespace

// The query must already be trimmed and lower-cased, since only the template's side is lowered
// here. All parts go into one string, so "phone" also finds a template that has it only in a field
// label. The joining space keeps "ab" and "cd" from matching "bc", yet a query with a space can
// match across two parts.
bool CategoryPickerSheet::matches(const CategoryTemplate &t, const QString &query)
{
    if (query.isEmpty())
        return true;
    QStringList parts{t.nameEn, t.nameFr.value_or(QString()), t.taglineEn.value_or(QString()),
                      t.taglineFr.value_or(QString())};
    for (const CategoryField &f : t.fields)
        parts << f.labelEn;
    return parts.join(QLatin1Char(' ')).toLower().contains(query);
}

CategoryPickerSheet::CategoryPickerSheet(QWidget *parent, std::optional<CategoryTemplate> selected,
                                         QList<CategoryTemplate> templates)
    : KivoSheetContent(parent), m_selected(std::move(selected)), m_templates(std::move(templates))
{
    setObjectName(QStringLiteral("categoryPicker"));
    const CategoryTexts s = CategoryTexts::at(this);
    auto *title = new QLabel(s.t("Choose a category", "Choisir une catégorie"), this);
    AppStyle::mark(title, AppStyle::Look::heading);
    body()->addWidget(title);
    auto *line = new QLabel(s.t("A category decides which fields you fill when adding stock.",
                                "La catégorie détermine les champs à remplir lors de l'ajout de stock."),
                            this);
    line->setWordWrap(true);
    AppStyle::mark(line, AppStyle::Look::faint);
    body()->addWidget(line);
    // Five templates give no search field and six do. Without it m_search stays null, m_query
    // stays empty and the list is not filtered.
    if (m_templates.size() > 5) {
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("categorySearch"));
        m_search->setPlaceholderText(s.t("Search categories", "Rechercher une catégorie"));
        m_search->setMinimumHeight(40);
        AppStyle::mark(m_search, AppStyle::Look::sheetField);
        m_search->addAction(KivoIcons::material(QStringLiteral("search"), mutedColor(), 18),
                            QLineEdit::LeadingPosition);
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            // matches() relies on this form: " Phone " becomes "phone". Text of spaces only
            // becomes an empty query, which brings back the whole list with "No category".
            m_query = text.trimmed().toLower();
            rebuild();
        });
        body()->addWidget(m_search);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHolder = new QWidget(scroll);
    m_list = new QVBoxLayout(listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(6);
    scroll->setWidget(listHolder);
    scroll->setMinimumHeight(320);
    body()->addWidget(scroll, 1);
    QPushButton *manage =
        makeButton(s.t("Manage categories", "Gérer les catégories"), false, QStringLiteral("manageCategories"));
    manage->setIcon(KivoIcons::material(QStringLiteral("tune"), textColor(), 18));
    connect(manage, &QPushButton::clicked, this, [this] { choose(CategoryPickResult{std::nullopt, true}); });
    body()->addWidget(manage);
    // Last, because rebuild() writes into m_list, which has to exist by then.
    rebuild();
}

void CategoryPickerSheet::setSearch(const QString &text)
{
    // setText() emits textChanged when the text differs, so this takes the same path as typing.
    if (m_search)
        m_search->setText(text);
}

void CategoryPickerSheet::choose(const CategoryPickResult &result)
{
    KivoHaptics::selectionClick();
    // Stored before accept(), as the handler in showCategoryPicker() reads result() once the sheet
    // finishes; the other way round a pick could look like a dismissal.
    m_result = result;
    accept();
}

void CategoryPickerSheet::rebuild()
{
    // takeAt() hands over the layout item but leaves its widget a child of the holder, so both are
    // deleted. The closing stretch has no widget, and deleting null does nothing. The widgets go
    // at once, so rebuild() must not run from a tile's own signal.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_listed.clear();
    m_sections.clear();
    m_chips.clear();
    const CategoryTexts s = CategoryTexts::at(this);
    const bool french = s.isFrench();
    const QColor muted = mutedColor();
    auto addSection = [&](const QString &text) {
        auto *label = new QLabel(text.toUpper(), m_list->parentWidget());
        label->setObjectName(QStringLiteral("sectionLabel"));
        QFont f = label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        f.setBold(true);
        f.setPixelSize(qRound(QFontInfo(f).pixelSize() * 0.8)); // the face may be sized in pixels or points
        label->setFont(f);
        AppStyle::mark(label, AppStyle::Look::faint);
        label->setContentsMargins(0, 8, 0, 0);
        m_list->addWidget(label);
        m_sections << text;
    };
    // Offered only while no query is set, so that a search lists matches alone.
    if (m_query.isEmpty()) {
        QPushButton *none = tileButton(QStringLiteral("noCategory"), m_list->parentWidget());
        AppStyle::mark(none, AppStyle::Look::outlinedTile);
        auto *row = new QHBoxLayout(none);
        auto *icon = new QLabel(none);
        icon->setPixmap(KivoIcons::material(QStringLiteral("remove_circle_outline"), muted, 22).pixmap(22, 22));
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(s.t("No category", "Aucune catégorie"), none);
        AppStyle::mark(name, AppStyle::Look::strongLabel);
        auto *sub = new QLabel(s.t("Keep the standard form", "Garder le formulaire standard"), none);
        AppStyle::mark(sub, AppStyle::Look::smallFaint);
        texts->addWidget(name);
        texts->addWidget(sub);
        row->addWidget(icon);
        row->addLayout(texts, 1);
        // Marked when nothing is selected. A selected template whose id is not in the list leaves
        // this dot off too, and then no tile is marked.
        row->addWidget(dot(!m_selected, QColor::fromRgba(KivoColors::accent), none));
        connect(none, &QPushButton::clicked, this, [this] { choose(CategoryPickResult{std::nullopt, false}); });
        m_list->addWidget(none);
        m_listed << QString();
    }
    auto addTile = [&](const CategoryTemplate &t, int index) {
        const QColor colour = t.color();
        // Compared by id alone, so a template edited since it was selected is still marked.
        const bool on = m_selected && m_selected->id == t.id;
        QPushButton *tile = tileButton(QStringLiteral("category_") + t.id, m_list->parentWidget());
        // The chosen one in its category's colour; the others in the theme's hairline.
        if (on)
            tile->setStyleSheet(QStringLiteral("QPushButton{border:1.5px solid %1;border-radius:14px;background:%2;}")
                                    .arg(colour.name(), KivoColors::css(colour.rgba(), 0.08)));
        else
            AppStyle::mark(tile, AppStyle::Look::outlinedTile);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 12, 10);
        QLabel *icon = categoryIconBadge(t.iconKey, colour, tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(CategoryTexts::pick(french, t.nameEn, t.nameFr), tile);
        AppStyle::mark(name, AppStyle::Look::strongLabel);
        texts->addWidget(name);
        const QString tagline = CategoryTexts::pick(french, t.taglineEn.value_or(QString()), t.taglineFr);
        if (!tagline.isEmpty()) {
            auto *sub = new QLabel(tagline, tile);
            sub->setWordWrap(true);
            AppStyle::mark(sub, AppStyle::Look::smallFaint);
            texts->addWidget(sub);
        }
        QStringList chips;
        // The chips for units and swaps are added only beside a field count or a warranty: a
        // template with tracksUnits set but no fields and zero months gets no chip row, and an
        // empty list in m_chips.
        if (!t.fields.isEmpty() || t.defaultWarrantyMonths > 0) {
            if (!t.fields.isEmpty())
                chips << s.fieldCount(int(t.fields.size()));
            if (t.defaultWarrantyMonths > 0)
                chips << s.warrantyChip(t.defaultWarrantyMonths);
            if (t.tracksUnits)
                chips << s.perUnit();
            if (t.swapEligible)
                chips << s.swap();
            auto *chipRow = new QHBoxLayout;
            chipRow->setSpacing(6);
            for (const QString &c : chips) {
                auto *chip = new KivoTint(c, tile);
                chip->setObjectName(QStringLiteral("metaChip"));
                chip->setFill(colour, 0.10);
                chip->setTextColour(colour);
                chip->setRadius(8);
                chip->setPadding(6, 1);
                QFont chipFont = chip->font();
                chipFont.setPixelSize(11);
                chipFont.setWeight(QFont::DemiBold);
                chip->setFont(chipFont);
                chipRow->addWidget(chip);
            }
            chipRow->addStretch();
            texts->addLayout(chipRow);
        }
        m_chips.insert(t.id, chips);
        row->addWidget(icon);
        row->addLayout(texts, 1);
        row->addWidget(dot(on, colour, tile));
        // A QPushButton takes its size hint from its own text and icon, not from the layout inside
        // it, so the height is set by hand: texts 50 px high give 74, which covers the row's
        // margins of 10 above and below. This replaces the 60 from tileButton().
        tile->setMinimumHeight(texts->sizeHint().height() + 24);
        connect(tile, &QPushButton::clicked, this, [this, t] { choose(CategoryPickResult{t, false}); });
        m_list->addWidget(tile);
        m_listed << t.id;
        KivoEntrance entrance = KivoEntrance::fadeRise(0.1, 220);
        // The index runs on across both sections, so the tiles appear in a wave: with two built-in
        // templates they start at 0 and 25 ms and the first own one at 50.
        entrance.delayMs = 25 * index;
        playKivoEntrance(tile, entrance);
    };
    QList<CategoryTemplate> builtIns;
    QList<CategoryTemplate> own;
    // Each match goes to one of two lists and keeps the order of m_templates within it; a list
    // left empty gets no heading.
    for (const CategoryTemplate &t : m_templates)
        if (matches(t, m_query))
            (t.isBuiltIn ? builtIns : own) << t;
    int index = 0;
    if (!builtIns.isEmpty()) {
        addSection(s.t("Kivo categories", "Catégories Kivo"));
        for (const CategoryTemplate &t : builtIns)
            addTile(t, index++);
    }
    if (!own.isEmpty()) {
        addSection(s.t("Your categories", "Vos catégories"));
        for (const CategoryTemplate &t : own)
            addTile(t, index++);
    }
    // With no templates at all and no query this is true as well, so the line then stands below
    // "No category".
    m_noMatch = builtIns.isEmpty() && own.isEmpty();
    if (m_noMatch) {
        auto *none =
            new QLabel(s.t("No category matches that", "Aucune catégorie ne correspond"), m_list->parentWidget());
        none->setObjectName(QStringLiteral("noMatch"));
        none->setAlignment(Qt::AlignCenter);
        AppStyle::mark(none, AppStyle::Look::faint);
        none->setContentsMargins(24, 24, 24, 24);
        m_list->addWidget(none);
    }
    m_list->addStretch();
}

CategoryPickerSheet *showCategoryPicker(QWidget *context, const std::optional<CategoryTemplate> &selected,
                                        const QList<CategoryTemplate> &templates,
                                        std::function<void(std::optional<CategoryPickResult>)> done)
{
    auto *sheet = new CategoryPickerSheet(context, selected, templates);
    // The bool is ignored: a result without a value means dismissed, whereas "No category" is a
    // result whose chosen is empty. With the sheet as context object the connection ends with it,
    // so the captured pointer holds whenever the handler runs.
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [sheet, done = std::move(done)](bool) {
        if (done)
            done(sheet->result());
    });
    sheet->open(context);
    return sheet;
}
