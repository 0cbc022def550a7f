/*
 * Draws random codes one at a time and returns the first that no pending note of the store holds,
 * or throws when the allowed draws run out.
 */
#include "features/change_iou/data/code_generator.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/credit_book_ops.h"

#include <QRandomGenerator>

QString CodeGenerator::generateChangeCode(AppDatabase &db, const QString &storeId, const Draw &draw)
{
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
        const quint32 drawn = draw ? draw(kCodeCount) : QRandomGenerator::system()->bounded(quint32(kCodeCount));
        // The remainder keeps a replaced draw in range: 8999 gives 9999, and 9000 wraps to 1000.
        const QString code = QString::number(kFirstCode + qint64(drawn % kCodeCount));
        if (db.creditBook().pendingChangeIousWithCode(storeId, code).isEmpty())
            return code;
    }
    throw ChangeCodeUnavailable("no free change code for the store after " + std::to_string(kMaxDraws) + " draws");
}
