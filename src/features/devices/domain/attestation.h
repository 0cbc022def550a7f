#pragma once

#include "core/utils/currency.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The one-page attestation of a sale or exchange between the shop and a customer: both
// parties, the device each handed over, the balance and the IMEI check.

struct AttestationParty {
    QString name;
    std::optional<QString> cni; // national identity card number
    std::optional<QString> phone;
    std::optional<QString> contact; // one more line: the shop's address or city
};

struct AttestationDevice {
    QString label;
    std::optional<QString> imei;
    qint64 value = 0;
};

struct Attestation {
    QString reference;
    QDateTime date;
    AttestationParty shop;
    AttestationParty customer;
    KivoCurrency currency = KivoCurrency::xaf(); // the amounts are written in it
    AttestationDevice incoming;                  // handed over by the customer
    AttestationDevice outgoing;                  // taken away by the customer
    qint64 cashDifference = 0;                   // positive when the customer paid
    std::optional<QString> paymentMethod;
    std::optional<QString> imeiCheckNote;
    std::optional<QString> note;

    qint64 absoluteDifference() const { return cashDifference < 0 ? -cashDifference : cashDifference; }
};
