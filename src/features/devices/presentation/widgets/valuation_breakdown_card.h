#pragma once

#include "features/devices/domain/valuation_engine.h"

#include <QColor>
#include <QFrame>

class QLabel;

// A valuation as the user reads it: the amount counting up, the starting price struck
// through, one row per factor with its signed percentage, and how reliable the figure is.
class ValuationBreakdownCard : public QFrame {
    Q_OBJECT
public:
    ValuationBreakdownCard(const Valuation &valuation, const QString &title, const QColor &accent,
                           QWidget *parent = nullptr);

    QString amountText() const;
    // The factor rows' labels and percentages ("" when no percentage is shown).
    QStringList factorLabels() const { return m_labels; }
    QStringList factorPercents() const { return m_percents; }
    QString confidenceText() const;

private:
    QLabel *m_amount = nullptr;
    QLabel *m_confidence = nullptr;
    QStringList m_labels;
    QStringList m_percents;
};
