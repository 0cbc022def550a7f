/*
 * Gathers what a sale's receipt, credit note and invoice print and hands it to the PDF builder as
 * one ReceiptRequest. The public methods pass a copy of the dependencies to free coroutines, which
 * do the work. These obtain the sale's lines, let documentBase fill the fields the three documents
 * share, add their own amounts, number and layout, and await buildPdf last. Lines come from the
 * local database; for the receipt and the invoice, a synced sale that has none there gets them
 * from the server, and they are stored before use.
 */
#include "features/sales/data/sale_receipt_service.h"

#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/device_preferences.h"
#include "features/pos/services/receipt_id_generator.h"
#include "features/pos/services/receipt_phone.h"
#include "features/pos/services/receipt_service.h"
#include "features/pos/services/store_logo.h"
#include "features/sales/domain/payment_method.h"
#include "features/settings/data/receipt_template_repository.h"
#include "l10n/app_localizations.h"

#include <QJsonArray>
#include <cmath>
#include <stdexcept>

namespace {

using Dependencies = SaleReceiptService::Dependencies;

// Reads a whole number the way the server's lines are read: integers as they are, other
// numbers truncated toward zero, anything else parsed from its text.
qint64 wholeNumber(const QJsonValue &value, qint64 fallback)
{
    if (value.isUndefined() || value.isNull())
        return fallback;
    // The bound lies just under 2^53, up to which a double holds whole numbers exactly; it also
    // keeps the cast to qint64 from overflowing. So 12.9 gives 12, -12.9 gives -12, and 1e16 gives
    // the fallback.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            return fallback;
        return qint64(std::trunc(d));
    }
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        return fallback;
    // The whole text has to be an integer: " 12 " gives 12, while "12.5", "true" and a number too
    // large for qint64 give the fallback.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

// Returns the trimmed text of a field, and an empty string for a missing, null or blank one, so
// callers need a single isEmpty() test. A numeric id is turned into text rather than dropped.
QString nonBlank(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    const QString text = v.isString() ? v.toString() : v.toVariant().toString();
    return text.trimmed();
}

// GET "/sales/<server id>?storeId=<store id>" (kept out of the coroutines).
QCoro::Task<ApiResponse> fetchSale(ApiClient &api, const QString &serverId, const QString &storeId)
{
    ApiQuery query;
    query.append(std::make_pair(QStringLiteral("storeId"), QVariant(storeId)));
    return api.client().get(ApiPath::build(u"/sales/{}", {PathId(serverId)}), query);
}

// The lines of the server's sale reply, as local rows of the sale; empty when the reply holds
// none.
QList<LocalSaleItemsCompanion> linesOfReply(const ApiResponse &reply, const QString &saleId)
{
    // A refused or malformed reply is treated like one without lines, so the caller has one case
    // to handle and stores nothing.
    if (reply.statusCode < 200 || reply.statusCode >= 300 || !reply.data.isObject())
        return {};
    const QJsonValue dataValue = reply.data.toObject().value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return {};
    QJsonObject data = dataValue.toObject();
    // Two shapes are accepted: the items directly under "data", or one level deeper under
    // "data.sale".
    if (data.value(QStringLiteral("sale")).isObject())
        data = data.value(QStringLiteral("sale")).toObject();
    const QJsonValue itemsValue = data.value(QStringLiteral("items"));
    if (!itemsValue.isArray())
        return {};
    const QJsonArray list = itemsValue.toArray();
    QList<LocalSaleItemsCompanion> rows;
    for (int i = 0; i < list.size(); ++i) {
        // The index still advances past a skipped entry, so ids follow the position in the reply:
        // with the second of three entries unreadable, the rows end in _remote_0 and _remote_2.
        if (!list.at(i).isObject())
            continue;
        const QJsonObject o = list.at(i).toObject();
        LocalSaleItemsCompanion row;
        row.id = saleId + QStringLiteral("_remote_") + QString::number(i);
        row.saleId = saleId;
        // The store's own product id is preferred to the general one. A line with neither gets an
        // id made from the sale and its position, which keeps two such lines of one sale from
        // being taken for the same product.
        QString productId = nonBlank(o, "storeProductId");
        if (productId.isEmpty())
            productId = nonBlank(o, "productId");
        if (productId.isEmpty())
            productId = QStringLiteral("remote_%1_%2").arg(saleId).arg(i);
        row.productId = productId;
        const QString name = nonBlank(o, "productName");
        row.productName = name.isEmpty() ? QStringLiteral("Item %1").arg(i + 1) : name;
        // Missing numbers still give a usable line: the quantity falls back to 1 and the price to
        // 0. Without a total, quantity 3 at 250 gives 750; a total the server did send is kept
        // even when it differs from that product.
        const qint64 quantity = wholeNumber(o.value(QStringLiteral("quantity")), 1);
        const qint64 unitPrice = wholeNumber(o.value(QStringLiteral("unitPrice")), 0);
        row.quantity = quantity;
        row.unitPrice = unitPrice;
        row.totalPrice = wholeNumber(o.value(QStringLiteral("totalPrice")), quantity * unitPrice);
        row.costPrice = wholeNumber(o.value(QStringLiteral("costPrice")), 0);
        rows.append(row);
    }
    return rows;
}

// The coroutines take their dependencies by value: they may outlive the service.
QCoro::Task<QList<LocalSaleItem>> ensureItems(Dependencies deps, QString saleId, StoreModel store)
{
    const std::shared_ptr<AppDatabase> db = deps.database;
    if (!db)
        co_return QList<LocalSaleItem>();
    try {
        // Local lines win: when there are some, the server is not asked and nothing is
        // overwritten.
        QList<LocalSaleItem> items = db->sales().getSaleItems(saleId);
        if (!items.isEmpty())
            co_return items;
        const std::optional<LocalSale> sale = db->sales().getSale(saleId);
        // A sale that is not marked synced is not looked up remotely. The lookup also ends here
        // when the sale row is unknown or no API client was given.
        if (!sale || sale->syncStatus != QLatin1String("synced") || !deps.api)
            co_return QList<LocalSaleItem>();
        // A blank remote id counts as none, and the sale's local id is then used in the request
        // path.
        const QString remote = sale->remoteId.value_or(QString()).trimmed();
        const QString serverId = remote.isEmpty() ? saleId : remote;
        auto request = fetchSale(*deps.api, serverId, store.id);
        const ApiResponse reply = co_await std::move(request);
        const QList<LocalSaleItemsCompanion> rows = linesOfReply(reply, saleId);
        if (rows.isEmpty())
            co_return QList<LocalSaleItem>();
        // The lines are read back after saving, so the caller gets stored rows of the same type
        // and from the same query as in the local case.
        db->sales().saveServerSaleItems(rows);
        co_return db->sales().getSaleItems(saleId);
    } catch (const std::exception &e) {
        // Failures of the database and of the awaited request both end here. The receipt and
        // invoice builders then see an empty list and raise their own error.
        qWarning().noquote() << "[SaleCompleted] sale lines not recovered:" << e.what();
        co_return QList<LocalSaleItem>();
    }
}

const AppLocalizations &localizationsFor(const QString &language)
{
    // Any code other than "fr" falls back to English.
    return language == QLatin1String("fr") ? AppLocalizations::french() : AppLocalizations::english();
}

// What every document of a sale prints the same way: the store's currency, the lines with
// the identifiers of the pieces sold, the tax setting, the layout, the real payment method.
ReceiptRequest documentBase(AppDatabase &db, const DevicePreferences *preferences, const QString &saleId,
                            const QList<LocalSaleItem> &items, const StoreModel &store, const QString &language)
{
    // Amounts, number, dates, layout, place and customer are left for the caller to set, because
    // they differ between the documents.
    ReceiptRequest request;
    request.currency = currencyForCode(store.currency);
    request.items = items;
    request.languageCode = language;
    request.saleId = saleId;
    request.storeName = store.name;
    // A product sold on several lines is listed once, in order of first appearance, before its
    // identifiers are looked up for this sale.
    QStringList productIds;
    for (const LocalSaleItem &item : items)
        if (!productIds.contains(item.productId))
            productIds.append(item.productId);
    request.itemIdentifiers = db.sales().receiptIdentifiersForSale(productIds, saleId);
    // Without preferences, or without a tax setting for this store, the request keeps its default
    // tax fields.
    if (const std::optional<TaxConfig> tax = preferences ? preferences->taxConfig(store.id) : std::nullopt) {
        request.taxPercent = tax->percent;
        request.taxLabel = tax->label;
    }
    // The method is read from the stored row, not from the caller, because
    // SaleReceiptService::Sale does not carry it. If the row is missing, the field keeps its
    // default.
    if (const auto row = db.sales().getSale(saleId))
        request.paymentMethod = paymentMethodLabel(paymentMethodFromId(row->paymentMethod), localizationsFor(language));
    return request;
}

// The store's address when it has one, else its city.
std::optional<QString> storeLocation(const StoreModel &store)
{
    const QString address = store.address.value_or(QString()).trimmed();
    // An address made of spaces counts as none, so the city is printed instead of an empty line.
    return address.isEmpty() ? std::optional<QString>(store.city) : address;
}

QCoro::Task<ReceiptTemplate> layoutOf(Dependencies deps, QString storeId)
{
    if (!deps.templates)
        co_return ReceiptTemplate::standard();
    auto layoutTask = deps.templates->forStore(storeId);
    co_return co_await std::move(layoutTask);
}

QCoro::Task<QByteArray> buildPdf(ReceiptRequest request)
{
    // The service lives in this coroutine's frame, so it stays alive until the awaited PDF is
    // finished. Callers awaiting buildPdf need not keep one themselves.
    ReceiptService service;
    auto pdfTask = service.generateReceipt(std::move(request));
    co_return co_await std::move(pdfTask);
}

QCoro::Task<SaleReceiptService::Receipt> buildSaleReceipt(Dependencies deps, SaleReceiptService::Sale sale,
                                                          StoreModel store, QString language)
{
    if (!deps.database)
        throw std::runtime_error("no database");
    // Taken before the first co_await, so a session that changes while lines, logo or layout are
    // loading does not alter the phone on this receipt.
    const std::optional<QString> storePhone = receiptPhone(deps.preferences.get(), store, deps.session.get());

    auto itemsTask = ensureItems(deps, sale.saleId, store);
    const QList<LocalSaleItem> items = co_await std::move(itemsTask);
    // ensureItems reports its failures as an empty list, so this one test covers both a sale
    // without lines and lines that could not be fetched.
    if (items.isEmpty())
        throw std::runtime_error("the sale has no lines");

    // A sale keeps the number its first receipt was printed under: every later copy carries it.
    AppDatabase &db = *deps.database;
    QString number;
    if (const std::optional<QString> kept = db.sales().saleReceiptNumber(sale.saleId)) {
        number = *kept;
    } else {
        // A new number is generated only when none is kept for the sale, so reprinting does not
        // use one up.
        ReceiptIdGenerator numbers;
        auto numberTask = numbers.generate(store.id);
        const QString fresh = co_await std::move(numberTask);
        // The document prints the number this call returns, not the generated one directly, so
        // paper and database agree on it.
        number = db.sales().keepSaleReceiptNumber(sale.saleId, store.id, fresh);
    }

    ReceiptRequest request = documentBase(db, deps.preferences.get(), sale.saleId, items, store, language);
    // With a blank customer name no lookup is made, and the contact's phone and address go into
    // the request as they were default-constructed.
    CustomerContact customer;
    const QString trimmedCustomer = sale.customerName.value_or(QString()).trimmed();
    if (!trimmedCustomer.isEmpty())
        customer = db.sales().customerContactByName(trimmedCustomer, store.id);

    auto logoTask = StoreLogo::bytes(store.logoUrl);
    const std::optional<QByteArray> logo = co_await std::move(logoTask);
    auto layoutTask = layoutOf(deps, store.id);
    request.layout = co_await std::move(layoutTask);

    // These amounts come from the sale passed in; they are neither recomputed from the lines nor
    // read again from the database.
    request.discountAmount = sale.discountAmount;
    request.grandTotal = sale.totalAmount;
    request.subtotal = sale.subtotal;
    request.receiptNumber = number;
    request.recordedAt = sale.timestamp;
    request.storeLocation = storeLocation(store);
    request.customerPhone = customer.phone;
    request.customerAddress = customer.address;
    request.customerName = sale.customerName;
    request.storePhone = storePhone;
    request.storeLogoBytes = logo;
    // The request is moved away here, so the result below takes its number from the separate
    // variable.
    auto pdfTask = buildPdf(std::move(request));
    const QByteArray pdf = co_await std::move(pdfTask);
    co_return SaleReceiptService::Receipt{number, pdf};
}

QCoro::Task<std::optional<SaleReceiptService::Receipt>> buildSaleRefundReceipt(Dependencies deps, LocalSale sale,
                                                                               StoreModel store,
                                                                               std::optional<QString> reason,
                                                                               QDateTime refundedAt, QString language)
{
    if (!deps.database)
        throw std::runtime_error("no database");
    AppDatabase &db = *deps.database;
    // The lines kept on this device only: nothing is fetched for a credit note.
    const QList<LocalSaleItem> items = db.sales().getSaleItems(sale.id);
    // An absent value, not an exception, tells the caller that there is nothing to print; the test
    // comes before the number is generated, so none is used up.
    if (items.isEmpty())
        co_return std::nullopt;

    // Unlike the receipt's, this number is not stored with the sale here: building the credit note
    // again asks the generator again.
    ReceiptIdGenerator numbers;
    auto numberTask = numbers.generate(store.id);
    const QString number = QStringLiteral("REFUND-") + co_await std::move(numberTask);

    ReceiptRequest request = documentBase(db, deps.preferences.get(), sale.id, items, store, language);
    auto logoTask = StoreLogo::bytes(store.logoUrl);
    const std::optional<QByteArray> logo = co_await std::move(logoTask);
    auto layoutTask = layoutOf(deps, store.id);
    request.layout = co_await std::move(layoutTask);

    // The credit note carries the amounts of the whole sale as recorded, since a refund here
    // covers the full sale.
    request.discountAmount = sale.discountAmount;
    request.grandTotal = sale.grandTotal;
    request.subtotal = sale.subtotal;
    request.receiptNumber = number;
    // The sale's own time and the refund's time are separate fields, and the request carries both.
    request.recordedAt = sale.recordedAt;
    request.storeLocation = store.city;
    request.isRefund = true;
    request.refundReason = reason;
    request.refundedAt = refundedAt;
    request.storeLogoBytes = logo;
    auto pdfTask = buildPdf(std::move(request));
    const QByteArray pdf = co_await std::move(pdfTask);
    co_return SaleReceiptService::Receipt{number, pdf};
}

QCoro::Task<SaleReceiptService::Receipt> buildSaleInvoice(Dependencies deps, LocalSale sale, StoreModel store,
                                                          QString language)
{
    if (!deps.database)
        throw std::runtime_error("no database");
    const std::optional<QString> storePhone = receiptPhone(deps.preferences.get(), store, deps.session.get());

    // Lines may be fetched from the server here, as for the receipt, so an invoice can be built
    // for a synced sale whose lines are not on this device.
    auto itemsTask = ensureItems(deps, sale.id, store);
    const QList<LocalSaleItem> items = co_await std::move(itemsTask);
    if (items.isEmpty())
        throw std::runtime_error("the sale has no lines");

    ReceiptRequest request = documentBase(*deps.database, deps.preferences.get(), sale.id, items, store, language);
    request.isInvoice = true;
    // The invoice starts from the standard layout with A4 paper and does not consult the store's
    // template, nor does it load the logo.
    request.layout = ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::a4});
    request.discountAmount = sale.discountAmount;
    request.grandTotal = sale.grandTotal;
    request.subtotal = sale.subtotal;
    request.receiptNumber = SaleReceiptService::invoiceNumber(sale.recordedAt);
    request.recordedAt = sale.recordedAt;
    request.storeLocation = storeLocation(store);
    request.customerName = sale.customerName;
    request.storePhone = storePhone;
    // Copied before the request is moved into buildPdf, because the result needs the number
    // afterwards.
    const QString number = request.receiptNumber;
    auto pdfTask = buildPdf(std::move(request));
    const QByteArray pdf = co_await std::move(pdfTask);
    co_return SaleReceiptService::Receipt{number, pdf};
}

} // namespace

SaleReceiptService::SaleReceiptService(Dependencies deps) : m_deps(std::move(deps)) {}

OpsWatch<std::optional<LocalSale>> SaleReceiptService::watchSale(const QString &saleId, QObject *parent) const
{
    // An empty handle spares callers a separate check for a missing database.
    if (!m_deps.database)
        return {};
    return m_deps.database->sales().watchSale(saleId, parent);
}

QCoro::Task<QList<LocalSaleItem>> SaleReceiptService::ensureSaleItems(QString saleId, StoreModel store)
{
    // m_deps is copied into the coroutine while the arguments are moved. The copied shared
    // pointers keep the database and the API client alive even if this service is destroyed before
    // the task ends.
    return ensureItems(m_deps, std::move(saleId), std::move(store));
}

QCoro::Task<SaleReceiptService::Receipt> SaleReceiptService::buildReceipt(Sale sale, StoreModel store,
                                                                          QString languageCode)
{
    return buildSaleReceipt(m_deps, std::move(sale), std::move(store), std::move(languageCode));
}

QCoro::Task<std::optional<SaleReceiptService::Receipt>>
SaleReceiptService::buildRefundReceipt(LocalSale sale, StoreModel store, std::optional<QString> reason,
                                       QDateTime refundedAt, QString languageCode)
{
    return buildSaleRefundReceipt(m_deps, std::move(sale), std::move(store), std::move(reason), std::move(refundedAt),
                                  std::move(languageCode));
}

QCoro::Task<SaleReceiptService::Receipt> SaleReceiptService::buildInvoice(LocalSale sale, StoreModel store,
                                                                          QString languageCode)
{
    return buildSaleInvoice(m_deps, std::move(sale), std::move(store), std::move(languageCode));
}

QString SaleReceiptService::invoiceNumber(const QDateTime &recordedAt)
{
    // A sale recorded at 14:07:09 local time gets a number ending in -140709. It is derived from
    // the sale alone, so no counter is read or advanced.
    return QStringLiteral("INV-") + recordedAt.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

SaleReceiptService::Sale SaleReceiptService::Sale::of(const LocalSale &row)
{
    // The values are matched by position to the fields of Sale. The three amounts share one type,
    // so a swapped order would compile and print wrong figures: the grand total must come first,
    // then the subtotal, then the discount.
    return Sale{row.id, row.grandTotal, row.subtotal, row.discountAmount, row.recordedAt, row.customerName};
}
