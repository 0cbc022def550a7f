/*
 * Cuts each scanned value into digit stretches and checks them in turn, ending a batch at its
 * first valid IMEI.
 */
#include "features/devices/domain/imei_scan.h"

#include "core/utils/imei.h"

#include <algorithm>

namespace ImeiScan {

QList<QString> candidates(const QString &value)
{
    const QString digits = Imei::normalise(value);
    QList<QString> out;
    qsizetype at = 0;
    while (digits.size() - at >= 14) {
        // 30 digits give 16 and 14; 29 give 16, and the 13 left over are dropped.
        const qsizetype length = std::min<qsizetype>(16, digits.size() - at);
        out.append(digits.mid(at, length));
        at += length;
    }
    return out;
}

BatchOutcome judgeBatch(const QList<std::optional<QString>> &values)
{
    BatchOutcome outcome;
    for (const std::optional<QString> &value : values) {
        if (!value || value->trimmed().isEmpty())
            continue;
        for (const QString &candidate : candidates(*value)) {
            const ImeiResult result = Imei::check(candidate);
            if (result.isValid()) {
                // A rejection from an earlier value stays set, so the outcome can carry both
                // fields.
                outcome.accepted = result.imei;
                return outcome;
            }
        }
        outcome.rejected = value->trimmed();
    }
    return outcome;
}

} // namespace ImeiScan
