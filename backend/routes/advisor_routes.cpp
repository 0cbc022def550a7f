// The business advisor: POST "/ai/chat" with {"storeId", "message", "conversationHistory"}
// (the store's owner or an admin) answers {"data": {"reply": Markdown}}. No language
// model stands behind this backend: the reply is read from the store's own records, chosen
// by the question's words (restocking, expenses, prices, selling more, else an overview of
// the last weeks), in French when "Accept-Language" asks for it.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <algorithm>

using namespace BackendSync;

namespace {

constexpr qsizetype kMaxQuestion = 4000;
constexpr qsizetype kMaxHistory = 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
// A product with exactly this many left still counts as low. The number 5 is also written out in
// both texts of restocking(), which must change along with it.
constexpr qint64 kLowStock = 5;

struct Product {
    QString id;
    QString name;
    qint64 quantity = 0;
    qint64 cost = 0;
    qint64 price = 0;
};

// What the sale lines of the last 30 days add up to for one product. Revenue here is quantity
// times unit price, whereas the weekly figures take the grand total of the sale, so the two need
// not agree.
struct Sold {
    QString name;
    qint64 units = 0;
    qint64 revenue = 0;
};

// Turns a store's records into one written answer. The constructor reads products, sales and
// expenses once and reduces them to totals; answer() then picks a report by the words of the
// question, and the reports only format those totals. Nothing is refreshed later, so an object
// serves for the moment it was built.
class Advisor {
public:
    Advisor(SyncStore &store, const QString &storeId, bool french, const QString &currency)
        : m_french(french), m_currency(currency)
    {
        // Taken once, so that all periods below are measured back from the same instant. They are
        // rolling spans of 24-hour days, not calendar weeks or months.
        m_now = QDateTime::currentMSecsSinceEpoch();
        for (const auto &row : store.all(QStringLiteral("product"), storeId)) {
            const QJsonObject &b = row.record.body;
            m_products.append({row.record.id, productNameOf(b), row.record.quantity,
                               wholeOf(b.value(QStringLiteral("costPrice"))),
                               wholeOf(b.value(QStringLiteral("sellingPrice")))});
        }
        for (const auto &row : store.all(QStringLiteral("sale"), storeId)) {
            // The time recorded in the sale comes first; the row's creation time stands in when
            // that field gives no instant.
            const qint64 at = instantMs(row.record.body.value(QStringLiteral("recordedAt"))).value_or(row.createdAt);
            const qint64 total = saleTotals(row.record.body).grandTotal;
            // The lower limits are exclusive: a sale exactly 7 days old falls in the previous
            // week, and one exactly 14 days old in neither. There is no upper limit, so a sale
            // dated in the future counts as this week's.
            if (at > m_now - 7 * kDayMs) {
                ++m_salesWeek;
                m_revenueWeek += total;
            } else if (at > m_now - 14 * kDayMs) {
                m_revenuePreviousWeek += total;
            }
            // Separate from the weekly branches because the periods overlap: a sale from yesterday
            // counts in the week and in the 30 days.
            if (at > m_now - 30 * kDayMs)
                countLines(row.record.body);
        }
        for (const auto &row : store.all(QStringLiteral("expense"), storeId)) {
            const QJsonObject &b = row.record.body;
            const qint64 at = instantMs(b.value(QStringLiteral("expenseDate"))).value_or(row.createdAt);
            if (at <= m_now - 30 * kDayMs)
                continue;
            m_expenses += wholeOf(b.value(QStringLiteral("amount")));
            // A new category starts at 0. Expenses whose category is missing or not a text are
            // added up together under an empty name.
            m_expenseByCategory[b.value(QStringLiteral("category")).toString()] +=
                wholeOf(b.value(QStringLiteral("amount")));
        }
    }

    QString answer(const QString &question) const
    {
        const QString q = question.toLower();
        auto mentions = [&q](std::initializer_list<const char *> words) {
            return std::any_of(words.begin(), words.end(),
                               [&q](const char *w) { return q.contains(QString::fromUtf8(w)); });
        };
        if (mentions({"restock", "réappro", "reappro", "rupture", "stock"}))
            return restocking();
        if (mentions({"expense", "dépense", "depense", "cost", "coût", "cout"}))
            return expenses();
        if (mentions({"pric", "prix", "tarif", "margin", "marge"}))
            return pricing();
        if (mentions({"increase", "augment", "sell more", "vendre plus", "more sales", "plus de ventes"}))
            return sellMore();
        // A question that matches no group still gets an answer: the general figures.
        return overview();
    }

private:
    // Both versions are passed at each use, so a new sentence needs its two languages side by
    // side. The literals hold accented letters and are therefore decoded as UTF-8.
    QString t(const char *english, const char *french) const { return QString::fromUtf8(m_french ? french : english); }

    QString money(qint64 amount) const
    {
        // Groups the digits by language and puts the currency code after them: 12500 becomes
        // "12,500 XAF" in English. Amounts are whole numbers, so no decimals appear.
        return QLocale(m_french ? QLocale::French : QLocale::English).toString(amount) + QLatin1Char(' ') + m_currency;
    }

    void countLines(const QJsonObject &sale)
    {
        for (const QJsonValue &v : sale.value(QStringLiteral("items")).toArray()) {
            const QJsonObject line = v.toObject();
            const QString id = line.value(QStringLiteral("storeProductId")).toString();
            // A line without a product id cannot be matched to the stock, so it is left out here,
            // though its sale still counts in the weekly revenue.
            if (id.isEmpty())
                continue;
            Sold &sold = m_sold[id];
            // Each line overwrites the name, so the last one read is shown. The name comes from
            // the sale, which keeps a product listable even when it is not among the store's
            // products.
            sold.name = line.value(QStringLiteral("itemName")).toString();
            sold.units += wholeOf(line.value(QStringLiteral("quantity")));
            sold.revenue +=
                wholeOf(line.value(QStringLiteral("quantity"))) * wholeOf(line.value(QStringLiteral("unitPrice")));
        }
    }

    QString overview() const
    {
        QString out = t("### Your store at a glance\n\n", "### Votre boutique en bref\n\n");
        out += t("- **Last 7 days:** ", "- **7 derniers jours :** ") + money(m_revenueWeek) + QStringLiteral(" (") +
               QString::number(m_salesWeek) + t(" sales)\n", " ventes)\n");
        out += t("- **The 7 days before:** ", "- **Les 7 jours précédents :** ") + money(m_revenuePreviousWeek) +
               QLatin1Char('\n');
        // Skipped without sales, which would divide by zero. The division drops the remainder:
        // 10000 over 3 sales shows 3333.
        if (m_salesWeek > 0)
            out += t("- **Average ticket:** ", "- **Ticket moyen :** ") + money(m_revenueWeek / m_salesWeek) +
                   QLatin1Char('\n');
        out += t("- **Expenses, last 30 days:** ", "- **Dépenses, 30 derniers jours :** ") + money(m_expenses) +
               QLatin1Char('\n');
        // No sales is tested first: with two empty weeks, 0 >= 0 would otherwise report that sales
        // are holding up. Equal weeks count as holding up.
        if (m_salesWeek == 0)
            out += t("\nNo sale recorded this week yet: record every sale so the figures reflect your day.",
                     "\nAucune vente enregistrée cette semaine : enregistrez chaque vente pour suivre votre "
                     "activité.");
        else if (m_revenueWeek >= m_revenuePreviousWeek)
            out += t("\nSales are holding up or growing compared with the week before. Keep your best sellers in "
                     "stock.",
                     "\nLes ventes se maintiennent ou progressent par rapport à la semaine précédente. Gardez vos "
                     "meilleures ventes en stock.");
        else
            out += t("\nSales are below the week before. Check which products stopped selling and whether they "
                     "are in stock.",
                     "\nLes ventes sont en dessous de la semaine précédente. Vérifiez quels produits ne se vendent "
                     "plus et s'ils sont en stock.");
        return out;
    }

    QString restocking() const
    {
        QList<Product> low;
        for (const Product &p : m_products) {
            if (p.quantity <= kLowStock)
                low.append(p);
        }
        // Best sellers come first, then the smaller stock among equal sales: a product with 12
        // sold and 5 left goes before one with 3 sold and none left. value() gives 0 units for an
        // unsold product without adding it to the map.
        std::stable_sort(low.begin(), low.end(), [this](const Product &a, const Product &b) {
            const qint64 soldA = m_sold.value(a.id).units;
            const qint64 soldB = m_sold.value(b.id).units;
            return soldA != soldB ? soldA > soldB : a.quantity < b.quantity;
        });
        QString out = t("### What to restock\n\n", "### Quoi réapprovisionner\n\n");
        if (low.isEmpty())
            return out + t("Every product has more than 5 in stock. Nothing needs restocking right now.",
                           "Chaque produit a plus de 5 unités en stock. Rien à réapprovisionner pour l'instant.");
        for (qsizetype i = 0; i < low.size() && i < 5; ++i) {
            const Product &p = low.at(i);
            // All values go into a single arg() call, which fills the places in one pass, so a
            // product name that contains "%2" is shown as it is.
            out += QStringLiteral("- **%1**: %2 %3, %4 %5\n")
                       .arg(p.name, QString::number(p.quantity), t("left", "restant(s)"),
                            QString::number(m_sold.value(p.id).units), t("sold in 30 days", "vendu(s) en 30 jours"));
        }
        return out + t("\nStart with the products that sell most.", "\nCommencez par les produits qui se vendent le "
                                                                    "plus.");
    }

    QString expenses() const
    {
        QString out = t("### Your expenses\n\n", "### Vos dépenses\n\n");
        out += t("- **Last 30 days:** ", "- **30 derniers jours :** ") + money(m_expenses) + QLatin1Char('\n');
        QList<QString> categories = m_expenseByCategory.keys();
        // The keys come from a hash and the sort is not stable, so categories with equal totals
        // may appear in either order.
        std::sort(categories.begin(), categories.end(), [this](const QString &a, const QString &b) {
            return m_expenseByCategory.value(a) > m_expenseByCategory.value(b);
        });
        for (qsizetype i = 0; i < categories.size() && i < 3; ++i)
            out +=
                QStringLiteral("- %1: %2\n").arg(categories.at(i), money(m_expenseByCategory.value(categories.at(i))));
        return out + t("\nLook first at the largest category: a small saving there counts most.",
                       "\nRegardez d'abord la plus grosse catégorie : une petite économie y compte le plus.");
    }

    QString pricing() const
    {
        QList<Product> priced;
        // Products without a positive price are dropped: the percentage below divides by the
        // price, and the comparison holds only for prices above zero.
        for (const Product &p : m_products) {
            if (p.price > 0)
                priced.append(p);
        }
        // Lowest margin rate first. Multiplying crosswise compares the two rates without a
        // division and its rounding: price 1000 and cost 900 against price 500 and cost 300 gives
        // 100 * 500 = 50000 < 200 * 1000 = 200000, so the 10 % product precedes the 40 % one.
        std::stable_sort(priced.begin(), priced.end(), [](const Product &a, const Product &b) {
            return (a.price - a.cost) * b.price < (b.price - b.cost) * a.price;
        });
        QString out = t("### Your margins\n\n", "### Vos marges\n\n");
        if (priced.isEmpty())
            return out + t("No product has a selling price yet.", "Aucun produit n'a encore de prix de vente.");
        for (qsizetype i = 0; i < priced.size() && i < 3; ++i) {
            const Product &p = priced.at(i);
            // The percentage is the margin's share of the selling price, not a markup on the cost,
            // and loses its fraction: price 1500 and cost 1000 give 50000 / 1500 = 33. It is
            // negative when the cost is above the price.
            out += QStringLiteral("- **%1**: %2 %3, %4 %5 (%6 %)\n")
                       .arg(p.name, t("sells at", "vendu"), money(p.price), t("costs", "coûte"), money(p.cost),
                            QString::number((p.price - p.cost) * 100 / p.price));
        }
        return out + t("\nThese earn the least on each sale: check their price against your costs.",
                       "\nCe sont ceux qui rapportent le moins par vente : comparez leur prix à vos coûts.");
    }

    QString sellMore() const
    {
        // Ranked by revenue, not units, so a few expensive sales can outrank many cheap ones.
        QList<Sold> best = m_sold.values();
        std::stable_sort(best.begin(), best.end(), [](const Sold &a, const Sold &b) { return a.revenue > b.revenue; });
        QString out = t("### Selling more\n\n", "### Vendre plus\n\n");
        for (qsizetype i = 0; i < best.size() && i < 3; ++i)
            out += QStringLiteral("- **%1**: %2 %3, %4\n")
                       .arg(best.at(i).name, QString::number(best.at(i).units), t("sold", "vendu(s)"),
                            money(best.at(i).revenue));
        QStringList idle;
        for (const Product &p : m_products) {
            // Idle means in stock with no counted sale line in 30 days. Products that have run out
            // are left out, since they could not have been put forward anyway. The first three in
            // the store's order are named.
            if (p.quantity > 0 && !m_sold.contains(p.id) && idle.size() < 3)
                idle << p.name;
        }
        // The "no sale" sentence appears only when there are neither idle products nor sales to
        // list, so the heading does not stand alone.
        if (!idle.isEmpty())
            out += t("\nIn stock but unsold for 30 days: ", "\nEn stock mais invendus depuis 30 jours : ") +
                   idle.join(QStringLiteral(", ")) +
                   t(". Put them forward or offer them with your best sellers.",
                     ". Mettez-les en avant ou proposez-les avec vos meilleures ventes.");
        else if (best.isEmpty())
            out += t("No sale in the last 30 days yet.", "Aucune vente sur les 30 derniers jours.");
        return out;
    }

    bool m_french;
    QString m_currency;
    qint64 m_now = 0;
    QList<Product> m_products;
    // Keyed by the product id of the sale lines, the same id that Product holds; restocking and
    // sellMore join the two on it.
    QHash<QString, Sold> m_sold;
    qint64 m_salesWeek = 0;
    qint64 m_revenueWeek = 0;
    qint64 m_revenuePreviousWeek = 0;
    qint64 m_expenses = 0;
    QHash<QString, qint64> m_expenseByCategory;
};

// The history must be a list of {"role": "user" or "assistant", "content": text}.
void checkHistory(const QJsonObject &body)
{
    const QJsonValue history = body.value(QStringLiteral("conversationHistory"));
    if (history.isUndefined() || history.isNull())
        return;
    if (!history.isArray() || history.toArray().size() > kMaxHistory)
        invalid(QStringLiteral("conversationHistory must be a list"));
    for (const QJsonValue &v : history.toArray()) {
        const QJsonObject entry = v.toObject();
        const QString role = entry.value(QStringLiteral("role")).toString();
        if (!v.isObject() || (role != QLatin1String("user") && role != QLatin1String("assistant")) ||
            !entry.value(QStringLiteral("content")).isString())
            invalid(QStringLiteral("Each history entry needs a role and a content"));
    }
}

// Handles one question from start to end: the store and the caller's right to it come first, then
// the question and history, and only then are the store's records read.
BackendReply chat(RecordContext &c, BackendRequest &r)
{
    const QJsonObject body = bodyOf(r);
    // The store is named in the body, so the right to it must be checked here, before anything of
    // that store is read.
    const QString storeId = requiredText(body, "storeId", kIdLength);
    // The advisor reads the store's figures: its owner's.
    requireRight(c.server, storeId, r.userId, MemberRight::ownerOnly());
    const QString question = requiredText(body, "message").trimmed();
    if (question.size() > kMaxQuestion)
        invalid(QStringLiteral("The question is too long"));
    checkHistory(body);
    SQLite::Statement currency(c.store.sql(), "SELECT currency FROM store_details WHERE store_id = ?");
    currency.bind(1, storeId.toStdString());
    // A store without a details row gets its amounts shown in XAF.
    const QString code =
        currency.executeStep() ? QString::fromStdString(currency.getColumn(0).getString()) : QStringLiteral("XAF");
    // Only the start of the header counts, and weights are ignored: "fr-CA,en;q=0.8" gives French,
    // while "en,fr;q=0.9" gives English.
    const bool french = r.header("Accept-Language").trimmed().toLower().startsWith("fr");
    // Built anew for each question, so the reply reflects the records as they are now, at the
    // price of reading them all again.
    const Advisor advisor(c.store, storeId, french, code);
    return BackendReply::data(QJsonObject{{QStringLiteral("reply"), advisor.answer(question)}});
}

} // namespace

void registerAdvisorRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    // Bearer access only establishes who the caller is; the owner's right to the store is enforced
    // inside chat.
    routes.add("POST", QStringLiteral("/ai/chat"), RouteAccess::Bearer, chat);
}
