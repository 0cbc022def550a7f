/*
 * Shows the category values saved for one product, grouped and formatted, with a banner that
 * offers to register a phone as a tracked unit and a sheet to edit the values. load() reads the
 * saved row and its category template into the members, then rebuild() drops the drawn content and
 * draws it again from them. Tracking and editing write through the repositories, with
 * ensureHandset() taking in the unit if the product has none yet, then call load() and emit
 * reloaded(). A product without a value to show leaves the card hidden.
 */
#include "features/catalogue/presentation/widgets/category_details_card.h"

#include "core/motion/kivo_entrance.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/imei.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/category_texts.h"
#include "features/categories/presentation/widgets/category_field_label.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/devices/data/product_unit_repository.h"

#include <QClipboard>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The one text form used for display, for looking up options and for reading the IMEI. A missing
// or null value gives "", so callers only test for empty; a map has no text form and gives "" as
// well.
QString textForm(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

// Accepts numbers and text that parses as a whole once trimmed: " 87 " gives 87, while "87%", ""
// and a bool give nothing. The caller then falls back to showing the value as text.
std::optional<double> numberIn(const QVariant &v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::Float ||
        id == QMetaType::UInt || id == QMetaType::ULongLong)
        return v.toDouble();
    if (id == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// The text a value is shown as, by the field's type and options.
QString displayOf(const CategoryField &field, const QVariant &value, bool french, const CategoryTexts &s)
{
    // The switch comes first because its value is not looked up among options. Only a true bool or
    // the exact text "true" reads as yes; anything else, such as the number 1, reads as no.
    if (field.type == CategoryFieldType::Toggle) {
        const bool yes = (value.metaType().id() == QMetaType::Bool && value.toBool()) ||
                         (value.metaType().id() == QMetaType::QString && value.toString() == QStringLiteral("true"));
        return yes ? s.t("Yes", "Oui") : s.t("No", "Non");
    }
    // Each entry is translated by itself. An entry the template does not know keeps its stored
    // text, so nothing saved disappears from the list.
    if (!field.options.isEmpty() && isListValue(value)) {
        QStringList parts;
        for (const QVariant &e : value.toList()) {
            const CategoryFieldOption *o = field.optionFor(textForm(e));
            parts << (o ? CategoryTexts::pick(french, o->labelEn, o->labelFr) : textForm(e));
        }
        return parts.join(QStringLiteral(", "));
    }
    // An unknown choice falls through to the plain text below, for the same reason.
    if (!field.options.isEmpty()) {
        if (const CategoryFieldOption *o = field.optionFor(textForm(value)))
            return CategoryTexts::pick(french, o->labelEn, o->labelFr);
    }
    // Only plain values get the suffix: "128" with the suffix "GB" reads "128 GB", while an
    // option's label is returned above without it.
    QString text = textForm(value);
    const QString suffix = CategoryTexts::pick(french, field.suffix.value_or(QString()), field.suffixFr);
    if (!suffix.isEmpty())
        text += QLatin1Char(' ') + suffix;
    return text;
}

// "dot" is not looked up as an icon but painted here as a filled circle of iconSize pixels. Other
// names go to the icon set.
QWidget *pill(const QString &text, const QColor &colour, const QString &icon, int iconSize, QWidget *parent)
{
    auto *w = new KivoTint(parent);
    w->setObjectName(QStringLiteral("valuePill"));
    w->setFill(colour, 0.12);
    w->setOutline(colour, 0.35);
    w->setRadius(10);
    w->setTextColour(colour);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(4);
    auto *i = new QLabel(w);
    if (icon == QStringLiteral("dot")) {
        QPixmap pm(iconSize, iconSize);
        // A new pixmap has undefined content, so it has to be cleared before the circle is drawn
        // on it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(0, 0, iconSize, iconSize));
        i->setPixmap(pm);
    } else {
        i->setPixmap(KivoIcons::material(icon, colour, iconSize).pixmap(iconSize, iconSize));
    }
    auto *l = new QLabel(text, w);
    QFont strong = l->font();
    strong.setWeight(QFont::DemiBold);
    l->setFont(strong);
    row->addWidget(i);
    row->addWidget(l);
    return w;
}

// Draws the value as a share of its fixed width and does not limit it, so the caller passes 0 to
// 100.
class PercentBar : public QWidget {
public:
    PercentBar(double value, QWidget *parent) : QWidget(parent), m_value(value) { setFixedSize(54, 5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The limits 85 and 60 appear again in buildBody() for the text beside the bar; change
        // both together or their colours disagree.
        const QColor c = m_value >= 85   ? QColor::fromRgba(KivoColors::success)
                         : m_value >= 60 ? QColor::fromRgba(KivoColors::warning)
                                         : QColor::fromRgba(KivoColors::failure);
        QColor track = c;
        track.setAlphaF(0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(rect(), 2.5, 2.5);
        p.setBrush(c);
        // With a width of 54, a value of 50 fills 27 pixels.
        p.drawRoundedRect(QRectF(0, 0, width() * m_value / 100.0, height()), 2.5, 2.5);
    }

private:
    double m_value;
};

// A key as a person reads it: "battery_health" gives "Battery health".
QString keyLabel(const QString &key)
{
    // Runs of underscores and spaces become one space and the ends are trimmed. Only the first
    // letter is raised, and an empty label has none, hence the test.
    QString label = key;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    label = label.simplified();
    if (!label.isEmpty())
        label[0] = label[0].toUpper();
    return label;
}

// The values of a product whose category is gone, laid out as a template of their own so that
// they are drawn as before: one field per stored value, by key, pictures as a photo field,
// lists with their entries as choices, yes/no values as a switch, the rest as text.
CategoryTemplate savedValuesTemplate(const QVariantMap &values)
{
    CategoryTemplate t;
    t.id = QStringLiteral("saved");
    t.nameEn = QStringLiteral("Saved");
    // A QVariantMap iterates in key order, so the fields come out sorted by key. Keys that start
    // with two underscores are left out and do not show on the card.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("__")))
            continue;
        CategoryField field;
        field.key = it.key();
        field.labelEn = it.key() == QStringLiteral("imei") ? QStringLiteral("IMEI") : keyLabel(it.key());
        const QVariant &value = it.value();
        // The map's own keys become the options, because categoryPhotos() only looks at slots the
        // template lists.
        if (value.metaType().id() == QMetaType::QVariantMap) {
            field.type = CategoryFieldType::Photos;
            field.group = CategoryFieldGroup::Media;
            for (const QString &slot : value.toMap().keys())
                field.options << CategoryFieldOption{slot, keyLabel(slot), std::nullopt, 0};
        } else if (isListValue(value)) {
            field.type = CategoryFieldType::MultiSelect;
            for (const QVariant &entry : value.toList())
                field.options << CategoryFieldOption{textForm(entry), textForm(entry), std::nullopt, 0};
        } else if (value.metaType().id() == QMetaType::Bool) {
            field.type = CategoryFieldType::Toggle;
        }
        // The Identity group is one of the conditions for the copy button in buildBody().
        if (it.key() == QStringLiteral("imei"))
            field.group = CategoryFieldGroup::Identity;
        t.fields << field;
    }
    return t;
}

} // namespace

// Pictures follow the order of the template's fields and options, not that of the stored map.
// Slots without a text are skipped, and so are stored slots the template does not list: with the
// options front and back and only back saved, the result is one picture, labelled as back.
QList<GalleryImage> categoryPhotos(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes, bool french)
{
    QList<GalleryImage> photos;
    for (const CategoryField &field : categoryTemplate.fields) {
        if (field.type != CategoryFieldType::Photos)
            continue;
        const QVariant value = attributes.value(field.key);
        if (value.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap photoSlots = value.toMap();
        for (const CategoryFieldOption &option : field.options) {
            const QString text = textForm(photoSlots.value(option.value));
            if (text.isEmpty())
                continue;
            photos << GalleryImage{text, CategoryTexts::pick(french, option.labelEn, option.labelFr)};
        }
    }
    return photos;
}

// Loads within the constructor, so the card is already filled or hidden when it returns. load()
// emits nothing itself; reloaded() is left to the two actions that change data.
CategoryDetailsCard::CategoryDetailsCard(Dependencies deps, const QString &productId, const QString &storeId,
                                         QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_productId(productId), m_storeId(storeId)
{
    setObjectName(QStringLiteral("categoryDetailsCard"));
    // The language is read from the parent when there is one, since this widget is only just being
    // created.
    m_french = CategoryTexts::frenchAt(parent ? static_cast<QObject *>(parent) : this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_column->setAlignment(Qt::AlignTop);
    load();
}

// True when the category tracks units, the saved IMEI can be used and the product has no unit yet.
// A wrong check digit alone is tolerated; any other problem is not. ensureHandset() applies the
// same tests, and the two have to agree, or the banner would offer a button that does nothing.
bool CategoryDetailsCard::handsetMissing(const std::optional<CategoryTemplate> &t, const QVariantMap &attributes) const
{
    if (!t || !t->tracksUnits)
        return false;
    const ImeiResult imei = Imei::check(textForm(attributes.value(QStringLiteral("imei"))));
    if (imei.imei.isEmpty() || (imei.problem && *imei.problem != ImeiProblem::BadCheckDigit))
        return false;
    if (!m_deps.units)
        return false;
    try {
        return m_deps.units->forProduct(m_productId).isEmpty();
    } catch (const std::exception &e) {
        // When the units cannot be read, the answer is no: the banner is not shown on a guess.
        qWarning().noquote() << "[CategoryDetails] units not read:" << e.what();
        return false;
    }
}

// Reads everything into locals before replacing the main members. If reading the row or the
// template throws, the earlier values stay and are drawn again; on a first load there are none, so
// the card hides.
void CategoryDetailsCard::load()
{
    try {
        const std::optional<ProductAttributes> row =
            m_deps.attributes ? m_deps.attributes->forProduct(m_productId) : std::nullopt;
        // A row without values counts as no row, and the members are cleared so that nothing of an
        // earlier load stays on screen.
        if (!row || row->attributes.isEmpty()) {
            m_attributes.reset();
            m_template.reset();
            m_categoryId.reset();
            m_handsetMissing = false;
            m_savedOnly = false;
        } else {
            // Stays empty without a template repository or without a category id, and rebuild()
            // then hides the card. Only a repository that finds nothing for a non-empty id marks
            // the category as deleted.
            std::optional<CategoryTemplate> t;
            if (m_deps.templates && row->categoryId)
                t = m_deps.templates->byId(m_storeId, *row->categoryId);
            // The values outlive their category: when it was deleted they stay readable.
            m_savedOnly = m_deps.templates && !t && row->categoryId && !row->categoryId->isEmpty();
            if (m_savedOnly)
                t = savedValuesTemplate(row->attributes);
            // The template made up from saved values is not passed on, so a product whose category
            // is gone gets no tracking banner.
            const bool missing = handsetMissing(m_savedOnly ? std::nullopt : t, row->attributes);
            m_categoryId = row->categoryId;
            m_attributes = row->attributes;
            m_template = t;
            m_handsetMissing = missing;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CategoryDetails] not loaded:" << e.what();
    }
    m_loaded = true;
    rebuild();
}

// Draws from the members alone and can be called at any time.
void CategoryDetailsCard::rebuild()
{
    if (m_content) {
        // deleteLater() and not delete: this can run inside a click of a button that belongs to
        // the old content, as trackHandset() does. Hiding it first keeps it off the screen until
        // the event loop removes it.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    // These pointed into the content just dropped and would dangle once it is deleted.
    m_banner = nullptr;
    m_track = nullptr;
    m_edit = nullptr;
    m_note = nullptr;
    m_rows.clear();
    m_groups.clear();
    m_hasContent = false;
    bool any = false;
    if (m_loaded && m_attributes && m_template) {
        for (const CategoryFieldGroup g : m_template->activeGroups())
            for (const CategoryField &f : m_template->fieldsIn(g))
                any = any || m_attributes->contains(f.key);
    }
    // At least one stored key must belong to a field of the template. Values that match none of
    // its fields hide the card just like no values at all.
    if (!any) {
        setVisible(false);
        return;
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_handsetMissing)
        column->addWidget(buildBanner());
    column->addWidget(buildBody());
    m_column->addWidget(m_content);
    m_hasContent = true;
    setVisible(true);
}

// Built only when load() found the handset untracked. The button is kept in m_track so that
// trackHandset() can show it as busy.
QWidget *CategoryDetailsCard::buildBanner()
{
    const CategoryTexts s(CategoryTexts::frenchAt(this));
    auto *box = new QFrame(m_content);
    box->setObjectName(QStringLiteral("handsetBanner"));
    AppStyle::mark(box, AppStyle::Look::warningPanel);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(box);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("info_outline"), QColor::fromRgba(KivoColors::warning), 18).pixmap(18, 18));
    auto *title = new QLabel(s.t("Not tracked by IMEI yet", "Pas encore suivi par IMEI"), box);
    AppStyle::mark(title, AppStyle::Look::strongLabel);
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *text = new QLabel(
        s.t("This phone has an IMEI but is counted as ordinary stock, so it cannot be swapped, carry a passport, or be "
            "offered by Kivo Assistant.",
            "Ce téléphone a un IMEI mais il est compté comme du stock ordinaire : il ne peut ni être échangé, ni avoir "
            "de passeport, ni être proposé par l'assistant Kivo."),
        box);
    text->setWordWrap(true);
    AppStyle::mark(text, AppStyle::Look::transparent);
    column->addWidget(text);
    m_track = new KivoButton(
        s.t("Track this handset", "Suivre ce téléphone"), [this] { trackHandset(); }, box);
    m_track->setObjectName(QStringLiteral("trackHandset"));
    column->addWidget(m_track);
    m_banner = box;
    return box;
}

// Needs m_template and m_attributes to be set, which rebuild() checks before the call. Besides the
// widgets it fills m_rows and m_groups, a plain text record of what is drawn.
QWidget *CategoryDetailsCard::buildBody()
{
    const CategoryTexts s(CategoryTexts::frenchAt(this));
    const bool french = m_french;
    const CategoryTemplate &t = *m_template;
    const QVariantMap &values = *m_attributes;
    const QColor colour = t.color();
    auto *card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("categoryCard"));
    AppStyle::mark(card, AppStyle::Look::card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(KivoIcons::material(categoryMaterialIcon(t.iconKey), colour, 20).pixmap(20, 20));
    auto *title = new QLabel(m_savedOnly ? s.t("Saved details", "Détails enregistrés")
                                         : s.detailsTitle(CategoryTexts::pick(french, t.nameEn, t.nameFr)),
                             card);
    title->setObjectName(QStringLiteral("categoryCardTitle"));
    AppStyle::mark(title, AppStyle::Look::strongLabel);
    head->addWidget(icon);
    head->addWidget(title, 1);
    if (m_savedOnly) {
        // Without its category there is no form to edit the values in: they are shown as saved.
        column->addLayout(head);
        m_note = new QLabel(s.t("This product's category was deleted. Its details are kept as they were saved and "
                                "can no longer be edited.",
                                "La catégorie de ce produit a été supprimée. Ses détails sont gardés tels qu'ils ont "
                                "été enregistrés et ne peuvent plus être modifiés."),
                            card);
        m_note->setObjectName(QStringLiteral("savedDetailsNote"));
        m_note->setWordWrap(true);
        AppStyle::mark(m_note, AppStyle::Look::smallCaption);
        column->addWidget(m_note);
    }
    // Here the header row is added last because the edit button still joins it; in the saved-only
    // case above it goes in before the note, which has to sit under it.
    if (!m_savedOnly) {
        m_edit = new QPushButton(s.t("Edit", "Modifier"), card);
        m_edit->setObjectName(QStringLiteral("editAttributes"));
        m_edit->setFlat(true);
        m_edit->setCursor(Qt::PointingHandCursor);
        m_edit->setIcon(KivoIcons::material(QStringLiteral("edit"), QColor::fromRgba(KivoColors::accent), 16));
        AppStyle::mark(m_edit, AppStyle::Look::textButton);
        connect(m_edit, &QPushButton::clicked, this, [this] {
            KivoHaptics::selectionClick();
            editAttributes();
        });
        head->addWidget(m_edit);
        column->addLayout(head);
    }

    // Groups follow the template's order, and a group none of whose fields is stored draws no box.
    for (const CategoryFieldGroup g : t.activeGroups()) {
        QList<CategoryField> present;
        for (const CategoryField &f : t.fieldsIn(g))
            if (values.contains(f.key))
                present << f;
        if (present.isEmpty())
            continue;
        auto *box = new QFrame(card);
        box->setObjectName(QStringLiteral("detailGroup"));
        AppStyle::mark(box, AppStyle::Look::outlinedTile);
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(12, 10, 12, 10);
        rows->setSpacing(6);
        auto *gh = new QHBoxLayout;
        auto *bar = new KivoTint(box);
        bar->setFixedSize(3, 12);
        bar->setFill(colour);
        bar->setRadius(1);
        auto *gl = new QLabel(s.groupTitle(g).toUpper(), box);
        AppStyle::mark(gl, AppStyle::Look::quietGroupCaption);
        gh->addWidget(bar);
        gh->addWidget(gl, 1);
        rows->addLayout(gh);
        // Recorded in English whatever the display language, so the record does not change with
        // it, unlike the caption drawn above.
        m_groups << CategoryTexts(false).groupTitle(g);
        // A divider goes before each row except the first one drawn. The flag is cleared only
        // after the checks that skip a row, so a skipped one leaves no stray line.
        bool first = true;
        for (const CategoryField &f : present) {
            const QVariant value = values.value(f.key);
            QWidget *shown = nullptr;
            QString rowText;
            const QString label = CategoryTexts::pick(french, f.labelEn, f.labelFr);
            if (f.type == CategoryFieldType::Photos) {
                if (value.metaType().id() != QMetaType::QVariantMap)
                    continue;
                // categoryPhotos() reads a whole template, so it gets a copy reduced to this
                // field; otherwise each photo row would show the pictures of all photo fields.
                CategoryTemplate single = t;
                single.fields = {f};
                const QList<GalleryImage> images = categoryPhotos(single, values, french);
                if (images.isEmpty())
                    continue;
                if (!first) {
                    auto *line = new QFrame(box);
                    line->setFixedHeight(1);
                    AppStyle::mark(line, AppStyle::Look::divider);
                    rows->addWidget(line);
                }
                first = false;
                auto *pl = new QLabel(label, box);
                AppStyle::mark(pl, AppStyle::Look::caption);
                rows->addWidget(pl);
                rows->addWidget(new ProductImageGallery(images, 170, {}, {}, box));
                m_rows << label + QStringLiteral(": ") + QString::number(images.size());
                continue;
            }
            // The branches below go from most to least specific: percentage, switch, choice with a
            // severity, copyable identifier, plain text. The first that fits wins, so a percentage
            // that does not parse still ends up shown in a later branch.
            const QString display = displayOf(f, value, french, s);
            if (display.trimmed().isEmpty())
                continue;
            // Comes from the chosen option. Without one the value gets no coloured pill.
            std::optional<int> severity;
            if (!f.options.isEmpty() && value.isValid() && !value.isNull())
                if (const CategoryFieldOption *o = f.optionFor(textForm(value)))
                    severity = o->severity;
            const std::optional<double> number =
                f.type == CategoryFieldType::Percent ? numberIn(value) : std::optional<double>();
            if (number) {
                // Keeps the bar inside its track: 130 is shown as 100%, -5 as 0%.
                const double clamped = std::clamp(*number, 0.0, 100.0);
                auto *w = new QWidget(box);
                auto *h = new QHBoxLayout(w);
                h->setContentsMargins(0, 0, 0, 0);
                h->addStretch();
                h->addWidget(new PercentBar(clamped, w));
                rowText = QString::number(std::lround(clamped)) + QStringLiteral("%");
                auto *pt = new QLabel(rowText, w);
                pt->setObjectName(QStringLiteral("percentValue"));
                // The look is picked on the value before rounding, so 84.6 reads "85%" in the
                // warning look, the same colour as its bar.
                AppStyle::mark(pt, clamped >= 85   ? AppStyle::Look::successText
                                   : clamped >= 60 ? AppStyle::Look::warningText
                                                   : AppStyle::Look::failureText);
                QFont bold = pt->font();
                bold.setWeight(QFont::Bold);
                pt->setFont(bold);
                h->addWidget(pt);
                shown = w;
            } else if (f.type == CategoryFieldType::Toggle) {
                // Compares with the very text displayOf() returned, which works because both use
                // the same CategoryTexts object.
                const bool yes = display == s.t("Yes", "Oui");
                shown = pill(display, yes ? QColor::fromRgba(KivoColors::success) : QColor::fromRgba(KivoColors::muted),
                             yes ? QStringLiteral("check") : QStringLiteral("remove"), 12, box);
                rowText = display;
            } else if (severity) {
                const QColor c = categorySeverityColor(*severity);
                // Severity 0 gets a check mark, any other a small dot in the colour of that
                // severity.
                shown = pill(display, c, *severity == 0 ? QStringLiteral("check") : QStringLiteral("dot"),
                             *severity == 0 ? 13 : 7, box);
                rowText = display;
            } else if (f.group == CategoryFieldGroup::Identity && f.type == CategoryFieldType::Text &&
                       display.size() >= 6) {
                // Identifiers of six characters or more can be copied with a click: a 15-digit
                // IMEI gets the button, a five-character code stays a plain label.
                auto *copy = new QToolButton(box);
                copy->setObjectName(QStringLiteral("copyValue"));
                copy->setText(display);
                copy->setIcon(KivoIcons::material(QStringLiteral("content_copy"),
                                                  QColor::fromRgba(KivoColors::secondaryText), 14));
                copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                // Reversing the direction puts the copy icon to the right of the text.
                copy->setLayoutDirection(Qt::RightToLeft);
                copy->setAutoRaise(true);
                AppStyle::mark(copy, AppStyle::Look::serialText);
                const QString message = s.t("Copied to clipboard", "Copié dans le presse-papiers");
                QPointer<CategoryDetailsCard> self = this;
                // The text and the message are captured by value, since the click comes long after
                // this function has returned.
                connect(copy, &QToolButton::clicked, this, [self, display, message] {
                    QGuiApplication::clipboard()->setText(display);
                    KivoHaptics::selectionClick();
                    if (self)
                        kivoShowSnackBar(self, message);
                });
                shown = copy;
                rowText = display;
            } else {
                auto *v = new QLabel(display, box);
                v->setWordWrap(true);
                v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                AppStyle::mark(v, AppStyle::Look::fieldLabel);
                shown = v;
                rowText = display;
            }
            if (!first) {
                auto *line = new QFrame(box);
                line->setFixedHeight(1);
                AppStyle::mark(line, AppStyle::Look::divider);
                rows->addWidget(line);
            }
            first = false;
            auto *row = new QHBoxLayout;
            auto *ri = new QLabel(box);
            ri->setPixmap(
                KivoIcons::material(categoryMaterialIcon(f.iconKey), QColor::fromRgba(KivoColors::secondaryText), 16)
                    .pixmap(16, 16));
            auto *rl = new QLabel(label, box);
            rl->setWordWrap(true);
            AppStyle::mark(rl, AppStyle::Look::caption);
            // A long text can run over several lines, so its icon stays at the top and its value
            // gets 3 parts against the label's 1, where other values get 2.
            row->addWidget(ri, 0, f.type == CategoryFieldType::LongText ? Qt::AlignTop : Qt::AlignVCenter);
            row->addWidget(rl, 1);
            row->addWidget(shown, f.type == CategoryFieldType::LongText ? 3 : 2);
            rows->addLayout(row);
            m_rows << label + QStringLiteral(": ") + rowText;
        }
        column->addWidget(box);
        // Each group plays its entrance when it is built, so it plays again after each reload.
        KivoEntrance entrance = KivoEntrance::fadeRise(0.05, 280);
        playKivoEntrance(box, entrance);
    }
    return card;
}

// Registers the phone as a unit of the product, or returns without a change when a condition is
// not met. Repository errors are not caught here; both callers do that. It takes the values as an
// argument because after an edit m_attributes still holds the old ones.
void CategoryDetailsCard::ensureHandset(const CategoryTemplate &t, const QVariantMap &attributes)
{
    if (!t.tracksUnits || !m_deps.units || !m_deps.stock)
        return;
    const QString storeName = m_deps.storeName ? m_deps.storeName() : QString();
    const ImeiResult imei = Imei::check(textForm(attributes.value(QStringLiteral("imei"))));
    if (imei.imei.isEmpty() || (imei.problem && *imei.problem != ImeiProblem::BadCheckDigit))
        return;
    // An existing unit ends it here, so saving the sheet again does not take the same phone in
    // twice.
    if (!m_deps.units->forProduct(m_productId).isEmpty())
        return;
    // The unit's cost and selling price come from the product, so a product that cannot be found
    // has nothing to take in.
    const auto product = m_deps.stock->getProduct(m_productId);
    if (!product)
        return;
    ProductUnitRepository::Intake in;
    in.acquisition = UnitAcquisition::newStock;
    in.attributes = attributes;
    in.costPrice = product->costPrice;
    // The IMEI as Imei::check() returned it, not the text as it was typed.
    in.imei = imei.imei;
    in.productId = m_productId;
    in.sellingPrice = product->sellingPrice;
    in.storeId = m_storeId;
    in.storeName = storeName;
    const QString model = textForm(attributes.value(QStringLiteral("model")));
    if (attributes.contains(QStringLiteral("model")))
        in.model = model;
    // A handset already counted in the product's stock is not counted again.
    in.alreadyCounted = product->quantity >= 1;
    // With a quantity of 0 alreadyCounted is false; with 1 or more it is true, as the handset is
    // taken to be part of that stock.
    m_deps.units->intake(in);
}

// m_tracking turns away a second call while one is running.
void CategoryDetailsCard::trackHandset()
{
    if (!m_template || !m_attributes || m_tracking)
        return;
    m_tracking = true;
    if (m_track)
        m_track->setLoading(true);
    try {
        ensureHandset(*m_template, *m_attributes);
    } catch (const std::exception &e) {
        // On failure the flag and the button are put back, so the user can try again from the same
        // banner.
        m_tracking = false;
        if (m_track)
            m_track->setLoading(false);
        qWarning().noquote() << "[CategoryDetails] handset not tracked:" << e.what();
        return;
    }
    m_tracking = false;
    // load() rebuilds the content and replaces the banner with its button, so the busy state needs
    // no reset here. reloaded() follows it, so listeners find the card up to date.
    m_loaded = false;
    load();
    emit reloaded();
    const CategoryTexts s(CategoryTexts::frenchAt(this));
    kivoShowSnackBar(this,
                     s.t("Tracked. This phone can now be swapped and listed.",
                         "Suivi activé. Ce téléphone peut maintenant être échangé et proposé."),
                     KivoSnack::success);
}

// Opens the edit form in a sheet. Values whose category is gone have no form, and a second sheet
// is not opened while m_sheet is set.
void CategoryDetailsCard::editAttributes()
{
    if (!m_attributes || !m_template || m_savedOnly || m_sheet)
        return;
    const CategoryTexts s(CategoryTexts::frenchAt(this));
    auto *controller = new CategoryIntakeController(*m_template, *m_attributes, m_productId);
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("editAttributesSheet"));
    // Owned by the sheet, so the controller lives as long as it does. The finished handler still
    // reads the values from it.
    controller->setParent(sheet);
    auto *head = new QHBoxLayout;
    auto *title =
        new QLabel(s.detailsTitle(CategoryTexts::pick(m_french, m_template->nameEn, m_template->nameFr)), sheet);
    AppStyle::mark(title, AppStyle::Look::heading);
    auto *close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setAutoRaise(true);
    close->setIcon(KivoIcons::material(QStringLiteral("close"), sheet->textColor(), 20));
    connect(close, &QToolButton::clicked, sheet, &KivoSheetContent::reject);
    head->addWidget(title, 1);
    head->addWidget(close);
    sheet->body()->addLayout(head);
    auto *scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *section = new CategoryIntakeSection(
        controller, [] {}, m_deps.photos, holder);
    // The category cannot be changed from here: the values are saved under the id load() found.
    section->changeButton()->hide();
    hl->addWidget(section);
    hl->addStretch();
    scroll->setWidget(holder);
    // The form gets 60% of the window's height but at least 240 pixels: a window of 800 gives 480,
    // one of 300 would give 180 and so gets 240.
    if (QWidget *w = window())
        scroll->setMinimumHeight(std::max(240, int(w->height() * 0.6)));
    sheet->body()->addWidget(scroll, 1);
    // Shared by the save button and the finished handler, both of which outlive this function. It
    // is set only by the button, so a sheet closed in another way writes nothing.
    auto saved = std::make_shared<bool>(false);
    auto *save = new KivoButton(s.save(), {}, sheet);
    save->setObjectName(QStringLiteral("saveAttributes"));
    // The flag is set before accept(), because the finished handler reads it.
    save->setOnPressed([sheet, saved] {
        *saved = true;
        sheet->accept();
    });
    sheet->body()->addWidget(save);
    m_sheet = sheet;
    m_sheetSection = section;
    QPointer<CategoryDetailsCard> self = this;
    connect(sheet, &KivoSheetContent::finished, this, [self, saved, controller](bool) {
        if (!self || !*saved)
            return;
        // Read while the controller still exists; m_attributes is refreshed only by the load()
        // below.
        const QVariantMap values = controller->values();
        try {
            // m_deps.attributes is set whenever the sheet can open, since load() fills
            // m_attributes from it alone. The values are written first: if that throws, no unit is
            // taken in and the card keeps what it showed.
            self->m_deps.attributes->save(self->m_categoryId, self->m_productId, self->m_storeId, values);
            self->ensureHandset(*self->m_template, values);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CategoryDetails] values not saved:" << e.what();
            return;
        }
        self->m_loaded = false;
        self->load();
        emit self->reloaded();
    });
    // Opened last, once the form is complete and the handler is connected.
    sheet->open(this);
}
