/*
 * Builds the tiles of the store's settings page, each constructor laying out its labels, icons and
 * controls from the values it is given. The tiles save nothing themselves: edits and clicks leave
 * through the Actions callbacks or through the toggled and copyAsked signals, and the owner acts
 * on them. The texts come from a SettingsStrings that is read during the call and not kept. Each
 * paintEvent draws only the card behind the tile, through paintSettingsCard, and the child widgets
 * paint themselves on top.
 */
#include "features/settings/presentation/widgets/store_settings_cards.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/settings/presentation/settings_strings.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The rate as a tile shows it: no decimals for a whole number, two otherwise.
QString tileRate(double percent)
{
    // A whole rate equals its own floor and goes through qint64, so 18.0 gives "18". A rate of
    // 19.25 differs from its floor of 19 and gives "19.25", and 5.5 is padded to "5.50".
    if (percent == std::floor(percent))
        return QString::number(qint64(percent));
    return QString::number(percent, 'f', 2);
}

} // namespace

// The state is read only during construction and no method here refreshes the card, so a changed
// store or saving flag needs a new card. Both callbacks in actions must be set: they are called
// without a check, and an empty std::function throws when called.
StoreSettingsStoreCard::StoreSettingsStoreCard(const State &state, const SettingsStrings &s, Actions actions,
                                               QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("storeCard"));
    // The widgets below are made without a parent. The card becomes their owner when they enter
    // this layout, and those in a nested row follow when the row itself is added.
    auto *cardLines = new QVBoxLayout(this);
    cardLines->setContentsMargins(18, 16, 18, 16);
    cardLines->setSpacing(10);
    QLabel *name = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("storeName"));
    name->setText(state.store.name);
    cardLines->addWidget(name);
    // Adds a line with the caption at the left and the value at the right. The caption is also the
    // key in m_rows and part of the value label's object name, so captions must differ: with two
    // equal ones, rowValue would find only the later label.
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
    addRow(s.category(), s.categoryLabel(state.store.category));
    addRow(s.city(), state.store.city);
    QLabel *addressCaption = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    addressCaption->setText(s.address());
    cardLines->addWidget(addressCaption);
    auto *addressRow = new QHBoxLayout;
    KivoTextFieldOptions options;
    options.hint = s.addressHint();
    m_address = new KivoTextField(options);
    m_address->setObjectName(QStringLiteral("addressField"));
    // The text goes in before the callback is attached, so filling the field is not reported to
    // addressEdited as an edit.
    m_address->setText(state.addressText);
    m_address->setOnChanged([this](const QString &text) { m_actions.addressEdited(text); });
    // Return saves the address as the check mark does.
    connect(m_address, &KivoTextField::submitted, this, [this] { m_actions.saveAddress(); });
    addressRow->addWidget(m_address, 1);
    // m_saveAddress holds the spinner or the button, both under the same object name. A caller of
    // saveAddressButton() must therefore not assume that it gets a QPushButton.
    if (state.savingAddress) {
        m_saveAddress = new KivoLoading(22);
    } else {
        auto *check = new QPushButton;
        check->setIcon(KivoIcons::material(QStringLiteral("check"), QColor::fromRgba(KivoColors::accent), 24));
        check->setIconSize(QSize(24, 24));
        check->setCursor(Qt::PointingHandCursor);
        check->setFlat(true);
        connect(check, &QPushButton::clicked, this, [this] { m_actions.saveAddress(); });
        m_saveAddress = check;
    }
    m_saveAddress->setObjectName(QStringLiteral("saveAddress"));
    addressRow->addWidget(m_saveAddress);
    cardLines->addLayout(addressRow);
    // Added after the address so that it stands below it. The address itself has no entry in
    // m_rows, because its value lives in the text field; rowValue finds just category, city and
    // access.
    addRow(s.access(), s.accessLabel(state.store.accessStatus));
}

void StoreSettingsStoreCard::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}

// The business type is turned into its display text by businessTypeLabel, and the raw value is not
// kept. The trailing widget is chosen here once, so entering or leaving the saving state takes a
// new face.
StoreBusinessTypeFace::StoreBusinessTypeFace(const QString &businessType, bool saving, const SettingsStrings &s,
                                             QWidget *parent)
    : QWidget(parent)
{
    auto *typeRow = new QHBoxLayout(this);
    typeRow->setContentsMargins(16, 12, 12, 12);
    typeRow->setSpacing(14);
    typeRow->addWidget(settingsIconLabel(QStringLiteral("category"), QColor::fromRgba(KivoColors::accent)));
    auto *typeTexts = new QVBoxLayout;
    QLabel *typeCaption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)));
    typeCaption->setText(s.businessType());
    typeTexts->addWidget(typeCaption);
    m_businessLabel = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("businessTypeLabel"));
    m_businessLabel->setText(s.businessTypeLabel(businessType));
    typeTexts->addWidget(m_businessLabel);
    // The stretch of 1 hands the spare width to the texts, which keeps the spinner or chevron at
    // the right edge.
    typeRow->addLayout(typeTexts, 1);
    if (saving)
        typeRow->addWidget(new KivoLoading(20));
    else
        typeRow->addWidget(
            settingsIconLabel(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::secondaryText)));
}

void StoreBusinessTypeFace::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}

// Lays out the tile without any tax: the icon and the second line stay blank until setTax is
// called, so the owner has to call it after construction.
StoreTaxFace::StoreTaxFace(const SettingsStrings &s, QWidget *parent) : QWidget(parent)
{
    auto *taxRow = new QHBoxLayout(this);
    taxRow->setContentsMargins(16, 12, 12, 12);
    taxRow->setSpacing(14);
    m_taxIcon = new QLabel;
    // There is no pixmap yet, so the fixed size reserves the icon's place and the texts do not
    // move when setTax draws it.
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
}

// Can be called again whenever the tax changes, as it replaces both the text and the icon. The
// strings are passed in each time because the tile does not store them.
void StoreTaxFace::setTax(const std::optional<TaxConfig> &tax, const SettingsStrings &s)
{
    // A tax labelled "VAT" at 19.25 percent reads "VAT • 19.25%", and at 18 percent "VAT • 18%".
    // An empty optional gives the not configured text, while a configured rate of 0 still shows as
    // "0%".
    m_taxLabel->setText(tax ? tax->label + QStringLiteral(" • ") + tileRate(tax->percent) + QStringLiteral("%")
                            : s.taxNotConfigured());
    // The colour is part of the pixmap, so the icon has to be made anew: accent for a configured
    // tax, secondary for none.
    m_taxIcon->setPixmap(
        KivoIcons::material(QStringLiteral("percent"),
                            tax ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText),
                            22)
            .pixmap(22, 22));
}

void StoreTaxFace::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}

StoreReceiptPhoneTile::StoreReceiptPhoneTile(bool showPhone, const SettingsStrings &s, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("receiptPhoneTile"));
    auto *phoneRow = new QHBoxLayout(this);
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
    // Set before the switch is connected below, so the starting value does not go out through
    // toggled as if the user had changed it.
    m_phoneSwitch->setChecked(showPhone);
    auto paintPhoneIcon = [phoneIcon](bool on) {
        phoneIcon->setPixmap(
            KivoIcons::material(QStringLiteral("phone"),
                                on ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText),
                                22)
                .pixmap(22, 22));
    };
    // No handler was connected when the switch got its starting value, so the first icon has to be
    // painted by hand.
    paintPhoneIcon(showPhone);
    // The icon is repainted before the signal goes out, so a receiver finds the tile already
    // showing the new state.
    connect(m_phoneSwitch, &KivoSwitch::toggled, this, [this, paintPhoneIcon](bool on) {
        paintPhoneIcon(on);
        emit toggled(on);
    });
    phoneRow->addWidget(m_phoneSwitch);
}

void StoreReceiptPhoneTile::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}

StoreInviteBox::StoreInviteBox(const QString &code, const SettingsStrings &s, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inviteBox"));
    auto *inviteRow = new QHBoxLayout(this);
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
    // The code is captured by value because the constructor's reference may no longer be valid
    // when the click comes. The box only announces the wish to copy; reaching the clipboard is up
    // to the receiver.
    connect(copy, &QPushButton::clicked, this, [this, code] { emit copyAsked(code); });
    inviteRow->addWidget(copy);
}

void StoreInviteBox::paintEvent(QPaintEvent *)
{
    paintSettingsCard(this);
}
