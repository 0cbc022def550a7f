/*
 * Shows a store's stale pieces past a chosen number of days, the money they hold and a suggested
 * lower price for each, which the user can refuse or accept. load() reads the first page together
 * with the totals for the whole list, and rebuild() draws from those fields. The first paint of a
 * card, caught by eventFilter(), schedules showWholeList(), which swaps the complete list in under
 * the cards already drawn. Scrolling then reaches fillToView() and showMore(), which add cards a
 * page at a time. A load number ties the second read to the load that asked for it.
 */
#include "features/catalogue/presentation/screens/stale_stock_screen.h"

#include "core/error/api_exception.h"
#include "core/error/failure.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/presentation/inventory_strings.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

namespace {

// Amounts use the currency that currencyOf() gives without arguments. The total, its count-up and
// the card prices all pass through here, so they read alike.
QString plainMoney(qint64 amount)
{
    return currencyOf().format(amount, false);
}

} // namespace

// The list layout and scroll area must exist before load(), since it runs to its end here and
// rebuild() fills them, so the first cards are built before the constructor returns.
StaleStockScreen::StaleStockScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("StaleStockScreen"));
    Column c = makeColumn(KivoPage::kListWidth, QStringLiteral("staleStockColumn"));
    m_list = c.content;
    m_listLayout = c.layout;
    m_scroll = c.root;
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillToView(); });
    // New cards or a resized view change the range without moving the bar. Listening to this as
    // well keeps pages coming until the view is full, even when there is nothing to scroll yet.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fillToView(); });
    m_listLayout->setSpacing(12);
    KivoPullToRefresh::attach(c.root, [this] { load(); });
    setBody(c.root);
    retranslate();
    load();
}

// The texts are set when the widgets are made, so a new language means drawing the list again.
// That goes back to the first page of cards but reads nothing from the store.
void StaleStockScreen::retranslate()
{
    setTitle(InventoryStrings(l10nOf(this)).sittingTooLong());
    if (!m_loading)
        rebuild();
}

// The first page of cards with the count and the money of them all, one read of the store's
// pieces that builds only the page's; the whole list comes once one of those cards has been
// painted (on the turn of the event loop after), under the cards already shown.
void StaleStockScreen::load()
{
    QString storeId;
    if (const auto store = sessionStore(m_deps.session))
        storeId = store->id;
    // Each load takes a new number. A whole-list read still waiting from an earlier load finds
    // that its number no longer matches and gives up.
    const quint64 load = ++m_load;
    // Remembered so that showWholeList() reads the same store as this page, even if the session
    // has moved to another one by then.
    m_storeId = storeId;
    // A kept price is remembered only until the next load. A refresh, another threshold or a saved
    // price drop brings the kept pieces back if the repository still returns them.
    m_kept.clear();
    m_wantedMore = false;
    m_entries.clear();
    m_total = 0;
    m_tiedUp = 0;
    // Held until the page has been redrawn, so that the message is raised over the finished page.
    std::exception_ptr failure;
    bool partial = false;
    if (!storeId.isEmpty() && m_deps.units) {
        try {
            const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
            ProductUnitRepository::StalePage page = m_deps.units->staleStockFirstPage(storeId, m_threshold, kPage, now);
            m_entries = std::move(page.entries);
            m_total = page.total;
            m_tiedUp = page.tiedUp;
            // With 20 entries read and a total of 45, the rest is still to come. With 20 of 20 the
            // page is already the whole list and no second read is scheduled.
            partial = m_entries.size() < m_total;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[StaleStock] not read:" << e.what();
            failure = std::current_exception();
        }
    }
    // Must be cleared before rebuild(), which otherwise draws only the spinner and returns.
    m_loading = false;
    rebuild();
    if (failure)
        kivoShowSnackBar(this, failureText(failure, l10nOf(this)), QColor::fromRgba(KivoColors::failure));
    m_wholeListAfterPaint.reset();
    if (partial)
        m_wholeListAfterPaint = load;
}

// addCard() installs this filter on the cards. It only watches: the event goes on to the base
// class, and the card still paints itself.
bool StaleStockScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A card painted: the first cards are on screen, the whole list may come.
    if (event->type() == QEvent::Paint && m_wholeListAfterPaint) {
        // Taking the number out disarms the trigger, so the paints of the other cards and later
        // repaints do not start the read again.
        const quint64 load = *std::exchange(m_wholeListAfterPaint, std::nullopt);
        // The filter runs before the card has drawn, so reading here would hold up the very frame
        // it waits for. The zero timer moves the read to a later turn of the event loop, and
        // having this screen as its context drops it if the screen is destroyed first.
        QTimer::singleShot(0, this, [this, load] { showWholeList(load); });
    }
    return KivoPage::eventFilter(watched, event);
}

// Replaces the first page with the complete list, touching the drawn cards only if their pieces or
// the totals turn out different. If the read fails, the first page stays as it is, and the whole
// list is tried again only after another load().
void StaleStockScreen::showWholeList(quint64 load)
{
    if (load != m_load || m_loading)
        return; // a later load, or one under way, shows its own
    QList<ProductUnitRepository::StaleEntry> entries;
    try {
        const QDateTime now = m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
        entries = m_deps.units->staleStockForStore(m_storeId, m_threshold, now);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[StaleStock] not read:" << e.what();
        kivoShowSnackBar(this, failureText(std::current_exception(), l10nOf(this)),
                         QColor::fromRgba(KivoColors::failure));
        return;
    }
    // A piece kept between the two reads is still in the store's list. With a total of 45 and one
    // kept, keep() has lowered m_total to 44, and removing that piece here leaves 44 as well, so
    // the figures agree and no redraw is needed.
    entries.removeIf([this](const ProductUnitRepository::StaleEntry &e) { return m_kept.contains(e.unit.id); });
    // The cards shown stay when the list begins with them, as it does unless the pieces changed
    // in between; the next ones then come from it as the list is scrolled.
    bool sameStart = m_shown <= entries.size();
    // Compares with the old m_entries, so this has to run before the new list is moved in. Only
    // the first m_shown entries matter, because the later ones have no card yet.
    for (int i = 0; sameStart && i < m_shown; ++i)
        sameStart = entries.at(i).unit.id == m_entries.at(i).unit.id;
    m_entries = std::move(entries);
    qint64 tiedUp = 0;
    for (const auto &e : std::as_const(m_entries))
        tiedUp += e.unit.sellingPrice;
    // The heading shows both figures, so a difference in either one calls for a redraw. If a piece
    // left the stock between the reads, 45 becomes 44 and the page is rebuilt from its first
    // cards.
    const bool sameFigures = m_total == m_entries.size() && m_tiedUp == tiedUp;
    m_total = m_entries.size();
    m_tiedUp = tiedUp;
    if (!sameStart || !sameFigures) {
        rebuild();
        return;
    }
    // The user reached the end of the first page before this list arrived. The view is checked
    // again now, because no further scroll event may come to ask for the cards.
    if (std::exchange(m_wantedMore, false))
        fillToView();
}

// The threshold is set before load(), which passes it to the repository, and both the chosen chip
// and the empty text follow it on the redraw.
void StaleStockScreen::setThreshold(int days)
{
    KivoHaptics::selectionClick();
    m_threshold = days;
    m_loading = true;
    load();
}

// Covers the whole stale list without the kept pieces, not just the cards drawn so far.
qint64 StaleStockScreen::tiedUp() const
{
    return m_tiedUp;
}

// Empty when the amount panel is not drawn, which is the case while loading or when nothing is
// stale.
QString StaleStockScreen::tiedUpCountText() const
{
    return m_count ? m_count->text() : QString();
}

QString StaleStockScreen::emptyText() const
{
    return m_emptyLine ? m_emptyLine->text() : QString();
}

// Finds the chip by its label, the plain number that rebuild() gives it. Null for a number that is
// not offered, and while the spinner is shown.
KivoFilterChip *StaleStockScreen::thresholdChip(int days) const
{
    for (KivoFilterChip *chip : m_chips)
        if (chip->label() == QString::number(days))
            return chip;
    return nullptr;
}

// Null for a piece whose card has not been added yet, even when the piece is already in m_entries.
QWidget *StaleStockScreen::card(const QString &unitId) const
{
    return m_cards.value(unitId);
}

QColor StaleStockScreen::cardColour(const QString &unitId) const
{
    return m_colours.value(unitId);
}

// Relies on the object name that addCard() sets on the button, so the two must change together.
// dropButton() works the same way.
QWidget *StaleStockScreen::keepButton(const QString &unitId) const
{
    QWidget *c = m_cards.value(unitId);
    return c ? c->findChild<QWidget *>(QStringLiteral("keepPrice")) : nullptr;
}

QWidget *StaleStockScreen::dropButton(const QString &unitId) const
{
    QWidget *c = m_cards.value(unitId);
    return c ? c->findChild<QWidget *>(QStringLiteral("dropPrice")) : nullptr;
}

// Takes the piece off the screen without writing anything to the store. An id that is no longer
// listed changes nothing.
void StaleStockScreen::keep(const QString &unitId)
{
    KivoHaptics::selectionClick();
    const auto kept = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const ProductUnitRepository::StaleEntry &e) { return e.unit.id == unitId; });
    if (kept == m_entries.end())
        return;
    m_kept.insert(unitId);
    --m_total;
    // The price is read before the erase below, which invalidates the iterator. Count, amount and
    // list change together, so that showWholeList() can still match them against its own read.
    m_tiedUp -= kept->unit.sellingPrice;
    m_entries.erase(kept);
    rebuild();
}

// Saves the suggested price on the piece and reads the list afresh, since the stored price has
// changed. If saving fails, the cards and totals stay as they are.
void StaleStockScreen::reduce(const QString &unitId)
{
    KivoHaptics::mediumImpact();
    for (const auto &e : std::as_const(m_entries)) {
        if (e.unit.id != unitId)
            continue;
        try {
            m_deps.units->save(e.unit.copyWith(e.advice.suggestedPrice));
        } catch (const std::exception &ex) {
            qWarning().noquote() << "[StaleStock] price not saved:" << ex.what();
            kivoShowSnackBar(this, failureText(std::current_exception(), l10nOf(this)),
                             QColor::fromRgba(KivoColors::failure));
            return;
        }
        kivoShowSnackBar(this, InventoryStrings(l10nOf(this)).priceUpdated(), QColor::fromRgba(KivoColors::success));
        // load() clears m_entries, the list this loop is walking, so the function must return
        // straight after it without touching the entry again.
        load();
        return;
    }
}

// Draws the page from the current fields, without reading the store. The lookups and label
// pointers are cleared along with the layout, because they point to widgets that are being removed
// and the accessors test them for null.
void StaleStockScreen::rebuild()
{
    clearLayout(m_listLayout);
    m_chips.clear();
    m_cards.clear();
    m_colours.clear();
    m_empty = nullptr;
    m_emptyLine = nullptr;
    m_count = nullptr;
    const InventoryStrings s(l10nOf(this));
    if (m_loading) {
        m_listLayout->addWidget(new KivoLoading(36, m_list), 0, Qt::AlignCenter);
        return;
    }
    m_subtitle = new QLabel(s.staleSubtitle(), m_list);
    m_subtitle->setWordWrap(true);
    AppStyle::mark(m_subtitle, AppStyle::Look::caption);
    m_listLayout->addWidget(m_subtitle);

    auto *picker = new QWidget(m_list);
    auto *ph = new QHBoxLayout(picker);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->addWidget(new QLabel(s.staleAfter(), picker));
    for (int days : {30, 60, 90}) {
        auto *chip = new KivoFilterChip(
            QString::number(days), days == m_threshold, [this, days] { setThreshold(days); }, picker);
        chip->setObjectName(QStringLiteral("threshold_%1").arg(days));
        ph->addWidget(chip);
        m_chips.append(chip);
    }
    ph->addStretch();
    m_listLayout->addWidget(picker);

    // Goes by m_total rather than the size of m_entries, so the count and amount describe the
    // whole list even while only its first page has been read.
    if (m_total > 0) {
        auto *tied = new QFrame(m_list);
        tied->setObjectName(QStringLiteral("tiedUpCard"));
        const QColor amber = QColor::fromRgba(KivoColors::warning);
        AppStyle::mark(tied, AppStyle::Look::warningPanel);
        auto *tv = new QVBoxLayout(tied);
        tv->setContentsMargins(16, 14, 16, 14);
        auto *cap = new QHBoxLayout;
        auto *hour = new QLabel(tied);
        hour->setPixmap(KivoIcons::material(QStringLiteral("hourglass_bottom"), amber, 18).pixmap(18, 18));
        cap->addWidget(hour);
        cap->addWidget(new QLabel(s.tiedUpInSlowStock(), tied), 1);
        tv->addLayout(cap);
        auto *total = new QLabel(plainMoney(tiedUp()), tied);
        total->setObjectName(QStringLiteral("tiedUpTotal"));
        AppStyle::mark(total, AppStyle::Look::warningText);
        QFont totalFont = total->font();
        totalFont.setPixelSize(24);
        totalFont.setWeight(QFont::ExtraBold);
        total->setFont(totalFont);
        tv->addWidget(total);
        // The label already holds the final amount, so with motion off it is complete. The
        // animation is a child of the label and ends with it if the page is rebuilt midway.
        if (KivoMotion::of(this).enabled()) {
            auto *count = new QVariantAnimation(total);
            count->setStartValue(0.0);
            count->setEndValue(double(tiedUp()));
            count->setDuration(520);
            count->setEasingCurve(QEasingCurve::OutCubic);
            connect(count, &QVariantAnimation::valueChanged, total,
                    [total](const QVariant &v) { total->setText(plainMoney(qRound64(v.toDouble()))); });
            count->start(QAbstractAnimation::DeleteWhenStopped);
        }
        m_count = new QLabel(s.available(m_total), tied);
        m_count->setObjectName(QStringLiteral("tiedUpCount"));
        tv->addWidget(m_count);
        m_listLayout->addWidget(tied);
    }

    if (m_total == 0) {
        auto *empty = new QWidget(m_list);
        empty->setObjectName(QStringLiteral("staleEmpty"));
        auto *ev = new QVBoxLayout(empty);
        auto *tile = new KivoTint(empty);
        tile->setFixedSize(56, 56);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFill(QColor::fromRgba(KivoColors::success), 0.14);
        tile->setRadius(16);
        tile->setPixmap(KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::success), 30)
                            .pixmap(30, 30));
        ev->addWidget(tile, 0, Qt::AlignHCenter);
        auto *heading = new QLabel(s.nothingSittingTooLong(), empty);
        AppStyle::mark(heading, AppStyle::Look::sectionTitle);
        ev->addWidget(heading, 0, Qt::AlignHCenter);
        m_emptyLine = new QLabel(s.phonesPast(m_threshold), empty);
        m_emptyLine->setWordWrap(true);
        m_emptyLine->setAlignment(Qt::AlignCenter);
        AppStyle::mark(m_emptyLine, AppStyle::Look::caption);
        ev->addWidget(m_emptyLine);
        m_listLayout->addWidget(empty);
        m_empty = empty;
    }

    // The stretch has to be in place before showMore(), because addCard() inserts each card just
    // above the last item of the layout.
    m_listLayout->addStretch();
    m_shown = 0;
    showMore();
}

// m_shown counts the cards drawn and is also the index of the next entry, so cards follow the
// order of m_entries. With 45 entries, 40 shown and a page of 20, the limit is 45 and five cards
// are added.
void StaleStockScreen::showMore()
{
    if (m_loading || m_shown >= m_entries.size())
        return;
    const int until = std::min<int>(m_entries.size(), m_shown + kPage);
    for (; m_shown < until; ++m_shown)
        addCard(m_entries.at(m_shown));
}

void StaleStockScreen::fillToView()
{
    // The next cards come while the list is scrolled near its end, or while it does not yet
    // fill the view.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a view 600 high and a maximum of 2000, cards are added from position 1400 on. When the
    // content fits the view the maximum is 0, the limit is negative, and the check lets the next
    // page through.
    if (bar->value() < bar->maximum() - m_scroll->viewport()->height())
        return;
    if (m_shown < m_entries.size())
        showMore();
    else
        m_wantedMore = m_entries.size() < m_total; // the rest of the list is on its way
}

// Builds the card of one piece and registers it under the unit's id for the lookups above.
void StaleStockScreen::addCard(const ProductUnitRepository::StaleEntry &entry)
{
    const InventoryStrings s(l10nOf(this));
    const ProductUnit &unit = entry.unit;
    // A piece at 119 days has the warning colour and one at 120 the failure colour. This limit is
    // fixed and does not follow the chosen threshold.
    const bool overdue = entry.advice.daysInStock >= 120;
    const QColor colour = QColor::fromRgba(overdue ? KivoColors::failure : KivoColors::warning);
    const AppStyle::Look tone = overdue ? AppStyle::Look::failureText : AppStyle::Look::warningText;
    // A card edged in the colour of how long the piece has waited.
    auto *card = new KivoTint(m_list);
    card->setObjectName(QStringLiteral("staleCard"));
    card->setCardFill();
    card->setOutline(colour, 0.45);
    card->setRadius(16);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(14, 12, 14, 12);
    // The title falls back from the variant label to the IMEI and then to the first eight
    // characters of the id. Testing for empty text covers a missing value and a blank one alike.
    QString title = unit.variantLabel.value_or(QString());
    if (title.isEmpty())
        title = unit.imei.value_or(QString());
    if (title.isEmpty())
        title = unit.id.left(8);
    auto *name = new QLabel(title, card);
    name->setObjectName(QStringLiteral("staleTitle"));
    AppStyle::mark(name, AppStyle::Look::cardTitle);
    cv->addWidget(name);
    auto *age = new QHBoxLayout;
    auto *clock = new QLabel(card);
    clock->setPixmap(KivoIcons::material(QStringLiteral("schedule"), colour, 16).pixmap(16, 16));
    age->addWidget(clock);
    auto *days = new QLabel(s.daysOnTheShelf(entry.advice.daysInStock), card);
    days->setObjectName(QStringLiteral("staleDays"));
    AppStyle::mark(days, tone);
    QFont daysFont = days->font();
    daysFont.setWeight(QFont::DemiBold);
    days->setFont(daysFont);
    age->addWidget(days, 1);
    cv->addLayout(age);
    auto *prices = new KivoTint(card);
    prices->setObjectName(QStringLiteral("stalePrices"));
    prices->setFill(colour, 0.1);
    prices->setRadius(10);
    auto *pr = new QHBoxLayout(prices);
    pr->setContentsMargins(10, 8, 10, 8);
    auto *was = new QLabel(plainMoney(entry.advice.currentPrice), prices);
    QFont struck = was->font();
    struck.setStrikeOut(true);
    was->setFont(struck);
    AppStyle::mark(was, AppStyle::Look::caption);
    pr->addWidget(was);
    auto *arrow = new QLabel(prices);
    arrow->setPixmap(KivoIcons::material(QStringLiteral("arrow_forward"), colour, 16).pixmap(16, 16));
    pr->addWidget(arrow);
    auto *now = new QLabel(plainMoney(entry.advice.suggestedPrice), prices);
    AppStyle::mark(now, tone);
    QFont nowFont = now->font();
    nowFont.setWeight(QFont::Bold);
    now->setFont(nowFont);
    pr->addWidget(now);
    pr->addStretch();
    // The size of the cut: a current price of 50000 and a suggested 45000 give a minus sign and
    // 5000.
    pr->addWidget(
        new QLabel(QStringLiteral("-") + plainMoney(entry.advice.currentPrice - entry.advice.suggestedPrice), prices));
    cv->addWidget(prices);
    auto *buttons = new QHBoxLayout;
    // The buttons hold their own copy of the id, because showWholeList() can replace m_entries
    // while this card stays on screen. keep() and reduce() then look the piece up again.
    const QString id = unit.id;
    auto *keepB = new KivoButton(
        s.keepThePrice(), [this, id] { keep(id); }, card);
    keepB->setObjectName(QStringLiteral("keepPrice"));
    keepB->setOutlined(true);
    auto *dropB = new KivoButton(
        s.dropThePrice(), [this, id] { reduce(id); }, card);
    dropB->setObjectName(QStringLiteral("dropPrice"));
    dropB->setColor(colour);
    dropB->setIcon(KivoIcons::material(QStringLiteral("trending_down"), Qt::white, 18));
    buttons->addWidget(keepB, 1);
    buttons->addWidget(dropB, 2);
    cv->addLayout(buttons);
    m_listLayout->insertWidget(m_listLayout->count() - 1, card); // above the closing stretch
    playKivoEntrance(card, KivoEntrance::fadeRise(0.05, 280));
    m_cards.insert(id, card);
    m_colours.insert(id, colour);
    // Lets eventFilter() see this card's paint, which is what starts the whole-list read after a
    // partial first page.
    card->installEventFilter(this);
}
