#pragma once

#include <QString>

#include <optional>

// The one IMEI rule of the application: every place that takes an IMEI judges it with
// Imei::check and keys it by Imei::normalise.

enum class ImeiProblem {
    Empty,         // no digit at all
    NotNumeric,    // the text holds an ASCII letter
    WrongLength,   // digits, but not exactly 15 of them
    BadCheckDigit, // 15 digits that fail the Luhn check
};

struct ImeiResult {
    QString imei; // the digits of the judged text; empty only for ImeiProblem::Empty
    std::optional<ImeiProblem> problem;

    bool isValid() const { return !problem.has_value(); }
    // notNumeric and wrongLength make the IMEI unusable; a bad check digit only warns.
    bool isUnusable() const { return problem == ImeiProblem::NotNumeric || problem == ImeiProblem::WrongLength; }
    friend bool operator==(const ImeiResult &, const ImeiResult &) = default;
};

class Imei {
public:
    Imei() = delete;

    static constexpr int kLength = 15;

    // The text with every character that is not an ASCII digit removed.
    static QString normalise(const QString &text);
    // The Luhn test of a text of ASCII digits; empty text or any other character fails.
    static bool passesLuhn(const QString &digits);
    // Judges a typed or scanned IMEI. Spaces, dashes and other separators are ignored;
    // never fails.
    static ImeiResult check(const QString &text);
    // The one result of a text without any digit: imei "" and problem Empty.
    static const ImeiResult &emptyResult();
};
