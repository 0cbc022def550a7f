/*
 * Builds the form for adding one product, keeps its dependent parts in step with what is typed,
 * and hands the result to the save service. Edits that change the figures lead to refresh(), which
 * takes a snapshot through fields() and pushes it into the cards, labels and visibility. Catalogue
 * search, market prices and category templates arrive through coroutines, which check that the
 * screen still exists, and where needed that their answer is still current, before touching it.
 * submit() validates, builds the product from a fresh snapshot, saves it and closes the screen,
 * with a handset step in between for templates that track units. The product id is fixed at
 * construction and shared by the photo picker, the category intake, the save and the handset step.
 */
#include "features/catalogue/presentation/screens/add_product_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/utils/money_input.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/data/product_save.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/catalogue/presentation/widgets/add_product_cards.h"
#include "features/catalogue/widgets/product_image_picker.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/widgets/category_intake_section.h"
#include "features/categories/presentation/widgets/category_picker_sheet.h"
#include "l10n/app_localizations.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// A catalogue entry's name in the reader's language, else in the other one.
QString entryName(const QJsonObject &entry, bool french)
{
    const QJsonValue en = entry.value(QStringLiteral("nameEn"));
    const QJsonValue fr = entry.value(QStringLiteral("nameFr"));
    // With french set, a nameFr of blanks falls through to nameEn. The second name is returned as
    // it stands, and an entry with neither name as a string gives an empty text.
    const QJsonValue &first = french ? fr : en;
    const QJsonValue &second = french ? en : fr;
    if (first.isString() && !first.toString().trimmed().isEmpty())
        return first.toString();
    return second.isString() ? second.toString() : QString();
}

// Fades and slides a section in over 280 ms.
void slideIn(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(280);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Setting a null effect deletes the opacity effect, so the widget paints directly again once
    // the fade is over.
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// The id is drawn once per screen, not per save, so a second attempt after a failed save still
// matches the photo and intake made under it.
AddProductScreen::AddProductScreen(Dependencies deps, std::optional<VoicePrefill> prefill, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_prefill(std::move(prefill)),
      m_productId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("addProductScreen"));
    setBackAction([this] { close(false); });
    // The order matters: buildUi() creates the widgets that the calls after it write to and read,
    // and the closing refresh() brings the form in step even when there is no prefill.
    buildUi();
    retranslate();
    applyPrefill();
    refresh();
    // The pointer is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda. The task starts at once and runs
    // on after the returned object is dropped. The same pattern is used for the other coroutines
    // started here.
    [](QPointer<AddProductScreen> self) -> QCoro::Task<> {
        if (self)
            co_await self->loadTemplates();
    }(this);
}

// Coroutines and callbacks hold their own copy of the m_alive pointer, so they can still read the
// flag after the screen is gone. The intake controller is created without a parent being passed,
// so it is deleted by hand.
AddProductScreen::~AddProductScreen()
{
    *m_alive = false;
    delete m_intake;
}

// ---- widgets --------------------------------------------------------------------------------

void AddProductScreen::buildUi()
{
    const InventoryStrings s(l10nOf(this));
    m_position = new QLabel(appBar());
    m_position->setObjectName(QStringLiteral("prefillPosition"));
    AppStyle::mark(m_position, AppStyle::Look::smallFaint);
    m_position->setVisible(false);
    appBar()->layout()->addWidget(m_position);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    AppStyle::mark(m_scroll, AppStyle::Look::transparent);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("formContent"));
    AppStyle::mark(m_content, AppStyle::Look::transparent);
    m_form = new QVBoxLayout(m_content);
    m_form->setContentsMargins(16, 8, 16, 24);
    m_form->setSpacing(12);
    auto *adaptive = new AdaptiveWidth(m_content, 640);
    m_scroll->setWidget(adaptive);
    setBody(m_scroll);

    // These three helpers fix the parent to m_content, so each row lands inside the scrolled form.
    auto sectionLabel = [this](const QString &icon, const QString &text) {
        return addProductSectionLabel(icon, text, m_content);
    };
    auto numeric = [this](const QString &name, const QString &label, const QString &hint) {
        return addProductNumberField(name, label, hint, m_content);
    };
    auto withSuffix = [this](KivoTextField *field) {
        auto *row = new QWidget(m_content);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        // The symbol is read once, while the form is built; the amounts formatted by money() ask
        // the session each time.
        auto *suffix = new QLabel(m_deps.session->currency().symbol, row);
        AppStyle::mark(suffix, AppStyle::Look::quietLabel);
        h->addWidget(field, 1);
        h->addWidget(suffix);
        return row;
    };

    // The banner is the first item of the form, so setError() has to scroll up to it when the user
    // is down at the save button.
    m_errorBanner = new QLabel(m_content);
    m_errorBanner->setObjectName(QStringLiteral("errorBanner"));
    m_errorBanner->setWordWrap(true);
    AppStyle::mark(m_errorBanner, AppStyle::Look::failurePanel);
    m_errorBanner->setVisible(false);
    m_form->addWidget(m_errorBanner);

    m_form->addWidget(sectionLabel(QStringLiteral("label_outline"), s.productName()));
    m_form->addWidget(buildNameSection());
    m_marketCard = new AddProductMarketCard(m_content);
    m_form->addWidget(m_marketCard);

    m_form->addWidget(sectionLabel(QStringLiteral("add_a_photo"), s.productImage()));
    auto *caption = new QLabel(s.imageCaption(), m_content);
    AppStyle::mark(caption, AppStyle::Look::smallFaint);
    m_form->addWidget(caption);
    // Without an upload service there is no picker, and m_imageUrl and m_imagePublicId are not
    // filled from here. The store id is passed as a function, so it is looked up when the picker
    // asks for it, not now.
    if (m_deps.imageUpload) {
        QPointer<AddProductScreen> self = this;
        m_picker = new ProductImagePicker(
            m_deps.imageUpload,
            [session = m_deps.session]() -> QString { return session->storeId().value_or(QString()); }, m_productId,
            std::nullopt, m_content);
        connect(m_picker, &ProductImagePicker::changed, this,
                [this](const std::optional<QString> &url, const std::optional<QString> &publicId) {
                    m_imageUrl = url;
                    m_imagePublicId = publicId;
                });
        m_form->addWidget(m_picker);
    }

    m_trackCard = new AddProductTrackCard(s, m_content);
    m_track = m_trackCard->checkBox();
    connect(m_trackCard, &AddProductTrackCard::toggled, this, [this] { onFieldChanged(); });
    m_form->addWidget(m_trackCard);
    m_form->addWidget(sectionLabel(QStringLiteral("sell"), s.pricing()));
    m_cost = numeric(QStringLiteral("costField"), s.bulkCost(), s.bulkCostHint());
    m_form->addWidget(withSuffix(m_cost));
    m_costNote = new QLabel(m_content);
    m_costNote->setObjectName(QStringLiteral("costNote"));
    m_costNote->setWordWrap(true);
    AppStyle::mark(m_costNote, AppStyle::Look::infoText);
    QFont noteFont = m_costNote->font();
    noteFont.setPixelSize(12);
    m_costNote->setFont(noteFont);
    m_costNote->setVisible(false);
    m_form->addWidget(m_costNote);
    // Typing in the cost again answers the note.
    connect(m_cost, &KivoTextField::textChanged, this, [this] {
        // carryCost() raises m_carryingCost while it writes the field itself; without that test
        // its own setText would wipe the note it has just set. This connection is made before the
        // one to onFieldChanged, and Qt calls slots in connection order, so refresh() already
        // finds the note empty and hides it.
        if (!m_carryingCost)
            m_costNote->clear();
    });

    m_unitsBox = new AddProductUnitsNotice(s, m_content);
    m_form->addWidget(m_unitsBox);

    auto *quantityBox = new AddProductQuantityBox(s, m_content);
    m_quantityBox = quantityBox;
    // The quantity field and the cost chip live inside the box; the screen keeps pointers to them
    // so that fields() and costChipText() can read them directly.
    m_quantity = quantityBox->quantityField();
    m_costChip = quantityBox->costChip();
    m_form->addWidget(m_quantityBox);

    m_selling = numeric(QStringLiteral("sellingField"), s.sellingPrice(), s.sellingPriceHint());
    m_form->addWidget(withSuffix(m_selling));
    m_profitCard = new AddProductProfitCard(m_content);
    m_form->addWidget(m_profitCard);
    m_minPrice = numeric(QStringLiteral("minPriceField"), s.minPrice(), s.minPriceHint());
    m_form->addWidget(withSuffix(m_minPrice));

    m_form->addWidget(sectionLabel(QStringLiteral("tune"), s.stockSettings()));
    m_lowStock = numeric(QStringLiteral("lowStockField"), s.lowStockAt(), s.lowStockHint());
    // The same 5 is the fallback in submit() when the text does not parse as a number.
    m_lowStock->setText(QStringLiteral("5"));
    m_form->addWidget(m_lowStock);
    m_expiryField = new AddProductExpiryField(s, m_content);
    connect(m_expiryField, &AddProductExpiryField::pickAsked, this, &AddProductScreen::openExpiryPicker);
    connect(m_expiryField, &AddProductExpiryField::clearAsked, this, [this] { setExpiryDate(std::nullopt); });
    m_form->addWidget(m_expiryField);
    auto *categoryRow = new AddProductCategoryRow(s, m_content);
    m_category = categoryRow->categoryField();
    m_templateCard = categoryRow->templateCard();
    m_unit = categoryRow->unitField();
    connect(categoryRow, &AddProductCategoryRow::pickAsked, this, &AddProductScreen::openCategoryPicker);
    connect(categoryRow, &AddProductCategoryRow::clearAsked, this, [this] { applyTemplate(std::nullopt); });
    m_form->addWidget(categoryRow);

    // The holder keeps a fixed place in the form for the intake section, which applyTemplate()
    // deletes and creates anew with each choice.
    m_intakeHolder = new QWidget(m_content);
    auto *intakeLayout = new QVBoxLayout(m_intakeHolder);
    intakeLayout->setContentsMargins(0, 0, 0, 0);
    m_form->addWidget(m_intakeHolder);

    m_save = new KivoButton(s.saveProduct(), {}, m_content);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setOnPressed([this] {
        [](QPointer<AddProductScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->submit();
        }(this);
    });
    m_form->addSpacing(8);
    m_form->addWidget(m_save);
    slideIn(m_save);
    m_form->addStretch();

    // A change in these fields can alter the profit figures or the meaning of the cost, so each
    // edit refreshes the form. The minimum price and low-stock fields are not connected here;
    // their text is picked up by the next fields() call.
    for (KivoTextField *f : {m_cost, m_quantity, m_selling})
        connect(f, &KivoTextField::textChanged, this, &AddProductScreen::onFieldChanged);
}

QWidget *AddProductScreen::buildNameSection()
{
    const InventoryStrings s(l10nOf(this));
    auto *box = new AddProductNameField(s, m_content);
    m_name = box->nameField();
    m_marketBar = box->marketBar();
    connect(m_name, &KivoTextField::textChanged, this, &AddProductScreen::onNameEdited);
    // The filter reports focus changes of the inner editor, because the suggestion list is shown
    // only while that editor has the focus.
    m_name->editor()->installEventFilter(this);

    // The catalogue's answers, over the form just below the name field.
    m_optionsList = new QListWidget(this);
    // The list is a child of the screen and in no layout, so it can float over the form;
    // refreshOptions() has to place it by hand.
    m_optionsList->setObjectName(QStringLiteral("catalogueOptions"));
    // A click on the list must leave the focus in the name editor. Otherwise the focus loss would
    // make refreshOptions() clear the list before the click is complete.
    m_optionsList->setFocusPolicy(Qt::NoFocus);
    m_optionsList->setMaximumSize(350, 200);
    m_optionsList->setVisible(false);
    AppStyle::mark(m_optionsList, AppStyle::Look::tile);
    connect(m_optionsList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // refreshOptions() adds one item per entry in the order of m_options, so the row is also
        // the index. Any change to that filling must keep this pairing.
        const int row = m_optionsList->row(item);
        if (row >= 0 && row < m_options.size())
            pickOption(m_options[row]);
    });
    return box;
}

// ---- figures --------------------------------------------------------------------------------

AddProductFields AddProductScreen::fields() const
{
    // Gathers the raw texts, unparsed, so that refresh(), validate() and submit() apply the same
    // AddProductFields and AddProductRules logic to the same inputs.
    AddProductFields f;
    f.name = m_name->text();
    f.cost = m_cost->text();
    f.quantity = m_quantity->text();
    f.sellingPrice = m_selling->text();
    f.lowStock = m_lowStock->text();
    f.category = m_category->text();
    f.unit = m_unit->text();
    f.minPrice = m_minPrice->text();
    f.trackStock = m_track->isChecked();
    // Stays unset when there is no intake, which lets the rule tell "no such question" from an
    // answer given in the section.
    std::optional<QVariant> imei;
    if (m_intake)
        imei = m_intake->valueOf(QStringLiteral("imei"));
    f.willTrackUnits = AddProductRules::willTrackUnits(m_template ? &*m_template : nullptr, imei);
    return f;
}

QString AddProductScreen::money(qint64 amount) const
{
    return m_deps.session->currency().format(amount);
}

void AddProductScreen::onFieldChanged()
{
    refresh();
}

// Brings everything derived from the fields up to date. It may be called at any time after
// buildUi() and ends by emitting changed(), also on the early return, since carryCost() calls back
// into it.
void AddProductScreen::refresh()
{
    const InventoryStrings s(l10nOf(this));
    const AddProductFields f = fields();
    const bool track = f.trackStock;
    m_trackCard->setState(track);
    const bool unitCost = f.costIsUnitCost();
    // On the first call m_costIsUnit is unset, so the mode is simply adopted. Later a switch
    // between batch cost and unit cost first converts the typed amount, before the label changes
    // its meaning.
    if (m_costIsUnit && *m_costIsUnit != unitCost) {
        carryCost(f, unitCost);
        return; // the new text refreshed the form
    }
    m_costIsUnit = unitCost;
    // The note's text alone decides whether it is shown: clearing the text is enough to hide it at
    // the next refresh.
    m_costNote->setVisible(!m_costNote->text().isEmpty());
    m_cost->setLabel(unitCost ? s.unitCost() : s.bulkCost());
    m_cost->setHint(unitCost ? s.unitCostHint() : s.bulkCostHint());
    m_unitsBox->setVisible(track && f.willTrackUnits);
    m_quantityBox->setState(f, s, [this](qint64 amount) { return money(amount); });
    m_lowStock->setVisible(track);

    m_profitCard->setState({f, [this](qint64 amount) { return money(amount); }}, s);

    // The market card, while a price is held from a sample.
    m_marketCard->setState({m_marketLoading, m_market, [this](qint64 amount) { return money(amount); }}, s);
    m_marketBar->setVisible(m_marketLoading);

    m_expiryField->setState(m_expiry, s);
    // The position in a series of prefilled products is shown only when there is more than one; a
    // single one needs no counter.
    m_position->setVisible(m_prefill && m_prefill->count > 1);
    if (m_prefill)
        m_position->setText(s.position(m_prefill->index, m_prefill->count));
    refreshCategoryField();
    emit changed();
}

void AddProductScreen::carryCost(const AddProductFields &f, bool toUnitCost)
{
    // The typed amount keeps its meaning: carried over into the new mode, or cleared with a
    // note when there is no quantity to carry it by. It is never read as the other amount.
    const InventoryStrings s(l10nOf(this));
    // Set before the field is written: both the setText and the refresh() below lead back into
    // refresh(), which would otherwise see the mode change again and carry the cost a second time.
    m_costIsUnit = toUnitCost;
    const std::optional<qint64> typed = parseMoneyInput(f.cost);
    QString text;
    QString note;
    // When the text is empty or is not an amount there is nothing to carry: text and note both
    // stay empty, so the field ends up empty without a note.
    if (typed) {
        const qint64 quantity = f.qty();
        if (const auto carried = AddProductRules::carriedCost(*typed, quantity, toUnitCost)) {
            text = QString::number(*carried);
            note = toUnitCost ? s.costToUnit(money(*typed), quantity) : s.costToBatch(money(*typed), quantity);
        } else {
            note = toUnitCost ? s.costClearedForUnit() : s.costClearedForBatch();
        }
    }
    // The flag covers just the writes below. It must be down again before the user types, or the
    // note would outlive the edit that answers it.
    m_carryingCost = true;
    m_costNote->setText(note);
    if (m_cost->text() != text)
        m_cost->setText(text);
    m_carryingCost = false;
    // Needed even after setText has refreshed the form, because setText is skipped when the text
    // stays the same and the note and label must still be updated.
    refresh();
}

// isVisibleTo(m_content) asks whether the label would show once the form is shown, so the answer
// does not depend on the screen itself being on display. The getters below use the same test.
QString AddProductScreen::costNoteText() const
{
    return m_costNote->isVisibleTo(m_content) ? m_costNote->text() : QString();
}

QString AddProductScreen::costChipText() const
{
    return m_costChip->isVisibleTo(m_content) ? m_costChip->text() : QString();
}

bool AddProductScreen::profitCardShown() const
{
    return m_profitCard->isVisibleTo(m_content);
}

// Gives an empty text while the card is hidden, so figures left in a hidden card are not reported
// as shown. The three getters after it do the same.
QString AddProductScreen::profitTitle() const
{
    return profitCardShown() ? m_profitCard->title() : QString();
}

QString AddProductScreen::profitPerUnitText() const
{
    return profitCardShown() ? m_profitCard->perUnitText() : QString();
}

QString AddProductScreen::totalProfitText() const
{
    return profitCardShown() ? m_profitCard->totalProfitText() : QString();
}

QString AddProductScreen::marginText() const
{
    return profitCardShown() ? m_profitCard->marginText() : QString();
}

QString AddProductScreen::marketCardText() const
{
    return m_marketCard->shownText(m_content);
}

QString AddProductScreen::fieldError(KivoTextField *field) const
{
    return field ? field->errorText() : QString();
}

void AddProductScreen::setTrackStock(bool on)
{
    m_track->setChecked(on);
}

bool AddProductScreen::trackStock() const
{
    return m_track->isChecked();
}

// ---- expiry ---------------------------------------------------------------------------------

QDate AddProductScreen::earliestExpiry(const QDateTime &now)
{
    // Going back 24 hours makes yesterday the first selectable day: at 15:00 on 10 March this
    // gives 9 March.
    return now.addSecs(-24 * 3600).date();
}

QDate AddProductScreen::latestExpiry(const QDateTime &now)
{
    // The limit is 1 January ten years on, not the same day: from 10 March 2025 it is 1 January
    // 2035.
    return QDate(now.date().year() + 10, 1, 1);
}

QDate AddProductScreen::initialExpiry(const QDateTime &now) const
{
    // Reopening the picker starts at the date already chosen. Without one it starts 30 days ahead,
    // so 10 March leads to 9 April.
    return m_expiry ? *m_expiry : now.addDays(30).date();
}

void AddProductScreen::setExpiryDate(const std::optional<QDate> &date)
{
    // An empty value removes the date; the refresh passes the new state to the expiry field.
    m_expiry = date;
    refresh();
}

void AddProductScreen::openExpiryPicker()
{
    // One reading of the clock serves the bounds and the starting date, so they cannot disagree
    // around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("expirySheet"));
    auto *calendar = new QCalendarWidget(sheet);
    calendar->setObjectName(QStringLiteral("expiryCalendar"));
    calendar->setMinimumDate(earliestExpiry(now));
    calendar->setMaximumDate(latestExpiry(now));
    calendar->setSelectedDate(initialExpiry(now));
    sheet->body()->addWidget(calendar);
    QPushButton *ok = sheet->makeButton(QStringLiteral("OK"), true, QStringLiteral("expiryOk"));
    sheet->body()->addWidget(ok);
    QPointer<AddProductScreen> self = this;
    // The sheet is the connection's context and the calendar is its child, so both exist when the
    // click arrives; the screen could be gone, hence the guarded pointer. The date is stored only
    // through this button, so closing the sheet in another way leaves m_expiry as it was.
    connect(ok, &QPushButton::clicked, sheet, [self, sheet, calendar] {
        if (self)
            self->setExpiryDate(calendar->selectedDate());
        sheet->accept();
    });
    sheet->open(this);
}

// ---- the name and the catalogue -------------------------------------------------------------

void AddProductScreen::onNameEdited(const QString &text)
{
    // pickOption() writes the name itself with this flag up; treating that as typing would drop
    // the link it is about to set and start a new search.
    if (m_settingName)
        return;
    m_pickedSinceEdit = false;
    // Resetting the id also disarms a price request still under way, which compares its own id
    // with this one before storing an answer.
    if (m_globalProductId) {
        // A typed name is the user's own: the catalogue link and its price go.
        m_globalProductId.reset();
        m_market.reset();
        m_marketLoading = false;
        refresh();
    }
    [](QPointer<AddProductScreen> self, QString t) -> QCoro::Task<> {
        if (self)
            co_await self->searchCatalogue(t);
    }(this, text);
}

// Looks up the typed text and shows the answer, unless a later edit has overtaken it.
QCoro::Task<> AddProductScreen::searchCatalogue(QString text)
{
    // Counted up before the empty-text exit, so clearing the field also discards a search in
    // flight. If "ri" is search 1 and "ric" search 2, a late answer to the first finds 1 against 2
    // and is dropped.
    const quint64 serial = ++m_searchSerial;
    std::shared_ptr<bool> alive = m_alive;
    if (text.isEmpty() || !m_deps.inventory) {
        m_options.clear();
        refreshOptions();
        co_return;
    }
    // The local pointer keeps the repository alive across the wait even if the screen is destroyed
    // meanwhile.
    std::shared_ptr<InventoryRepository> inventory = m_deps.inventory;
    const auto result = co_await inventory->searchGlobalProducts(text);
    // The flag must be tested first: m_searchSerial is a member and may not be read once the
    // screen is gone.
    if (!*alive || serial != m_searchSerial)
        co_return; // an answer to an older text
    // A failed search counts as one without matches, which hides the list instead of showing an
    // error.
    m_options = result ? *result : QList<QJsonObject>{};
    refreshOptions();
}

bool AddProductScreen::optionsShown() const
{
    return m_optionsList->isVisibleTo(this);
}

// Rebuilds the list from m_options and decides whether it shows. It is called for new answers,
// focus changes, resizes and picks.
void AddProductScreen::refreshOptions()
{
    m_optionsList->clear();
    for (const QJsonObject &entry : m_options) {
        auto *item = new QListWidgetItem(entryName(entry, l10nOf(this).isFrench()) + QLatin1Char('\n') +
                                         entry.value(QStringLiteral("category")).toString());
        m_optionsList->addItem(item);
    }
    // After a pick the list stays closed even if a search started earlier still delivers matches;
    // the next edit of the name lifts that.
    const bool show = m_name->editorHasFocus() && !m_options.isEmpty() && !m_pickedSinceEdit;
    if (show) {
        // The name field sits inside the scrolled form while the list belongs to the screen, so
        // its lower edge is mapped to screen coordinates.
        const QPoint below = m_name->mapTo(this, QPoint(0, m_name->height()));
        const int width = qMin(350, m_name->width());
        // The height follows the number of entries up to 200: with rows of 40, three entries give
        // 3 * 40 + 8 = 128, and five would give 208 and are cut to 200, leaving the rest to
        // scrolling.
        const int height = qMin(200, m_optionsList->sizeHintForRow(0) * int(m_options.size()) + 8);
        m_optionsList->setGeometry(below.x(), below.y() + 2, width, height);
        m_optionsList->raise();
    }
    m_optionsList->setVisible(show);
}

bool AddProductScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the editor handles the event, so the refresh is queued until the
    // focus change has gone through. The event is not consumed; the base class decides on it.
    if (m_name && watched == m_name->editor() &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(
            this, [this] { refreshOptions(); }, Qt::QueuedConnection);
    return KivoPage::eventFilter(watched, event);
}

void AddProductScreen::retranslate()
{
    setTitle(InventoryStrings(l10nOf(this)).addProductTitle());
}

void AddProductScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // No layout moves the list, so its place and width are worked out again when the window
    // changes size.
    if (m_optionsList && m_optionsList->isVisible())
        refreshOptions();
}

// Takes over a catalogue entry's name, category and unit, then fetches market prices for it. A
// category or unit missing from the entry empties that field.
void AddProductScreen::pickOption(const QJsonObject &entry)
{
    m_pickedSinceEdit = true;
    m_settingName = true;
    m_name->setText(entryName(entry, l10nOf(this).isFrench()));
    m_settingName = false;
    m_category->setText(entry.value(QStringLiteral("category")).toString());
    m_unit->setText(entry.value(QStringLiteral("unit")).toString());
    const QJsonValue id = entry.value(QStringLiteral("id"));
    // An entry without a string id still fills the form, but it creates no link and no prices are
    // asked for.
    m_globalProductId = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    m_market.reset();
    refreshOptions();
    // Refreshes before the exit below, so the market data of an earlier pick is gone from the card
    // even when no new request follows.
    refresh();
    if (!m_globalProductId || !m_deps.inventory)
        return;
    m_marketLoading = true;
    refresh();
    [](QPointer<AddProductScreen> self, std::shared_ptr<InventoryRepository> inventory, QString globalId,
       QString city) -> QCoro::Task<> {
        const auto result = co_await inventory->getMarketPrices(globalId, city);
        // The id differs, or is unset, if the user has picked another entry or edited the name
        // during the wait; prices for the old entry must not appear beside the new name.
        if (!self || self->m_globalProductId != globalId)
            co_return;
        // The loading state ends on failure too; m_market then stays empty.
        self->m_marketLoading = false;
        if (result)
            self->m_market = MarketPriceModel::fromJson(*result);
        self->refresh();
    }(this, m_deps.inventory, *m_globalProductId, city());
}

QString AddProductScreen::city() const
{
    // Both this and storeName() give an empty text when the session has no store.
    const auto &store = m_deps.session->store();
    return store ? store->city : QString();
}

QString AddProductScreen::storeName() const
{
    const auto &store = m_deps.session->store();
    return store ? store->name : QString();
}

// ---- categories -----------------------------------------------------------------------------

QCoro::Task<QString> AddProductScreen::resolveStoreId()
{
    // Completes without suspending and answers an empty text when no store is selected; callers
    // treat empty as "no store".
    co_return m_deps.session->storeId().value_or(QString());
}

QCoro::Task<> AddProductScreen::loadTemplates()
{
    std::shared_ptr<bool> alive = m_alive;
    QString storeId;
    try {
        storeId = co_await resolveStoreId();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AddProduct] category templates failed to load:" << e.what();
    }
    // On this exit, as on a failed load, m_templates keeps what it held, so the picker still opens
    // with the previous list.
    if (!*alive || storeId.isEmpty() || !m_deps.templates)
        co_return;
    try {
        m_templates = m_deps.templates->all(storeId);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AddProduct] category templates failed to load:" << e.what();
        co_return;
    }
    // The spoken category can only be matched against loaded templates, so this step waits until
    // here instead of running with applyPrefill().
    applyPrefillCategory();
}

void AddProductScreen::openCategoryPicker()
{
    // Taking the focus out of the form also closes the suggestion list before the picker opens.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    QPointer<AddProductScreen> self = this;
    showCategoryPicker(this, m_template, m_templates, [self](std::optional<CategoryPickResult> result) {
        // Dismissing the picker gives no result and leaves the current template alone.
        if (!self || !result)
            return;
        if (result->openManager) {
            emit self->openRequested(QVariant::fromValue(Place::categoryManager));
            // The slots of the signal just emitted may have destroyed the screen, so the pointer
            // is tested again before it is used.
            if (!self || !self->m_deps.navigator)
                return;
            self->m_deps.navigator->open(self, Place::categoryManager, [self](const QVariant &) {
                if (!self)
                    return;
                // The manager may have changed the store's templates, so they are invalidated
                // before loadTemplates() asks for them again. Only then does the picker reopen,
                // with the new list.
                if (self->m_deps.templates) {
                    if (const auto &store = self->m_deps.session->store())
                        self->m_deps.templates->invalidate(store->id);
                }
                [](QPointer<AddProductScreen> screen) -> QCoro::Task<> {
                    if (!screen)
                        co_return;
                    co_await screen->loadTemplates();
                    if (screen)
                        screen->openCategoryPicker();
                }(self);
            });
            return;
        }
        self->applyTemplate(result->chosen);
    });
}

// Switches the form to a template, or to none. Answers given in the previous intake section are
// lost with its controller.
void AddProductScreen::applyTemplate(const std::optional<CategoryTemplate> &categoryTemplate)
{
    // The section holds a pointer to the controller, so it is deleted first. The controller is
    // then disconnected before its own deletion, so that no state change reaches refresh() halfway
    // through.
    if (m_intakeSection) {
        delete m_intakeSection;
        m_intakeSection = nullptr;
    }
    if (m_intake) {
        m_intake->disconnect(this);
        delete m_intake;
        m_intake = nullptr;
    }
    m_template = categoryTemplate;
    const bool french = l10nOf(this).isFrench();
    if (!categoryTemplate) {
        m_category->setText(QString());
    } else {
        // The French name is used only when it is present and not empty; otherwise the English one
        // stands in.
        m_category->setText(french && categoryTemplate->nameFr && !categoryTemplate->nameFr->isEmpty()
                                ? *categoryTemplate->nameFr
                                : categoryTemplate->nameEn);
        // For a template without extended intake m_intake stays null, which is why users of it
        // test the pointer first.
        if (categoryTemplate->hasExtendedIntake()) {
            m_intake = new CategoryIntakeController(*categoryTemplate, {}, m_productId);
            connect(m_intake, &CategoryIntakeController::stateChanged, this, [this] { refresh(); });
            m_intakeSection = new CategoryIntakeSection(
                m_intake, [this] { openCategoryPicker(); }, m_deps.photos, m_intakeHolder);
            m_intakeHolder->layout()->addWidget(m_intakeSection);
            slideIn(m_intakeSection);
        }
    }
    KivoHaptics::selectionClick();
    // The template takes part in the unit-tracking rule, so this refresh may also switch the cost
    // between batch and unit.
    refresh();
}

void AddProductScreen::refreshCategoryField()
{
    const InventoryStrings s(l10nOf(this));
    // The field is only hidden, not emptied: it still holds the template's name, and fields()
    // reads the category from it in both cases.
    m_category->setVisible(!m_template);
    m_templateCard->setVisible(m_template.has_value());
    if (m_template) {
        const QColor colour = m_template->color();
        // A button reads "&" as a shortcut mark: the template's name is shown as written.
        QString name = m_category->text();
        // Works on a copy, so the doubled mark is not saved with the category.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The two-argument form of arg() fills both places in one pass, so a "%1" inside a name is
        // shown as it is.
        m_templateCard->setText(QStringLiteral("%1\n%2").arg(s.category(), name));
        m_templateCard->setIcon(KivoIcons::material(QStringLiteral("category"), colour, 20));
        m_templateCard->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:6px 12px;border-radius:12px;"
                                                     "background:%1;border:1px solid %2;font-weight:600;}")
                                          .arg(KivoColors::withOpacity(colour, 0.10).name(QColor::HexArgb),
                                               KivoColors::withOpacity(colour, 0.40).name(QColor::HexArgb)));
    }
}

// ---- voice prefill --------------------------------------------------------------------------

void AddProductScreen::applyPrefill()
{
    if (!m_prefill)
        return;
    const VoiceLine &line = m_prefill->line;
    // Written without m_settingName, so a prefilled name goes through onNameEdited() like a typed
    // one and starts a catalogue search.
    m_name->setText(line.productName);
    const QString quantity = m_prefill->quantityText();
    // A figure missing from the voice line leaves its field untouched rather than writing an empty
    // text.
    if (!quantity.isEmpty())
        m_quantity->setText(quantity);
    const QString price = m_prefill->priceText();
    if (!price.isEmpty())
        m_selling->setText(price);
    if (line.sellingUnit && !line.sellingUnit->isEmpty())
        m_unit->setText(*line.sellingUnit);
    // Without a purchase unit the amount goes in as it is. With one it is multiplied by the
    // quantity bought: 12000 a carton for 3 cartons fills in 36000. A unit without a quantity
    // leaves the cost empty, since no total can be formed.
    if (line.purchaseUnitCostXaf) {
        if (!line.purchaseUnit || line.purchaseUnit->isEmpty())
            m_cost->setText(QString::number(*line.purchaseUnitCostXaf));
        else if (line.purchaseQuantity)
            m_cost->setText(QString::number(*line.purchaseUnitCostXaf * *line.purchaseQuantity));
    }
}

// Runs after each successful template load but acts once: the flag stops a reload after the
// category manager from undoing a later choice, and a template already chosen wins over the spoken
// one.
void AddProductScreen::applyPrefillCategory()
{
    if (!m_prefill || m_prefillCategoryDone || m_template)
        return;
    m_prefillCategoryDone = true;
    const QString spoken = m_prefill->line.category.value_or(QString());
    std::optional<CategoryTemplate> match;
    if (m_deps.matchCategory)
        match = m_deps.matchCategory(spoken, m_templates);
    if (match) {
        applyTemplate(match);
        // The attributes go in after applyTemplate(), because that call creates the controller
        // that takes them.
        if (m_intake && m_deps.seedAttributes) {
            const QVariantMap seeded = m_deps.seedAttributes(*match, m_prefill->line.attributes);
            for (auto it = seeded.begin(); it != seeded.end(); ++it)
                m_intake->setValue(it.key(), it.value());
        }
        return;
    }
    // Without a match the spoken word is used as free text, unless the field was filled while the
    // templates loaded.
    if (!spoken.trimmed().isEmpty() && m_category->text().trimmed().isEmpty())
        m_category->setText(spoken.trimmed());
}

// ---- saving ---------------------------------------------------------------------------------

void AddProductScreen::setError(const std::optional<QString> &error)
{
    // An empty value hides the banner; submit() uses that to remove the last message before a new
    // attempt.
    m_error = error;
    m_errorBanner->setText(error.value_or(QString()));
    m_errorBanner->setVisible(error.has_value());
    if (error)
        m_scroll->ensureWidgetVisible(m_errorBanner);
}

bool AddProductScreen::validate()
{
    const InventoryStrings s(l10nOf(this));
    auto message = [&s](std::optional<AddProductFieldError> e) -> QString {
        if (!e)
            return {};
        switch (*e) {
        case AddProductFieldError::nameRequired:
            return s.nameRequired();
        case AddProductFieldError::required:
            return s.required();
        case AddProductFieldError::mustBePositive:
            return s.mustBePositive();
        case AddProductFieldError::cannotExceedSellingPrice:
            return s.cannotExceedSelling();
        }
        return {};
    };
    const AddProductFields f = fields();
    QList<QPair<KivoTextField *, QString>> checks{
        {m_name, message(AddProductRules::checkName(f.name))},
        {m_cost, message(AddProductRules::checkCost(f.cost))},
        {m_quantity, f.showsQuantity() ? message(AddProductRules::checkPositive(f.quantity)) : QString()},
        {m_selling, message(AddProductRules::checkPositive(f.sellingPrice))},
        {m_minPrice, message(AddProductRules::checkMinPrice(f.minPrice, f.sellingPrice))},
        {m_lowStock, f.trackStock ? message(AddProductRules::checkLowStock(f.lowStock)) : QString()},
    };
    bool ok = true;
    for (const auto &[field, error] : checks) {
        // The loop does not stop at the first error, so all faulty fields are marked at once and
        // corrected ones are cleared.
        field->setErrorText(error);
        ok = ok && error.isEmpty();
    }
    return ok;
}

// Runs one save attempt. Exits before m_saving is set leave the button as it was; later exits call
// finish() to free it, except when the screen is gone.
QCoro::Task<> AddProductScreen::submit()
{
    if (m_saving)
        co_return;
    const InventoryStrings s(l10nOf(this));
    if (!validate())
        co_return;
    const QString name = storeName();
    // markErrors() marks the unanswered intake questions; the banner then points to them, as they
    // may lie outside the visible part of the form.
    if (m_intake && !m_intake->markErrors()) {
        KivoHaptics::heavyImpact();
        setError(s.fillHighlighted());
        co_return;
    }
    KivoHaptics::mediumImpact();
    m_saving = true;
    m_save->setLoading(true);
    // The handler is taken off while saving, in addition to the m_saving test above, and finish()
    // puts it back.
    m_save->setOnPressed({});
    setError(std::nullopt);
    std::shared_ptr<bool> alive = m_alive;
    auto finish = [this] {
        m_saving = false;
        m_save->setLoading(false);
        m_save->setOnPressed([this] {
            [](QPointer<AddProductScreen> self) -> QCoro::Task<> {
                if (self)
                    co_await self->submit();
            }(this);
        });
    };

    QString storeId;
    try {
        storeId = co_await resolveStoreId();
    } catch (const std::exception &) {
        // A failed lookup is logged and then handled like having no store, so the user gets the
        // same message.
        Guarded::logHandled(QStringLiteral("[AddProduct] finding the current store"), std::current_exception());
        storeId.clear();
    }
    // Past this point the members are used again, and finish() captures this, so nothing may come
    // before the test.
    if (!*alive)
        co_return;
    if (storeId.isEmpty()) {
        finish();
        setError(s.noStoreSelected());
        co_return;
    }

    const AddProductFields f = fields();
    NewProduct product;
    product.id = m_productId;
    product.storeId = storeId;
    product.storeName = name;
    product.name = f.name.trimmed();
    product.globalProductId = m_globalProductId;
    product.costPerUnit = f.costPerUnit();
    product.sellingPrice = f.sellingPriceValue();
    // An empty field means no minimum price, which is kept apart from a minimum of 0.
    product.minPrice = f.minPrice.trimmed().isEmpty() ? std::nullopt : parseMoneyInput(f.minPrice);
    product.tracksStock = f.trackStock;
    // The quantity field may still hold text after tracking is switched off; that text is ignored
    // and 0 is saved.
    product.quantity = f.trackStock ? f.qty() : 0;
    if (f.trackStock) {
        bool ok = false;
        const qint64 threshold = f.lowStock.trimmed().toLongLong(&ok);
        product.lowStockThreshold = ok ? threshold : 5;
    }
    product.category = f.category.trimmed();
    product.unit = f.unit.trimmed();
    product.imageUrl = m_imageUrl;
    product.imagePublicId = m_imagePublicId;
    product.expiryDate = m_expiry;
    product.categoryTemplate = m_template;
    product.attributes = m_intake ? m_intake->values() : QVariantMap{};
    product.willTrackUnits = f.willTrackUnits;

    const ProductSave::Result result = m_deps.save->save(product);
    // On a duplicate name or a failure the entries stay in the form and the id stays the same, so
    // the user can correct the form and press save again.
    if (result.outcome == ProductSave::Outcome::duplicateName) {
        finish();
        setError(s.duplicateName(product.name));
        co_return;
    }
    if (result.outcome == ProductSave::Outcome::failed) {
        finish();
        setError(s.saveFailed());
        co_return;
    }
    finish();
    KivoHaptics::heavyImpact();
    const QString messageName = product.name.isEmpty() ? s.productFallback() : product.name;
    // May run much later, from the handset step's callback, so it carries its own copy of the flag
    // and of the name. The message is shown before close() leaves the screen.
    auto done = [this, alive, messageName] {
        if (!*alive)
            return;
        kivoShowSnackBar(this, InventoryStrings(l10nOf(this)).saved(messageName),
                         QColor::fromRgba(KivoColors::success));
        close(true);
    };
    // The product is already saved here, so done() runs whatever the handset step answers,
    // including nothing added. Until then the screen stays open underneath.
    if (m_template && m_template->tracksUnits && m_deps.addHandsets) {
        m_deps.addHandsets(this, m_productId, storeId, messageName, [alive, done](std::optional<int> added) {
            if (!*alive)
                return;
            if (added && *added > 0)
                KivoHaptics::mediumImpact();
            done();
        });
        co_return;
    }
    done();
}

// Shared by the back action and a finished save. The navigator gets true after a save and an
// invalid QVariant otherwise, so the two ways out can be told apart.
void AddProductScreen::close(bool savedProduct)
{
    if (savedProduct)
        emit saved();
    if (m_deps.navigator)
        m_deps.navigator->back(this, savedProduct ? QVariant(true) : QVariant());
}
