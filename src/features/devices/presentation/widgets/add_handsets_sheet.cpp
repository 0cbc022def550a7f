/*
 * Lets the shop add many handsets of one product in a row, asking for an IMEI each time and only
 * for those details that differ from piece to piece. The constructor reads the product and the
 * last piece's choices, then builds an input for each detail that can vary, and refresh() shows
 * the ones currently chosen. save() merges the product's values with the answers, takes the piece
 * into stock and prepares the form for the next one. The list of varying keys, the entered values
 * and the id reserved for the coming piece are shared by these steps. Closing the sheet returns
 * how many pieces were added and kept.
 */
#include "features/devices/presentation/widgets/add_handsets_sheet.h"

#include "core/storage/database/category_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/unit_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/utils/imei.h"
#include "core/utils/money_input.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_flow_layout.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/variant_group.h"
#include "features/devices/presentation/device_strings.h"
#include "l10n/app_localizations.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Stands in the list of varying keys beside real field keys but names no template field. Loops
// that turn varying keys into attributes or summary parts therefore skip it.
const QString kPrice = ProductUnit::kPriceMarker;

// Decides which template fields get a chip and an input. Both loops in build() must use the same
// test, or a chip could lack its input. Identifiers are left out because the sheet asks for the
// IMEI in a box of its own.
bool isVariable(const CategoryField &field)
{
    return field.type != CategoryFieldType::Identifier && field.type != CategoryFieldType::LongText;
}

// These types share one plain text field and are stored as typed: a battery health of 87 is kept
// as the text "87", not as a number.
bool isTextual(CategoryFieldType type)
{
    return type == CategoryFieldType::Text || type == CategoryFieldType::Date || type == CategoryFieldType::Number ||
           type == CategoryFieldType::Money || type == CategoryFieldType::Percent;
}

// Gives the text used to prefill inputs, to compare options and to build summaries. An empty
// result means there is nothing to show. A switch that is off gives "false", which still counts as
// a value.
QString textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Photo maps and lists have no sensible one-line text, so they come out empty and drop out of
    // the summary.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
        return {};
    return value.toString();
}

// The sheet's texts in the language it was opened in.
DeviceStrings stringsIn(bool french)
{
    return DeviceStrings(french ? AppLocalizations::french() : AppLocalizations::english());
}

QString newId()
{
    // Written without braces, the id is plain text that can serve both as the unit's key and as
    // the owner of its photos.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Chips at their own width, wrapping over as many rows as the sheet's width needs: a long
// label is never squeezed into a column (and cut).
QWidget *chipGrid(const QList<KivoFilterChip *> &chips, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *flow = new KivoFlowLayout(box, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (KivoFilterChip *chip : chips)
        flow->addWidget(chip);
    return box;
}

} // namespace

// Reserves the first piece's id before any widget exists, because the photo strips made in build()
// need an id to file pictures under.
AddHandsetsSheet::AddHandsetsSheet(QWidget *openedFrom, Dependencies deps, QString productId, QString storeId,
                                   QString title)
    : KivoSheetContent(openedFrom), m_deps(std::move(deps)), m_productId(std::move(productId)),
      m_storeId(std::move(storeId)), m_title(std::move(title)), m_pendingId(newId())
{
    setObjectName(QStringLiteral("addHandsetsSheet"));
    const AppLocalizations *l = AppLocalizations::of(openedFrom);
    // Without localizations for the opening widget the sheet falls back to English. The choice is
    // made once and holds for as long as the sheet is open.
    m_french = l && l->isFrench();
    // Has to run before build(), which reads the template, the varying keys, the product's values
    // and the price prefill.
    load();
    build();
}

// Collects the starting state. The product and its earlier pieces are read in separate try blocks,
// so a failure in one is logged and the other still counts; the sheet then opens with fewer
// prefilled values.
void AddHandsetsSheet::load()
{
    QStringList remembered;
    std::optional<LocalProduct> product;
    try {
        m_base = m_deps.categories->productAttributeValues(m_productId);
        product = m_deps.stock->getProduct(m_productId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AddHandsets] product not read:" << e.what();
    }
    try {
        const QList<ProductUnit> pieces = m_deps.units->forProduct(m_productId);
        // The last piece in the list carries the keys that varied when it was added, so the sheet
        // resumes with the same questions.
        if (!pieces.isEmpty())
            remembered = ProductUnit::variesIn(pieces.last().attributes);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AddHandsets] earlier pieces not read:" << e.what();
    }
    // Uses the built-in phones template whatever the product is. If it is not found, only the
    // price chip and the price field remain.
    if (const CategoryTemplate *phones = builtInCategoryById(kPhonesTemplate))
        m_template = *phones;
    // The price does not carry over as a varying detail and has to be chosen again. When it was
    // the only remembered key, the list is now empty and the defaults below apply.
    remembered.removeAll(kPrice);
    if (!remembered.isEmpty()) {
        for (const QString &key : remembered)
            if (!m_varying.contains(key))
                m_varying.append(key);
    } else {
        // With nothing remembered, the product's source decides, and a missing source counts as
        // new. A source of "used" preselects screen, back and battery health, while "new"
        // preselects nothing.
        const QString source = m_base.contains(QStringLiteral("source"))
                                   ? textOf(m_base.value(QStringLiteral("source")))
                                   : QStringLiteral("new");
        if (source != QStringLiteral("new"))
            m_varying << QStringLiteral("cond_screen") << QStringLiteral("cond_back")
                      << QStringLiteral("battery_health");
    }
    // A price below 1 leaves the field blank instead of showing 0, which would look like a price
    // someone had set.
    m_pricePrefill = product && product->sellingPrice >= 1 ? QString::number(product->sellingPrice) : QString();
}

// Creates the widgets once, inputs for unselected details included. Switching a detail off only
// hides its input, so what was typed is still there when it is switched on again.
void AddHandsetsSheet::build()
{
    const DeviceStrings s = stringsIn(m_french);
    QVBoxLayout *column = body();
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    m_heading = new QLabel(s.addHandsets(), this);
    AppStyle::mark(m_heading, AppStyle::Look::heading);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("addedCount"));
    AppStyle::mark(m_count, AppStyle::Look::successChip);
    head->addWidget(m_heading);
    head->addStretch();
    head->addWidget(m_count);
    column->addLayout(head);

    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QStringLiteral("addHandsetsExplanation"));
    m_explanation->setWordWrap(true);
    AppStyle::mark(m_explanation, AppStyle::Look::smallFaint);
    column->addWidget(m_explanation);

    auto *caption = new QLabel(s.whatDiffers().toUpper(), this);
    AppStyle::mark(caption, AppStyle::Look::groupCaption);
    column->addWidget(caption);
    auto *help = new QLabel(s.pickWhatChanges(), this);
    help->setWordWrap(true);
    AppStyle::mark(help, AppStyle::Look::smallFaint);
    column->addWidget(help);

    QList<KivoFilterChip *> keyChips;
    // The French label is optional in the template, so a field without one shows its English label
    // even in a French sheet.
    if (m_template) {
        for (const CategoryField &field : m_template->fields) {
            if (!isVariable(field))
                continue;
            const QString key = field.key;
            const QString name = m_french && field.labelFr ? *field.labelFr : field.labelEn;
            auto *chip = new KivoFilterChip(
                name, m_varying.contains(key), [this, key] { toggleKey(key); }, this);
            chip->setObjectName(QStringLiteral("vary_") + key);
            m_chips.insert(key, chip);
            keyChips << chip;
        }
    }
    // Added outside the template loop, so that the price can vary even when no template was found.
    auto *priceChip = new KivoFilterChip(
        s.handsetSellingPrice(), m_varying.contains(kPrice), [this] { toggleKey(kPrice); }, this);
    priceChip->setObjectName(QStringLiteral("vary___price"));
    m_chips.insert(kPrice, priceChip);
    keyChips << priceChip;
    column->addWidget(chipGrid(keyChips, this));

    KivoTextFieldOptions imeiOptions;
    imeiOptions.hint = QStringLiteral("352766390132374");
    imeiOptions.keyboardType = KivoKeyboardType::number;
    m_imei = new KivoTextField(imeiOptions, this);
    m_imei->setObjectName(QStringLiteral("imeiField"));
    m_imei->lineEdit()->setMaxLength(15);
    // The pattern accepts an empty text so that the field can be cleared. It restricts only the
    // characters; whether the IMEI is valid is decided in save().
    m_imei->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_imei));
    // Editing takes back the last error. The test avoids refreshing the whole sheet on each
    // keystroke when there is none.
    m_imei->setOnChanged([this](const QString &) {
        if (!m_error.isEmpty())
            setError({});
    });
    m_imei->setSuffixIcon(KivoIcons::material(QStringLiteral("qr_code_scanner"), mutedColor(), 20), [this] {
        if (!m_saving)
            scan();
    });
    // Pressing Enter saves like the button does, so pieces can be entered one after another
    // without leaving the field.
    connect(m_imei, &KivoTextField::submitted, this, [this] {
        if (!m_saving)
            save();
    });
    column->addWidget(m_imei);
    setInitialFocus(m_imei->lineEdit());

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("addHandsetsError"));
    AppStyle::mark(m_errorLabel, AppStyle::Look::errorText);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    if (m_template) {
        for (const CategoryField &field : m_template->fields) {
            if (!isVariable(field))
                continue;
            const QString key = field.key;
            const QString name = m_french && field.labelFr ? *field.labelFr : field.labelEn;
            QWidget *input = nullptr;
            if (isTextual(field.type)) {
                KivoTextFieldOptions o;
                o.hint = name;
                o.keyboardType = field.type == CategoryFieldType::Text || field.type == CategoryFieldType::Date
                                     ? KivoKeyboardType::text
                                     : KivoKeyboardType::number;
                auto *edit = new KivoTextField(o, this);
                edit->setObjectName(QStringLiteral("piece_") + key);
                // Text fields open with the product's own value as a suggestion. Option chips and
                // switches are not prefilled from the product.
                edit->setText(textOf(m_base.value(key)));
                m_texts.insert(key, edit);
                input = edit;
            } else if (field.type == CategoryFieldType::Select || field.type == CategoryFieldType::MultiSelect) {
                // Without options there is nothing to choose, so the field gets no input and its
                // key never enters m_inputs.
                if (field.options.isEmpty())
                    continue;
                auto *box = new QWidget(this);
                auto *v = new QVBoxLayout(box);
                v->setContentsMargins(0, 0, 0, 0);
                auto *label = new QLabel(name, box);
                AppStyle::mark(label, AppStyle::Look::smallFaint);
                v->addWidget(label);
                QList<KivoFilterChip *> chips;
                for (const CategoryFieldOption &option : field.options) {
                    const QString value = option.value;
                    const QString text = m_french && option.labelFr ? *option.labelFr : option.labelEn;
                    auto *chip = new KivoFilterChip(
                        text, false,
                        [this, key, value] {
                            // Each key holds one value, so choosing another option replaces the
                            // former one. The refresh is what moves the highlight to the new chip.
                            m_values.insert(key, value);
                            refresh();
                        },
                        box);
                    chip->setObjectName(QStringLiteral("option_") + key + QLatin1Char('_') + value);
                    chips << chip;
                }
                m_optionChips.insert(key, chips);
                v->addWidget(chipGrid(chips, box));
                input = box;
            } else if (field.type == CategoryFieldType::Toggle) {
                auto *row = new QWidget(this);
                auto *h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->addWidget(new QLabel(name, row), 1);
                auto *sw = new KivoSwitch(row);
                sw->setObjectName(QStringLiteral("piece_") + key);
                // Stores a value only once the switch is moved. A switch nobody touched leaves no
                // entry, and save() then records nothing for that key.
                connect(sw, &QAbstractButton::toggled, this, [this, key](bool on) { m_values.insert(key, on); });
                h->addWidget(sw);
                m_switches.insert(key, sw);
                input = row;
            } else if (field.type == CategoryFieldType::Photos) {
                // Each piece's own pictures, filed under the unit it is about to become.
                ConditionPhotoSlots::Options o;
                o.field = field;
                o.french = m_french;
                o.productId = m_productId;
                o.unitId = m_pendingId;
                o.showsError = false;
                o.services = m_deps.photos;
                // An emptied strip removes the key instead of storing an empty map, so that save()
                // treats it as unanswered. The strip is looked up by key because it does not exist
                // yet when this callback is made.
                o.changed = [this, key](const QVariantMap &photos) {
                    if (photos.isEmpty())
                        m_values.remove(key);
                    else
                        m_values.insert(key, photos);
                    if (ConditionPhotoSlots *strip = m_photoSlots.value(key))
                        strip->setPhotos(photos);
                };
                auto *strip = new ConditionPhotoSlots(std::move(o), this);
                strip->setObjectName(QStringLiteral("piece_") + key);
                m_photoSlots.insert(key, strip);
                input = strip;
            }
            if (input) {
                // Registering the input under its key is what lets refresh() show and hide it;
                // types without a branch above have none to register.
                m_inputs.insert(key, input);
                column->addWidget(input);
            }
        }
    }

    KivoTextFieldOptions priceOptions;
    priceOptions.hint = s.handsetSellingPrice();
    priceOptions.keyboardType = KivoKeyboardType::number;
    m_price = new KivoTextField(priceOptions, this);
    m_price->setObjectName(QStringLiteral("piecePrice"));
    m_price->setText(m_pricePrefill);
    column->addWidget(m_price);

    m_save = new KivoButton(
        s.addAndScanNext(), [this] { save(); }, this);
    m_save->setObjectName(QStringLiteral("addAndScanNext"));
    column->addWidget(m_save);

    m_addedBox = new QWidget(this);
    m_addedLayout = new QVBoxLayout(m_addedBox);
    m_addedLayout->setContentsMargins(0, 4, 0, 0);
    m_addedLayout->setSpacing(6);
    column->addWidget(m_addedBox);

    QPushButton *done = makeButton(s.handsetsDone(), false, QStringLiteral("addHandsetsDone"));
    connect(done, &QPushButton::clicked, this, [this] { finish(); });
    m_done = done;
    column->addWidget(done);
    // The first refresh hides the inputs that are not chosen and fills in the explanation, neither
    // of which was done while building.
    refresh();
    rebuildAdded();
}

QString AddHandsetsSheet::explanation() const
{
    return m_explanation->text();
}

QString AddHandsetsSheet::errorText() const
{
    return m_error;
}

// A key switched on goes to the end of the list, and that order is kept in the summary and in the
// stored attributes. Switching a key off and on again therefore moves it last.
void AddHandsetsSheet::toggleKey(const QString &key)
{
    if (m_varying.contains(key))
        m_varying.removeAll(key);
    else
        m_varying.append(key);
    refresh();
}

// Brings the widgets in line with the state: chosen keys, values, error, added pieces and saving
// flag. It reads members that build() creates, so it must not run before they are set. The list of
// added pieces is redrawn separately by rebuildAdded().
void AddHandsetsSheet::refresh()
{
    const DeviceStrings s = stringsIn(m_french);
    m_explanation->setText(m_varying.isEmpty() ? s.sealedCopied(m_title) : s.usedAskedEach(m_title));
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setSelected(m_varying.contains(it.key()));
    for (auto it = m_inputs.cbegin(); it != m_inputs.cend(); ++it)
        it.value()->setVisible(m_varying.contains(it.key()));
    for (auto it = m_optionChips.cbegin(); it != m_optionChips.cend(); ++it) {
        const QString current = textOf(m_values.value(it.key()));
        const CategoryField *field = m_template ? m_template->fieldFor(it.key()) : nullptr;
        // Chips were created in the order of the field's options, so the index pairs the two. The
        // bounds guard against lists of different length.
        for (int i = 0; field && i < it.value().size() && i < field->options.size(); ++i)
            it.value()[i]->setSelected(field->options[i].value == current);
    }
    // The price field is not in m_inputs, so the loop above does not reach it.
    m_price->setVisible(m_varying.contains(kPrice));
    m_count->setText(s.handsetsAdded(m_added.size()));
    m_count->setVisible(!m_added.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_save->setLoading(m_saving);
}

// Sets the message or, given an empty text, clears it. The label follows through refresh(), so
// m_error remains the one source for it.
void AddHandsetsSheet::setError(const QString &error)
{
    m_error = error;
    refresh();
}

QString AddHandsetsSheet::label(const QString &key, const QString &value) const
{
    return ProductVariantGroup::labelsOf(m_template, m_french)(key, value);
}

// Typed text wins over a stored value, and blanks alone count as nothing typed. A key without a
// text field gives a null pointer here and goes straight to the stored value.
QString AddHandsetsSheet::pieceText(const QString &key) const
{
    if (KivoTextField *edit = m_texts.value(key)) {
        const QString typed = edit->text().trimmed();
        if (!typed.isEmpty())
            return typed;
    }
    return textOf(m_values.value(key));
}

// Builds the line shown under an added IMEI: the answered details in the order they were chosen,
// then the price. Unanswered details are left out.
QString AddHandsetsSheet::summarise(qint64 price) const
{
    QStringList parts;
    for (const QString &key : m_varying) {
        if (key == kPrice)
            continue;
        const QString text = pieceText(key);
        if (!text.isEmpty())
            parts << label(key, text);
    }
    // The price is added whether or not it varies, so a sealed piece has a summary of just its
    // price.
    parts << currencyOf().format(price);
    return parts.join(QStringLiteral(" · "));
}

// Takes one piece into stock: check the IMEI, refuse a duplicate, merge the attributes, store,
// then reset for the next piece. Each way out that leaves the sheet alive must clear m_saving, or
// the sheet would accept no further piece.
void AddHandsetsSheet::save()
{
    const DeviceStrings s = stringsIn(m_french);
    if (m_saving)
        return;
    const ImeiResult result = Imei::check(m_imei->text().trimmed());
    // Only these outcomes stop the intake. Any other problem the check reports does not hold the
    // piece back.
    if (result.imei.isEmpty() || result.isUnusable() || result.problem == ImeiProblem::Empty) {
        setError(s.imeiIs15Digits());
        return;
    }
    m_saving = true;
    m_error.clear();
    refresh();
    // The sheet may be gone by the time the intake returns, so members are touched afterwards only
    // if this pointer still holds.
    QPointer<AddHandsetsSheet> self = this;
    try {
        if (m_deps.unitRows->unitExistsForImei(result.imei)) {
            m_saving = false;
            setError(s.imeiAlreadyInStock());
            return;
        }
        QVariantMap attributes = m_base;
        // Stores the IMEI as the check returned it, not as typed, so that it matches the one used
        // for the duplicate lookup.
        attributes.insert(ProductUnit::kImeiKey, result.imei);
        for (const QString &key : m_varying) {
            if (key == kPrice)
                continue;
            // What varies is this piece's own: left empty, it stays empty rather than taking
            // the product's value (the first handset's photos or condition).
            attributes.remove(key);
            // Typed text comes first, then a chosen value, then nothing. If the product has
            // cond_back "good" and that detail varies but is unanswered, the piece ends up without
            // cond_back.
            KivoTextField *edit = m_texts.value(key);
            const QString typed = edit ? edit->text().trimmed() : QString();
            if (!typed.isEmpty())
                attributes.insert(key, typed);
            else if (m_values.contains(key) && !m_values.value(key).isNull())
                attributes.insert(key, m_values.value(key));
        }
        // Keeps the chosen keys with the piece, the price marker included. load() reads them back
        // when the sheet is next opened.
        attributes.insert(ProductUnit::kVariesKey, QVariant(m_varying));
        // The product is read again for each piece, so the cost is the current one. If the product
        // is not found, both amounts start from 0.
        const auto product = m_deps.stock->getProduct(m_productId);
        qint64 selling = product ? product->sellingPrice : 0;
        // A price that can be read from the field replaces the product's: with 150000 on the
        // product and 140000 typed, the piece gets 140000. An untouched field still holds the
        // price prefilled on opening.
        if (const auto typed = parseMoneyInput(m_price->text()))
            selling = *typed;
        const qint64 cost = product ? product->costPrice : 0;
        const auto labelFor = [this](const QString &key, const QString &value) { return label(key, value); };
        ProductUnitRepository::Intake intake;
        intake.acquisition = UnitAcquisition::newStock;
        intake.attributes = attributes;
        intake.costPrice = cost;
        intake.imei = result.imei;
        intake.productId = m_productId;
        intake.sellingPrice = selling;
        intake.storeId = m_storeId;
        // Must be the reserved id, because this piece's photos were already filed under it.
        intake.id = m_pendingId;
        const QStringList varying = ProductUnit::variesIn(attributes);
        intake.variantLabel = ProductUnit::buildVariantLabel(attributes, varying, labelFor);
        // Sealed pieces (nothing varies) are told apart by what their variant key holds
        // (storage, colour, size): their label names the same values, as the owner chose them.
        if (varying.isEmpty())
            if (const auto key = ProductUnit::buildVariantKey(attributes, varying))
                intake.variantLabel = ProductVariantGroup::labelFromKey(*key, labelFor);
        intake.model = m_title;
        const ProductUnit unit = m_deps.units->intake(intake);
        if (!self)
            return;
        KivoHaptics::mediumImpact();
        // Newest first, so the piece just added appears at the top of the list.
        m_added.prepend({unit.id, result.imei, summarise(selling)});
        m_saving = false;
        m_imei->setText({});
        // A fresh id has to be in place before the loop below hands it to the photo strips. Typed
        // details, options and switches keep their values for the next piece.
        m_pendingId = newId();
        // The next piece starts with no pictures, filed under its own id.
        for (auto it = m_photoSlots.cbegin(); it != m_photoSlots.cend(); ++it) {
            m_values.remove(it.key());
            it.value()->setPhotos({});
            it.value()->setUnitId(m_pendingId);
        }
        // Puts the cursor back in the IMEI box, ready for the next handset.
        m_imei->lineEdit()->setFocus();
        refresh();
        rebuildAdded();
    } catch (const std::exception &e) {
        // The IMEI, the answers and the reserved id stay as they are, so another try uses the same
        // id and finds the photos already taken.
        qWarning().noquote() << "[AddHandsets] intake failed:" << e.what();
        if (!self)
            return;
        m_saving = false;
        setError(s.couldNotAddHandset());
    }
}

// Does nothing when no scanner was supplied. Otherwise the result arrives through a callback,
// possibly after the sheet has closed, which is why it holds a guarded pointer.
void AddHandsetsSheet::scan()
{
    if (!m_deps.scanImei)
        return;
    QPointer<AddHandsetsSheet> self = this;
    m_deps.scanImei(this, [self](std::optional<QString> imei) {
        // No value means the scan ended without an IMEI; the field then keeps what it had.
        if (!self || !imei)
            return;
        self->m_imei->setText(*imei);
        // A successful scan saves at once, so the varying details have to be filled in before
        // scanning.
        self->save();
    });
}

// Takes a piece back out of this session. The unit is written off with a reason, not merely
// dropped from the list.
void AddHandsetsSheet::remove(const QString &unitId)
{
    QString imei;
    // The IMEI is looked up first because the message at the end needs it after the entry has been
    // erased.
    for (const Added &a : std::as_const(m_added))
        if (a.unitId == unitId)
            imei = a.imei;
    m_deps.units->writeOffUnit(m_storeId, unitId, QStringLiteral("Removed during intake"));
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const Added &a) { return a.unitId == unitId; }),
                  m_added.end());
    // Updates the counter only; the rows change with the call after it, so both are needed.
    refresh();
    rebuildAdded();
    kivoShowSnackBar(this, stringsIn(m_french).handsetRemoved(imei), KivoSnack::success);
}

// Returns the number of pieces still listed: three added and one removed gives 2. Outside a bottom
// sheet there is nothing to close and the call has no effect.
void AddHandsetsSheet::finish()
{
    if (KivoBottomSheet *sheet = KivoBottomSheet::of(this))
        sheet->close(int(m_added.size()));
}

// Redraws the rows from m_added instead of patching them, so it has to follow each change to that
// list.
void AddHandsetsSheet::rebuildAdded()
{
    clearLayout(m_addedLayout);
    // The map points to buttons of the rows just cleared, so it is emptied along with them.
    m_removeButtons.clear();
    m_addedBox->setVisible(!m_added.isEmpty());
    if (m_added.isEmpty())
        return;
    const DeviceStrings s = stringsIn(m_french);
    auto *caption = new QLabel(s.addedThisSession().toUpper(), m_addedBox);
    AppStyle::mark(caption, AppStyle::Look::groupCaption);
    m_addedLayout->addWidget(caption);
    for (const Added &piece : std::as_const(m_added)) {
        auto *row = new QWidget(m_addedBox);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        auto *imei = new QLabel(piece.imei, row);
        AppStyle::mark(imei, AppStyle::Look::serialText);
        QFont imeiFont = imei->font();
        imeiFont.setPixelSize(12);
        imei->setFont(imeiFont);
        auto *summary = new QLabel(piece.summary, row);
        summary->setObjectName(QStringLiteral("addedSummary"));
        AppStyle::mark(summary, AppStyle::Look::tinyFaint);
        texts->addWidget(imei);
        texts->addWidget(summary);
        h->addLayout(texts, 1);
        auto *removeButton = new QPushButton(s.removeHandset(), row);
        removeButton->setFlat(true);
        removeButton->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(removeButton, AppStyle::Look::dangerTextButton);
        // Copied so that the click handler owns its id; the loop's reference would not outlive
        // this pass.
        const QString id = piece.unitId;
        connect(removeButton, &QPushButton::clicked, this, [this, id] { remove(id); });
        h->addWidget(removeButton);
        m_removeButtons.insert(id, removeButton);
        m_addedLayout->addWidget(row);
    }
}
