// The signed-in user's data export: GET "/account/export" answers one JSON object (not
// wrapped in "data") with "exportedAt" and one list per section: the profile, the user's
// stores and, of the stores the user owns, the products, customers, sales with their lines,
// credits with their repayments, change notes and expenses, as the devices uploaded them.
// A salesperson's export holds their profile and store only: the store's books are its
// owner's.
#include "account_store.h"
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

using namespace BackendSync;

namespace {

// The body's value of `key` when it is a text, else null.
QJsonValue text(const QJsonObject &body, const char *key)
{
    // A missing key or a value of another type, such as a number, gives null, so the exported row
    // keeps the field rather than dropping it.
    const QJsonValue v = body.value(QLatin1String(key));
    return v.isString() ? v : QJsonValue();
}

// The body's time text, else the moment the record was stored.
QJsonValue timeOf(const QJsonObject &body, const char *key, qint64 storedAt)
{
    // An empty text falls back to the stored time as well. A text that isn't empty goes out
    // unchanged: it is not parsed or brought to one format.
    const QJsonValue v = body.value(QLatin1String(key));
    return v.isString() && !v.toString().isEmpty() ? v : QJsonValue(isoUtcMs(storedAt));
}

// Gathers the rows of several stores into one list per section. Call add() once for each store,
// then writeInto(); a second add() of the same store would append its rows again.
class StoreExport {
public:
    explicit StoreExport(SyncStore &store) : m_store(store) {}

    // Writes the sections (each a list, empty when no store added rows) into the export.
    void writeInto(QJsonObject &out) const
    {
        // These names must match the ones the rows are appended under: a section missing here
        // would be collected but never written. value() gives an empty array for a section without
        // rows, so each key is present in the export.
        for (const char *section :
             {"products", "customers", "sales", "saleItems", "credits", "creditPayments", "changeIous", "expenses"})
            out.insert(QLatin1String(section), m_sections.value(QLatin1String(section)));
    }

    void add(const QString &storeId)
    {
        // The quantity is taken from the record itself, while the name, prices and unit come from
        // the uploaded body.
        for (const auto &row : m_store.all(QStringLiteral("product"), storeId)) {
            const QJsonObject &b = row.record.body;
            append("products", {{QStringLiteral("id"), row.record.id},
                                {QStringLiteral("storeId"), storeId},
                                {QStringLiteral("name"), productNameOf(b)},
                                {QStringLiteral("category"), text(b, "category")},
                                {QStringLiteral("costPrice"), wholeOf(b.value(QStringLiteral("costPrice")))},
                                {QStringLiteral("sellingPrice"), wholeOf(b.value(QStringLiteral("sellingPrice")))},
                                {QStringLiteral("quantity"), row.record.quantity},
                                {QStringLiteral("unit"), text(b, "unit")}});
        }
        addSales(storeId);
        // Runs before the customers are listed, because their `totalDebt` is looked up in the map
        // it returns. The map is keyed by customer record id, and a customer without credits is
        // not in it and gets 0.
        const QHash<QString, qint64> debts = addCredits(storeId);
        for (const auto &row : m_store.all(QStringLiteral("customer"), storeId)) {
            const QJsonObject &b = row.record.body;
            append("customers", {{QStringLiteral("id"), row.record.id},
                                 {QStringLiteral("storeId"), storeId},
                                 {QStringLiteral("name"), text(b, "name")},
                                 {QStringLiteral("phone"), text(b, "phone")},
                                 {QStringLiteral("totalDebt"), debts.value(row.record.id)},
                                 {QStringLiteral("createdAt"), isoUtcMs(row.createdAt)}});
        }
        for (const auto &row : m_store.all(QStringLiteral("change_iou"), storeId)) {
            const QJsonObject &b = row.record.body;
            // Any status but "settled", a missing one included, is exported as "pending" with a
            // null `settledAt`. A settled note without a usable time of its own takes the record's
            // last update instead.
            const bool settled = b.value(QStringLiteral("status")).toString() == QLatin1String("settled");
            append("changeIous",
                   {{QStringLiteral("id"), row.record.id},
                    {QStringLiteral("storeId"), storeId},
                    {QStringLiteral("issuedAt"), timeOf(b, "issuedAt", row.createdAt)},
                    {QStringLiteral("customerName"), text(b, "customerName")},
                    {QStringLiteral("code"), text(b, "code")},
                    {QStringLiteral("amount"), wholeOf(b.value(QStringLiteral("amount")))},
                    {QStringLiteral("status"), settled ? QStringLiteral("settled") : QStringLiteral("pending")},
                    {QStringLiteral("settledAt"), settled ? timeOf(b, "settledAt", row.updatedAt) : QJsonValue()}});
        }
        for (const auto &row : m_store.all(QStringLiteral("expense"), storeId)) {
            const QJsonObject &b = row.record.body;
            append("expenses", {{QStringLiteral("id"), row.record.id},
                                {QStringLiteral("storeId"), storeId},
                                {QStringLiteral("expenseDate"), timeOf(b, "expenseDate", row.createdAt)},
                                {QStringLiteral("category"), text(b, "category")},
                                {QStringLiteral("description"), text(b, "description")},
                                {QStringLiteral("amount"), wholeOf(b.value(QStringLiteral("amount")))}});
        }
    }

private:
    // The first row of a section creates its list; later stores append to the same one.
    void append(const char *section, const QJsonObject &row) { m_sections[QLatin1String(section)].append(row); }

    // Each sale with its state, "refunded" when a refund of it was recorded (a refund gives
    // back the whole sale) and "completed" otherwise, and the amount given back; its lines
    // carry the sale's state.
    void addSales(const QString &storeId)
    {
        // Refunds are read first, so that each sale below needs just one lookup. A refund's parent
        // id is the sale's id, and several refunds of one sale count once in the set.
        QSet<QString> refunded;
        for (const auto &row : m_store.all(QStringLiteral("refund"), storeId))
            refunded.insert(row.record.parentId);
        QJsonArray &sales = m_sections[QStringLiteral("sales")];
        QJsonArray &items = m_sections[QStringLiteral("saleItems")];
        for (const auto &row : m_store.all(QStringLiteral("sale"), storeId)) {
            const QJsonObject &b = row.record.body;
            const SaleTotals totals = saleTotals(b);
            // A refunded sale reports its whole grand total as given back: with a grand total of
            // 5000, `refundedAmount` is 5000, and without a refund it is 0. The totals themselves
            // stay as they were sold.
            const bool isRefunded = refunded.contains(row.record.id);
            const QString status = isRefunded ? QStringLiteral("refunded") : QStringLiteral("completed");
            sales.append(QJsonObject{{QStringLiteral("id"), row.record.id},
                                     {QStringLiteral("storeId"), storeId},
                                     {QStringLiteral("recordedAt"), timeOf(b, "recordedAt", row.createdAt)},
                                     {QStringLiteral("subtotal"), totals.subtotal},
                                     {QStringLiteral("discountAmount"), totals.discount},
                                     {QStringLiteral("grandTotal"), totals.grandTotal},
                                     {QStringLiteral("paymentMethod"), text(b, "paymentMethod")},
                                     {QStringLiteral("status"), status},
                                     {QStringLiteral("refundedAmount"), isRefunded ? totals.grandTotal : 0}});
            // Lines live inside the sale's body and have no records of their own, so `saleId` is
            // what ties a line to its sale. A body without an `items` array adds no lines.
            for (const QJsonValue &v : b.value(QStringLiteral("items")).toArray()) {
                const QJsonObject line = v.toObject();
                const qint64 quantity = wholeOf(line.value(QStringLiteral("quantity")));
                const qint64 unitPrice = wholeOf(line.value(QStringLiteral("unitPrice")));
                // A numeric total in the line wins, even 0. Otherwise it is worked out: 3 pieces
                // at 500 give 1500.
                const QJsonValue total = line.value(QStringLiteral("totalPrice"));
                // `productName` is used only when `itemName` is missing or not a text; an empty
                // `itemName` is still a text and is kept.
                QJsonValue name = text(line, "itemName");
                if (name.isNull())
                    name = text(line, "productName");
                items.append(QJsonObject{
                    {QStringLiteral("saleId"), row.record.id},
                    {QStringLiteral("productName"), name},
                    {QStringLiteral("quantity"), quantity},
                    {QStringLiteral("unitPrice"), unitPrice},
                    {QStringLiteral("totalPrice"), total.isDouble() ? wholeOf(total) : quantity * unitPrice},
                    {QStringLiteral("status"), status}});
            }
        }
    }

    // The store's credits and repayments; gives each customer's outstanding debt.
    QHash<QString, qint64> addCredits(const QString &storeId)
    {
        // A credit's parent id is its customer's id. Entries start at 0 and add up, so credits
        // with 2000 and 500 left give that customer 2500.
        QHash<QString, qint64> debts;
        for (const auto &row : m_store.all(QStringLiteral("credit"), storeId)) {
            const QJsonObject &b = row.record.body;
            // The row's amounts and status and the customer's debt all come from this one balance,
            // so the credits and the `totalDebt` figures agree with each other.
            const CreditBalance balance = creditBalance(m_store, row.record);
            debts[row.record.parentId] += balance.left;
            append("credits", {{QStringLiteral("id"), row.record.id},
                               {QStringLiteral("storeId"), storeId},
                               {QStringLiteral("customerId"), row.record.parentId},
                               {QStringLiteral("creditDate"), timeOf(b, "date", row.createdAt)},
                               {QStringLiteral("description"), text(b, "description")},
                               {QStringLiteral("originalAmount"), balance.lent},
                               {QStringLiteral("amountPaid"), balance.paid},
                               {QStringLiteral("remainingBalance"), balance.left},
                               {QStringLiteral("status"), balance.status}});
        }
        // Here the parent id is the credit's, not the customer's. These rows are only listed and
        // leave `debts` alone, since that sum is built from what each balance has left.
        for (const auto &row : m_store.all(QStringLiteral("credit_payment"), storeId)) {
            const QJsonObject &b = row.record.body;
            append("creditPayments", {{QStringLiteral("id"), row.record.id},
                                      {QStringLiteral("storeId"), storeId},
                                      {QStringLiteral("creditId"), row.record.parentId},
                                      {QStringLiteral("paidAt"), timeOf(b, "date", row.createdAt)},
                                      {QStringLiteral("amountPaid"), wholeOf(b.value(QStringLiteral("amountPaid")))},
                                      {QStringLiteral("paymentMethod"), text(b, "paymentMethod")},
                                      {QStringLiteral("notes"), text(b, "notes")}});
        }
        return debts;
    }

    // Held by reference and not owned, so the store must outlive this object.
    SyncStore &m_store;
    // Rows by section name, kept across add() calls until writeInto() copies them out.
    QHash<QString, QJsonArray> m_sections;
};

// Builds the reply in order: the account's profile, the list of stores, then the books. Only the
// signed-in user's id decides what is read; no store id is taken from the request.
BackendReply exportAccount(RecordContext &c, BackendRequest &r)
{
    using namespace BackendAccounts;
    // The account is looked up before anything else, so a user id without one ends in a "not
    // found" reply and no partial export.
    const auto a = findAccount(c.server, AccountKey::UserId, r.userId);
    if (!a)
        notFound(QStringLiteral("Account not found."));
    // The creation time is fetched by a query of its own. Parameters count from 1 and columns from
    // 0; without a matching row the time becomes 0.
    SQLite::Statement since(c.store.sql(), "SELECT created_at FROM users WHERE id = ?");
    since.bind(1, r.userId.toStdString());
    const qint64 createdAt = since.executeStep() ? since.getColumn(0).getInt64() : 0;
    QJsonObject out{{QStringLiteral("exportedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("profile"),
                     QJsonObject{{QStringLiteral("fullName"), a->fullName},
                                 {QStringLiteral("phone"), a->phone.isEmpty() ? QJsonValue() : QJsonValue(a->phone)},
                                 {QStringLiteral("email"), a->email.isEmpty() ? QJsonValue() : QJsonValue(a->email)},
                                 {QStringLiteral("createdAt"), isoUtc(createdAt)}}}};
    QJsonArray stores;
    // One collector serves all the stores, so rows of different stores share a list and are told
    // apart by their `storeId`, or for sale lines by their `saleId`.
    StoreExport books(c.store);
    for (const QJsonValue &v : storeList(c.server, r.userId, EmployeeSettings::ForSalespersonMember)) {
        // Fields are picked one by one, so whatever else the store entry holds, its `role` for
        // instance, stays out of the export.
        const QJsonObject store = v.toObject();
        stores.append(QJsonObject{{QStringLiteral("id"), store.value(QStringLiteral("id"))},
                                  {QStringLiteral("name"), store.value(QStringLiteral("name"))},
                                  {QStringLiteral("category"), store.value(QStringLiteral("category"))},
                                  {QStringLiteral("city"), store.value(QStringLiteral("city"))},
                                  {QStringLiteral("currency"), store.value(QStringLiteral("currency"))},
                                  {QStringLiteral("createdAt"), store.value(QStringLiteral("createdAt"))}});
        // This check keeps the books of other people's stores out of the export. Any role other
        // than "owner" leaves the store in the list above but adds none of its records.
        if (store.value(QStringLiteral("role")).toString() == QLatin1String("owner"))
            books.add(store.value(QStringLiteral("id")).toString());
    }
    out.insert(QStringLiteral("stores"), stores);
    // Called even when no store was added, so a user who owns none still gets every section as an
    // empty list. It must come after the loop, as it copies what has been collected so far.
    books.writeInto(out);
    return BackendReply::json(out);
}

} // namespace

// The path names no store, so the route asks for a bearer only, and the handler decides store by
// store what the user may export.
void registerExportRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/account/export"), RouteAccess::Bearer, exportAccount);
}
