/*
 * Fetches reference prices from the server and shows them as a column of cards narrowed by a
 * search text. load() shows the loader and starts fetch(), which checks the reply, stores the
 * items in m_items and calls rebuild(). rebuild() draws the loader, the empty state or the cards
 * from m_loading, m_items and the search text, so typing filters what is already in memory without
 * a new request. Loads may overlap: a generation number picks the newest one, and the shared
 * m_alive flag stops a reply that arrives after the screen is gone.
 */
#include "features/catalogue/presentation/screens/market_prices_screen.h"

#include "core/error/guarded.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/catalogue/presentation/reply_figures.h"
#include "features/catalogue/presentation/worth_strings.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// A missing key, a null or a value of another type gives an empty string: a name sent as the
// number 12 reads as "", not "12".
QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// The search field and the list layout must exist before retranslate() and load(), which use both.
// m_loading starts true, so retranslate() sets only the texts here and load() draws the list for
// the first time.
MarketPricesScreen::MarketPricesScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("MarketPricesScreen"));
    auto *root = new QWidget(this);
    auto *v = new QVBoxLayout(root);
    v->setContentsMargins(0, 0, 0, 0);
    KivoTextFieldOptions o;
    o.keyboardType = KivoKeyboardType::text;
    m_search = new KivoTextField(o, root);
    m_search->setObjectName(QStringLiteral("marketSearch"));
    m_search->setOnChanged([this](const QString &) { rebuild(); });
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(24, 8, 24, 0);
    searchRow->addWidget(m_search);
    v->addLayout(searchRow);
    m_list = new QWidget(root);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_list, 1);
    setBody(root);
    retranslate();
    load();
}

// A fetch() still waiting for its reply holds the same flag and reads it before it touches any
// member.
MarketPricesScreen::~MarketPricesScreen()
{
    *m_alive = false;
}

// While a load runs the list holds just the loader, and fetch() rebuilds it in the current
// language when it ends.
void MarketPricesScreen::retranslate()
{
    const WorthStrings s(l10nOf(this));
    setTitle(s.marketPricesTitle());
    m_search->setHint(s.marketSearchHint());
    if (!m_loading)
        rebuild();
}

void MarketPricesScreen::load()
{
    m_loading = true;
    rebuild();
    // Each load takes the next number: if load 2 starts while 1 is waiting, the reply of 1 no
    // longer matches m_generation and is dropped.
    Guarded::startDetached(fetch(++m_generation));
}

QCoro::Task<> MarketPricesScreen::fetch(quint64 generation)
{
    // This copy lives in the coroutine itself, so it can still be read once the screen is
    // destroyed. The failure text below is fetched before the wait for the same reason: the catch
    // blocks run before the flag is checked.
    std::shared_ptr<bool> alive = m_alive;
    const QString failed = WorthStrings(l10nOf(this)).marketFailed();
    std::optional<QString> error;
    QList<QJsonObject> items;
    try {
        if (!m_deps.api)
            throw ReplyFigureError("no client");
        auto request = m_deps.api->client().get(ApiPath("/market-prices"));
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        if (!data.isObject())
            throw ReplyFigureError("no data object");
        // A missing or null list counts as no items, and toArray() then yields nothing to loop
        // over. Any other type, such as an object, fails the whole load.
        const QJsonValue list = data.toObject().value(QStringLiteral("items"));
        if (!list.isUndefined() && !list.isNull() && !list.isArray())
            throw ReplyFigureError("items is not a list");
        for (const QJsonValue &e : list.toArray()) {
            if (!e.isObject())
                continue;
            const QJsonObject item = e.toObject();
            // The results are dropped on purpose: a figure that makes replyWhole() throw ends the
            // load here, inside the try, whereas rebuild() reads the same four keys with no try
            // around it.
            for (const char *key : {"average", "min", "max", "sampleSize"})
                replyWhole(item, key);
            items.append(item);
        }
    } catch (const ApiRequestError &e) {
        error = e.message().isEmpty() ? failed : e.message();
    } catch (const std::exception &) {
        error = failed;
    }
    // The flag comes first because m_generation may be read only while the screen exists. An
    // outdated reply also leaves m_loading alone, since the newer fetch still needs it.
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    // After a failure m_items keeps the earlier list, so the cards shown before the refresh come
    // back under the message.
    if (error)
        kivoShowSnackBar(this, *error, QColor::fromRgba(KivoColors::failure));
    else
        m_items = items;
    rebuild();
}

QStringList MarketPricesScreen::shownNames() const
{
    return m_shown;
}

// Draws the list from scratch. m_empty is reset along with the layout because it points at a
// widget that was in it, and showsEmptyState() relies on it being null whenever cards or the
// loader are shown.
void MarketPricesScreen::rebuild()
{
    clearLayout(m_listLayout);
    m_empty = nullptr;
    m_shown.clear();
    const WorthStrings l(l10nOf(this));
    if (m_loading) {
        m_listLayout->addWidget(new KivoLoading(36, m_list), 1, Qt::AlignCenter);
        return;
    }
    // Spaces around the query and letter case do not matter: " Phone " becomes "phone" and matches
    // the name "Phone Case" or the category "Phones".
    const QString query = m_search->text().trimmed().toLower();
    QList<QJsonObject> kept;
    for (const QJsonObject &item : std::as_const(m_items))
        if (query.isEmpty() || textOf(item, "name").toLower().contains(query) ||
            textOf(item, "category").toLower().contains(query))
            kept.append(item);
    // The same empty state serves a reply without items and a search that matches none.
    if (kept.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("bar_chart"), QColor::fromRgba(KivoColors::muted), 40), l.noMarketData(),
            l.noReferences(), {}, {}, m_list);
        empty->setObjectName(QStringLiteral("marketEmpty"));
        m_listLayout->addWidget(empty, 1);
        m_empty = empty;
        return;
    }
    Column c = makeColumn(KivoPage::kListWidth, QStringLiteral("marketColumn"));
    c.layout->setSpacing(8);
    // The column is new at each rebuild, so the pull gesture has to be attached again.
    KivoPullToRefresh::attach(c.root, [this] { load(); });
    for (const QJsonObject &item : kept) {
        QString name = textOf(item, "name");
        // The general label replaces a name that is missing or null; an empty one stays blank. The
        // search looks at the item's own text, so it does not find these labels.
        if (!item.contains(QStringLiteral("name")) || item.value(QStringLiteral("name")).isNull())
            name = l.productName();
        QString category = textOf(item, "category");
        if (!item.contains(QStringLiteral("category")) || item.value(QStringLiteral("category")).isNull())
            category = l.general();
        m_shown << name;
        auto *row = new QFrame(c.content);
        row->setObjectName(QStringLiteral("marketRow"));
        AppStyle::mark(row, AppStyle::Look::tile);
        auto *rv = new QVBoxLayout(row);
        auto *title = new QLabel(name, row);
        title->setObjectName(QStringLiteral("marketName"));
        AppStyle::mark(title, AppStyle::Look::cardTitle);
        rv->addWidget(title);
        auto *cat = new QLabel(category, row);
        AppStyle::mark(cat, AppStyle::Look::caption);
        rv->addWidget(cat);
        auto *metrics = new QHBoxLayout;
        auto metric = [&](const QString &label, qint64 amount, AppStyle::Look look) {
            auto *box = new QVBoxLayout;
            auto *cap = new QLabel(label, row);
            AppStyle::mark(cap, AppStyle::Look::smallCaption);
            box->addWidget(cap);
            auto *v = new QLabel(kivoMoney(amount), row);
            AppStyle::mark(v, look);
            QFont bold = v->font();
            bold.setWeight(QFont::Bold);
            v->setFont(bold);
            box->addWidget(v);
            metrics->addLayout(box, 1);
        };
        metric(l.average(), replyWhole(item, "average"), AppStyle::Look::accentFigure);
        metric(l.lowest(), replyWhole(item, "min"), AppStyle::Look::successFigure);
        metric(l.highest(), replyWhole(item, "max"), AppStyle::Look::warningText);
        rv->addLayout(metrics);
        auto *records = new QLabel(l.records(replyWhole(item, "sampleSize")), row);
        AppStyle::mark(records, AppStyle::Look::smallFaint);
        rv->addWidget(records);
        c.layout->addWidget(row);
    }
    c.layout->addStretch();
    m_listLayout->addWidget(c.root, 1);
}
