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

const QStringList kBusinessTypes{QStringLiteral("retail"), QStringLiteral("service"), QStringLiteral("hybrid")};

// The rate as a tile shows it: no decimals for a whole number, two otherwise.
QString tileRate(double percent)
{
    if (percent == std::floor(percent))
        return QString::number(qint64(percent));
    return QString::number(percent, 'f', 2);
}

// The rate as the editor starts with it: 19.25, 18.0.
QString fieldRate(double percent)
{
    if (percent == std::floor(percent))
        return QString::number(qint64(percent)) + QStringLiteral(".0");
    return QString::number(percent, 'g', 12);
}

class TileSurface : public QWidget {
public:
    void paintEvent(QPaintEvent *) override { paintSettingsCard(this); }
};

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
    m_label->setText(current ? current->label : QStringLiteral("VAT"));
    body()->addWidget(m_label);
    body()->addWidget(new QLabel(s.rate(), this));
    auto *rateRow = new QHBoxLayout;
    m_rate = new QLineEdit(this);
    m_rate->setObjectName(QStringLiteral("taxRate"));
    m_rate->setMinimumHeight(48);
    AppStyle::mark(m_rate, AppStyle::Look::sheetField);
    m_rate->setPlaceholderText(QStringLiteral("19.25"));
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
    if (current) {
        m_remove = makeButton(s.remove(), ButtonKind::clearing, QStringLiteral("removeTax"));
        connect(m_remove, &QPushButton::clicked, this, [this] {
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
    return m_error->isHidden() ? QString() : m_error->text();
}

void TaxEditorSheet::save()
{
    const SettingsStrings s(l10nOf(this));
    bool ok = false;
    const double rate = m_rate->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate < 0 || rate > 100) {
        m_error->setText(s.rateError());
        m_error->show();
        return;
    }
    const QString label = m_label->text().trimmed();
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
        b->setLayoutDirection(Qt::RightToLeft);
        AppStyle::mark(b, code == current ? AppStyle::Look::chosenOptionRow : AppStyle::Look::optionRow);
        QFont font = b->font();
        font.setPixelSize(15);
        b->setFont(font);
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
    return m_options.value(code);
}

// ---- the screen ---------------------------------------------------------------------------------

StoreSettingsScreen::StoreSettingsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("storeSettingsScreen"));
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
    return m_businessLabel ? m_businessLabel->text() : QString();
}

QString StoreSettingsScreen::taxText() const
{
    return m_taxLabel ? m_taxLabel->text() : QString();
}

QString StoreSettingsScreen::rowValue(const QString &caption) const
{
    const QLabel *l = m_rows.value(caption);
    return l ? l->text() : QString();
}

void StoreSettingsScreen::rebuild()
{
    const SettingsStrings s(l10nOf(this));
    setTitle(s.storeSettings());
    m_rows.clear();
    m_address = nullptr;
    m_saveAddress = nullptr;
    m_businessTile = nullptr;
    m_businessLabel = nullptr;
    m_taxTile = nullptr;
    m_taxLabel = nullptr;
    m_taxIcon = nullptr;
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
    if (current->id != m_storeId) {
        m_storeId = current->id;
        m_addressText.reset();
        m_tax.reset();
        m_showPhone.reset();
    }
    if (!m_addressText)
        m_addressText = current->address.value_or(QString());
    if (!m_tax) {
        try {
            m_tax = m_deps.preferences ? m_deps.preferences->taxConfig(m_storeId) : std::nullopt;
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] tax not read:" << e.what();
            m_tax = std::optional<TaxConfig>();
        }
    }
    if (!m_showPhone) {
        try {
            m_showPhone = !m_deps.preferences || m_deps.preferences->showReceiptPhone(m_storeId);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] receipt phone not read:" << e.what();
            m_showPhone = true;
        }
    }

    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("storeSettingsColumn"));
    QVBoxLayout *col = column.layout;
    col->setSpacing(12);

    // The store card.
    auto *card = new TileSurface;
    card->setObjectName(QStringLiteral("storeCard"));
    auto *cardLines = new QVBoxLayout(card);
    cardLines->setContentsMargins(18, 16, 18, 16);
    cardLines->setSpacing(10);
    QLabel *name = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("storeName"));
    name->setText(current->name);
    cardLines->addWidget(name);
    auto addRow = [&](const QString &caption, const QString &value) {
        auto *row = new QHBoxLayout;
        QLabel *c = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
        c->setText(caption);
        row->addWidget(c);
        row->addStretch(1);
        QLabel *v = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("value_") + caption);
        v->setText(value);
        row->addWidget(v);
        cardLines->addLayout(row);
        m_rows.insert(caption, v);
    };
    addRow(s.category(), s.categoryLabel(current->category));
    addRow(s.city(), current->city);
    QLabel *addressCaption = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    addressCaption->setText(s.address());
    cardLines->addWidget(addressCaption);
    auto *addressRow = new QHBoxLayout;
    KivoTextFieldOptions options;
    options.hint = s.addressHint();
    m_address = new KivoTextField(options);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setText(*m_addressText);
    m_address->setOnChanged([this](const QString &text) { m_addressText = text; });
    // Return saves the address as the check mark does.
    connect(m_address, &KivoTextField::submitted, this, [this] { Guarded::startDetached(saveAddress()); });
    addressRow->addWidget(m_address, 1);
    if (m_savingAddress) {
        m_saveAddress = new KivoLoading(22);
    } else {
        auto *check = new QPushButton;
        check->setIcon(KivoIcons::material(QStringLiteral("check"), QColor::fromRgba(KivoColors::accent), 24));
        check->setIconSize(QSize(24, 24));
        check->setCursor(Qt::PointingHandCursor);
        check->setFlat(true);
        connect(check, &QPushButton::clicked, this, [this] { Guarded::startDetached(saveAddress()); });
        m_saveAddress = check;
    }
    m_saveAddress->setObjectName(QStringLiteral("saveAddress"));
    addressRow->addWidget(m_saveAddress);
    cardLines->addLayout(addressRow);
    addRow(s.access(), s.accessLabel(current->accessStatus));
    col->addWidget(card);

    // The business type.
    auto *typeFace = new TileSurface;
    auto *typeRow = new QHBoxLayout(typeFace);
    typeRow->setContentsMargins(16, 12, 12, 12);
    typeRow->setSpacing(14);
    typeRow->addWidget(settingsIconLabel(QStringLiteral("category"), QColor::fromRgba(KivoColors::accent)));
    auto *typeTexts = new QVBoxLayout;
    QLabel *typeCaption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    typeCaption->setText(s.businessType());
    typeTexts->addWidget(typeCaption);
    m_businessLabel = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("businessTypeLabel"));
    m_businessLabel->setText(s.businessTypeLabel(current->businessType));
    typeTexts->addWidget(m_businessLabel);
    typeRow->addLayout(typeTexts, 1);
    if (m_savingType)
        typeRow->addWidget(new KivoLoading(20));
    else
        typeRow->addWidget(
            settingsIconLabel(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::secondaryText)));
    auto *typeTile = new KivoPressable(typeFace);
    typeTile->setObjectName(QStringLiteral("businessTypeTile"));
    typeTile->setCursor(Qt::PointingHandCursor);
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
    auto *taxFace = new TileSurface;
    auto *taxRow = new QHBoxLayout(taxFace);
    taxRow->setContentsMargins(16, 12, 12, 12);
    taxRow->setSpacing(14);
    m_taxIcon = new QLabel;
    m_taxIcon->setFixedSize(22, 22);
    taxRow->addWidget(m_taxIcon);
    auto *taxTexts = new QVBoxLayout;
    QLabel *taxTitle = kivoLabel(AppTextStyles::label());
    taxTitle->setText(s.tax());
    taxTexts->addWidget(taxTitle);
    m_taxLabel = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                           QStringLiteral("taxText"));
    m_taxLabel->setWordWrap(true);
    taxTexts->addWidget(m_taxLabel);
    taxRow->addLayout(taxTexts, 1);
    taxRow->addWidget(settingsIconLabel(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::secondaryText)));
    auto *taxTile = new KivoPressable(taxFace);
    taxTile->setObjectName(QStringLiteral("taxTile"));
    taxTile->setCursor(Qt::PointingHandCursor);
    taxTile->setOnTap([this] { editTax(); });
    m_taxTile = taxTile;
    col->addWidget(taxTile);

    // The phone on receipts.
    auto *phone = new TileSurface;
    phone->setObjectName(QStringLiteral("receiptPhoneTile"));
    auto *phoneRow = new QHBoxLayout(phone);
    phoneRow->setContentsMargins(16, 12, 16, 12);
    phoneRow->setSpacing(14);
    auto *phoneIcon = new QLabel;
    phoneIcon->setFixedSize(22, 22);
    phoneRow->addWidget(phoneIcon);
    auto *phoneTexts = new QVBoxLayout;
    QLabel *phoneTitle = kivoLabel(AppTextStyles::label());
    phoneTitle->setText(s.receiptPhone());
    phoneTexts->addWidget(phoneTitle);
    QLabel *phoneSub = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    phoneSub->setText(s.receiptPhoneSubtitle());
    phoneSub->setWordWrap(true);
    phoneTexts->addWidget(phoneSub);
    phoneRow->addLayout(phoneTexts, 1);
    m_phoneSwitch = new KivoSwitch;
    m_phoneSwitch->setObjectName(QStringLiteral("receiptPhoneSwitch"));
    m_phoneSwitch->setChecked(*m_showPhone);
    auto paintPhoneIcon = [phoneIcon](bool on) {
        phoneIcon->setPixmap(
            KivoIcons::material(QStringLiteral("phone"),
                                on ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText),
                                22)
                .pixmap(22, 22));
    };
    paintPhoneIcon(*m_showPhone);
    connect(m_phoneSwitch, &KivoSwitch::toggled, this, [this, paintPhoneIcon](bool on) {
        m_showPhone = on;
        paintPhoneIcon(on);
        try {
            if (m_deps.preferences)
                m_deps.preferences->setShowReceiptPhone(m_storeId, on);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[StoreSettings] receipt phone not saved:" << e.what();
        }
    });
    phoneRow->addWidget(m_phoneSwitch);
    col->addWidget(phone);

    // The invite code.
    const QString code = current->inviteCode.value_or(QString());
    if (!code.isEmpty()) {
        auto *invite = new TileSurface;
        invite->setObjectName(QStringLiteral("inviteBox"));
        auto *inviteRow = new QHBoxLayout(invite);
        inviteRow->setContentsMargins(16, 12, 12, 12);
        auto *inviteTexts = new QVBoxLayout;
        QLabel *caption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
        caption->setText(s.inviteCode());
        inviteTexts->addWidget(caption);
        QLabel *codeLabel = kivoLabel(AppTextStyles::mono(18), std::nullopt, QStringLiteral("inviteCode"));
        codeLabel->setText(code);
        inviteTexts->addWidget(codeLabel);
        inviteRow->addLayout(inviteTexts, 1);
        auto *copy = new QPushButton;
        copy->setObjectName(QStringLiteral("copyInvite"));
        copy->setFlat(true);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setIcon(KivoIcons::material(QStringLiteral("content_copy"), QColor::fromRgba(KivoColors::accent), 22));
        connect(copy, &QPushButton::clicked, this, [this, code] {
            QApplication::clipboard()->setText(code);
            kivoShowSnackBar(this, SettingsStrings(l10nOf(this)).inviteCopied(), QColor::fromRgba(KivoColors::success));
        });
        inviteRow->addWidget(copy);
        m_invite = invite;
        col->addWidget(invite);
    }
    col->addStretch(1);
    refreshTiles();
    setBody(column.root);
}

void StoreSettingsScreen::refreshTiles()
{
    const SettingsStrings s(l10nOf(this));
    const std::optional<TaxConfig> tax = m_tax.value_or(std::nullopt);
    if (m_taxLabel)
        m_taxLabel->setText(tax ? tax->label + QStringLiteral(" • ") + tileRate(tax->percent) + QStringLiteral("%")
                                : s.taxNotConfigured());
    if (m_taxIcon)
        m_taxIcon->setPixmap(KivoIcons::material(QStringLiteral("percent"),
                                                 tax ? QColor::fromRgba(KivoColors::accent)
                                                     : QColor::fromRgba(KivoColors::secondaryText),
                                                 22)
                                 .pixmap(22, 22));
}

void StoreSettingsScreen::editTax()
{
    if (m_storeId.isEmpty())
        return;
    auto *sheet = new TaxEditorSheet(this, m_tax.value_or(std::nullopt));
    QPointer<StoreSettingsScreen> self = this;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet] {
        if (!self || !sheet->result())
            return;
        const TaxConfig chosen = *sheet->result();
        const std::shared_ptr<DevicePreferences> preferences = self->m_deps.preferences;
        try {
            if (chosen.percent > 0) {
                if (preferences)
                    preferences->saveTaxConfig(self->m_storeId, chosen.label, chosen.percent);
                self->m_tax.emplace(chosen);
            } else {
                if (preferences)
                    preferences->clearTaxConfig(self->m_storeId);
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
    if (!current || m_savingAddress || !m_addressText)
        return false;
    return m_addressText->trimmed() != current->address.value_or(QString()).trimmed();
}

void StoreSettingsScreen::leaveAsked()
{
    if (!hasUnsavedAddress()) {
        leave();
        return;
    }
    if (m_leaveQuestion)
        return;
    const SettingsStrings s(l10nOf(this));
    QPointer<StoreSettingsScreen> self = this;
    m_leaveQuestion = KivoConfirmDialog::ask(
        this, {s.unsavedAddress(), s.unsavedAddressText(), s.keepEditing(), s.discardAddress(), true},
        [self](bool discard) {
            if (!self)
                return;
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
    const std::shared_ptr<bool> alive = m_alive;
    StoreActions *stores = m_deps.stores;
    const QString storeId = current->id;
    const QString typed = m_address ? m_address->text().trimmed() : QString();
    m_savingAddress = true;
    rebuild();
    const std::optional<QString> sent = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    auto call = m_deps.updateAddress(storeId, sent);
    const std::expected<std::optional<QString>, Failure> result = co_await std::move(call);
    if (!*alive)
        co_return;
    m_savingAddress = false;
    const SettingsStrings s(l10nOf(this));
    if (!result) {
        rebuild();
        kivoShowSnackBar(this, failureText(result.error(), s), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (stores) {
        StoreEvent event = UpdateStoreAddress{storeId, *result};
        auto update = stores->add(std::move(event));
        co_await std::move(update);
    }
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
    QPointer<BusinessTypeSheet> picker = sheet;
    const std::shared_ptr<bool> alive = m_alive;
    sheet->open(this);
    co_await qCoro(sheet, &KivoSheetContent::finished);
    if (!*alive || !picker)
        co_return;
    const std::optional<QString> chosen = picker->result();
    if (!chosen || *chosen == current->businessType || !m_deps.updateBusinessType)
        co_return;
    StoreActions *stores = m_deps.stores;
    const QString storeId = current->id;
    const QString code = *chosen;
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
        StoreEvent event = UpdateStoreBusinessType{storeId, *result};
        auto update = stores->add(std::move(event));
        co_await std::move(update);
    }
    if (!*alive)
        co_return;
    rebuild();
    kivoShowSnackBar(this, s.businessTypeUpdated(), KivoSnack::success);
}
