/*
 * Builds a read-only card from a product's saved attributes, all of it in the constructor. The
 * attributes are loaded first, because they name the category whose template is loaded next. The
 * template then drives the drawing: its fields are walked in order and each one's key looks up the
 * saved value, so a saved value whose key is not in the template is not shown. Photo fields go
 * through categoryPhotos, the others become a label and a text.
 */
#include "features/inventory/presentation/widgets/category_details_card.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_icons.h"
#include "features/inventory/data/category_template_repository.h"
#include "features/inventory/data/product_attributes_repository.h"
#include "l10n/app_localizations.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Booleans turn into a tick or a cross and lists are joined with commas, so red and blue give
// "red, blue". The rest relies on Qt's string conversion, which gives an empty string for a type
// it can't convert, such as a map.
QString textOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("✓") : QStringLiteral("✗");
    if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

QString labelOf(const QString &en, const std::optional<QString> &fr, bool french)
{
    return french && fr && !fr->isEmpty() ? *fr : en;
}

} // namespace

QList<GalleryImage> categoryPhotos(const CategoryTemplate &categoryTemplate, const QVariantMap &attributes, bool french)
{
    QList<GalleryImage> photos;
    for (const CategoryField &field : categoryTemplate.fields) {
        if (field.type != CategoryFieldType::Photos)
            continue;
        const QVariant value = attributes.value(field.key);
        // A photo field's value is a map from option value to picture source. Any other type is
        // passed over, so the field adds no picture.
        if (value.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap photoSlots = value.toMap();
        // Walking the options instead of the map keeps the pictures in the template's order. With
        // options front and back and a map holding only back, one picture comes out, labelled as
        // back.
        for (const CategoryFieldOption &option : field.options) {
            const QVariant source = photoSlots.value(option.value);
            const QString text = source.isValid() && !source.isNull() ? source.toString() : QString();
            if (text.isEmpty())
                continue;
            photos << GalleryImage{text, labelOf(option.labelEn, option.labelFr, french)};
        }
    }
    return photos;
}

CategoryDetailsCard::CategoryDetailsCard(Dependencies deps, const QString &productId, const QString &storeId,
                                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("categoryDetailsCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    std::optional<ProductAttributes> attributes;
    std::optional<CategoryTemplate> categoryTemplate;
    // An exception from either repository is logged and goes no further. Whatever was not loaded
    // stays empty, and the check below then hides the widget.
    try {
        if (deps.attributes)
            attributes = deps.attributes->forProduct(productId);
        if (attributes && attributes->categoryId && deps.templates)
            categoryTemplate = deps.templates->byId(storeId, *attributes->categoryId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ProductDetail] category details not loaded:" << e.what();
    }
    // Past this point both optionals are known to be set and are dereferenced freely. On the early
    // return m_hasContent stays false and no child widget has been created.
    if (!attributes || attributes->attributes.isEmpty() || !categoryTemplate) {
        setVisible(false);
        return;
    }
    const AppLocalizations *l = AppLocalizations::of(this);
    const bool french = l && l->isFrench();
    const bool dark = AppTheme::isDark(this);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("categoryCard"));
    // The selector by object name keeps the border and background on the frame itself; without it
    // the labels inside would take them too.
    card->setStyleSheet(QStringLiteral("#categoryCard{background:%1;border:1px solid %2;border-radius:16px;}")
                            .arg(KivoColors::css(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight),
                                 KivoColors::css(dark ? KivoColors::borderDark : KivoColors::borderLight)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(KivoIcons::material(QStringLiteral("category"), categoryTemplate->color(), 18).pixmap(18, 18));
    auto *name = new QLabel(labelOf(categoryTemplate->nameEn, categoryTemplate->nameFr, french), card);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:14px;"));
    head->addWidget(icon);
    head->addWidget(name, 1);
    column->addLayout(head);
    for (const CategoryField &field : categoryTemplate->fields) {
        const QVariant value = attributes->attributes.value(field.key);
        if (!value.isValid() || value.isNull())
            continue;
        if (field.type == CategoryFieldType::Photos) {
            // The copied template is cut down to this one field, so categoryPhotos returns only
            // its pictures and the gallery sits at the field's own place between the rows.
            CategoryTemplate single = *categoryTemplate;
            single.fields = {field};
            const QList<GalleryImage> photos = categoryPhotos(single, attributes->attributes, french);
            if (!photos.isEmpty())
                column->addWidget(new ProductImageGallery(photos, 170, {}, {}, card));
            continue;
        }
        QString text = textOf(value);
        // A stored option value is replaced by its label: "new" with the French label "Neuf" reads
        // "Neuf" in French. Text that matches no option is shown as it is.
        for (const CategoryFieldOption &option : field.options)
            if (option.value == text)
                text = labelOf(option.labelEn, option.labelFr, french);
        // A value that is only blanks counts as not filled and gets no row.
        if (text.trimmed().isEmpty())
            continue;
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(labelOf(field.labelEn, field.labelFr, french), card);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(KivoColors::css(KivoColors::secondaryText)));
        auto *shown = new QLabel(text, card);
        shown->setStyleSheet(QStringLiteral("font-weight:600;"));
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addWidget(shown, 1);
        column->addLayout(row);
        // Keeps the same words as the labels on screen, so rowTexts matches what is drawn.
        // Galleries add nothing here.
        m_rows << label->text() + QStringLiteral(": ") + text;
    }
    outer->addWidget(card);
    m_hasContent = true;
}
