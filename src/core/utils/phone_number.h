#pragma once

#include <QString>

#include <optional>

// Phone numbers of the sign-up and sign-in fields. Every operation takes the country
// dial code (such as "+237").
class PhoneNumber {
public:
    // The national significant number in the typed text: digits only, without a leading
    // "+" or "00", without the dial code's digits at the start and without trunk zeros.
    static QString national(const QString &dialCode, const QString &input);
    // "+" (when the dial code lacks it), the dial code and the national number.
    static QString e164(const QString &dialCode, const QString &input);
    // The national length for a known dial code (exact match, "+" included); else nothing.
    static std::optional<int> expectedDigits(const QString &dialCode);
    // The national length is the dial code's; for an unknown dial code, 7 to 15 digits.
    static bool isPlausible(const QString &dialCode, const QString &input);
};
