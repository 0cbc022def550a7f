#pragma once

#include <QList>
#include <QString>

#include <optional>

// Finds an IMEI in what a barcode reader reports.
namespace ImeiScan {

// The value's digits (every other character dropped, inner ones too) cut left to right into
// stretches of 14 to 16 digits, each the longest available (16 whenever at least 16 remain);
// a remainder shorter than 14 gives none.
QList<QString> candidates(const QString &value);

struct BatchOutcome {
    std::optional<QString> accepted; // the 15 digits of the first good candidate
    std::optional<QString> rejected; // the trimmed value of the last barcode without one
};

// Walks a batch of barcode values in order (absent or blank values skipped) and stops at the
// first candidate that passes the IMEI check without any problem.
BatchOutcome judgeBatch(const QList<std::optional<QString>> &values);

} // namespace ImeiScan
