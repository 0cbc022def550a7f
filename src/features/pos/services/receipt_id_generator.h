#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class ReceiptNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receipt numbers "KIVO-" + yyyyMMdd + "-" + a counter of at least four digits, counted per
// store and per local day on this device in the box "receipts".
class ReceiptIdGenerator {
public:
    using Clock = std::function<QDateTime()>;
    // The clock gives the local time the day is taken from (default: now).
    explicit ReceiptIdGenerator(Clock clock = {});

    // Throws ReceiptNumberError (or BoxError) when the counter cannot be read or written.
    QCoro::Task<QString> generate(QString storeId);
    QString generateNow(const QString &storeId);

private:
    Clock m_clock;
};
