/*
 * Builds the form for taking a used phone into stock, works out the offer from the entered resale
 * price and condition, and records the unit. The constructor lays out the pages, sets the texts,
 * then loads the phones category and the store's products. Edits to the IMEI, product, price or
 * condition end in refresh(), which derives what is visible, coloured or enabled from the members,
 * so handlers change state first and call it last. check() fills the passport that decides the
 * verdict, and commit() gathers the fields into one intake and leaves with the outcome.
 */
#include "features/devices/presentation/screens/trade_in_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/imei.h"
#include "core/utils/money_input.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace DeviceIntakeUi;

namespace {

// The trade-in's column: its width on a wide window, and how far its content stands in from
// its sides.
constexpr int kTradeInColumnWidth = 640;
constexpr int kTradeInSide = 20;

} // namespace

// The order matters: retranslate() and refresh() dereference the form, the waiting line and the
// button without null checks, so all of them must exist first. load() comes last because it calls
// both again once the data is there.
TradeInScreen::TradeInScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("tradeInScreen"));
    // Going back counts as not committed, so the caller gets an empty result instead of true.
    setBackAction([this] { leaveWith(false); });
    // One column under the title, kept to its width on a wide window: the form (which scrolls)
    // and the button under it (which stays in view).
    auto *body = new QWidget;
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(kTradeInSide, 0, kTradeInSide, 0);
    root->setSpacing(0);
    // The loading page has to be added first, because refresh() selects it by index 0. The other
    // two pages are selected by pointer, so their order is free.
    m_stack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *lc = new QVBoxLayout(loading);
    lc->addWidget(new KivoLoading(36), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    // Left empty here; the first retranslate() gives it its layout and widgets.
    m_noCategory = new QWidget;
    m_noCategory->setObjectName(QStringLiteral("tradeInNoCategory"));
    m_stack->addWidget(m_noCategory);

    buildForm();
    root->addWidget(m_stack, 1);

    // Sits outside the stack so that the button does not scroll with the form; refresh() hides it
    // while loading and when there is no phones category.
    m_bottom = new QWidget;
    auto *bottom = new QVBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 8, 0, 16);
    // Why the button waits, over it.
    m_waiting = makeWaitingLine(QStringLiteral("tradeInWaitingRow"), QStringLiteral("tradeInWaiting"), m_bottom);
    bottom->addWidget(m_waiting.row);
    m_takeIn = new KivoButton(QString(), [this] { commit(); });
    m_takeIn->setObjectName(QStringLiteral("tradeInTakeIn"));
    bottom->addWidget(m_takeIn);
    root->addWidget(m_bottom);
    // The side margins are added to the limit because they lie inside the body: 640 + 2 * 20 = 680
    // overall, which leaves the full 640 for the content.
    setBody(new AdaptiveWidth(body, kTradeInColumnWidth + 2 * kTradeInSide));
    retranslate();
    load();
}

// Creates the form without any wording or data: the texts come from retranslate(), the products
// and condition inputs from load(). The IMEI row and the verdict sit directly in the column,
// everything after them in m_rest, so that one call can hide the remainder for a blocked phone.
void TradeInScreen::buildForm()
{
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_intro = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                        QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("tradeInIntro"));
    m_intro->setWordWrap(true);
    col->addWidget(m_intro);
    m_imeiCaption = caption(QString());
    col->addWidget(m_imeiCaption);
    auto *imeiRow = new QHBoxLayout;
    m_imei = digitsField(QStringLiteral("tradeInImei"), Imei::kLength);
    m_imei->setOnChanged([this](const QString &) {
        // Another IMEI is another phone: the last lookup no longer speaks for it.
        m_verdictShown = false;
        m_passport.reset();
        refresh();
    });
    imeiRow->addWidget(m_imei, 1);
    m_lookup = iconAction(QStringLiteral("search"), QStringLiteral("tradeInLookup"));
    // Typing just clears the last result; the lookup itself starts from this button.
    connect(m_lookup, &QToolButton::clicked, this, [this] { check(); });
    imeiRow->addWidget(m_lookup);
    col->addLayout(imeiRow);
    m_verdict = new NoticeBox(QColor::fromRgba(KivoColors::information), QStringLiteral("help_outline"));
    m_verdict->setObjectName(QStringLiteral("tradeInVerdict"));
    col->addWidget(m_verdict);

    m_rest = new QWidget;
    auto *rest = new QVBoxLayout(m_rest);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->setSpacing(10);
    m_modelCaption = caption(QString());
    rest->addWidget(m_modelCaption);
    // Has no change handler, unlike the price and the product: the model affects neither the offer
    // nor the button and is read when the intake is put together.
    m_model = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_model->setObjectName(QStringLiteral("tradeInModel"));
    rest->addWidget(m_model);
    m_productCaption = caption(QString());
    rest->addWidget(m_productCaption);
    m_product = new QComboBox;
    m_product->setObjectName(QStringLiteral("tradeInProduct"));
    m_product->setMinimumHeight(44);
    // Also fires while load() fills the list, since adding the first row to an empty combo box
    // makes it current. refresh() must therefore cope with being called in the middle of loading.
    connect(m_product, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    rest->addWidget(m_product);
    m_resaleCaption = caption(QString());
    rest->addWidget(m_resaleCaption);
    m_resale = digitsField(QStringLiteral("tradeInResale"));
    m_resale->setOnChanged([this](const QString &) { refresh(); });
    rest->addWidget(m_resale);
    m_conditionCaption = caption(QString());
    rest->addWidget(m_conditionCaption);
    // Stays empty until load() knows the category template, whose inputs are added here.
    m_conditionBox = new QVBoxLayout;
    m_conditionBox->setSpacing(10);
    rest->addLayout(m_conditionBox);
    m_receiptCaption = caption(QString());
    rest->addWidget(m_receiptCaption);
    m_receipt = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_receipt->setObjectName(QStringLiteral("tradeInReceipt"));
    rest->addWidget(m_receipt);
    m_offer = new OfferCard(QStringLiteral("tradeInOffer"));
    rest->addWidget(m_offer);
    m_margin = new NoticeBox(QColor::fromRgba(KivoColors::success), QStringLiteral("trending_up"));
    m_margin->setObjectName(QStringLiteral("tradeInMargin"));
    rest->addWidget(m_margin);
    col->addWidget(m_rest);
    col->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 12, 0, 20);
    h->addWidget(content, 1);
    scroll->setWidget(holder);
    // The scroll area, not its content, is the page of the stack, so this is the pointer refresh()
    // has to pass to setCurrentWidget().
    m_form = scroll;
    m_stack->addWidget(m_form);
}

// Reads the category and the products separately, so a failure in one does not keep the other from
// loading. Without a store, or with an empty store id, nothing is read and the screen ends on the
// page without a category. If both reads fail, both are logged but the later one is shown, as it
// overwrites the first.
void TradeInScreen::load()
{
    const std::optional<StoreModel> store = m_deps.session->store();
    // A failed read leaves its part empty and is said once; the rest of the screen works.
    std::exception_ptr failure;
    if (store && !store->id.isEmpty()) {
        try {
            if (m_deps.templates)
                m_template = m_deps.templates->byId(store->id, QString::fromLatin1(BuiltInCategoryIds::phones));
        } catch (...) {
            failure = std::current_exception();
            Guarded::logHandled(QStringLiteral("[TradeIn] reading the phones category"), failure);
        }
        QList<LocalProduct> products;
        try {
            if (m_deps.stock)
                products = m_deps.stock->getProductsForStore(store->id);
        } catch (...) {
            failure = std::current_exception();
            Guarded::logHandled(QStringLiteral("[TradeIn] reading the products"), failure);
        }
        // Kept for commit(), which records the unit under the store loaded here even if the
        // session has changed since.
        m_storeId = store->id;
        m_storeName = store->name;
        // Products marked as deleted are left out, so a phone cannot be booked on them.
        for (const LocalProduct &p : products)
            if (!p.deletedAt)
                m_products.append(p);
        if (m_template) {
            // Parented to the screen, which owns it. Each change of a condition answer runs
            // refresh(), so the offer and margin follow at once.
            m_intake = new CategoryIntakeController(*m_template, {}, std::nullopt, this);
            connect(m_intake, &CategoryIntakeController::stateChanged, this, [this] { refresh(); });
            addConditionInputs(m_conditionBox, *m_template, m_intake, this);
        }
    }
    // Cleared before the combo box is filled, because filling it triggers refresh(), which picks
    // the page from this flag.
    m_loading = false;
    const DeviceIntakeStrings s(l10nOf(this));
    m_product->clear();
    // Row 0 is the hint and carries an empty id; real products start at row 1. canCommit() and
    // commit() rely on this by asking for an index above 0.
    m_product->addItem(s.productHint(), QString());
    for (const LocalProduct &p : m_products)
        m_product->addItem(productLabel(p), p.id);
    m_product->setCurrentIndex(0);
    retranslate();
    refresh();
    if (failure) {
        // Said once the screen stands in its window.
        const Failure said = Failure::from(failure);
        // load() runs inside the constructor, so the message waits for the next turn of the event
        // loop. The failure is captured by value because the local is gone by then, and passing
        // this as context drops the call if the screen is destroyed first.
        QTimer::singleShot(0, this, [this, said] {
            kivoShowSnackBar(this, failureText(said, DeviceIntakeStrings(l10nOf(this))),
                             QColor::fromRgba(KivoColors::failure));
        });
    }
}

// Takes the first name that is not empty: the custom one, then the global one, then the first
// eight characters of the id. A product without names and with id "3f9c27ab-51d0" is listed as
// "3f9c27ab", so no row is blank unless the id is.
QString TradeInScreen::productLabel(const LocalProduct &product)
{
    const QString custom = product.customName.value_or(QString());
    if (!custom.isEmpty())
        return custom;
    const QString global = product.globalNameEn.value_or(QString());
    if (!global.isEmpty())
        return global;
    return product.id.left(8);
}

// Text that does not parse, an empty field included, counts as 0, which valuation() treats as no
// price yet.
qint64 TradeInScreen::resaleValue() const
{
    return parseMoneyInput(m_resale->text()).value_or(0);
}

// Computed afresh from the fields on each call, so there is no stored offer to go stale. It is
// empty without a template or with a price below 1; the other methods read that as "no offer yet".
std::optional<Valuation> TradeInScreen::valuation() const
{
    if (!m_template || resaleValue() < 1)
        return std::nullopt;
    return ValuationEngine().valueTradeIn(m_intake ? m_intake->values() : QVariantMap(), resaleValue(), *m_template);
}

// False until a lookup has found a passport, and false again once the IMEI is edited, since that
// clears the passport.
bool TradeInScreen::isBlocked() const
{
    return m_passport && m_passport->status == PassportStatus::blocked;
}

// The one condition behind the button, checked again in commit(). Including m_committing keeps a
// second press from starting another intake while one is running.
bool TradeInScreen::canCommit() const
{
    return !isBlocked() && m_product->currentIndex() > 0 && valuation().has_value() && !m_committing;
}

// Names one missing thing at a time, the price before the product. With both missing it gives the
// price hint; once a price of 500 is entered it asks for the product; with both present it is
// empty.
QString TradeInScreen::waitingFor() const
{
    if (m_committing || canCommit() || isBlocked()) // a blocked phone says so in its verdict
        return {};
    const DeviceIntakeStrings s(l10nOf(this));
    if (!valuation())
        return s.hintStepIn();
    return s.productHint();
}

// Brings the widgets in line with the members and changes no member itself, so it can be called at
// any time after construction and repeatedly.
void TradeInScreen::refresh()
{
    const DeviceIntakeStrings s(l10nOf(this));
    if (m_loading)
        m_stack->setCurrentIndex(0);
    else
        m_stack->setCurrentWidget(m_template ? m_form : m_noCategory);
    m_bottom->setVisible(!m_loading && m_template.has_value());

    m_verdict->setVisible(m_verdictShown);
    if (m_verdictShown) {
        // Blocked is tested before the general case, because a blocked phone has a passport too
        // and would otherwise be shown as a known one in the success colour.
        if (isBlocked()) {
            m_verdict->setColor(QColor::fromRgba(KivoColors::failure), QStringLiteral("cancel"));
            m_verdict->setTexts(s.reportedStolen());
        } else if (m_passport) {
            m_verdict->setColor(QColor::fromRgba(KivoColors::success), QStringLiteral("verified_user"));
            m_verdict->setTexts(s.knownToNetwork(), m_passport->model.value_or(QString()));
        } else {
            m_verdict->setColor(QColor::fromRgba(KivoColors::information), QStringLiteral("help_outline"));
            m_verdict->setTexts(s.notOnNetwork(), s.joinsNetwork());
        }
    }
    m_rest->setVisible(!isBlocked());
    m_conditionCaption->setVisible(m_intake != nullptr);
    // Asked for just when a lookup has run and found no passport; before the first lookup the
    // field stays hidden.
    const bool receipt = m_verdictShown && !m_passport;
    m_receiptCaption->setVisible(receipt);
    m_receipt->setVisible(receipt);
    const std::optional<Valuation> v = valuation();
    m_offer->setVisible(v.has_value());
    m_margin->setVisible(v.has_value());
    if (v) {
        m_offer->show(*v, s.whatYouPay(), QColor::fromRgba(KivoColors::success));
        // Resale price less the offer: 500 with an offer of 350 gives 150, shown as a gain. A
        // margin of exactly 0 is not above 0, so it takes the failure colour and the downward
        // icon.
        const qint64 margin = resaleValue() - v->amount;
        m_margin->setColor(margin > 0 ? QColor::fromRgba(KivoColors::success) : QColor::fromRgba(KivoColors::failure),
                           margin > 0 ? QStringLiteral("trending_up") : QStringLiteral("trending_down"));
        m_margin->setTexts(s.yourMargin() + QStringLiteral("   ") + kivoMoney(margin));
    }
    // A phone that cannot be taken in yet says why, over the button and in its tool tip.
    const QString why = waitingFor();
    m_waiting.say(why);
    m_takeIn->setEnabled(canCommit());
    m_takeIn->setToolTip(why);
    m_takeIn->setLoading(m_committing);
}

// Can run repeatedly, and before the data is loaded. It sets the fixed texts itself and leaves
// those that depend on the state to the closing refresh().
void TradeInScreen::retranslate()
{
    const DeviceIntakeStrings s(l10nOf(this));
    setTitle(s.tradeInTitle());
    m_intro->setText(s.tradeInIntro());
    m_imeiCaption->setText(s.imeiCaption().toUpper());
    m_imei->setHint(s.imeiHint());
    m_lookup->setToolTip(s.lookup());
    m_modelCaption->setText(s.tradeInModelCaption().toUpper());
    m_model->setHint(s.tradeInModelHint());
    m_productCaption->setText(s.productCaption().toUpper());
    // Before load() there is no row to reword. Afterwards just the hint row changes, as the
    // product names do not depend on the language.
    if (m_product->count() > 0)
        m_product->setItemText(0, s.productHint());
    m_resaleCaption->setText(s.tradeInResaleCaption().toUpper());
    m_resale->setHint(kivoCurrencySymbol());
    m_conditionCaption->setText(s.conditionCaption().toUpper());
    m_receiptCaption->setText(s.receiptCaption().toUpper());
    m_receipt->setHint(s.receiptHint());
    m_takeIn->setLabel(s.takeItIn());

    // The state without the phones category.
    if (!m_noCategory->layout()) {
        // Built on the first call and skipped later, when the layout already exists; later calls
        // replace the texts alone.
        auto *col = new QVBoxLayout(m_noCategory);
        col->setContentsMargins(24, 48, 24, 24);
        col->setSpacing(10);
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::material(QStringLiteral("category"), QColor::fromRgba(KivoColors::secondaryText), 48)
                            .pixmap(48, 48));
        col->addWidget(icon, 0, Qt::AlignHCenter);
        col->addWidget(kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("noCategoryTitle")), 0,
                       Qt::AlignHCenter);
        auto *text = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                               QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("noCategoryText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto *manage = new QToolButton;
        manage->setObjectName(QStringLiteral("manageCategories"));
        manage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        manage->setIcon(KivoIcons::material(QStringLiteral("settings"), QColor::fromRgba(KivoColors::accent), 18));
        AppStyle::mark(manage, AppStyle::Look::accentToolButton);
        connect(manage, &QToolButton::clicked, this, [this] {
            if (m_deps.navigator)
                m_deps.navigator->open(this, Place::categoryManager);
        });
        col->addWidget(manage, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    // These lookups go by object name and use the result unchecked, so the names must match those
    // given when the page was built.
    m_noCategory->findChild<QLabel *>(QStringLiteral("noCategoryTitle"))->setText(s.setUpPhones());
    m_noCategory->findChild<QLabel *>(QStringLiteral("noCategoryText"))->setText(s.setUpPhonesText());
    m_noCategory->findChild<QToolButton *>(QStringLiteral("manageCategories"))->setText(s.manageCategories());
    // The lines worded from the state (the verdict, what the button waits for) in the new words.
    refresh();
}

// Looks up the passport for the typed IMEI. Does nothing when the field is blank or no repository
// was supplied, so the previous verdict remains.
void TradeInScreen::check()
{
    const QString imei = m_imei->text().trimmed();
    if (imei.isEmpty() || !m_deps.passports)
        return;
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    std::optional<DevicePassport> found;
    try {
        found = m_deps.passports->byImei(imei);
    } catch (...) {
        // The verdict shown, if any, stays as it was.
        Guarded::logHandled(QStringLiteral("[TradeIn] looking the phone up"), std::current_exception());
        kivoShowSnackBar(this, failureText(Failure::fromCurrent(), DeviceIntakeStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        return;
    }
    // An empty result is an answer too: with the verdict shown and no passport, refresh() says the
    // phone is not on the network and opens the receipt field. Both members are set after the read
    // has succeeded, which is what keeps the old verdict intact on failure.
    m_passport = found;
    m_verdictShown = true;
    refresh();
    KivoHaptics::lightImpact();
}

// Turns the form into one intake. The conditions are tested again here, so the method does not
// depend on the button being disabled, and the valuation is taken once so that the cost recorded
// is the one checked.
void TradeInScreen::commit()
{
    const std::optional<Valuation> v = valuation();
    if (!v || m_product->currentIndex() <= 0 || !m_deps.units || !canCommit())
        return;
    // Set before refresh(), which then disables the button and shows it as loading. Each path out
    // below has to clear it again, or canCommit() would stay false.
    m_committing = true;
    refresh();
    const DeviceIntakeStrings s(l10nOf(this));
    ProductUnitRepository::Intake in;
    in.acquisition = UnitAcquisition::tradedIn;
    in.attributes = ProductUnitRepository::usedDeviceAttributes(m_intake ? m_intake->values() : QVariantMap());
    // The offer becomes the cost and the typed resale price the selling price: with 500 typed and
    // an offer of 350, the unit is stored at cost 350 and price 500.
    in.costPrice = v->amount;
    in.imei = m_imei->text().trimmed();
    // The id stored with the chosen row; the index check above rules out the hint row and its
    // empty id.
    in.productId = m_product->currentData().toString();
    in.sellingPrice = resaleValue();
    in.storeId = m_storeId;
    in.storeName = m_storeName;
    in.model = trimmedText(m_model);
    // True when the last lookup found a passport for this IMEI; false when none was found or no
    // lookup was made.
    in.warrantyFromNetwork = m_passport.has_value();
    in.externalReceiptNote = trimmedText(m_receipt);
    try {
        m_deps.units->intake(in);
    } catch (const IntakeRefused &refused) {
        // A refusal keeps the screen open with its fields intact, and the button comes back
        // through refresh(). The reason decides between the blocked message and the one for a
        // phone already in stock.
        m_committing = false;
        refresh();
        kivoShowSnackBar(
            this, refused.reason() == IntakeRefused::Reason::deviceBlocked ? s.intakeBlocked() : s.intakeInStock(),
            QColor::fromRgba(KivoColors::failure));
        return;
    } catch (const std::exception &e) {
        // The technical text goes to the log, while the user sees a general message and can try
        // again with the same entries.
        qWarning().noquote() << "[TradeIn] intake failed:" << e.what();
        m_committing = false;
        refresh();
        kivoShowSnackBar(this, s.intakeFailed(), QColor::fromRgba(KivoColors::failure));
        return;
    }
    m_committing = false;
    KivoHaptics::heavyImpact();
    kivoShowSnackBar(this, s.addedToStock(), QColor::fromRgba(KivoColors::success));
    leaveWith(true);
}

// Shared way out for the back action and a finished intake. The signal is emitted first, then the
// navigator, if there is one, goes back with true or an empty value. A slot connected to finished
// must not delete the screen directly, because its members are still read afterwards.
void TradeInScreen::leaveWith(bool committed)
{
    emit finished(committed);
    if (m_deps.navigator)
        m_deps.navigator->back(this, committed ? QVariant(true) : QVariant());
}
