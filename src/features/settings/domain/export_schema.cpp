/*
 * Turns the JSON reply of an account export into titled tables, and single JSON values into cell
 * text. A static schema drives the first part: buildTables walks its sections in order, translates
 * the titles, pulls the matching rows out of the reply and adds totals to the sales. The second
 * part is layered: reportCell words stored codes on top of formatCell, which sends dates to
 * dateText and falls back on plainText. Dates try a hand-written path first and Qt's parser
 * second, and both must give the same text.
 */
#include "features/settings/domain/export_schema.h"

#include "core/utils/currency.h"
#include "features/expenses/domain/expense_book.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <cmath>
#include <optional>

namespace {

// The key serves both as the JSON field name and as the resolved column's key, so it must match
// the reply exactly. It is read as Latin-1 and should stay ASCII.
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

// Built on the first call and shared by reference afterwards. The order of sections and columns
// here is the order buildTables hands out.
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
        // Added before the status test, so refunded sales still count here. A completed sale of
        // 900 and a refunded one of 500, with 500 given back, close with a grandTotal of 900 and a
        // refundedAmount of 500.
        refunded += amountOf(row.value(QLatin1String("refundedAmount")));
        if (row.value(QLatin1String("status")).toString() == QLatin1String("refunded"))
            continue;
        subtotal += amountOf(row.value(QLatin1String("subtotal")));
        discount += amountOf(row.value(QLatin1String("discountAmount")));
        total += amountOf(row.value(QLatin1String("grandTotal")));
    }
    // These keys repeat the column keys of the "sales" section, which is how a total finds its
    // column; rename them together.
    return QJsonObject{{QStringLiteral("subtotal"), subtotal},
                       {QStringLiteral("discountAmount"), discount},
                       {QStringLiteral("grandTotal"), total},
                       {QStringLiteral("refundedAmount"), refunded}};
}

// The export's own words beside the schema's titles.
class ExportSchemaStrings : public StringTable {
public:
    using StringTable::StringTable;
    QString salesTotalsLabel() const { return t("Total (refunds left out)", "Total (hors remboursements)"); }

    // The state of a row of `section`; none for a state it does not know.
    std::optional<QString> state(const QString &section, const QString &code) const
    {
        // The section has to be part of the lookup because one code is worded differently by
        // section: "settled" is "Soldé" for a credit and "Réglé" for a change note. Codes match
        // exactly, including case; the caller trims them.
        if (section == QLatin1String("sales") || section == QLatin1String("saleItems")) {
            if (code == QLatin1String("completed"))
                return t("Completed", "Terminée");
            if (code == QLatin1String("refunded"))
                return t("Refunded", "Remboursée");
        } else if (section == QLatin1String("credits")) {
            if (code == QLatin1String("settled"))
                return t("Settled", "Soldé");
            if (code == QLatin1String("partial"))
                return t("Partly paid", "Payé en partie");
            if (code == QLatin1String("outstanding"))
                return t("Outstanding", "En cours");
        } else if (section == QLatin1String("changeIous")) {
            if (code == QLatin1String("settled"))
                return t("Settled", "Réglé");
            if (code == QLatin1String("pending"))
                return t("Pending", "En attente");
        }
        // An empty result, rather than an empty string, lets reportCell fall back on the cell's
        // own text.
        return std::nullopt;
    }
};

} // namespace

namespace ExportSchema {

QList<ExportTable> buildTables(const QJsonObject &reply, const AppLocalizations &l10n)
{
    QList<ExportTable> tables;
    for (const Section &section : schema()) {
        ExportTable table;
        table.key = QString::fromLatin1(section.key);
        table.title = l10n.text(section.en, section.fr);
        for (const Column &c : section.columns)
            table.columns.append({QString::fromLatin1(c.key), l10n.text(c.en, c.fr), c.type});
        // A key missing from the reply yields an undefined value, which fails both tests below and
        // leaves the table with its titles but no rows.
        const QJsonValue value = reply.value(QLatin1String(section.key));
        if (value.isObject()) {
            table.rows.append(value.toObject());
        } else if (value.isArray()) {
            // The list is const so that the loop uses const iterators and does not detach the
            // shared array.
            const QJsonArray list = value.toArray();
            for (const QJsonValue &element : list)
                if (element.isObject())
                    table.rows.append(element.toObject());
        }
        // qstrcmp compares the characters, since the key is a plain char pointer. Without rows the
        // totals stay unset, so no closing line of zeros appears.
        if (qstrcmp(section.key, "sales") == 0 && !table.rows.isEmpty()) {
            table.totals = salesTotals(table.rows);
            table.totalsLabel = ExportSchemaStrings(l10n).salesTotalsLabel();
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
        // Below 9.0e15, which is under 2^53, a whole double is exact and fits qint64. 1e15 thus
        // prints all its digits, where the 'g' form would give "1e+15".
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3".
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

namespace {

// The UTC second of the server's own form "yyyy-MM-ddTHH:mm:ss[.f{1,3}]Z", or none for any
// other text (which takes Qt's full parser).
std::optional<qint64> serverUtcSeconds(QStringView text)
{
    const qsizetype n = text.size();
    // 20 characters is the form without a fraction, 22 to 24 the form with one to three digits; 21
    // would be a dot with no digit. This check also keeps the fixed indexes below inside the text.
    if (n != 20 && (n < 22 || n > 24))
        return std::nullopt;
    // Reads an unsigned decimal field, or gives -1 as soon as a character is not an ASCII digit.
    // Callers pass at most four digits, so the int cannot overflow.
    const auto digits = [&](qsizetype at, qsizetype count) {
        int v = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + int(c - u'0');
        }
        return v;
    };
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
        text[n - 1] != u'Z')
        return std::nullopt;
    // The fraction is checked but then dropped, as the output stops at minutes. With n = 24 it
    // spans indexes 20 to 22, just before the "Z".
    if (n > 20 && (text[19] != u'.' || digits(20, n - 21) < 0))
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // A year of -1 from a failed read is caught by the lower bound too. QDate::isValid rejects
    // impossible days such as 30 February; a second of 60 or an hour of 24 is left to Qt's parser.
    if (year < 1000 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || !QDate::isValid(year, month, day))
        return std::nullopt;
    // "1970-01-02T01:02:03Z" is 1 day, so 86400 + 3600 + 120 + 3 = 90123.
    const qint64 days = QDate(year, month, day).toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// "yyyy-MM-dd HH:mm" of a second counted on the local clock; empty outside the years
// 1000-9999.
QString wallClockText(qint64 localSeconds)
{
    // Rounds down for negative seconds too, where plain division would round towards zero. For -1
    // it gives day -1, leaving 86399 seconds in the day: 23:59 on 1969-12-31.
    const qint64 days = localSeconds >= 0 ? localSeconds / 86400 : -((-localSeconds + 86399) / 86400);
    const qint64 inDay = localSeconds - days * 86400;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    // The local offset can push a time over the edge, as from the last hour of 9999 into 10000,
    // which put could not write in four digits.
    if (date.year() < 1000 || date.year() > 9999)
        return {};
    char out[16];
    // Fills the field from its last digit backwards, padding with zeros: value 3 in width 2
    // becomes "03".
    const auto put = [&out](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    out[4] = '-';
    put(5, date.month(), 2);
    out[7] = '-';
    put(8, date.day(), 2);
    out[10] = ' ';
    put(11, int(inDay / 3600), 2);
    out[13] = ':';
    put(14, int(inDay % 3600 / 60), 2);
    // The buffer has no terminating zero, so the length must be passed.
    return QString::fromLatin1(out, 16);
}

} // namespace

// Looks up the local offset for the hour starting at hourStart, which must be a multiple of 3600.
// Eight consecutive hours take eight different slots; hours 8 apart share one, and the later
// replaces the earlier.
std::optional<qint64> ExportDates::offsetThroughHour(qint64 hourStart)
{
    Hour &slot = m_recent[size_t(hourStart / 3600) % m_recent.size()];
    // The known flag is needed because an untouched slot has start 0, which is itself a real hour.
    // A stored "no offset" is returned here as well, so a difficult hour is not examined again
    // while it holds its slot.
    if (slot.known && slot.start == hourStart)
        return slot.offset;
    const auto offsetAt = [](qint64 s) {
        return qint64(QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toLocalTime().offsetFromUtc());
    };
    const qint64 first = offsetAt(hourStart);
    const qint64 last = offsetAt(hourStart + 3599);
    // Differing ends mean the clock changed within the hour, so no single offset fits. An offset
    // such as 561 seconds is refused too, since it is not a whole number of minutes.
    slot = Hour{hourStart, first == last && first % 60 == 0 ? std::optional<qint64>(first) : std::nullopt, true};
    return slot.offset;
}

QString ExportDates::text(const QJsonValue &value)
{
    const QString text = plainText(value);
    // The server's own form goes the short way: parsed by hand and moved by the local offset
    // of its hour, which gives what the full conversion below gives.
    if (const auto utc = serverUtcSeconds(text)) {
        // The double modulo keeps the remainder positive before 1970: for -1 it is 3599, so the
        // hour starts at -3600 and not at 0.
        const qint64 hourStart = *utc - ((*utc % 3600) + 3600) % 3600;
        if (const auto offset = offsetThroughHour(hourStart)) {
            const QString local = wallClockText(*utc + *offset);
            if (!local.isEmpty())
                return local;
        }
    }
    // Reached for other ISO forms, for hours without one usable offset and for years wallClockText
    // refuses. Empty text does not parse either, so null ends as an empty cell.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return text;
    return time.toLocalTime().toString(QLatin1String(kDateFormat));
}

QString dateText(const QJsonValue &value)
{
    // A fresh object per call remembers no hours between cells; code writing many dates should
    // keep its own ExportDates.
    return ExportDates().text(value);
}

QString formatCell(const QJsonValue &value, ExportFieldType type, const KivoNumberFormat &money)
{
    // Tested before the type, so that a missing amount stays blank instead of being formatted as
    // zero.
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == ExportFieldType::Date)
        return dateText(value);
    if (type == ExportFieldType::Money) {
        // A number is accepted at once, while a string sets ok by whether it parses. Text such as
        // "abc", or a bool, falls through to plainText and stays visible.
        bool ok = value.isDouble();
        double amount = value.toDouble();
        if (value.isString())
            amount = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(amount))
            return money.format(std::llround(amount));
    }
    return plainText(value);
}

QString reportCell(const QString &section, const ResolvedColumn &column, const QJsonValue &value,
                   const KivoNumberFormat &money, const AppLocalizations &l10n)
{
    // Computed first because it is also the fallback for codes without wording; it keeps the
    // original spaces, while the lookups below use the trimmed code.
    const QString cell = formatCell(value, column.type, money);
    if (column.type != ExportFieldType::Text || !value.isString())
        return cell;
    const QString code = value.toString().trimmed();
    if (column.key == QLatin1String("paymentMethod"))
        return CommonStrings(l10n).paymentMethodLabel(code);
    // "status" means different things by section, so the section goes along; "paymentMethod" above
    // is worded the same in sales and credit payments.
    if (column.key == QLatin1String("status"))
        return ExportSchemaStrings(l10n).state(section, code).value_or(cell);
    if (column.key == QLatin1String("category") && section == QLatin1String("stores"))
        return CommonStrings(l10n).storeCategoryLabel(code);
    // The known keys are compared in lower case, and a category outside them keeps the user's
    // text. Product categories match neither category test and are returned as written.
    if (column.key == QLatin1String("category") && section == QLatin1String("expenses") && !code.isEmpty() &&
        ExpenseBook::categoryKeys().contains(code.toLower()))
        return CommonStrings(l10n).expenseCategoryLabel(code);
    return cell;
}

} // namespace ExportSchema
