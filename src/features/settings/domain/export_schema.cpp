#include "features/settings/domain/export_schema.h"

#include "core/utils/currency.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

struct Column {
    const char *key;
    const char *en;
    const char *fr;
    ExportFieldType type;
};

struct Section {
    const char *key;
    const char *en;
    const char *fr;
    QList<Column> columns;
};

using T = ExportFieldType;

const QList<Section> &schema()
{
    static const QList<Section> sections{
        {"profile",
         "Profile",
         "Profil",
         {{"fullName", "Name", "Nom", T::Text},
          {"phone", "Phone", "Téléphone", T::Text},
          {"email", "Email", "E-mail", T::Text},
          {"createdAt", "Since", "Depuis", T::Date}}},
        {"stores",
         "Stores",
         "Boutiques",
         {{"name", "Name", "Nom", T::Text},
          {"category", "Category", "Catégorie", T::Text},
          {"city", "City", "Ville", T::Text},
          {"currency", "Currency", "Devise", T::Text},
          {"createdAt", "Since", "Depuis", T::Date}}},
        {"products",
         "Products",
         "Produits",
         {{"name", "Name", "Nom", T::Text},
          {"category", "Category", "Catégorie", T::Text},
          {"costPrice", "Cost Price", "Prix d'achat", T::Money},
          {"sellingPrice", "Selling Price", "Prix de vente", T::Money},
          {"quantity", "Quantity", "Quantité", T::Number},
          {"unit", "Unit", "Unité", T::Text}}},
        {"customers",
         "Customers",
         "Clients",
         {{"name", "Name", "Nom", T::Text},
          {"phone", "Phone", "Téléphone", T::Text},
          {"totalDebt", "Outstanding debt", "Dette en cours", T::Money},
          {"createdAt", "Since", "Depuis", T::Date}}},
        {"sales",
         "Sales",
         "Ventes",
         {{"recordedAt", "Date", "Date", T::Date},
          {"subtotal", "Subtotal", "Sous-total", T::Money},
          {"discountAmount", "Discount", "Remise", T::Money},
          {"grandTotal", "Total", "Total", T::Money},
          {"paymentMethod", "Method", "Méthode", T::Text},
          {"status", "Status", "Statut", T::Text},
          {"refundedAmount", "Refunded", "Remboursé", T::Money}}},
        {"saleItems",
         "Items sold",
         "Articles vendus",
         {{"productName", "Product", "Produit", T::Text},
          {"quantity", "Quantity", "Quantité", T::Number},
          {"unitPrice", "Unit price", "Prix unitaire", T::Money},
          {"totalPrice", "Total", "Total", T::Money},
          {"status", "Status", "Statut", T::Text}}},
        {"credits",
         "Credits",
         "Crédits",
         {{"creditDate", "Date", "Date", T::Date},
          {"description", "Description", "Description", T::Text},
          {"originalAmount", "Original amount", "Montant initial", T::Money},
          {"amountPaid", "Paid", "Payé", T::Money},
          {"remainingBalance", "Balance", "Solde", T::Money},
          {"status", "Status", "Statut", T::Text}}},
        {"creditPayments",
         "Credit payments",
         "Paiements de crédit",
         {{"paidAt", "Date", "Date", T::Date},
          {"amountPaid", "Amount", "Montant", T::Money},
          {"paymentMethod", "Method", "Méthode", T::Text},
          {"notes", "Notes", "Notes", T::Text}}},
        {"changeIous",
         "Change IOUs",
         "Bons de monnaie",
         {{"issuedAt", "Issued", "Émis", T::Date},
          {"customerName", "Customer", "Client", T::Text},
          {"code", "Code", "Code", T::Text},
          {"amount", "Amount", "Montant", T::Money},
          {"status", "Status", "Statut", T::Text},
          {"settledAt", "Settled", "Réglé", T::Date}}},
        {"expenses",
         "Expenses",
         "Dépenses",
         {{"expenseDate", "Date", "Date", T::Date},
          {"category", "Category", "Catégorie", T::Text},
          {"description", "Description", "Description", T::Text},
          {"amount", "Amount", "Montant", T::Money}}},
    };
    return sections;
}

// A whole amount of a cell (a number, or a text that reads as one); 0 otherwise.
qint64 amountOf(const QJsonValue &value)
{
    double amount = value.toDouble();
    if (value.isString())
        amount = value.toString().trimmed().toDouble();
    return std::isfinite(amount) ? std::llround(amount) : 0;
}

// The sales' totals: what was taken (subtotal, discount and total of the sales not refunded)
// and what was given back.
QJsonObject salesTotals(const QList<QJsonObject> &rows)
{
    qint64 subtotal = 0, discount = 0, total = 0, refunded = 0;
    for (const QJsonObject &row : rows) {
        refunded += amountOf(row.value(QLatin1String("refundedAmount")));
        if (row.value(QLatin1String("status")).toString() == QLatin1String("refunded"))
            continue;
        subtotal += amountOf(row.value(QLatin1String("subtotal")));
        discount += amountOf(row.value(QLatin1String("discountAmount")));
        total += amountOf(row.value(QLatin1String("grandTotal")));
    }
    return QJsonObject{{QStringLiteral("subtotal"), subtotal},
                       {QStringLiteral("discountAmount"), discount},
                       {QStringLiteral("grandTotal"), total},
                       {QStringLiteral("refundedAmount"), refunded}};
}

} // namespace

namespace ExportSchema {

QList<ExportTable> buildTables(const QJsonObject &reply, const AppLocalizations &l10n)
{
    QList<ExportTable> tables;
    for (const Section &section : schema()) {
        ExportTable table;
        table.title = l10n.text(section.en, section.fr);
        for (const Column &c : section.columns)
            table.columns.append({QString::fromLatin1(c.key), l10n.text(c.en, c.fr), c.type});
        const QJsonValue value = reply.value(QLatin1String(section.key));
        if (value.isObject()) {
            table.rows.append(value.toObject());
        } else if (value.isArray()) {
            const QJsonArray list = value.toArray();
            for (const QJsonValue &element : list)
                if (element.isObject())
                    table.rows.append(element.toObject());
        }
        if (qstrcmp(section.key, "sales") == 0 && !table.rows.isEmpty()) {
            table.totals = salesTotals(table.rows);
            table.totalsLabel = l10n.text("Total (refunds left out)", "Total (hors remboursements)");
        }
        tables.append(std::move(table));
    }
    return tables;
}

QString plainText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QString dateText(const QJsonValue &value)
{
    const QString text = plainText(value);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return text;
    return time.toLocalTime().toString(QLatin1String(kDateFormat));
}

QString formatCell(const QJsonValue &value, ExportFieldType type, const KivoNumberFormat &money)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == ExportFieldType::Date)
        return dateText(value);
    if (type == ExportFieldType::Money) {
        bool ok = value.isDouble();
        double amount = value.toDouble();
        if (value.isString())
            amount = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(amount))
            return money.format(std::llround(amount));
    }
    return plainText(value);
}

} // namespace ExportSchema
