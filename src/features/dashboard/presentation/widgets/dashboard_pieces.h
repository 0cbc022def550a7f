#pragma once

// The pieces the owner home's dashboard page is built from: the counters that count up, the
// revenue card, the debt cards, the store worth banner, the quick actions and the section
// headers.

#include "core/router/navigator.h"
#include "core/theme/app_text_styles.h"
#include "features/dashboard/presentation/bloc/dashboard_cubit.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class DashboardStrings;
class KivoMotifCard;
class KivoPressable;
class QLabel;

// The text colour of a label (its palette's window text), and a label in a text style and colour.
namespace DashboardText {
void setTextColor(QWidget *w, const QColor &color);
QLabel *styledLabel(const QString &text, const KivoTextStyle &style, const QColor &color, QWidget *parent);
} // namespace DashboardText

namespace DashboardPieces {
// The drifting gradients of the revenue card and the store worth banner are repainted at most
// once in this many milliseconds.
inline constexpr qint64 kDriftFrameMs = 40;
} // namespace DashboardPieces

// A number that counts up to its value over 900 ms (ease-out), drawn through a formatter.
// Counting from zero (the figures) it grows from 84 % to full size as it counts and starts
// again from zero whenever the value changes; counting on (the debt cards) it runs from the
// figure shown to the new value. With motion off it shows the value at once.
class AnimatedCounter : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double)>;
    enum class Mode { fromZero, fromShown };
    static constexpr int durationMs = 900;

    AnimatedCounter(double value, KivoTextStyle style, Formatter format, Mode mode = Mode::fromZero,
                    Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    void setStyle(const KivoTextStyle &style);
    double shown() const { return m_shown; }
    // The formatter's text of the value (what shows once the count ends).
    QString text() const { return m_format(m_value); }
    QString shownText() const { return m_format(m_shown); }
    QColor color() const;
    double shownScale() const;
    // How much the figure is shrunk so that its whole final text fits the width (1 when it
    // fits; never below minimumFit). Only past that floor is the text cut with an ellipsis.
    static constexpr double minimumFit = 0.5;
    double fitScale() const;
    // The text as drawn now: the shown count, cut only when even the smallest size is too wide.
    QString paintedText() const;
    bool isCounting() const { return m_animation.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void countTo(double from);

    double m_value;
    double m_shown = 0;
    KivoTextStyle m_style;
    Formatter m_format;
    Mode m_mode;
    Qt::Alignment m_alignment;
    QVariantAnimation m_animation;
};

// A figure under its label (in capitals), counted in the figure's colour.
class SecondaryKpi : public QWidget {
    Q_OBJECT
public:
    SecondaryKpi(const QString &label, double value, AnimatedCounter::Formatter format, const QColor &valueColor,
                 const QColor &labelColor, QWidget *parent = nullptr);
    AnimatedCounter *counter() const { return m_counter; }
    QString label() const;
    void setValue(double value, const QColor &valueColor);

private:
    QLabel *m_label = nullptr;
    AnimatedCounter *m_counter = nullptr;
};

// The colour of a health score on the revenue card: from 70 green, from 40 yellow, below red.
QColor healthColor(int score);

// Today's revenue on a slowly drifting dark blue gradient, with the profit, the number of sales
// and the health score beneath; a tap opens the analytics.
class RevenueHeroCard : public QWidget {
    Q_OBJECT
public:
    using MoneyFormat = std::function<QString(double)>;
    RevenueHeroCard(const DashboardStrings &texts, MoneyFormat money, QWidget *parent = nullptr);

    void setState(const DashboardState &state);
    AnimatedCounter *revenue() const { return m_revenue; }
    SecondaryKpi *profit() const { return m_profit; }
    SecondaryKpi *transactions() const { return m_transactions; }
    SecondaryKpi *health() const { return m_health; }
    KivoPressable *pressable() const { return m_pressable; }
    const QVariantAnimation *drift() const { return &m_drift; }

signals:
    void tapped();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    KivoPressable *m_pressable = nullptr;
    AnimatedCounter *m_revenue = nullptr;
    SecondaryKpi *m_profit = nullptr;
    SecondaryKpi *m_transactions = nullptr;
    SecondaryKpi *m_health = nullptr;
    QVariantAnimation m_drift;
    double m_phase = 0;
    friend class HeroFace;
};

// A debt total on a card with a coin drawn in its corner: the icon on a tinted tile, the label
// in capitals and the amount, counted on from the figure shown; fainter when under 1.
class DebtCard : public QWidget {
    Q_OBJECT
public:
    using MoneyFormat = std::function<QString(double)>;
    DebtCard(const QString &label, const QString &icon, const QColor &color, MoneyFormat money,
             QWidget *parent = nullptr);

    void setAmount(qint64 amount);
    qint64 amount() const { return m_amount; }
    AnimatedCounter *counter() const { return m_counter; }
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    KivoPressable *pressable() const { return m_pressable; }
    KivoMotifCard *card() const { return m_card; }

signals:
    void tapped();

private:
    void restyle();

    QString m_label;
    QColor m_color;
    qint64 m_amount = 0;
    KivoPressable *m_pressable = nullptr;
    KivoMotifCard *m_card = nullptr;
    AnimatedCounter *m_counter = nullptr;
};

// "Store Worth" on a navy-to-accent gradient that drifts; no figure. A tap opens the store
// worth screen.
class StoreWorthBanner : public QWidget {
    Q_OBJECT
public:
    StoreWorthBanner(const DashboardStrings &texts, QWidget *parent = nullptr);
    KivoPressable *pressable() const { return m_pressable; }

signals:
    void tapped();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    KivoPressable *m_pressable = nullptr;
    QVariantAnimation m_drift;
    double m_phase = 0;
    friend class BannerFace;
};

// One quick action: an icon on a square tinted with its colour and a label, in a border of
// that colour.
struct QuickAction {
    QString icon;
    QString label;
    QColor color;
    Place place;
};
QList<QuickAction> quickActions(const DashboardStrings &texts);

// Two columns of quick action tiles, each 2.4 times as wide as it is tall.
class QuickActionsGrid : public QWidget {
    Q_OBJECT
public:
    explicit QuickActionsGrid(const DashboardStrings &texts, QWidget *parent = nullptr);
    KivoPressable *tile(Place place) const;
    QList<Place> places() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void actionTapped(Place place);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<QuickAction> m_actions;
    QList<KivoPressable *> m_tiles;
};

// A section's caption in capitals, with an optional "View All" link at the other end.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &caption, const QString &trailing, bool trailingIsLink, QWidget *parent = nullptr);
    QString caption() const;
    QLabel *trailingLabel() const { return m_trailing; }

signals:
    void linkTapped();

private:
    QLabel *m_caption = nullptr;
    QLabel *m_trailing = nullptr;
};
