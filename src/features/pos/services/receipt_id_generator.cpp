/*
 * Issues receipt numbers by reading the last counter stored for a store and day, adding one,
 * saving it and formatting the result. The coroutine generate finishes without suspending, since
 * generateNow does all the work in one go.
 */
#include "features/pos/services/receipt_id_generator.h"

#include "core/storage/box_store.h"
#include "core/storage/hive_cache.h"

#include <cmath>

ReceiptIdGenerator::ReceiptIdGenerator(Clock clock) : m_clock(std::move(clock)) {}

QCoro::Task<QString> ReceiptIdGenerator::generate(QString storeId)
{
    co_return generateNow(storeId);
}

QString ReceiptIdGenerator::generateNow(const QString &storeId)
{
    const QDate day = (m_clock ? m_clock() : QDateTime::currentDateTime()).toLocalTime().date();
    const QString key = CacheKeys::receiptSequence(storeId, day);
    Box &box = BoxStore::open(CacheKeys::receiptsBox);
    const QJsonValue stored = box.get(key);
    qint64 last = 0;
    if (!stored.isUndefined()) {
        const double value = stored.toDouble(std::nan(""));
        // A value that is no number becomes NaN and is refused. Up to 9.0e15 a double holds whole
        // numbers exactly, so adding one stays exact.
        if (!stored.isDouble() || value != std::floor(value) || value < 0 || value > 9.0e15)
            throw ReceiptNumberError("the stored receipt counter is not a whole number");
        last = qint64(value);
    }
    const qint64 next = last + 1;
    // The read and the write follow each other with no wait in between; the write is on
    // disk when put returns.
    box.put(key, QJsonValue(double(next)));
    // Four is a minimum width: 7 gives 0007, 12345 stays 12345.
    return QStringLiteral("KIVO-") + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') +
           QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0'));
}
