#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

class AppDatabase;

// Every draw of a change-note code met a code that a pending note of the store holds.
class ChangeCodeUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The four-digit codes of change notes: "1000" to "9999" (never a leading zero), drawn from
// the operating system's cryptographic random source, and unique among the pending notes of
// one store (a settled note's code, or another store's, may be drawn again).
class CodeGenerator {
public:
    static constexpr int kFirstCode = 1000;
    static constexpr int kCodeCount = 9000;
    // Draws before giving up, so that a store whose codes are all held fails instead of
    // drawing for ever.
    static constexpr int kMaxDraws = 100;

    // A number drawn uniformly from 0 to bound - 1.
    using Draw = std::function<quint32(quint32 bound)>;

    // A code that no pending note of the store holds. `draw` replaces the random source
    // (tests). Throws ChangeCodeUnavailable after kMaxDraws draws that all met pending codes,
    // and DatabaseError when the notes cannot be read.
    static QString generateChangeCode(AppDatabase &db, const QString &storeId, const Draw &draw = {});
};
