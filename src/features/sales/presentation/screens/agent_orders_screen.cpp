/*
 * Shows the orders placed through the assistant for the session's store, with a reference search,
 * status filters and a way to call the buyer. Opening the screen, submitting the search, tapping a
 * chip, retrying and pulling to refresh all end in load(), which reads the current filter and
 * reference, asks the server and stores the outcome in the loading, failed and order members.
 * rebuildList() then draws one view from those members, so they must be set before it is called.
 * Replies can arrive late or after the screen is gone, which a generation number and a shared
 * alive flag guard against.
 */
#include "features/sales/presentation/screens/agent_orders_screen.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_text_field.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Texts used by this screen alone. Several are fragments that get joined to an amount or a date,
// so their outer spaces are part of the text.
class AgentOrderStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Assistant orders", "Commandes de l'assistant"); }
    QString referenceHint() const { return t("Reference, e.g. KIVO-7Q4K", "Référence, ex. KIVO-7Q4K"); }
    QString all() const { return t("All", "Toutes"); }
    QString failed() const
    {
        return t("Could not load orders. Check your connection and try again.",
                 "Impossible de charger les commandes. Vérifiez votre connexion et réessayez.");
    }
    QString tryAgain() const { return t("Try again", "Réessayer"); }
    QString noMatch() const { return t("No match", "Aucun résultat"); }
    QString noMatchText() const
    {
        return t("No order matches that reference. Check the code with the buyer.",
                 "Aucune commande ne correspond à cette référence. Vérifiez le code avec l'acheteur.");
    }
    QString noOrders() const { return t("No orders yet", "Aucune commande"); }
    QString noOrdersText() const
    {
        return t("When someone buys one of your phones through the WhatsApp assistant, it appears here.",
                 "Quand quelqu'un achète un de vos téléphones via l'assistant WhatsApp, la commande apparaît ici.");
    }
    QString intro() const
    {
        return t("Orders placed by customers texting Kivo. Search the reference a buyer reads out to you at the "
                 "counter.",
                 "Commandes passées par les clients qui écrivent à Kivo. Cherchez la référence que l'acheteur vous "
                 "donne au comptoir.");
    }
    // The trailing space separates the words from the amount appended to them, as in "You receive
    // 500".
    QString youReceive() const { return t("You receive ", "Vous recevez "); }
    QString commission() const
    {
        // Here the amount comes first, so the space leads. Trimming it would run the amount and
        // the verb together.
        return t(" is the Kivo commission on this sale.", " est la commission Kivo sur cette vente.");
    }
    QString callBuyer() const { return t("Call buyer", "Appeler l'acheteur"); }
    // This prefix and the two after it are followed directly by a date, hence the space at the end
    // of each.
    QString paid() const { return t("Paid ", "Payée le "); }
    QString collected() const { return t("Collected ", "Retirée le "); }
    QString holdsUntil() const { return t("Holds until ", "Réservée jusqu'au "); }
};

// A missing key, a null and a value of another type all give an empty string, so the card only has
// to test for emptiness.
QString text(const QJsonObject &order, const char *key)
{
    const QJsonValue v = order.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

qint64 amount(const QJsonObject &order, const char *key)
{
    const QJsonValue v = order.value(QLatin1String(key));
    // toInteger() falls back to 0 for a number that isn't whole, so 12.5 reads as 0, just like a
    // missing key or an amount sent as a string. The payout and commission lines rely on 0 meaning
    // "nothing to show".
    return v.isDouble() ? v.toInteger() : 0;
}

// The day and time in local time, in the language shown; empty when unreadable.
QString dateText(const QJsonObject &order, const char *key, bool french)
{
    const QString raw = text(order, key);
    if (raw.isEmpty())
        return {};
    // Times with milliseconds are tried first, then the plain ISO form. Text that fits neither
    // yields an empty result, which makes the card leave the line out.
    QDateTime when = QDateTime::fromString(raw, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(raw, Qt::ISODate);
    if (!when.isValid())
        return {};
    return dateTimeText(when.toLocalTime(), french);
}

// Builds one card from the raw order object. Parts that are absent are left out instead of shown
// blank, except the reference, status, price and buyer row, which are present on every card. The
// card has no parent yet; the layout it is added to gives it one.
QWidget *orderCard(const QJsonObject &order, const KivoCurrency &money, const AgentOrderStrings &s,
                   const std::function<void(const QString &)> &call)
{
    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto *top = new QHBoxLayout;
    QLabel *reference = kivoLabel(AppTextStyles::mono(16).withWeight(700).withLetterSpacing(2.4), std::nullopt,
                                  QStringLiteral("orderReference"));
    reference->setText(text(order, "reference"));
    top->addWidget(reference, 1);
    const QString status = text(order, "status");
    // Both lookups take the raw status code, not the translated label, so colours stay the same in
    // either language.
    auto *tag =
        new KivoTag(AgentOrdersScreen::statusLabel(status, s.isFrench()), AgentOrdersScreen::statusColour(status));
    tag->setObjectName(QStringLiteral("orderStatus"));
    top->addWidget(tag, 0, Qt::AlignRight | Qt::AlignVCenter);
    lines->addLayout(top);

    // Only the parts that have text are collected before joining, so a missing variant leaves no
    // stray space and a device with neither part gets no line.
    QStringList device;
    for (const char *key : {"model", "variantLabel"})
        if (!text(order, key).isEmpty())
            device.append(text(order, key));
    if (!device.isEmpty()) {
        QLabel *line = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("orderDevice"));
        line->setText(device.join(QLatin1Char(' ')));
        lines->addWidget(line);
    }
    QLabel *price = kivoLabel(AppTextStyles::currency(22), std::nullopt, QStringLiteral("orderAmount"));
    price->setText(money.format(amount(order, "amount")));
    lines->addWidget(price);
    // An absent, zero or negative payout is not shown, because "You receive 0" would tell the shop
    // something the order did not say. The commission line follows the same rule.
    if (amount(order, "shopPayout") > 0) {
        QLabel *payout =
            kivoLabel(AppTextStyles::label(KivoQColors::success), std::nullopt, QStringLiteral("orderPayout"));
        payout->setText(s.youReceive() + money.format(amount(order, "shopPayout")));
        lines->addWidget(payout);
    }
    if (amount(order, "commissionAmount") > 0) {
        QLabel *commission = kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText), std::nullopt,
                                       QStringLiteral("orderCommission"));
        commission->setText(money.format(amount(order, "commissionAmount")) + s.commission());
        commission->setWordWrap(true);
        lines->addWidget(commission);
    }
    // Name and phone are collected the same way, so the dot between them appears only when both
    // are known.
    QStringList buyer;
    for (const char *key : {"buyerName", "buyerPhone"})
        if (!text(order, key).isEmpty())
            buyer.append(text(order, key));
    auto *buyerRow = new QHBoxLayout;
    auto *person = new QLabel;
    person->setPixmap(KivoIcons::material(QStringLiteral("person"), KivoQColors::secondaryText, 18).pixmap(18, 18));
    buyerRow->addWidget(person);
    QLabel *buyerLine = kivoLabel(AppTextStyles::bodySmall(), std::nullopt, QStringLiteral("orderBuyer"));
    buyerLine->setText(buyer.join(QStringLiteral(" · ")));
    buyerRow->addWidget(buyerLine, 1);
    const QString phone = text(order, "buyerPhone");
    if (!phone.isEmpty()) {
        // The button outlives this function, so it keeps its own copies of the callback and the
        // phone. Capturing the callback by reference would leave it dangling at the first click.
        auto *callButton = new KivoButton(s.callBuyer(), [call, phone] { call(phone); });
        callButton->setObjectName(QStringLiteral("callBuyer"));
        callButton->setOutlined(true);
        callButton->setIcon(KivoIcons::material(QStringLiteral("call"), KivoQColors::accent));
        buyerRow->addWidget(callButton);
    }
    lines->addLayout(buyerRow);
    // Capturing by reference is fine here because the lambda is only called before the function
    // returns. A date that can't be read adds no line.
    const auto dateLine = [&](const QString &prefix, const char *key, const QString &name) {
        const QString when = dateText(order, key, s.isFrench());
        if (when.isEmpty())
            return;
        QLabel *line = kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText), std::nullopt, name);
        line->setText(prefix + when);
        lines->addWidget(line);
    };
    dateLine(s.paid(), "paidAt", QStringLiteral("orderPaid"));
    dateLine(s.collected(), "collectedAt", QStringLiteral("orderCollected"));
    // Once the order is collected, the date until which it is held no longer matters. The test is
    // the one dateLine() uses, so the card shows either the collected date or the holding date,
    // not both.
    if (dateText(order, "collectedAt", s.isFrench()).isEmpty())
        dateLine(s.holdsUntil(), "expiresAt", QStringLiteral("orderHolds"));
    auto *card = new KivoCard(inner);
    card->setObjectName(QStringLiteral("order_") + text(order, "reference"));
    return card;
}

} // namespace

// The frame comes first because load() shows its progress through the list area that buildFrame()
// creates. A QCoro task runs at once up to its first wait, so load() already touches the widgets
// inside this constructor.
AgentOrdersScreen::AgentOrdersScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("agentOrdersScreen"));
    buildFrame();
    Guarded::startDetached(load());
}

// A load() that is still waiting holds its own share of this flag. The flag therefore outlives the
// screen and tells the coroutine not to touch its members any more.
AgentOrdersScreen::~AgentOrdersScreen()
{
    *m_alive = false;
}

// Used by both the cards and the filter chips, so a status reads the same in each. A code that is
// not in the table is returned unchanged, which keeps a new server status visible instead of
// blank.
QString AgentOrdersScreen::statusLabel(const QString &status, bool french)
{
    struct Label {
        const char *key, *en, *fr;
    };
    static const Label labels[] = {
        {"awaiting_payment", "Awaiting payment", "En attente de paiement"},
        {"held", "Paid, awaiting collection", "Payee, a retirer"},
        {"released", "Collected and paid out", "Retiree et versee"},
        {"refunded", "Refunded", "Remboursee"},
        {"cancelled", "Cancelled", "Annulee"},
        {"disputed", "Disputed", "Litige"},
    };
    for (const Label &l : labels)
        if (status == QLatin1String(l.key))
            return QString::fromUtf8(french ? l.fr : l.en);
    return status;
}

QColor AgentOrdersScreen::statusColour(const QString &status)
{
    if (status == QLatin1String("awaiting_payment"))
        return KivoQColors::warning;
    if (status == QLatin1String("held"))
        return KivoQColors::success;
    if (status == QLatin1String("refunded") || status == QLatin1String("disputed"))
        return KivoQColors::failure;
    // Released, cancelled and unknown statuses share the neutral colour; they call for no
    // attention at the counter.
    return KivoQColors::secondaryText;
}

// Builds the parts that stay for the life of the screen: search field, chips and an empty layout
// for the list. Only the widget inside that layout is replaced later, so typed text and keyboard
// focus survive a reload.
void AgentOrdersScreen::buildFrame()
{
    const AgentOrderStrings s(l10nOf(this));
    setTitle(s.title());
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->setSpacing(10);
    KivoTextField::Options options;
    options.hint = s.referenceHint();
    options.capitalization = KivoTextCapitalization::characters;
    m_referenceField = new KivoTextField(options);
    m_referenceField->setObjectName(QStringLiteral("referenceField"));
    // Typing only records the trimmed reference and sends nothing. Any later load uses it,
    // including one started by a chip or a refresh.
    m_referenceField->setOnChanged([this](const QString &typed) { m_reference = typed.trimmed(); });
    m_referenceField->setSuffixIcon(KivoIcons::material(QStringLiteral("search"), KivoQColors::secondaryText),
                                    [this] { Guarded::startDetached(load()); });
    connect(m_referenceField, &KivoTextField::submitted, this, [this] { Guarded::startDetached(load()); });
    layout->addWidget(m_referenceField);
    m_chipRow = new QWidget;
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    // Apart from "all", the keys are the status codes sent to the server, so they must not be
    // translated. Orders in a status without a chip can still be found under "all".
    const std::pair<QString, QString> keys[] = {
        {QStringLiteral("all"), s.all()},
        {QStringLiteral("held"), statusLabel(QStringLiteral("held"), s.isFrench())},
        {QStringLiteral("awaiting_payment"), statusLabel(QStringLiteral("awaiting_payment"), s.isFrench())},
        {QStringLiteral("released"), statusLabel(QStringLiteral("released"), s.isFrench())},
    };
    for (const auto &[key, label] : keys) {
        auto *chip = new KivoFilterChip(label, key == m_status, [this, key] { setStatusFilter(key); });
        // setStatusFilter() finds the chosen chip by this name, so the prefix must be the same in
        // both places.
        chip->setObjectName(QStringLiteral("chip_") + key);
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    // Translated labels can be wider than the window, so the row scrolls sideways instead of
    // forcing a larger minimum width. Both scroll bars are hidden to keep it looking like a plain
    // row.
    auto *chipScroll = new QScrollArea;
    chipScroll->setWidget(m_chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height comes from the filled row, so this has to stay after the chips are added. An
    // empty row would give too small a value.
    chipScroll->setFixedHeight(m_chipRow->sizeHint().height() + 8);
    AppStyle::mark(chipScroll, AppStyle::Look::transparent);
    AppStyle::mark(m_chipRow, AppStyle::Look::transparent);
    layout->addWidget(chipScroll);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_content, 1);
    setBody(root);
    rebuildList();
}

void AgentOrdersScreen::setStatusFilter(const QString &status)
{
    // The status is stored before load() starts, because load() reads it straight away when it
    // builds the query. Tapping the chip that is already selected therefore asks again with the
    // same filter.
    m_status = status;
    for (KivoFilterChip *chip : std::as_const(m_chips))
        chip->setSelected(chip->objectName() == QStringLiteral("chip_") + status);
    Guarded::startDetached(load());
}

void AgentOrdersScreen::callBuyer(const QString &phone)
{
    // Only digits and one leading "+" go into the link: the phone text comes from outside.
    const QString trimmed = phone.trimmed();
    QString digits;
    // Comparing with '0' to '9' keeps out digits of other scripts, which QChar::isDigit() would
    // accept. For example, "+12 (34) 56-78" becomes "tel:+12345678".
    for (const QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // Tested before the plus sign is put back; otherwise a text holding only "+" would open a link
    // without a number.
    if (digits.isEmpty())
        return;
    if (trimmed.startsWith(QLatin1Char('+')))
        digits.prepend(QLatin1Char('+'));
    if (m_deps.openUrl)
        m_deps.openUrl(QUrl(QStringLiteral("tel:") + digits));
}

// Asks the server for the orders that match the current filter and reference, then redraws.
// Everything before the co_await runs in the caller's turn, while everything after it may run when
// the user has moved on or the screen has closed.
QCoro::Task<> AgentOrdersScreen::load()
{
    const std::optional<StoreModel> store = sessionStore(m_deps.session);
    // Without a store or a connection object no request can be built, so the held orders are
    // dropped and the list is redrawn at once.
    if (!store || store->id.isEmpty() || !m_deps.api) {
        m_loading = false;
        m_orders.clear();
        rebuildList();
        co_return;
    }
    // Both flags change before the redraw: loading has to be on for the progress view to appear,
    // and an earlier failure must not show again when this attempt succeeds.
    m_loading = true;
    m_failed = false;
    rebuildList();
    // Each request takes a new number, and only the latest may change the screen. If a second tap
    // raises the number from 4 to 5, the reply to request 4 is dropped even when it arrives last.
    const int generation = ++m_generation;
    // A copy held by the coroutine itself, because m_alive can't be read once the screen is
    // destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    ApiQuery query;
    // "all" is this screen's own word for no filter, so it is not sent; the status parameter is
    // simply left out.
    if (m_status != QLatin1String("all"))
        query.append({QStringLiteral("status"), m_status});
    if (!m_reference.isEmpty())
        query.append({QStringLiteral("reference"), m_reference});
    std::optional<QList<QJsonObject>> orders;
    try {
        auto asking = m_deps.api->client().get(ApiPath::build(u"/stores/{}/agent-orders", {store->id}), query);
        const ApiResponse reply = co_await std::move(asking);
        const QJsonValue data = reply.payload();
        // A missing or null payload counts as no orders, and so does a missing or null list
        // further down. Any other wrong type is treated as a failure, so a malformed reply is not
        // mistaken for an empty shop.
        if (!data.isUndefined() && !data.isNull() && !data.isObject())
            throw std::runtime_error("agent orders: data is not an object");
        const QJsonValue list = data.toObject().value(QStringLiteral("orders"));
        if (!list.isUndefined() && !list.isNull() && !list.isArray())
            throw std::runtime_error("agent orders: orders is not a list");
        QList<QJsonObject> read;
        // Entries that are not objects are skipped one by one, so a single bad entry does not hide
        // the other orders.
        for (const QJsonValue &v : list.toArray())
            if (v.isObject())
                read.append(v.toObject());
        orders = std::move(read);
    } catch (...) {
        // Network errors and the shape checks above end up here together. They are logged, and the
        // empty optional carries the failure past the checks below, so an outdated request can't
        // set the failed state.
        Guarded::logHandled(QStringLiteral("[AgentOrders] reading the orders"), std::current_exception());
        orders.reset();
    }
    // The alive flag has to be tested first: m_generation belongs to the screen, and reading it
    // after the screen is destroyed would be invalid.
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    // After a failure the earlier orders stay in memory, but rebuildList() tests the failed flag
    // before it looks at them, so the error view is shown.
    if (orders)
        m_orders = std::move(*orders);
    else
        m_failed = true;
    rebuildList();
}

// Swaps the list area for one view that matches the current state. The order of the tests matters:
// loading hides everything else, a failure comes before any emptiness, and an empty result is
// worded by whether a reference is typed.
void AgentOrdersScreen::rebuildList()
{
    if (!m_content)
        return;
    const AgentOrderStrings s(l10nOf(this));
    if (m_list) {
        m_content->removeWidget(m_list);
        // The rebuild can start from a button inside the old view, such as "Try again", so that
        // view must not be deleted while its click is still being handled. It is hidden at once
        // because deleteLater() waits for the event loop.
        m_list->hide();
        m_list->deleteLater();
        m_list = nullptr;
    }
    const QString typed = m_referenceField ? m_referenceField->text().trimmed() : QString();
    if (m_loading) {
        m_list = new KivoLoading(36);
    } else if (m_failed) {
        m_list = new KivoEmptyState(KivoIcons::material(QStringLiteral("cloud_off"), KivoQColors::accent), s.failed(),
                                    QString(), s.tryAgain(), [this] { Guarded::startDetached(load()); });
        // The view has its own retry action, which runs the same load() with the current filter
        // and reference.
        m_list->setObjectName(QStringLiteral("ordersFailed"));
    } else if (m_orders.isEmpty() && !typed.isEmpty()) {
        // With a reference typed, an empty result most likely means a misread code, so the text
        // suggests checking it instead of saying there are no orders at all.
        m_list = new KivoEmptyState(KivoIcons::material(QStringLiteral("search_off"), KivoQColors::accent), s.noMatch(),
                                    s.noMatchText());
        m_list->setObjectName(QStringLiteral("ordersNoMatch"));
    } else if (m_orders.isEmpty()) {
        m_list = new KivoEmptyState(KivoIcons::material(QStringLiteral("chat_bubble_outline"), KivoQColors::accent),
                                    s.noOrders(), s.noOrdersText());
        m_list->setObjectName(QStringLiteral("ordersEmpty"));
    } else {
        const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("ordersList"));
        QLabel *intro = kivoLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), std::nullopt,
                                  QStringLiteral("ordersIntro"));
        intro->setText(s.intro());
        intro->setWordWrap(true);
        column.layout->addWidget(intro);
        // Read again on every rebuild, so the amounts follow the currency of the store in the
        // session.
        const KivoCurrency money = currencyOfStore(sessionStore(m_deps.session));
        for (const QJsonObject &order : std::as_const(m_orders)) {
            column.layout->addSpacing(10);
            column.layout->addWidget(orderCard(order, money, s, [this](const QString &phone) { callBuyer(phone); }));
        }
        // Takes up the spare height below the last card; without it a short list would be spread
        // over the whole page.
        column.layout->addStretch(1);
        KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load()); });
        m_list = column.root;
    }
    // Whichever view was chosen is put in the same place with the same stretch, and m_list
    // remembers it so that the next rebuild can remove it.
    m_content->addWidget(m_list, 1);
}

// Redraws from the orders already held and sends no request. The cards contain finished text, so
// they have to be built again for their labels and dates to change language.
void AgentOrdersScreen::retranslate()
{
    const AgentOrderStrings s(l10nOf(this));
    setTitle(s.title());
    if (m_referenceField)
        m_referenceField->setHint(s.referenceHint());
    rebuildList();
}
