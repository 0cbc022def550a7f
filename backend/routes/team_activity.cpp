// The activity report of one member of a store over a period ("from" to "to", ISO 8601 times;
// without a zone they are the backend's local time), computed from the records the store's
// devices uploaded: the member's sales with their best-selling items, discounts and refunds,
// the credits they gave and the repayments they collected, the change notes they issued and
// settled, the swaps and invoices they handled and the stock they moved. A record counts for
// the member it names ("salespersonId" of a sale, "employeeId" of a credit, ...) or, when it
// names nobody, for the user who uploaded it. Lists come newest first.
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/team_requests.h"
#include "sync_store.h"

#include <QJsonArray>
#include <QMap>
#include <algorithm>

using namespace BackendSync;

namespace {

// Length of the best-seller list, cut after sorting.
constexpr int kTopProducts = 10;

// One report entry with its time in milliseconds. The time is kept beside the JSON because the
// JSON may hold it as a text in the device's own zone, which would not sort correctly.
struct Line {
    qint64 at = 0;
    QJsonObject json;
};

// Takes its own copy of the list, so sorting leaves the caller's as it was. The sort is stable:
// entries of the same moment keep the order in which the records were read.
QJsonArray newestFirst(QList<Line> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.at > b.at; });
    QJsonArray out;
    for (const Line &l : lines)
        out.append(l.json);
    return out;
}

// A text of the body, or null.
QJsonValue textOrNull(const QJsonObject &body, const char *key)
{
    // A number or a missing field becomes null, while an empty text stays an empty text. Null and
    // not undefined, because a QJsonObject drops a key whose value is undefined.
    const QJsonValue v = body.value(QLatin1String(key));
    return v.isString() ? v : QJsonValue();
}

// Computes one report: each add... method goes through the records of one kind, raises m_totals
// and collects entries, and build() puts the results together. The sums are not reset, so an
// object serves for one build() call; a second would count everything twice.
class ActivityReport {
public:
    ActivityReport(SyncStore &store, QString storeId, QString memberId, qint64 from, qint64 to)
        : m_store(store), m_storeId(std::move(storeId)), m_member(std::move(memberId)), m_from(from), m_to(to)
    {
    }

    // The passes do not depend on each other, but they must all run before the result is put
    // together: m_totals is copied after them, and topProducts reads what addSales gathered in
    // m_sold.
    QJsonObject build()
    {
        addSales();
        addRefunds();
        addCredits();
        addPayments();
        addChangeNotes();
        addSwaps();
        addInvoices();
        addStockMoves();
        QJsonObject o = m_totals;
        o.insert(QStringLiteral("topProducts"), topProducts());
        o.insert(QStringLiteral("discountsGiven"), newestFirst(m_discounts));
        o.insert(QStringLiteral("refundsGiven"), newestFirst(m_refunds));
        o.insert(QStringLiteral("creditsGiven"), newestFirst(m_credits));
        o.insert(QStringLiteral("paymentsCollected"), newestFirst(m_payments));
        o.insert(QStringLiteral("iousIssued"), newestFirst(m_issued));
        o.insert(QStringLiteral("iousSettled"), newestFirst(m_settled));
        o.insert(QStringLiteral("swapsDone"), newestFirst(m_swaps));
        o.insert(QStringLiteral("invoicesIssued"), newestFirst(m_invoices));
        o.insert(QStringLiteral("stockChanges"), newestFirst(m_stock));
        return o;
    }

private:
    // Fetches the store's records of the kind without regard to member or period; the callers
    // filter them.
    QList<SyncStore::PulledRecord> records(const char *kind) { return m_store.all(QLatin1String(kind), m_storeId); }

    // The record's time (its body's `field`, else when it was stored) when it lies in the
    // period and the record is the member's; none otherwise.
    std::optional<qint64> mine(const SyncStore::PulledRecord &row, const char *actorField, const char *timeField)
    {
        // Common filter of the passes. Each names the body field that holds its actor, since that
        // differs by kind: "salespersonId" for a sale, "refundedBy" for a refund.
        if (actorOf(row.record, actorField) != m_member)
            return std::nullopt;
        // A missing or unreadable time falls back to the moment the record was stored, so such a
        // record is still counted.
        const qint64 at = instantMs(row.record.body.value(QLatin1String(timeField))).value_or(row.createdAt);
        // Both ends belong to the period: from 1000 to 2000 takes in records at 1000 and at 2000.
        if (at < m_from || at > m_to)
            return std::nullopt;
        return at;
    }

    // The body's time text when it reads as one, else the moment in UTC.
    static QJsonValue timeText(const QJsonObject &body, const char *field, qint64 at)
    {
        // The text is passed on as the device wrote it, zone included. A value that is not a text
        // is replaced, even if instantMs could read it.
        const QJsonValue v = body.value(QLatin1String(field));
        if (v.isString() && instantMs(v))
            return v;
        return isoUtcMs(at);
    }

    // Reads the sum, adds and writes it back. The key must be one of those preset in m_totals; a
    // misspelt one would appear as an extra field of the report.
    void add(const char *key, qint64 amount)
    {
        m_totals.insert(QLatin1String(key), wholeOf(m_totals.value(QLatin1String(key))) + amount);
    }

    // Each matching sale raises the totals, but only one sold with a discount or below the minimum
    // price gets an entry of its own. Refunds are not looked up here, so the sales amount is not
    // reduced by them; they appear separately in totalRefunded.
    void addSales()
    {
        for (const auto &row : records("sale")) {
            const auto at = mine(row, "salespersonId", "recordedAt");
            if (!at)
                continue;
            const QJsonObject &body = row.record.body;
            const SaleTotals totals = saleTotals(body);
            add("totalSales", 1);
            add("totalSalesAmount", totals.grandTotal);
            add("totalItemsSold", totals.units);
            // Stands before the `continue` below, so that sales without a discount also feed the
            // best-seller list.
            countItems(body);
            const qint64 belowMin = wholeOf(body.value(QStringLiteral("belowMinAmount")));
            // One positive amount is enough: a sale with discount 0 and a below-minimum amount of
            // 300 is listed and adds 300 to totalBelowMinGiven.
            if (totals.discount <= 0 && belowMin <= 0)
                continue;
            add("totalDiscountGiven", totals.discount);
            add("totalBelowMinGiven", belowMin);
            m_discounts.append({*at, QJsonObject{{QStringLiteral("saleId"), row.record.id},
                                                 {QStringLiteral("discountAmount"), totals.discount},
                                                 {QStringLiteral("belowMinAmount"), belowMin},
                                                 {QStringLiteral("grandTotal"), totals.grandTotal},
                                                 {QStringLiteral("recordedAt"), timeText(body, "recordedAt", *at)}}});
        }
    }

    // Adds the sale's lines to the running sums in m_sold, where lines with the same key meet
    // across sales.
    void countItems(const QJsonObject &sale)
    {
        for (const QJsonValue &v : sale.value(QStringLiteral("items")).toArray()) {
            const QJsonObject line = v.toObject();
            // The display name is looked for in two fields in turn, with a fixed word as the last
            // resort, so a best-seller entry has a name to show.
            QString name = line.value(QStringLiteral("itemName")).toString();
            if (name.isEmpty())
                name = line.value(QStringLiteral("productName")).toString();
            if (name.isEmpty())
                name = QStringLiteral("Unknown");
            // Lines are grouped by product id, else service id, else name. The "name:" prefix
            // keeps a name from meeting an equal id. Lines with neither id nor name share the key
            // "name:Unknown".
            QString key = line.value(QStringLiteral("storeProductId")).toString();
            if (key.isEmpty())
                key = line.value(QStringLiteral("storeServiceId")).toString();
            if (key.isEmpty())
                key = QStringLiteral("name:") + name;
            const qint64 quantity = wholeOf(line.value(QStringLiteral("quantity")));
            const QJsonValue total = line.value(QStringLiteral("totalPrice"));
            Sold &sold = m_sold[key];
            // Overwritten by each line, so an item renamed between two sales is shown under the
            // name read last, with the quantities and revenue of both.
            sold.name = name;
            sold.quantity += quantity;
            // A numeric total is used as it stands, even 0. Without one the line counts quantity
            // times unit price: 3 at 250 add 750.
            sold.revenue +=
                total.isDouble() ? wholeOf(total) : quantity * wholeOf(line.value(QStringLiteral("unitPrice")));
        }
    }

    // Orders by revenue, then by quantity: of two items that each brought 900, the one sold 5
    // times comes before the one sold twice. If both are equal, the stable sort keeps the key
    // order of the map.
    QJsonArray topProducts() const
    {
        QList<Sold> all = m_sold.values();
        std::stable_sort(all.begin(), all.end(), [](const Sold &a, const Sold &b) {
            return a.revenue != b.revenue ? a.revenue > b.revenue : a.quantity > b.quantity;
        });
        QJsonArray out;
        for (qsizetype i = 0; i < all.size() && i < kTopProducts; ++i)
            out.append(QJsonObject{{QStringLiteral("name"), all.at(i).name},
                                   {QStringLiteral("quantity"), all.at(i).quantity},
                                   {QStringLiteral("revenue"), all.at(i).revenue}});
        return out;
    }

    // A refund pays back the whole sale it names.
    void addRefunds()
    {
        // Counts for the member who made the refund, who need not be the seller. The sale is
        // looked up by id whatever its date or seller; if it is not found, the refund is still
        // listed, with amount 0.
        for (const auto &row : records("refund")) {
            const auto at = mine(row, "refundedBy", "refundedAt");
            if (!at)
                continue;
            const auto sale = m_store.byId(QStringLiteral("sale"), row.record.parentId);
            const qint64 amount = sale ? saleTotals(sale->body).grandTotal : 0;
            add("totalRefunded", amount);
            m_refunds.append(
                {*at, QJsonObject{{QStringLiteral("id"), row.record.id},
                                  {QStringLiteral("saleId"), row.record.parentId},
                                  {QStringLiteral("amount"), amount},
                                  {QStringLiteral("reason"), textOrNull(row.record.body, "reason")},
                                  {QStringLiteral("refundedAt"), timeText(row.record.body, "refundedAt", *at)}}});
        }
    }

    // Counts credits by the time they were given. creditBalance receives no period, so the paid
    // and remaining amounts are not limited to the repayments between `from` and `to`.
    void addCredits()
    {
        for (const auto &row : records("credit")) {
            const auto at = mine(row, "employeeId", "date");
            if (!at)
                continue;
            const QJsonObject &body = row.record.body;
            const CreditBalance balance = creditBalance(m_store, row.record);
            add("totalCreditGiven", balance.lent);
            m_credits.append({*at, QJsonObject{{QStringLiteral("id"), row.record.id},
                                               {QStringLiteral("storeId"), m_storeId},
                                               {QStringLiteral("customerId"), textOrNull(body, "customerId")},
                                               {QStringLiteral("employeeId"), m_member},
                                               {QStringLiteral("originalAmount"), balance.lent},
                                               {QStringLiteral("amountPaid"), balance.paid},
                                               {QStringLiteral("remainingBalance"), balance.left},
                                               {QStringLiteral("status"), balance.status},
                                               {QStringLiteral("description"), textOrNull(body, "description")},
                                               {QStringLiteral("creditDate"), timeText(body, "date", *at)},
                                               {QStringLiteral("updatedAt"), isoUtcMs(row.updatedAt)}}});
        }
    }

    // Looks at the collector alone: a repayment counts here even if another member gave the credit
    // or it was given before the period.
    void addPayments()
    {
        for (const auto &row : records("credit_payment")) {
            const auto at = mine(row, "collectedByEmployeeId", "date");
            if (!at)
                continue;
            const QJsonObject &body = row.record.body;
            const qint64 paid = wholeOf(body.value(QStringLiteral("amountPaid")));
            add("totalPaymentsCollected", paid);
            // A payment whose method is missing or not a text is shown as "cash"; an empty text is
            // kept.
            const QJsonValue method = textOrNull(body, "paymentMethod");
            m_payments.append(
                {*at, QJsonObject{{QStringLiteral("id"), row.record.id},
                                  {QStringLiteral("creditTransactionId"), row.record.parentId},
                                  {QStringLiteral("storeId"), m_storeId},
                                  {QStringLiteral("customerId"), textOrNull(body, "customerId")},
                                  {QStringLiteral("collectedByEmployeeId"), m_member},
                                  {QStringLiteral("amountPaid"), paid},
                                  {QStringLiteral("paymentMethod"), method.isNull() ? QStringLiteral("cash") : method},
                                  {QStringLiteral("notes"), textOrNull(body, "notes")},
                                  {QStringLiteral("paidAt"), timeText(body, "date", *at)}}});
        }
    }

    // Builds the entry used in both note lists. A status other than "settled" is shown as
    // "pending" with a null settledAt. A settled note without a readable settlement time shows the
    // time of its last update.
    static QJsonObject changeNote(const SyncStore::PulledRecord &row, const QString &storeId, qint64 issuedAt)
    {
        const QJsonObject &body = row.record.body;
        const bool settled = body.value(QStringLiteral("status")).toString() == QLatin1String("settled");
        const qint64 settledAt = instantMs(body.value(QStringLiteral("settledAt"))).value_or(row.updatedAt);
        return QJsonObject{
            {QStringLiteral("id"), row.record.id},
            {QStringLiteral("storeId"), storeId},
            {QStringLiteral("customerId"), textOrNull(body, "customerId")},
            {QStringLiteral("customerName"), body.value(QStringLiteral("customerName")).toString()},
            {QStringLiteral("code"), body.value(QStringLiteral("code")).toString()},
            {QStringLiteral("amount"), wholeOf(body.value(QStringLiteral("amount")))},
            {QStringLiteral("issuedByEmployeeId"), textOrNull(body, "issuedByEmployeeId")},
            {QStringLiteral("settledByEmployeeId"), textOrNull(body, "settledByEmployeeId")},
            {QStringLiteral("status"), settled ? QStringLiteral("settled") : QStringLiteral("pending")},
            {QStringLiteral("saleId"), textOrNull(body, "saleId")},
            {QStringLiteral("issuedAt"), timeText(body, "issuedAt", issuedAt)},
            {QStringLiteral("settledAt"), settled ? timeText(body, "settledAt", settledAt) : QJsonValue()}};
    }

    // A note counts as issued by its issuer, and as settled by whoever settled it (named in
    // the settlement only).
    void addChangeNotes()
    {
        // The two tests are independent and use their own times. A note issued before `from` and
        // settled within the period appears only among the settled ones; one the member issued and
        // settled within it appears in both lists.
        for (const auto &row : records("change_iou")) {
            const QJsonObject &body = row.record.body;
            // Worked out apart from mine(), because the settled list needs the issue time even for
            // a note that another member issued or that was issued outside the period.
            const qint64 issued = instantMs(body.value(QStringLiteral("issuedAt"))).value_or(row.createdAt);
            if (const auto at = mine(row, "issuedByEmployeeId", "issuedAt"))
                m_issued.append({*at, changeNote(row, m_storeId, issued)});
            // Compared directly and not through mine(), whose fallback to the uploader would
            // credit a settlement that names nobody to whoever uploaded the note.
            const QJsonValue settler = body.value(QStringLiteral("settledByEmployeeId"));
            if (body.value(QStringLiteral("status")).toString() != QLatin1String("settled") ||
                settler.toString().trimmed() != m_member)
                continue;
            // Needs its own period check, since mine() tested the issue time.
            const qint64 at = instantMs(body.value(QStringLiteral("settledAt"))).value_or(row.updatedAt);
            if (at >= m_from && at <= m_to)
                m_settled.append({at, changeNote(row, m_storeId, issued)});
        }
    }

    // Swaps are listed with their recorded amounts and add to no total. Their time is given in
    // UTC, not as the device's own text.
    void addSwaps()
    {
        for (const auto &row : records("swap")) {
            const auto at = mine(row, "employeeId", "createdAt");
            if (!at)
                continue;
            const QJsonObject &body = row.record.body;
            m_swaps.append(
                {*at,
                 QJsonObject{{QStringLiteral("id"), row.record.id},
                             {QStringLiteral("swapType"), textOrNull(body, "swapType")},
                             {QStringLiteral("incomingValue"), wholeOf(body.value(QStringLiteral("incomingValue")))},
                             {QStringLiteral("outgoingPrice"), wholeOf(body.value(QStringLiteral("outgoingPrice")))},
                             {QStringLiteral("cashDifference"), wholeOf(body.value(QStringLiteral("cashDifference")))},
                             {QStringLiteral("createdAt"), isoUtcMs(*at)}}});
        }
    }

    // Cancelled invoices are listed but owe nothing.
    void addInvoices()
    {
        // An invoice without a status is shown as "unpaid" and counts towards totalInvoiced;
        // "cancelled" is the one status left out of that sum.
        for (const auto &row : records("invoice")) {
            const auto at = mine(row, "employeeId", "issuedAt");
            if (!at)
                continue;
            const QJsonObject &body = row.record.body;
            const qint64 total = wholeOf(body.value(QStringLiteral("grandTotal")));
            const QString status = body.value(QStringLiteral("status")).toString();
            if (status != QLatin1String("cancelled"))
                add("totalInvoiced", total);
            // A settlement time that can be read is shown whatever the status says; without one
            // the entry has null.
            const auto settled = instantMs(body.value(QStringLiteral("settledAt")));
            m_invoices.append(
                {*at, QJsonObject{{QStringLiteral("id"), row.record.id},
                                  {QStringLiteral("number"), textOrNull(body, "number")},
                                  {QStringLiteral("grandTotal"), total},
                                  {QStringLiteral("status"), status.isEmpty() ? QStringLiteral("unpaid") : status},
                                  {QStringLiteral("issuedAt"), timeText(body, "issuedAt", *at)},
                                  {QStringLiteral("settledAt"),
                                   settled ? timeText(body, "settledAt", *settled) : QJsonValue()}}});
        }
    }

    // A product that is not found gives an empty name, so the stock movement is still listed.
    QString productName(const QString &productId)
    {
        const auto product = m_store.byId(QStringLiteral("product"), productId);
        return product ? productNameOf(product->body) : QString();
    }

    // Sales move stock too; those movements belong to the sales, not to the stock tab.
    void addStockMoves()
    {
        for (const auto &row : records("stock_movement")) {
            const QJsonObject &body = row.record.body;
            if (body.value(QStringLiteral("reason")).toString() == QLatin1String("sale"))
                continue;
            const auto at = mine(row, "createdBy", "createdAt");
            if (!at)
                continue;
            // The sign picks the total and the amount is added without it: a delta of -3 adds 3 to
            // totalStockRemoved. A delta of 0 goes to the added side and changes nothing.
            const qint64 delta = wholeOf(body.value(QStringLiteral("delta")));
            add(delta >= 0 ? "totalStockAdded" : "totalStockRemoved", delta >= 0 ? delta : -delta);
            // The id here is the record's localId, while the other lists give the record's id.
            m_stock.append({*at, QJsonObject{{QStringLiteral("id"), row.record.localId},
                                             {QStringLiteral("delta"), delta},
                                             {QStringLiteral("reason"), textOrNull(body, "reason")},
                                             {QStringLiteral("productName"), productName(row.record.parentId)},
                                             {QStringLiteral("note"), textOrNull(body, "note")},
                                             {QStringLiteral("createdAt"), timeText(body, "createdAt", *at)}}});
        }
    }

    struct Sold {
        QString name;
        qint64 quantity = 0;
        qint64 revenue = 0;
    };

    // Held by reference, so the store must outlive the report.
    SyncStore &m_store;
    QString m_storeId;
    QString m_member;
    qint64 m_from;
    qint64 m_to;
    // Preset to 0 so that the report holds each total even when no record matches; the names are
    // those the passes hand to add().
    QJsonObject m_totals{{QStringLiteral("totalSales"), 0},
                         {QStringLiteral("totalSalesAmount"), 0},
                         {QStringLiteral("totalItemsSold"), 0},
                         {QStringLiteral("totalCreditGiven"), 0},
                         {QStringLiteral("totalPaymentsCollected"), 0},
                         {QStringLiteral("totalDiscountGiven"), 0},
                         {QStringLiteral("totalBelowMinGiven"), 0},
                         {QStringLiteral("totalRefunded"), 0},
                         {QStringLiteral("totalInvoiced"), 0},
                         {QStringLiteral("totalStockAdded"), 0},
                         {QStringLiteral("totalStockRemoved"), 0}};
    // Sums by item key as built in countItems. A QMap keeps its keys sorted, which gives
    // topProducts the same order of ties on each run.
    QMap<QString, Sold> m_sold;
    QList<Line> m_discounts, m_refunds, m_credits, m_payments, m_issued, m_settled, m_swaps, m_invoices, m_stock;
};

} // namespace

namespace BackendTeam {

// The owner, an admin, or the member themselves (a salesperson's own activity).
BackendReply memberActivity(BackendServer &server, BackendRequest &r)
{
    // The right to look is tested before the membership, so someone who may not see the team gets
    // the same refusal whether or not the id belongs to a member.
    const QString memberId = r.pathParams.value(QStringLiteral("employeeId"));
    if (memberId != r.userId && !managesTeam(server, r.storeId, r.userId))
        return notManager();
    if (!member(server, r.storeId, memberId))
        return employeeNotFound();
    // A time that cannot be read ends in a validation error; there is no default period.
    const auto from = instantMs(r.queryValue(QStringLiteral("from")));
    const auto to = instantMs(r.queryValue(QStringLiteral("to")));
    if (!from || !to)
        return BackendAccounts::validationError(QStringLiteral("from and to must be ISO 8601 times"));
    // Equal times are allowed and cover that single millisecond.
    if (*from > *to)
        return BackendAccounts::validationError(QStringLiteral("from must not be after to"));
    // Declared before the report, which keeps a reference to it.
    SyncStore store(server.db());
    ActivityReport report(store, r.storeId, memberId, *from, *to);
    return BackendReply::data(QJsonObject{{QStringLiteral("activity"), report.build()}});
}

} // namespace BackendTeam
