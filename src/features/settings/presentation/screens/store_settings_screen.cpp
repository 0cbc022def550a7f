/*
 * Shows the current store's settings page and the two sheets it opens, one for the tax and one for
 * the business type. The page is built anew from the session's store by rebuild(), at the start,
 * whenever the session changes and around each save, so what must outlive its widgets (the address
 * being typed, the tax, the phone flag, the saving flags) is kept in members. A sheet leaves its
 * answer in m_result before accepting, and the page reads it once the sheet has finished. Tax and
 * phone flag go to the device preferences; address and business type go through asynchronous calls
 * whose answers are then passed to the store actions.
 */
#include "features/settings/presentation/screens/store_settings_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/settings/presentation/settings_strings.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "features/settings/presentation/widgets/store_settings_cards.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace {

// The codes stored and sent for a store, not the words shown; their order is the order of the
// buttons in the sheet, and each also names its button, as in "type_retail".
const QStringList kBusinessTypes{QStringLiteral("retail"), QStringLiteral("service"), QStringLiteral("hybrid")};

// The rate as the editor starts with it: 19.25, 18.0.
QString fieldRate(double percent)
{
    // A whole rate is printed as an integer with ".0" added, so 18 gives "18.0"; anything else
    // takes up to 12 significant digits without trailing zeros, so 19.25 stays "19.25".
    if (percent == std::floor(percent))
        return QString::number(qint64(percent)) + QStringLiteral(".0");
    return QString::number(percent, 'g', 12);
}

} // namespace

// ---- the tax editor -----------------------------------------------------------------------------

TaxEditorSheet::TaxEditorSheet(QWidget *openedFrom, const std::optional<TaxConfig> &current)
    : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("taxEditor"));
    const SettingsStrings s(l10nOf(openedFrom));
    body()->addWidget(settingsSheetTitle(this, s.taxSettings()));
    auto *line = new QLabel(s.taxExplanation(), this);
    line->setWordWrap(true);
    AppStyle::mark(line, AppStyle::Look::caption);
    body()->addWidget(line);
    body()->addWidget(new QLabel(s.label(), this));
    m_label = new QLineEdit(this);
    m_label->setObjectName(QStringLiteral("taxLabel"));
    m_label->setMaxLength(8);
    m_label->setMinimumHeight(48);
    AppStyle::mark(m_label, AppStyle::Look::sheetField);
    m_label->setPlaceholderText(s.labelHint());
    // "VAT" is proposed only where no tax is set yet; an existing tax brings its own label, and
    // also fills in its rate below.
    m_label->setText(current ? current->label : QStringLiteral("VAT"));
    body()->addWidget(m_label);
    body()->addWidget(new QLabel(s.rate(), this));
    auto *rateRow = new QHBoxLayout;
    m_rate = new QLineEdit(this);
    m_rate->setObjectName(QStringLiteral("taxRate"));
    m_rate->setMinimumHeight(48);
    AppStyle::mark(m_rate, AppStyle::Look::sheetField);
    m_rate->setPlaceholderText(QStringLiteral("19.25"));
    // Limits typing to digits, dots and commas, which keeps out signs and exponents. The pattern
    // still lets through an empty field or "1.2.3"; those are refused in save().
    m_rate->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), m_rate));
    if (current)
        m_rate->setText(fieldRate(current->percent));
    rateRow->addWidget(m_rate, 1);
    rateRow->addWidget(new QLabel(QStringLiteral("%"), this));
    body()->addLayout(rateRow);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("taxError"));
    m_error->setWordWrap(true);
    AppStyle::mark(m_error, AppStyle::Look::failureText);
    m_error->hide();
    body()->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Removal is offered only when there is a tax to remove.
    if (current) {
        m_remove = makeButton(s.remove(), ButtonKind::clearing, QStringLiteral("removeTax"));
        connect(m_remove, &QPushButton::clicked, this, [this] {
            // A rate of 0 is the sign for "no tax": editTax() clears the stored tax for it. It
            // differs from cancelling, which leaves m_result unset and so changes nothing.
            m_result = TaxConfig{QString(), 0};
            accept();
        });
        buttons->addWidget(m_remove);
    }
    QPushButton *cancel = makeButton(s.cancel(), false, QStringLiteral("cancelTax"));
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(cancel);
    m_save = makeButton(s.save(), true, QStringLiteral("saveTax"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_rate, &QLineEdit::returnPressed, this, [this] { save(); });
    buttons->addWidget(m_save);
    body()->addLayout(buttons);
    setInitialFocus(m_rate);
}

QString TaxEditorSheet::errorText() const
{
    // isHidden() looks at the label's own flag, so the text is reported even while the sheet
    // itself is not on screen; isVisible() would depend on the parents too.
    return m_error->isHidden() ? QString() : m_error->text();
}

void TaxEditorSheet::save()
{
    const SettingsStrings s(l10nOf(this));
    bool ok = false;
    // A decimal comma is accepted by turning it into a dot: "19,25" reads as 19.25. Since every
    // comma is replaced, "1,234.5" becomes "1.234.5" and fails to parse.
    const double rate = m_rate->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Both ends of the range are allowed, 0 and 100. On a refusal the sheet stays open with the
    // message and m_result is not touched.
    if (!ok || !std::isfinite(rate) || rate < 0 || rate > 100) {
        m_error->setText(s.rateError());
        m_error->show();
        return;
    }
    const QString label = m_label->text().trimmed();
    // The label matters only for a tax that is charged. A rate of 0 passes with an empty label,
    // because it ends as a removal.
    if (rate > 0 && label.isEmpty()) {
        m_error->setText(s.labelError());
        m_error->show();
        return;
    }
    m_result = TaxConfig{label, rate};
    accept();
}

// ---- the business types -------------------------------------------------------------------------

BusinessTypeSheet::BusinessTypeSheet(QWidget *openedFrom, const QString &current) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("businessTypeSheet"));
    const SettingsStrings s(l10nOf(openedFrom));
    body()->addWidget(settingsSheetTitle(this, s.whatSells()));
    for (const QString &code : kBusinessTypes) {
        auto *b = new QPushButton(s.businessTypeLabel(code), this);
        b->setObjectName(QStringLiteral("type_") + code);
        b->setMinimumHeight(52);
        b->setCursor(Qt::PointingHandCursor);
        if (code == current)
            b->setIcon(KivoIcons::material(QStringLiteral("check"), QColor::fromRgba(KivoColors::accent)));
        // The mirrored direction moves the check icon to the other side of the text, so it follows
        // the label instead of leading it.
        b->setLayoutDirection(Qt::RightToLeft);
        AppStyle::mark(b, code == current ? AppStyle::Look::chosenOptionRow : AppStyle::Look::optionRow);
        QFont font = b->font();
        font.setPixelSize(15);
        b->setFont(font);
        // The code is captured by value for the click, which comes long after the loop. Closing
        // the sheet any other way leaves m_result unset.
        connect(b, &QPushButton::clicked, this, [this, code] {
            m_result = code;
            accept();
        });
        body()->addWidget(b);
        m_options.insert(code, b);
    }
}

QPushButton *BusinessTypeSheet::option(const QString &code) const
{
    // Null for a code that has no button.
    return m_options.value(code);
}

// ---- the screen ---------------------------------------------------------------------------------

StoreSettingsScreen::StoreSettingsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("storeSettingsScreen"));
    // Going back passes through leaveAsked(), so that an address not yet saved is not dropped
    // without a question.
    setBackAction([this] { leaveAsked(); });
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, [this] { rebuild(); });
    rebuild();
}

StoreSettingsScreen::~StoreSettingsScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> StoreSettingsScreen::store() const
{
    return sessionStore(m_deps.session);
}

QString StoreSettingsScreen::businessTypeText() const
{
    // Read from the label on the page, so it is empty while no store is chosen; taxText() and
    // rowValue() work the same way.
    return m_businessLabel ? m_businessLabel->text() : QString();
}

QString StoreSettingsScreen::taxText() const
{
    return m_taxLabel ? m_taxLabel->text() : QString();
}

QString StoreSettingsScreen::rowValue(const QString &caption) const
{
    const QLabel *l = m_storeCard ? m_storeCard->rowValue(caption) : nullptr;
    return l ? l->text() : QString();
}

// What the page keeps of the store once read: the address typed, the tax and the phone flag,
// read again for another store.
void StoreSettingsScreen::readKept(const StoreModel &current)
{
    // The kept values belong to one store. When the id changes, all three are emptied so that the
    // steps below read them for the new store and a draft address never carries over to it.
    if (current.id != m_storeId) {
        m_storeId = current.id;
        m_addressText.reset();
        m_tax.reset();
        m_showPhone.reset();
    }
    // Filled from the store once; after that the card's edits are written here, so a rebuild in
    // the middle of typing shows the draft and not the stored address.
    if (!m_addressText)
        m_addressText = current.address.value_or(QString());
    // Two optionals are nested: the outer one says whether the tax has been read, the inner one
    // whether there is a tax. A store without tax is therefore still "read", and later rebuilds do
    // not ask the preferences again.
    if (!m_tax) {
        try {
            m_tax = m_deps.preferences ? m_deps.preferences->taxConfig(m_storeId) : std::nullopt;
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] tax not read:" << e.what();
            // An empty inner value is assigned, not a bare nullopt, which would empty the outer
            // optional and repeat the failing read at each rebuild.
            m_tax = std::optional<TaxConfig>();
        }
    }
    if (!m_showPhone) {
        try {
            // Without preferences, or when reading them throws, the phone counts as shown.
            m_showPhone = !m_deps.preferences || m_deps.preferences->showReceiptPhone(m_storeId);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] receipt phone not read:" << e.what();
            m_showPhone = true;
        }
    }
}

void StoreSettingsScreen::rebuild()
{
    const SettingsStrings s(l10nOf(this));
    setTitle(s.storeSettings());
    // These point into the previous body. They are cleared before anything else because the branch
    // without a store returns early, and the accessors take null to mean "not shown".
    m_storeCard = nullptr;
    m_address = nullptr;
    m_saveAddress = nullptr;
    m_businessTile = nullptr;
    m_businessLabel = nullptr;
    m_taxTile = nullptr;
    m_taxLabel = nullptr;
    m_taxFace = nullptr;
    m_phoneSwitch = nullptr;
    m_invite = nullptr;
    const std::optional<StoreModel> current = store();
    if (!current) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("storefront"), QColor::fromRgba(KivoColors::secondaryText)),
            s.noActiveStore(), s.selectOrCreate());
        empty->setObjectName(QStringLiteral("noActiveStore"));
        setBody(empty);
        return;
    }
    // Must come before the cards are built: it guarantees that m_addressText and m_showPhone hold
    // a value, and both are dereferenced below without a check.
    readKept(*current);

    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("storeSettingsColumn"));
    QVBoxLayout *col = column.layout;
    col->setSpacing(12);

    // The store card.
    auto *card = new StoreSettingsStoreCard({*current, *m_addressText, m_savingAddress}, s,
                                            {.addressEdited = [this](const QString &text) { m_addressText = text; },
                                             .saveAddress = [this] { Guarded::startDetached(saveAddress()); }});
    m_storeCard = card;
    m_address = card->addressField();
    m_saveAddress = card->saveAddressButton();
    col->addWidget(card);

    // The business type.
    auto *typeFace = new StoreBusinessTypeFace(current->businessType, m_savingType, s);
    m_businessLabel = typeFace->label();
    auto *typeTile = new KivoPressable(typeFace);
    typeTile->setObjectName(QStringLiteral("businessTypeTile"));
    typeTile->setCursor(Qt::PointingHandCursor);
    // Taps during a running save are ignored; chooseBusinessType() tests the same flag again
    // before it opens the sheet.
    typeTile->setOnTap([this] {
        if (!m_savingType)
            Guarded::startDetached(chooseBusinessType());
    });
    m_businessTile = typeTile;
    col->addWidget(typeTile);

    // Switching and adding stores.
    auto *switchStore = new KivoButton(s.switchStore(), [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::storePicker);
    });
    switchStore->setObjectName(QStringLiteral("switchStore"));
    switchStore->setOutlined(true);
    switchStore->setIcon(KivoIcons::material(QStringLiteral("swap_horiz"), QColor::fromRgba(KivoColors::accent)));
    col->addWidget(switchStore);
    auto *addStore = new KivoButton(s.addStore(), [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::addStore);
    });
    addStore->setObjectName(QStringLiteral("addStore"));
    addStore->setOutlined(true);
    addStore->setIcon(KivoIcons::material(QStringLiteral("add_business"), QColor::fromRgba(KivoColors::accent)));
    col->addWidget(addStore);

    // The tax line.
    auto *taxFace = new StoreTaxFace(s);
    m_taxFace = taxFace;
    m_taxLabel = taxFace->label();
    auto *taxTile = new KivoPressable(taxFace);
    taxTile->setObjectName(QStringLiteral("taxTile"));
    taxTile->setCursor(Qt::PointingHandCursor);
    taxTile->setOnTap([this] { editTax(); });
    m_taxTile = taxTile;
    col->addWidget(taxTile);

    // The phone on receipts.
    auto *phone = new StoreReceiptPhoneTile(*m_showPhone, s);
    m_phoneSwitch = phone->phoneSwitch();
    connect(phone, &StoreReceiptPhoneTile::toggled, this, [this](bool on) {
        // Kept before it is stored, so a later rebuild for this store shows the switch as the user
        // left it even if the write throws.
        m_showPhone = on;
        try {
            if (m_deps.preferences)
                m_deps.preferences->setShowReceiptPhone(m_storeId, on);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] receipt phone not saved:" << e.what();
        }
    });
    col->addWidget(phone);

    // The invite code.
    const QString code = current->inviteCode.value_or(QString());
    // A missing code and an empty one are treated alike: no invite box, and m_invite stays null.
    if (!code.isEmpty()) {
        auto *invite = new StoreInviteBox(code, s);
        // The strings are made again at the moment of copying, as `s` is local to rebuild() and is
        // gone by then.
        connect(invite, &StoreInviteBox::copyAsked, this, [this](const QString &copied) {
            QApplication::clipboard()->setText(copied);
            kivoShowSnackBar(this, SettingsStrings(l10nOf(this)).inviteCopied(), QColor::fromRgba(KivoColors::success));
        });
        m_invite = invite;
        col->addWidget(invite);
    }
    col->addStretch(1);
    // The tax face was created without a value; this fills it in before the page is shown.
    refreshTiles();
    setBody(column.root);
}

void StoreSettingsScreen::refreshTiles()
{
    // Updates the tax tile alone, so editTax() can show a new tax without rebuilding the page.
    // value_or() flattens the nested optional: "not read" and "no tax" both arrive as an empty
    // value.
    if (m_taxFace)
        m_taxFace->setTax(m_tax.value_or(std::nullopt), SettingsStrings(l10nOf(this)));
}

void StoreSettingsScreen::editTax()
{
    // The id is empty until a store has been read for the first time, and without it there is
    // nothing to file the tax under.
    if (m_storeId.isEmpty())
        return;
    auto *sheet = new TaxEditorSheet(this, m_tax.value_or(std::nullopt));
    QPointer<StoreSettingsScreen> self = this;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet] {
        // No result means the sheet was cancelled, which is distinct from a result with rate 0.
        if (!self || !sheet->result())
            return;
        const TaxConfig chosen = *sheet->result();
        const std::shared_ptr<DevicePreferences> preferences = self->m_deps.preferences;
        try {
            // A rate above 0 is saved; 0, from the remove button or typed by hand, clears the tax.
            // In both branches the preferences are written before m_tax, so if they throw, the
            // tile keeps showing the previous tax.
            if (chosen.percent > 0) {
                if (preferences)
                    preferences->saveTaxConfig(self->m_storeId, chosen.label, chosen.percent);
                self->m_tax.emplace(chosen);
            } else {
                if (preferences)
                    preferences->clearTaxConfig(self->m_storeId);
                // Sets the inner optional to empty while the outer one stays filled: known to have
                // no tax. Assigning nullopt would mean "not read yet".
                self->m_tax.emplace(std::nullopt);
            }
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] tax not saved:" << e.what();
            return;
        }
        self->refreshTiles();
    });
    sheet->open(this);
}

bool StoreSettingsScreen::hasUnsavedAddress() const
{
    const std::optional<StoreModel> current = store();
    // While a save is running nothing counts as unsaved, so leaving then asks no question.
    if (!current || m_savingAddress || !m_addressText)
        return false;
    // Both sides are trimmed, since saving trims too: "Hall 3 " against a stored "Hall 3" is no
    // change, and a field of spaces equals a store without an address.
    return m_addressText->trimmed() != current->address.value_or(QString()).trimmed();
}

void StoreSettingsScreen::leaveAsked()
{
    if (!hasUnsavedAddress()) {
        leave();
        return;
    }
    // A question already held here is not joined by a second one when back is pressed again.
    if (m_leaveQuestion)
        return;
    const SettingsStrings s(l10nOf(this));
    QPointer<StoreSettingsScreen> self = this;
    m_leaveQuestion = KivoConfirmDialog::ask(
        this, {s.unsavedAddress(), s.unsavedAddressText(), s.keepEditing(), s.discardAddress(), true},
        [self](bool discard) {
            if (!self)
                return;
            // Keeping on editing leaves the draft alone and returns the cursor to the address
            // field, if the page still shows one.
            if (!discard) {
                if (self->m_address)
                    self->m_address->editor()->setFocus(Qt::OtherFocusReason);
                return;
            }
            // What was typed goes with the page.
            self->m_addressText.reset();
            self->leave();
        });
    m_leaveQuestion->setObjectName(QStringLiteral("unsavedAddressQuestion"));
}

QCoro::Task<> StoreSettingsScreen::saveAddress()
{
    const std::optional<StoreModel> current = store();
    if (!current || m_savingAddress || !m_deps.updateAddress)
        co_return;
    // Everything needed after a suspension is copied into locals first. The page can be destroyed
    // while the call runs; the shared flag outlives it and is tested after each co_await, before
    // any member is used.
    const std::shared_ptr<bool> alive = m_alive;
    StoreActions *stores = m_deps.stores;
    const QString storeId = current->id;
    // Has to be read before rebuild(), which replaces the address field.
    const QString typed = m_address ? m_address->text().trimmed() : QString();
    m_savingAddress = true;
    rebuild();
    // An emptied field is sent as nullopt, not as an empty string.
    const std::optional<QString> sent = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    auto call = m_deps.updateAddress(storeId, sent);
    const std::expected<std::optional<QString>, Failure> result = co_await std::move(call);
    if (!*alive)
        co_return;
    m_savingAddress = false;
    const SettingsStrings s(l10nOf(this));
    // On failure the draft in m_addressText is untouched, so the rebuilt card shows the typed text
    // again, ready for another try.
    if (!result) {
        rebuild();
        kivoShowSnackBar(this, failureText(result.error(), s), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (stores) {
        // Carries the address returned by the call, not the typed one, with the store id taken at
        // the start, so switching stores meanwhile does not redirect it.
        StoreEvent event = UpdateStoreAddress{storeId, *result};
        auto update = stores->add(std::move(event));
        co_await std::move(update);
    }
    // Adding the event suspends as well, so the page may have gone since the last test.
    if (!*alive)
        co_return;
    rebuild();
    kivoShowSnackBar(this, s.addressSaved(), KivoSnack::success);
}

QCoro::Task<> StoreSettingsScreen::chooseBusinessType()
{
    const std::optional<StoreModel> current = store();
    if (!current || m_savingType)
        co_return;
    auto *sheet = new BusinessTypeSheet(this, current->businessType);
    // The sheet can be deleted by the time the coroutine resumes, so its result is read through a
    // guarded pointer.
    QPointer<BusinessTypeSheet> picker = sheet;
    const std::shared_ptr<bool> alive = m_alive;
    sheet->open(this);
    co_await qCoro(sheet, &KivoSheetContent::finished);
    if (!*alive || !picker)
        co_return;
    const std::optional<QString> chosen = picker->result();
    // A cancelled sheet, the type the store already had when the sheet opened, or no update
    // function all end here without a call.
    if (!chosen || *chosen == current->businessType || !m_deps.updateBusinessType)
        co_return;
    StoreActions *stores = m_deps.stores;
    const QString storeId = current->id;
    const QString code = *chosen;
    // Raised only after a choice is made, so the tile shows a save in progress during the server
    // call and not while the sheet is open.
    m_savingType = true;
    rebuild();
    auto call = m_deps.updateBusinessType(storeId, code);
    const std::expected<QString, Failure> result = co_await std::move(call);
    if (!*alive)
        co_return;
    m_savingType = false;
    const SettingsStrings s(l10nOf(this));
    if (!result) {
        rebuild();
        kivoShowSnackBar(this, failureText(result.error(), s), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (stores) {
        // As with the address, the value passed on is the one the call returned.
        StoreEvent event = UpdateStoreBusinessType{storeId, *result};
        auto update = stores->add(std::move(event));
        co_await std::move(update);
    }
    if (!*alive)
        co_return;
    rebuild();
    kivoShowSnackBar(this, s.businessTypeUpdated(), KivoSnack::success);
}
