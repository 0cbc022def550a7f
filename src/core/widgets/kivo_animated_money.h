#pragma once

#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

// An amount that counts from the last value shown to the new one over `quick`, green
// while rising and red while falling, fading back to the style's colour when it stops.
// With motion off it is plain text. Amounts are written in the current store's currency
// (or the one set on the widget).
class KivoAnimatedMoney : public QWidget {
    Q_OBJECT
public:
    KivoAnimatedMoney(qint64 amount, const KivoTextStyle &style, QWidget *parent = nullptr);

    qint64 amount() const { return m_amount; }
    void setAmount(qint64 amount);
    void setStyle(const KivoTextStyle &style);
    void setCurrency(std::optional<KivoCurrency> currency);

    double displayedValue() const { return m_displayed; }
    int direction() const { return m_direction; }
    QString text() const;
    QColor currentColor() const;
    const QVariantAnimation *numberAnimation() const { return &m_number; }
    const QVariantAnimation *colorAnimation() const { return &m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor restColor() const;
    QColor targetColor() const;
    void animateColorTo(const QColor &target);
    KivoCurrency currency() const;

    qint64 m_amount;
    KivoTextStyle m_style;
    std::optional<KivoCurrency> m_currency;
    double m_displayed;
    int m_direction = 0;
    QVariantAnimation m_number;
    QVariantAnimation m_color;
    std::optional<QColor> m_shownColor; // while a colour change is under way or held
};
