#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class AppLocalizations;
class DevicePreferences;

// How the customer paid for a sale. The ids are stored with the sale and uploaded with it:
// they never change.
enum class PaymentMethod { cash, momoMtn, momoOrange, bank, other };

// The methods in their fixed order (the sheet's and fromId's).
const QList<PaymentMethod> &allPaymentMethods();

QString paymentMethodId(PaymentMethod method);
// None or empty text gives cash; otherwise the first method whose id equals the text
// exactly; the invoice spellings "mtn_momo" and "orange_money" read as the matching mobile
// money; anything else gives cash.
PaymentMethod paymentMethodFromId(const std::optional<QString> &id);
QString paymentMethodLabel(PaymentMethod method, const AppLocalizations &l10n);
QColor paymentMethodAccent(PaymentMethod method);
// "PaymentMethod.cash", "PaymentMethod.momoMtn"...
QString paymentMethodName(PaymentMethod method);

// What the payment sheet gives back: the method, and for "other" the note as typed.
struct PaymentChoice {
    PaymentMethod method = PaymentMethod::cash;
    std::optional<QString> note;
    bool operator==(const PaymentChoice &) const = default;
};

// The method a store used last, kept per store in the device's preferences.
namespace LastPaymentMethod {
// The stored method, cash when nothing (or no text) is stored, the box cannot be read or there
// are no preferences.
PaymentMethod read(const DevicePreferences *preferences, const QString &storeId);
// Stores the method's id (nothing without preferences); a failing box is logged, never thrown.
void remember(DevicePreferences *preferences, const QString &storeId, PaymentMethod method);
// The sheet's order: the last method first (unless it is "other"), then the others in their
// order, "other" always last.
QList<PaymentMethod> ordered(const DevicePreferences *preferences, const QString &storeId);
} // namespace LastPaymentMethod
