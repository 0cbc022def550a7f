/*
 * Lays out one valuation as a card, entirely in the constructor: the amount, the base price when
 * it differs, the factors and the confidence line. There is no way to refresh it, so another
 * valuation or language needs a new card. The factor loop also records what each row shows, and
 * the accessors read those lists and the labels, which gives the displayed text rather than the
 * raw figures.
 */
#include "features/devices/presentation/widgets/valuation_breakdown_card.h"

#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/devices/presentation/device_strings.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

ValuationBreakdownCard::ValuationBreakdownCard(const Valuation &valuation, const QString &title, const QColor &accent,
                                               QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("valuationCard"));
    const AppLocalizations *found = AppLocalizations::of(parent);
    // Without localizations for the parent, the card falls back to English.
    const AppLocalizations &l = found ? *found : AppLocalizations::english();
    const DeviceStrings s(l);
    QColor soft = accent;
    soft.setAlphaF(0.14);
    QColor softer = accent;
    softer.setAlphaF(0.04);
    // The selector ties the frame and gradient to this object's name; an unscoped rule would also
    // reach the child labels. The name in it must match the one set above. HexArgb keeps the
    // alpha, which the plain name() used for the border drops.
    setStyleSheet(QStringLiteral("#valuationCard{border:1px solid %1;border-radius:18px;background:qlineargradient("
                                 "x1:0,y1:0,x2:1,y2:1,stop:0 %2,stop:1 %3);}")
                      .arg(accent.name(), soft.name(QColor::HexArgb), softer.name(QColor::HexArgb)));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    auto *caption = new QLabel(title.toUpper(), this);
    AppStyle::mark(caption, AppStyle::Look::quietGroupCaption);
    v->addWidget(caption);
    // The final amount is set from the start, so the card is right even when motion is off and the
    // block below is skipped.
    auto *amount = new KivoTint(kivoMoney(valuation.amount), this);
    amount->setObjectName(QStringLiteral("valuationAmount"));
    amount->setTextColour(accent);
    QFont amountFont = amount->font();
    amountFont.setPixelSize(28);
    amountFont.setWeight(QFont::ExtraBold);
    amount->setFont(amountFont);
    m_amount = amount;
    v->addWidget(m_amount);
    if (KivoMotion::of(parent).enabled()) {
        // The label owns the animation, so the count cannot outlive the text it writes to; when it
        // runs to its end, it deletes itself. Its last value is the amount itself.
        auto *count = new QVariantAnimation(m_amount);
        count->setStartValue(0.0);
        count->setEndValue(double(valuation.amount));
        count->setDuration(520);
        count->setEasingCurve(QEasingCurve::OutCubic);
        QLabel *amount = m_amount;
        connect(count, &QVariantAnimation::valueChanged, amount,
                [amount](const QVariant &value) { amount->setText(kivoMoney(qRound64(value.toDouble()))); });
        count->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The struck-through price would only repeat the amount when no adjustment changed it.
    if (valuation.amount != valuation.base) {
        auto *base = new QLabel(kivoMoney(valuation.base), this);
        QFont f = base->font();
        f.setStrikeOut(true);
        base->setFont(f);
        AppStyle::mark(base, AppStyle::Look::faint);
        v->addWidget(base);
    }
    if (!valuation.factors.isEmpty()) {
        auto *how = new QLabel(s.howWorkedOut(), this);
        AppStyle::mark(how, AppStyle::Look::smallCaption);
        v->addWidget(how);
        int delay = 0;
        for (const ValuationFactor &factor : valuation.factors) {
            const int n = factor.percentDelta();
            // Only a negative change is red; a factor of 0 gets the success colour on its dot but
            // no percentage.
            const QColor colour = QColor::fromRgba(n < 0 ? KivoColors::failure : KivoColors::success);
            auto *row = new QWidget(this);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            auto *dot = new KivoTint(row);
            dot->setFixedSize(5, 5);
            dot->setFill(colour);
            dot->setRadius(2);
            h->addWidget(dot, 0, Qt::AlignVCenter);
            const QString label = l.isFrench() ? factor.labelFr : factor.labelEn;
            h->addWidget(new QLabel(label, row), 1);
            QString percent;
            if (n != 0) {
                // A negative number brings its own sign, so only the plus is added: 8 becomes
                // "+8%" and -15 becomes "-15%".
                percent = (n > 0 ? QStringLiteral("+") : QString()) + QString::number(n) + QStringLiteral("%");
                auto *p = new QLabel(percent, row);
                AppStyle::mark(p, n < 0 ? AppStyle::Look::failureFigure : AppStyle::Look::successFigure);
                h->addWidget(p);
            }
            // Both lists grow once per row, with an empty percentage for a change of 0, so the
            // same index means the same factor in each.
            m_labels << label;
            m_percents << percent;
            v->addWidget(row);
            KivoEntrance entrance = KivoEntrance::fade(220);
            entrance.slideFraction = -0.05;
            entrance.delayMs = delay;
            playKivoEntrance(row, entrance);
            // Rows enter one after the other: the first at once, the second after 40 ms, the third
            // after 80 ms.
            delay += 40;
        }
    }
    QRgb band = KivoColors::failure;
    AppStyle::Look bandLook = AppStyle::Look::failureText;
    QString word = s.confidenceLow();
    // The low band set above stands unless a threshold is reached. The higher one must be tested
    // first, or 0.8 would stop at fair. Both bounds are inclusive: 0.7 is good, 0.4 is fair, 0.39
    // stays low.
    if (valuation.confidence >= 0.7) {
        band = KivoColors::success;
        bandLook = AppStyle::Look::successText;
        word = s.confidenceGood();
    } else if (valuation.confidence >= 0.4) {
        band = KivoColors::warning;
        bandLook = AppStyle::Look::warningText;
        word = s.confidenceFair();
    }
    auto *line = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(KivoIcons::material(QStringLiteral("insights"), QColor::fromRgba(band), 16).pixmap(16, 16));
    line->addWidget(icon);
    QString text = s.confidence(word);
    // The number of sales is left out when there were none to compare with.
    if (valuation.comparables > 0)
        text += QStringLiteral("  ") + s.basedOnSales(valuation.comparables);
    m_confidence = new QLabel(text, this);
    m_confidence->setObjectName(QStringLiteral("valuationConfidence"));
    AppStyle::mark(m_confidence, bandLook);
    QFont confidenceFont = m_confidence->font();
    confidenceFont.setPixelSize(12);
    m_confidence->setFont(confidenceFont);
    line->addWidget(m_confidence, 1);
    v->addLayout(line);
}

// While the count-up runs this returns the passing figure, not the final one.
QString ValuationBreakdownCard::amountText() const
{
    return m_amount->text();
}

QString ValuationBreakdownCard::confidenceText() const
{
    return m_confidence->text();
}
