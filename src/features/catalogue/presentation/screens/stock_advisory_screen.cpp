/*
 * Draws a store's stock as model cards that open to their variants, and turns a model or one
 * variant into a WhatsApp answer. A session change enters at followStore, which settles the store
 * and its templates; reload then reads the models and rebuild draws them. A new search text, or a
 * language change after the first load, enters at reload. Cards are appended in model order, so
 * the number of cards is also the index of the next model to draw, and paging relies on this.
 * answer passes the text to a sheet, whose callback ends in openWhatsApp.
 */
#include "features/catalogue/presentation/screens/stock_advisory_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/session/session.h"
#include "core/storage/database/category_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "features/categories/data/category_template_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/presentation/device_strings.h"
#include "features/devices/presentation/widgets/whatsapp_answer_sheet.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Severity 0 is green and 1 is amber. Every other value falls through to the failure colour, so an
// unexpected severity shows as the worst one.
QColor dotColour(int severity)
{
    return QColor::fromRgba(severity == 0   ? KivoColors::success
                            : severity == 1 ? KivoColors::warning
                                            : KivoColors::failure);
}

} // namespace

StockAdvisoryScreen::StockAdvisoryScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("StockAdvisoryScreen"));
    Column c = makeColumn(KivoPage::kListWidth, QStringLiteral("stockAdvisoryColumn"));
    c.layout->setSpacing(12);
    m_subtitle = new QLabel(c.content);
    m_subtitle->setWordWrap(true);
    AppStyle::mark(m_subtitle, AppStyle::Look::caption);
    c.layout->addWidget(m_subtitle);
    KivoTextFieldOptions o;
    o.keyboardType = KivoKeyboardType::text;
    m_search = new KivoTextField(o, c.content);
    m_search->setObjectName(QStringLiteral("advisorSearch"));
    // Each change of the search text repeats the whole read, because the filter is applied inside
    // storeAvailability and not to the cards already drawn.
    m_search->setOnChanged([this](const QString &) { reload(); });
    c.layout->addWidget(m_search);
    m_scroll = c.root;
    // Two signals drive the paging. valueChanged covers scrolling; rangeChanged covers a list too
    // short to scroll, since each page of cards that changes the range triggers another check
    // until the view is filled.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillToView(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fillToView(); });
    m_results = new QWidget(c.content);
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(12);
    c.layout->addWidget(m_results);
    c.layout->addStretch();
    setBody(c.root);
    // m_loading is still true here, so this call only sets the texts and reads nothing. It must
    // follow the creation of m_subtitle and m_search, which it uses without a check.
    retranslate();
    rebuild();
    // The session is shared and can outlive the screen. With this as the receiver, Qt drops the
    // connection when the screen is destroyed.
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, &StockAdvisoryScreen::followStore);
    // The first run gets past the unchanged-store check because m_loading is true, even when there
    // is no store and both ids are empty. Without this call the spinner would stay until the
    // session next changed.
    followStore();
}

// The flag is shared with the callback given to the answer sheet. Clearing it tells a callback
// that runs later not to touch this screen.
StockAdvisoryScreen::~StockAdvisoryScreen()
{
    *m_alive = false;
}

bool StockAdvisoryScreen::french() const
{
    return l10nOf(this).isFrench();
}

// A language change after the first load needs a full reload, not just rebuild, because french()
// is an input of storeAvailability. The reload also closes opened cards and returns to the first
// page.
void StockAdvisoryScreen::retranslate()
{
    const InventoryStrings s(l10nOf(this));
    setTitle(s.whatsInStock());
    m_subtitle->setText(s.advisorSubtitle());
    m_search->setHint(s.advisorSearchHint());
    if (!m_loading)
        reload();
}

// Runs on every session change, whatever caused it. When the store is the same it returns early,
// so open cards and the pages already drawn are kept. A missing session counts as no store.
void StockAdvisoryScreen::followStore()
{
    const QString storeId = m_deps.session ? m_deps.session->storeId().value_or(QString()) : QString();
    if (!m_loading && storeId == m_storeId)
        return;
    m_storeId = storeId;
    // The old templates go before the new ones are read. If that read fails, the new store works
    // with no templates rather than with those of the previous store.
    m_templates.clear();
    // Without a store nothing is read: the models are dropped and the empty state replaces the
    // spinner.
    if (storeId.isEmpty()) {
        m_loading = false;
        m_models.clear();
        rebuild();
        return;
    }
    try {
        if (m_deps.templates)
            m_templates = m_deps.templates->all(storeId);
    } catch (const std::exception &e) {
        // The stock still shows; its conditions read as not stated.
        qWarning().noquote() << "[StockAdvisor] templates not read:" << e.what();
        kivoShowSnackBar(this, failureText(std::current_exception(), l10nOf(this)),
                         QColor::fromRgba(KivoColors::failure));
    }
    reload();
}

// Reads everything again for m_storeId, then resets the expansion and paging state and redraws.
// Once a store is set, stock, categories and units must be present, as they are used without a
// check; templates, session and openLink may be absent.
void StockAdvisoryScreen::reload()
{
    if (m_storeId.isEmpty())
        return;
    std::exception_ptr failure;
    try {
        QHash<QString, QString> names;
        // The store's own name for a product wins over the English global name; with neither, the
        // name is an empty string.
        for (const LocalProduct &p : m_deps.stock->getProductsForStore(m_storeId))
            names.insert(p.id, p.customName.value_or(p.globalNameEn.value_or(QString())));
        const QHash<QString, QString> categories = m_deps.categories->loadCategoryIdsForStore(m_storeId);
        const QList<CategoryTemplate> templates = m_templates;
        // Finds a category's template by id. A product with no id, or with an id that is not in
        // the list, gets nullopt. The lambda holds its own copy of the list, which is cheap
        // because QList shares its data until it is changed.
        const auto resolve = [templates](const std::optional<QString> &id) -> std::optional<CategoryTemplate> {
            if (!id)
                return std::nullopt;
            for (const CategoryTemplate &t : templates)
                if (t.id == *id)
                    return t;
            return std::nullopt;
        };
        m_models = m_deps.units->storeAvailability(categories, french(), names, m_search->text(), m_storeId, resolve);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[StockAdvisor] stock not read:" << e.what();
        // A failed read leaves no models, so stock from an earlier search or store is not shown as
        // if it were current. The error is kept and reported after the redraw.
        m_models.clear();
        failure = std::current_exception();
    }
    m_loading = false;
    // The flags go by position in m_models, so flags from the previous result could open the wrong
    // cards. They are sized to the new list and all start closed.
    m_expanded = QList<bool>(m_models.size(), false);
    m_pageLimit = kPage;
    rebuild();
    if (failure)
        kivoShowSnackBar(this, failureText(failure, l10nOf(this)), QColor::fromRgba(KivoColors::failure));
}

QString StockAdvisoryScreen::emptyText() const
{
    return m_empty ? m_empty->text() : QString();
}

QWidget *StockAdvisoryScreen::modelHeader(int index) const
{
    QWidget *card = m_cards.value(index);
    return card ? card->findChild<QWidget *>(QStringLiteral("modelHeader")) : nullptr;
}

// Returns nullptr when the card has not been drawn yet, as m_cards holds only the pages built so
// far.
QWidget *StockAdvisoryScreen::sendButton(int index) const
{
    QWidget *card = m_cards.value(index);
    return card ? card->findChild<QWidget *>(QStringLiteral("sendOnWhatsApp")) : nullptr;
}

// The share buttons exist only while the card is expanded, so a collapsed model gives nullptr even
// for a valid key. The name must match the one set in addModelCard.
QWidget *StockAdvisoryScreen::shareButton(int index, const QString &variantKey) const
{
    QWidget *card = m_cards.value(index);
    return card ? card->findChild<QWidget *>(QStringLiteral("share_") + variantKey) : nullptr;
}

QString StockAdvisoryScreen::badgeText(int index) const
{
    QWidget *card = m_cards.value(index);
    auto *badge = card ? card->findChild<QLabel *>(QStringLiteral("conditionsBadge")) : nullptr;
    return badge ? badge->text() : QString();
}

// Draws the body from the current fields without reading the store: the spinner, the empty state
// or the cards.
void StockAdvisoryScreen::rebuild()
{
    clearLayout(m_resultsLayout);
    // The pointers refer to widgets just cleared from the layout, so they are dropped at once. An
    // empty m_cards also makes the next card index 0 again.
    m_cards.clear();
    m_empty = nullptr;
    const InventoryStrings s(l10nOf(this));
    if (m_loading) {
        m_resultsLayout->addWidget(new KivoLoading(36, m_results), 0, Qt::AlignCenter);
        return;
    }
    if (m_models.isEmpty()) {
        auto *box = new QWidget(m_results);
        auto *v = new QVBoxLayout(box);
        // An empty result has two meanings: with a search text nothing matched, without one the
        // store has no phones in stock. A text of spaces only counts as no search.
        const bool searching = !m_search->text().trimmed().isEmpty();
        auto *icon = new QLabel(box);
        icon->setPixmap(KivoIcons::material(searching ? QStringLiteral("search_off") : QStringLiteral("smartphone"),
                                            QColor::fromRgba(KivoColors::muted), 48)
                            .pixmap(48, 48));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        m_empty = new QLabel(searching ? s.nothingMatchesThat() : s.noPhonesInStockYet(), box);
        m_empty->setObjectName(QStringLiteral("advisorEmpty"));
        AppStyle::mark(m_empty, AppStyle::Look::sectionTitle);
        v->addWidget(m_empty, 0, Qt::AlignHCenter);
        if (!searching) {
            auto *second = new QLabel(s.phonesShowUpHere(), box);
            second->setWordWrap(true);
            second->setAlignment(Qt::AlignCenter);
            AppStyle::mark(second, AppStyle::Look::caption);
            v->addWidget(second);
        }
        m_resultsLayout->addWidget(box);
        return;
    }
    // Draws up to m_pageLimit and not just kPage, so opening a card far down the list keeps the
    // pages already loaded. After one extra page the limit is 60, and a tap redraws up to 60
    // cards.
    const int until = std::min<int>(m_models.size(), m_pageLimit);
    for (int i = 0; i < until; ++i)
        addModelCard(i);
}

// Appends one page after the cards already there. With 75 models the count goes 30, 60, 75: at 60
// cards the limit becomes 90 and is cut to 75, and the next call returns at the guard.
void StockAdvisoryScreen::showMore()
{
    if (m_loading || m_cards.size() >= m_models.size())
        return;
    m_pageLimit = int(m_cards.size()) + kPage;
    const int until = std::min<int>(m_models.size(), m_pageLimit);
    for (int i = int(m_cards.size()); i < until; ++i)
        addModelCard(i);
}

void StockAdvisoryScreen::fillToView()
{
    // The next cards come while the list is scrolled near its end, or while it does not yet
    // fill the view.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // Near the end means within one view height of it. With a maximum of 2000 and a view 800 high,
    // loading starts at 1200. A list that does not scroll has value and maximum 0, so the test
    // holds as well.
    if (m_cards.size() < m_models.size() && bar->value() >= bar->maximum() - m_scroll->viewport()->height())
        showMore();
}

// Must be called with i equal to m_cards.size(), because the card is appended and is later found
// by its place. The lambdas keep i, which stays right because each reload replaces the cards
// together with the models.
void StockAdvisoryScreen::addModelCard(int i)
{
    const InventoryStrings s(l10nOf(this));
    const ModelAvailability &model = m_models[i];
    auto *card = new QFrame(m_results);
    card->setObjectName(QStringLiteral("modelCard"));
    AppStyle::mark(card, AppStyle::Look::card);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(14, 12, 14, 12);
    auto *head = new QWidget;
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(model.model, head);
    name->setObjectName(QStringLiteral("modelName"));
    AppStyle::mark(name, AppStyle::Look::cardTitle);
    texts->addWidget(name);
    auto *line = new QHBoxLayout;
    auto *price = new QLabel(model.hasPriceRange()
                                 ? kivoMoney(model.minPrice()) + QStringLiteral(" – ") + kivoMoney(model.maxPrice())
                                 : kivoMoney(model.minPrice()),
                             head);
    price->setObjectName(QStringLiteral("modelPrice"));
    AppStyle::mark(price, AppStyle::Look::accentFigure);
    line->addWidget(price);
    auto *count = new QLabel(s.available(model.totalUnits()), head);
    count->setObjectName(QStringLiteral("modelCount"));
    AppStyle::mark(count, AppStyle::Look::caption);
    line->addWidget(count);
    if (model.hasMultipleConditions()) {
        auto *badge = new QLabel(s.severalConditions(), head);
        badge->setObjectName(QStringLiteral("conditionsBadge"));
        AppStyle::mark(badge, AppStyle::Look::warningChip);
        QFont font = badge->font();
        font.setPixelSize(11);
        badge->setFont(font);
        line->addWidget(badge);
    }
    line->addStretch();
    texts->addLayout(line);
    hh->addLayout(texts, 1);
    auto *chevron = new QLabel(head);
    chevron->setPixmap(
        KivoIcons::material(m_expanded.value(i) ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                            QColor::fromRgba(KivoColors::muted), 22)
            .pixmap(22, 22));
    hh->addWidget(chevron);
    auto *press = new KivoPressable(head, card);
    press->setObjectName(QStringLiteral("modelHeader"));
    press->setOnTap([this, i] {
        KivoHaptics::selectionClick();
        if (i < m_expanded.size())
            m_expanded[i] = !m_expanded[i];
        // The card is not changed in place: the flag is flipped and all the cards are rebuilt,
        // which redraws the chevron and adds or removes the variants.
        rebuild();
    });
    cv->addWidget(press);
    if (m_expanded.value(i)) {
        for (const VariantAvailability &variant : model.variants) {
            auto *block = new QWidget(card);
            auto *bv = new QVBoxLayout(block);
            bv->setContentsMargins(0, 8, 0, 0);
            auto *top = new QHBoxLayout;
            auto *label = new QLabel(variant.label, block);
            AppStyle::mark(label, AppStyle::Look::strongLabel);
            top->addWidget(label, 1);
            auto *share = new QToolButton(block);
            share->setObjectName(QStringLiteral("share_") + variant.variantKey);
            share->setAutoRaise(true);
            share->setIcon(KivoIcons::material(QStringLiteral("share"), QColor::fromRgba(KivoColors::success), 18));
            // The lambda needs its own copy of the key, since variant is a reference that ends
            // with this loop step.
            const QString key = variant.variantKey;
            connect(share, &QToolButton::clicked, this, [this, i, key] { answer(i, key); });
            top->addWidget(share);
            bv->addLayout(top);
            for (const StockOption &option : variant.options) {
                auto *row = new QHBoxLayout;
                auto *dot = new KivoTint(block);
                dot->setFixedSize(8, 8);
                dot->setFill(dotColour(option.severity));
                dot->setRadius(4);
                row->addWidget(dot, 0, Qt::AlignVCenter);
                // Severity 0 is labelled mint whatever option.condition holds; the condition text
                // is used only for the other severities.
                auto *condition = new QLabel(
                    option.severity == 0 ? s.mint() : DeviceStrings(l10nOf(this)).condition(option.condition), block);
                condition->setObjectName(QStringLiteral("optionCondition"));
                row->addWidget(condition, 1);
                row->addWidget(new QLabel(kivoMoney(option.price), block));
                bv->addLayout(row);
            }
            cv->addWidget(block);
            playKivoEntrance(block, KivoEntrance::fade(260));
        }
    }
    auto *send = new QPushButton(s.sendOnWhatsApp(), card);
    send->setObjectName(QStringLiteral("sendOnWhatsApp"));
    send->setIcon(KivoIcons::material(QStringLiteral("chat"), QColor::fromRgba(KivoColors::whatsAppGreen), 18));
    send->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(send, AppStyle::Look::whatsAppOutlineButton);
    connect(send, &QPushButton::clicked, this, [this, i] { answer(i); });
    cv->addWidget(send);
    m_resultsLayout->addWidget(card);
    m_cards.append(card);
    playKivoEntrance(card, KivoEntrance::fadeRise(0.05, 280));
}

// Without a variantKey the answer covers the whole model. An index out of range is ignored, so a
// caller need not check it first.
void StockAdvisoryScreen::answer(int index, const std::optional<QString> &variantKey)
{
    if (index < 0 || index >= m_models.size())
        return;
    const QString text = DeviceStrings(l10nOf(this))
                             .stockAnswer(
                                 m_models[index], [](qint64 amount) { return kivoMoney(amount); }, variantKey);
    KivoHaptics::lightImpact();
    // The sheet returns the number and the text as edited there. The callback holds a raw this, so
    // it also holds a copy of the alive flag, which stays readable after the screen is gone, and
    // tests it first.
    auto *sheet =
        new WhatsAppAnswerSheet(this, text, [this, alive = m_alive](const QString &number, const QString &edited) {
            if (*alive)
                openWhatsApp(number, edited);
        });
    sheet->open(this);
}

void StockAdvisoryScreen::openWhatsApp(const QString &number, const QString &text)
{
    const QString link = StockAdvisor::whatsAppLink(m_deps.chatBase, number, text);
    try {
        // openLink is optional; without it the link is built and nothing opens. An exception from
        // it is logged and not shown to the user.
        if (m_deps.openLink)
            m_deps.openLink(link);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[StockAdvisor] chat not opened:" << e.what();
    }
}
