#pragma once

#include "core/widgets/kivo_pressable.h"
#include "features/sales/domain/transactions_date_filter.h"

#include <QDateTime>
#include <QLocale>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;
class TransactionsStrings;

// The row above the list: the date pill ("All time", or the range of days in the accent) and, while a range is set, the
// button that clears it.
class TransactionsDateBar : public QWidget {
    Q_OBJECT
public:
    TransactionsDateBar(const std::optional<TransactionsDateRange> &range, const TransactionsStrings &s,
                        std::function<void()> onTap, std::function<void()> onClear, QWidget *parent = nullptr);

    QString pillText() const { return m_text; }
    bool pillTinted() const { return m_tinted; }
    KivoPressable *pill() const { return m_pill; }
    // Null when the range cannot be cleared.
    QToolButton *clearButton() const { return m_clear; }

    // The first and last days as a range ("Dec 14 – 20", "14 – 20 déc."), in the language shown.
    static QString rangeText(const TransactionsDateRange &range, const QLocale &locale);

private:
    QString m_text;
    bool m_tinted = false;
    KivoPressable *m_pill = nullptr;
    QToolButton *m_clear = nullptr;
};

// A sale's time as the list and the sheet write it: the day and time in the language shown.
QString transactionTimeText(const QDateTime &time, const QLocale &locale);

// How the list, the sale sheet and the search name a sale: the number its receipt was
// printed under, else the last 12 characters of its id (the reference its documents print).
QString saleReference(const QString &saleId, const QString &printedNumber = {});
