/*
 * Fetches the valuation of the current store and shows it as a headline card, three counts, and
 * lists of top products and recent restocks. Each load() shows the loading state and starts
 * fetch(), which checks the fields the page uses before it stores any of them; rebuild() then
 * makes the whole body anew from the members. A generation counter and a shared alive flag let
 * fetch() drop a reply that a newer load has overtaken or that outlives the screen. rebuild()
 * reads the figures with the same helpers, which can throw, and so relies on the checks made in
 * fetch().
 */
#include "features/catalogue/presentation/screens/store_valuation_screen.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/presentation/reply_figures.h"
#include "features/catalogue/presentation/worth_strings.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Tells a missing or null field, which gives nullopt, from one of another type, which throws.
// rebuild() calls this outside any try block, so a field it reads must have been read in fetch()
// first.
std::optional<QString> replyText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw ReplyFigureError("not a text");
    return v.toString();
}

// Groups digits by the default QLocale: 12500 reads "12,500" where that is US English.
QString grouped(qint64 amount)
{
    return QLocale().toString(amount);
}

// A missing or null list counts as empty, but any other type that is not an array throws. Entries
// that are not objects are dropped silently, so [{...}, 3, null] gives one entry, and callers can
// use toObject() on each without a check.
QJsonArray replyObjects(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw ReplyFigureError("not a list");
    QJsonArray out;
    for (const QJsonValue &e : v.toArray())
        if (e.isObject())
            out.append(e);
    return out;
}

// Returns the label so that it can be created and named in one expression. shownText() finds
// labels by these names.
QLabel *labelNamed(QLabel *label, const char *name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

StoreValuationScreen::StoreValuationScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("StoreValuationScreen"));
    auto *refresh = new QToolButton(appBar());
    refresh->setObjectName(QStringLiteral("worthRefresh"));
    refresh->setAutoRaise(true);
    refresh->setIcon(KivoIcons::material(QStringLiteral("refresh"), QColor::fromRgba(KivoColors::secondaryText), 22));
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    if (QLayout *bar = appBar()->layout())
        bar->addWidget(refresh);
    // Sets the title; the body is left to load(), which builds the first one.
    retranslate();
    load();
}

// A suspended fetch() holds its own reference to the flag, so it can still read it once the screen
// is gone.
StoreValuationScreen::~StoreValuationScreen()
{
    *m_alive = false;
}

// Labels get their texts when they are made, so a change of language rebuilds the body from the
// stored members, without a new request.
void StoreValuationScreen::retranslate()
{
    setTitle(WorthStrings(l10nOf(this)).storeWorthTitle());
    if (m_bodyBox)
        rebuild();
}

void StoreValuationScreen::load()
{
    const auto store = sessionStore(m_deps.session);
    // Raised before the checks, so that even a load that stops for want of a store makes an
    // earlier request still under way stale.
    ++m_generation;
    if (!store || !m_deps.api) {
        m_error = WorthStrings(l10nOf(this)).noStoreSelected();
        m_loading = false;
        rebuild();
        return;
    }
    m_loading = true;
    m_error.reset();
    // Has to come before fetch() is called: a QCoro task starts running at once and could finish
    // within the call, and the loading state would then replace its result.
    rebuild();
    Guarded::startDetached(fetch(m_generation, store->id));
}

// The store id is taken by value, so it lives in the coroutine frame and stays valid across the
// co_await.
QCoro::Task<> StoreValuationScreen::fetch(quint64 generation, QString storeId)
{
    // After the co_await `this` may be destroyed. This copy keeps the flag itself alive, and it
    // must be read before any member is touched.
    std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> error;
    std::optional<QJsonObject> summary;
    QJsonArray top;
    QJsonArray restocks;
    // The error texts are looked up now, while the screen surely exists, since the handlers below
    // may run after it has been destroyed.
    const WorthStrings texts(l10nOf(this));
    const QString offline = texts.worthOffline();
    const QString broken = texts.worthFailed();
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/valuation", {storeId});
        auto request = m_deps.api->client().get(path);
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        // A missing or null payload passes this test, becomes an empty object, and is then refused
        // for having no summary.
        if (!data.isUndefined() && !data.isNull() && !data.isObject())
            throw ReplyFigureError("data is not an object");
        const QJsonObject d = data.toObject();
        const QJsonValue s = d.value(QStringLiteral("summary"));
        if (!s.isObject())
            throw ReplyFigureError("no summary");
        summary = s.toObject();
        // The values are discarded; the reads are made so that a bad field fails here, inside the
        // try, and not in rebuild(). A field newly read in rebuild() belongs in these checks too.
        for (const char *key :
             {"totalSellingValue", "totalCostValue", "potentialProfit", "totalProducts", "lowStock", "outOfStock"})
            replyWhole(*summary, key);
        top = replyObjects(d.value(QStringLiteral("topProducts")));
        restocks = replyObjects(d.value(QStringLiteral("recentRestocks")));
        for (const QJsonValue &v : std::as_const(top)) {
            const QJsonObject o = v.toObject();
            replyText(o, "name");
            replyText(o, "category");
            for (const char *key : {"quantity", "sellingPrice", "sellingValue"})
                replyWhole(o, key);
        }
        for (const QJsonValue &v : std::as_const(restocks)) {
            const QJsonObject o = v.toObject();
            replyText(o, "productName");
            replyText(o, "note");
            // Checked only for being a text. Whether it is a date is settled in rebuild(), so a
            // malformed one does not fail the whole reply.
            replyText(o, "date");
            replyWhole(o, "quantity");
        }
    } catch (const ApiRequestError &) {
        // Handlers are tried in order; standing first, this one gives a failed request its own
        // text, apart from the general one below.
        error = offline;
    } catch (const std::exception &) {
        error = broken;
    }
    // The flag comes first, so the short circuit keeps m_generation unread when the screen is
    // gone. With loads 4 and 5 both under way, the reply to 4 ends here even if it arrives last.
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    m_error = error;
    // The three are replaced together and only after every check has passed, so the page never
    // mixes two replies. After an error the earlier figures stay stored, though rebuild() shows
    // the error in their place.
    if (!error) {
        m_summary = summary;
        m_top = top;
        m_restocks = restocks;
    }
    rebuild();
}

QString StoreValuationScreen::shownText(const QString &name) const
{
    if (!m_bodyBox)
        return {};
    // isVisibleTo() asks whether the label would show if this screen did, so the text can be read
    // before the screen itself is on display. A missing or hidden label gives an empty string.
    auto *label = m_bodyBox->findChild<QLabel *>(name);
    return label && label->isVisibleTo(this) ? label->text() : QString();
}

// Only the error branch of rebuild() makes this button, so the result is null in the loading and
// figures states.
QWidget *StoreValuationScreen::retryButton() const
{
    return m_bodyBox ? m_bodyBox->findChild<QWidget *>(QStringLiteral("worthRetry")) : nullptr;
}

// Picks one of three states, in this order: loading, error, figures. Each path must end in
// setBody(). m_bodyBox points to the new content from the start, so lookups by name search the
// newest body.
void StoreValuationScreen::rebuild()
{
    const WorthStrings l(l10nOf(this));
    const bool dark = AppTheme::isDark(this);
    Column c = makeColumn(KivoPage::kListWidth, QStringLiteral("storeWorthColumn"));
    m_bodyBox = c.content;
    // Attached before the state is chosen, so that pulling reloads from the error page as well as
    // from the figures.
    KivoPullToRefresh::attach(c.root, [this] { load(); });
    if (m_loading) {
        c.layout->addStretch();
        c.layout->addWidget(new KivoLoading(36, c.content), 0, Qt::AlignCenter);
        c.layout->addStretch();
        setBody(c.root);
        return;
    }
    if (m_error) {
        c.layout->addStretch();
        auto *icon = new QLabel(c.content);
        icon->setPixmap(
            KivoIcons::material(QStringLiteral("wifi_off"), QColor::fromRgba(KivoColors::muted), 48).pixmap(48, 48));
        c.layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = labelNamed(new QLabel(*m_error, c.content), "worthError");
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        c.layout->addWidget(text);
        auto *retry = new KivoButton(
            l.retry(), [this] { load(); }, c.content);
        retry->setObjectName(QStringLiteral("worthRetry"));
        retry->setFixedWidth(120);
        c.layout->addWidget(retry, 0, Qt::AlignHCenter);
        c.layout->addStretch();
        setBody(c.root);
        return;
    }
    // Getting here means that the latest load has succeeded, so the reads below repeat ones that
    // fetch() has already made without a throw.
    const QJsonObject s = m_summary.value_or(QJsonObject());
    const qint64 revenue = replyWhole(s, "totalSellingValue");
    const qint64 cost = replyWhole(s, "totalCostValue");
    const qint64 profit = replyWhole(s, "potentialProfit");
    const qint64 products = replyWhole(s, "totalProducts");
    const qint64 low = replyWhole(s, "lowStock");
    const qint64 out = replyWhole(s, "outOfStock");
    // The margin is a share of the selling value, not of the cost: a profit of 30000 on 120000
    // gives 25.0. A selling value of 0 or less gives 0.0 instead of a division by zero.
    const double margin = revenue > 0 ? double(profit) / double(revenue) * 100.0 : 0.0;

    auto *hero = new QFrame(c.content);
    hero->setObjectName(QStringLiteral("worthHero"));
    // The name selector keeps the gradient to the frame itself, while the QLabel rule turns the
    // labels inside it white. The captions made by `mini` set a colour of their own, which wins
    // over that rule.
    hero->setStyleSheet(QStringLiteral("#worthHero{border-radius:20px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                       "stop:0 %1,stop:1 %2);} QLabel{color:white;}")
                            .arg(KivoColors::css(KivoColors::deepBlue), KivoColors::css(KivoColors::accent)));
    auto *hv = new QVBoxLayout(hero);
    hv->setContentsMargins(20, 18, 20, 18);
    hv->addWidget(new QLabel(l.potentialRevenue(), hero));
    auto *rev = labelNamed(new QLabel(kivoMoney(revenue), hero), "revenueValue");
    QFont revFont = rev->font();
    revFont.setPixelSize(30);
    revFont.setWeight(QFont::ExtraBold);
    rev->setFont(revFont);
    hv->addWidget(rev);
    auto *minis = new QHBoxLayout;
    auto mini = [&](const QString &label, const QString &value, const char *name) {
        auto *box = new QVBoxLayout;
        auto *cap = new QLabel(label, hero);
        cap->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(KivoColors::css(KivoColors::onDarkSubtitle)));
        box->addWidget(cap);
        auto *v = labelNamed(new QLabel(value, hero), name);
        AppStyle::mark(v, AppStyle::Look::cardTitle);
        box->addWidget(v);
        minis->addLayout(box, 1);
    };
    mini(l.capitalInvested(), kivoMoney(cost), "costValue");
    mini(l.profitPotential(),
         kivoMoney(profit) + QStringLiteral(" (") + QString::number(margin, 'f', 1) + QStringLiteral("%)"),
         "profitValue");
    hv->addLayout(minis);
    c.layout->addWidget(hero);

    auto *stats = new QHBoxLayout;
    // `colour` only tints the tile, at an opacity of 0.1; the number is styled through `look`. The
    // equal stretch gives the chips the same share of the row.
    auto chip = [&](qint64 count, const QString &label, QRgb colour, AppStyle::Look look, const char *name) {
        auto *tile = new KivoTint(c.content);
        tile->setObjectName(QStringLiteral("statChip"));
        tile->setFill(QColor::fromRgba(colour), 0.1);
        tile->setRadius(14);
        auto *tv = new QVBoxLayout(tile);
        auto *n = labelNamed(new QLabel(QString::number(count), tile), name);
        AppStyle::mark(n, look);
        QFont countFont = n->font();
        countFont.setPixelSize(20);
        countFont.setWeight(QFont::ExtraBold);
        n->setFont(countFont);
        tv->addWidget(n, 0, Qt::AlignHCenter);
        auto *cap = new QLabel(label, tile);
        AppStyle::mark(cap, AppStyle::Look::smallCaption);
        tv->addWidget(cap, 0, Qt::AlignHCenter);
        stats->addWidget(tile, 1);
    };
    // The count in stock is derived as the total less those out of stock. Low stock is not
    // subtracted: 50 products with 8 low and 3 out show 47, 8 and 3, so the chips need not add up
    // to the total.
    chip(products - out, l.inStock(), KivoColors::success, AppStyle::Look::successText, "inStockCount");
    chip(low, l.lowStock(), KivoColors::warning, AppStyle::Look::warningText, "lowStockCount");
    chip(out, l.outOfStock(), KivoColors::failure, AppStyle::Look::failureText, "outOfStockCount");
    c.layout->addLayout(stats);

    // An empty list leaves out its heading too.
    if (!m_top.isEmpty()) {
        auto *heading = new QLabel(l.topProducts(), c.content);
        AppStyle::mark(heading, AppStyle::Look::sectionTitle);
        c.layout->addWidget(heading);
        for (const QJsonValue &v : std::as_const(m_top)) {
            const QJsonObject o = v.toObject();
            const QString name = replyText(o, "name").value_or(l.unknown());
            auto *row = new QFrame(c.content);
            row->setObjectName(QStringLiteral("worthRow"));
            AppStyle::mark(row, AppStyle::Look::tile);
            auto *h = new QHBoxLayout(row);
            // value_or() above replaces only a missing or null name. An empty one stays empty and
            // has no first letter to take, hence the "?".
            auto *tile = new KivoTint(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), row);
            tile->setFixedSize(40, 40);
            tile->setAlignment(Qt::AlignCenter);
            tile->setFill(QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::fillLight));
            tile->setRadius(10);
            QFont initialFont = tile->font();
            initialFont.setWeight(QFont::Bold);
            tile->setFont(initialFont);
            h->addWidget(tile);
            auto *texts = new QVBoxLayout;
            texts->addWidget(new QLabel(name, row));
            auto *line = new QLabel(l.unitsAtPrice(replyWhole(o, "quantity"), grouped(replyWhole(o, "quantity")),
                                                   kivoMoney(replyWhole(o, "sellingPrice"))),
                                    row);
            AppStyle::mark(line, AppStyle::Look::smallCaption);
            texts->addWidget(line);
            // A missing category and an empty one are treated alike: the row has no line for it.
            const QString category = replyText(o, "category").value_or(QString());
            if (!category.isEmpty()) {
                auto *cat = new QLabel(category, row);
                AppStyle::mark(cat, AppStyle::Look::tinyFaint);
                texts->addWidget(cat);
            }
            h->addLayout(texts, 1);
            auto *value = new QLabel(kivoMoney(replyWhole(o, "sellingValue")), row);
            AppStyle::mark(value, AppStyle::Look::successFigure);
            h->addWidget(value);
            c.layout->addWidget(row);
        }
    }
    if (!m_restocks.isEmpty()) {
        auto *heading = new QLabel(l.recentRestocks(), c.content);
        AppStyle::mark(heading, AppStyle::Look::sectionTitle);
        c.layout->addWidget(heading);
        for (const QJsonValue &v : std::as_const(m_restocks)) {
            const QJsonObject o = v.toObject();
            auto *row = new QFrame(c.content);
            row->setObjectName(QStringLiteral("worthRow"));
            AppStyle::mark(row, AppStyle::Look::tile);
            auto *h = new QHBoxLayout(row);
            auto *icon = new QLabel(row);
            icon->setPixmap(KivoIcons::material(QStringLiteral("add_box"), QColor::fromRgba(KivoColors::success), 22)
                                .pixmap(22, 22));
            h->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->addWidget(new QLabel(replyText(o, "productName").value_or(l.unknown()), row));
            const QString note = replyText(o, "note").value_or(QString());
            if (!note.isEmpty()) {
                auto *n = new QLabel(note, row);
                AppStyle::mark(n, AppStyle::Look::smallCaption);
                texts->addWidget(n);
            }
            h->addLayout(texts, 1);
            auto *right = new QVBoxLayout;
            auto *qty = new QLabel(l.unitsAdded(replyWhole(o, "quantity"), grouped(replyWhole(o, "quantity"))), row);
            AppStyle::mark(qty, AppStyle::Look::successFigure);
            right->addWidget(qty, 0, Qt::AlignRight);
            // A missing date becomes an empty string, which does not parse, so a missing and a
            // malformed date both leave the row without one.
            const QDateTime when = QDateTime::fromString(replyText(o, "date").value_or(QString()), Qt::ISODateWithMs);
            // Converted to local time before the day is taken, as the day can differ: 23:30 UTC is
            // already the next day in a zone two hours ahead.
            if (when.isValid())
                right->addWidget(new QLabel(mediumDate(when.toLocalTime().date(), l.isFrench()), row), 0,
                                 Qt::AlignRight);
            h->addLayout(right);
            c.layout->addWidget(row);
        }
    }
    // Takes up the spare height, so that a short page keeps its rows at the top instead of
    // spreading them.
    c.layout->addStretch();
    setBody(c.root);
}
