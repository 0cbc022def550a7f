#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// How screens and documents write days, one style per language:
// medium "Dec 15, 2026" / "15 déc. 2026", short "Dec 15" / "15 déc.",
// a day and time "Dec 15, 2026, 14:30" / "15 déc. 2026, 14:30".

// A day in full: "Dec 15, 2026" in English, "15 déc. 2026" in French.
QString mediumDate(const QDate &date, bool french);
// A day without its year: "Dec 15" in English, "15 déc." in French.
QString shortDate(const QDate &date, bool french);
// Two days in the language's order, the shared month or year written once: "Dec 14 – 20",
// "Dec 28 – Jan 3", "Dec 28, 2026 – Jan 3, 2027" in English; "14 – 20 déc.",
// "28 déc. – 3 janv.", "28 déc. 2026 – 3 janv. 2027" in French. The year shows only when
// the two days lie in different years. One day gives its short form.
QString dateRangeText(const QDate &first, const QDate &last, bool french);
// A moment on the local clock: the medium day, a comma and the 24-hour time.
QString dateTimeText(const QDateTime &time, bool french);
