#pragma once

#include <QDate>
#include <QString>

// A day as the screens write it in full: "Dec 15, 2026" in English, "15 déc. 2026" in French.
QString mediumDate(const QDate &date, bool french);
