/*
 * Translates a payment method between its enum value, its stored id, its label and its colour, and
 * keeps the last one used per store. Ids go out through paymentMethodId and come back through
 * paymentMethodFromId, which compares the text with the id of each method in the fixed list, so a
 * new method has to be added to that list, to both switches and to the array of names. The
 * last-used functions build on these ids: a std::exception from the preferences is logged and does
 * not reach the caller, and reading then falls back to cash.
 */
#include "features/sales/domain/payment_method.h"

#include "core/storage/device_preferences.h"
#include "core/theme/app_colors.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

#include <QDebug>
#include <QJsonValue>

const QList<PaymentMethod> &allPaymentMethods()
{
    static const QList<PaymentMethod> all = {PaymentMethod::cash, PaymentMethod::momoMtn, PaymentMethod::momoOrange,
                                             PaymentMethod::bank, PaymentMethod::other};
    return all;
}

QString paymentMethodId(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::cash:
        return QStringLiteral("cash");
    case PaymentMethod::momoMtn:
        return QStringLiteral("momo_mtn");
    case PaymentMethod::momoOrange:
        return QStringLiteral("momo_orange");
    case PaymentMethod::bank:
        return QStringLiteral("bank");
    case PaymentMethod::other:
        return QStringLiteral("other");
    }
    // Reached only by a value outside the enum, since the switch returns for each enumerator.
    // Without a default label, the compiler can warn when a new method is not handled.
    return QStringLiteral("cash");
}

QString paymentMethodName(PaymentMethod method)
{
    static const char *const names[] = {"cash", "momoMtn", "momoOrange", "bank", "other"};
    // The enum value is the array index, so the names must stay in the enum's order: momoOrange is
    // 2 and picks the third entry. A method without an entry would read past the end.
    return QStringLiteral("PaymentMethod.") + QLatin1String(names[int(method)]);
}

PaymentMethod paymentMethodFromId(const std::optional<QString> &id)
{
    if (!id || id->isEmpty())
        return PaymentMethod::cash;
    for (PaymentMethod m : allPaymentMethods())
        if (paymentMethodId(m) == *id)
            return m;
    // Sales written when an invoice is paid carry the invoice's spelling of mobile money.
    if (*id == QLatin1String("mtn_momo"))
        return PaymentMethod::momoMtn;
    if (*id == QLatin1String("orange_money"))
        return PaymentMethod::momoOrange;
    return PaymentMethod::cash;
}

QString paymentMethodLabel(PaymentMethod method, const AppLocalizations &l10n)
{
    return CommonStrings(l10n).paymentMethodLabel(paymentMethodId(method));
}

QColor paymentMethodAccent(PaymentMethod method)
{
    switch (method) {
    case PaymentMethod::cash:
        return QColor::fromRgba(KivoColors::success);
    case PaymentMethod::momoMtn:
        return QColor::fromRgba(KivoColors::mobileMoneyYellow);
    case PaymentMethod::momoOrange:
        return QColor::fromRgba(KivoColors::orangeMoney);
    case PaymentMethod::bank:
        return QColor::fromRgba(KivoColors::information);
    case PaymentMethod::other:
        return QColor::fromRgba(KivoColors::secondaryText);
    }
    return QColor::fromRgba(KivoColors::secondaryText);
}

namespace LastPaymentMethod {

PaymentMethod read(const DevicePreferences *preferences, const QString &storeId)
{
    if (!preferences)
        return PaymentMethod::cash;
    try {
        return paymentMethodFromId(preferences->lastPaymentMethod(storeId));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PaymentMethod] last method not read:" << e.what();
        return PaymentMethod::cash;
    }
}

void remember(DevicePreferences *preferences, const QString &storeId, PaymentMethod method)
{
    if (!preferences)
        return;
    try {
        // The id is stored, not the enum's number, so what is stored does not depend on the order
        // of the enum.
        preferences->setLastPaymentMethod(storeId, paymentMethodId(method));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PaymentMethod] last method not stored:" << e.what();
    }
}

QList<PaymentMethod> ordered(const DevicePreferences *preferences, const QString &storeId)
{
    const PaymentMethod last = read(preferences, storeId);
    QList<PaymentMethod> out;
    // "other" is held back here and in the loop, then appended once at the end. With bank used
    // last the result is bank, cash, momoMtn, momoOrange, other; with "other" used last it is the
    // fixed order.
    if (last != PaymentMethod::other)
        out.append(last);
    for (PaymentMethod m : allPaymentMethods())
        if (m != last && m != PaymentMethod::other)
            out.append(m);
    out.append(PaymentMethod::other);
    return out;
}

} // namespace LastPaymentMethod
