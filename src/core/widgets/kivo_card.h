#pragma once

#include "core/widgets/kivo_pressable.h"

#include <QColor>
#include <QMargins>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

// A content card: as wide as its parent, radius 16, the card surface, a 0.5 hairline
// border (or a 1-wide border in the given colour at 25% opacity), padding 20.
class KivoCard : public QWidget {
    Q_OBJECT
public:
    explicit KivoCard(QWidget *child = nullptr, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setPadding(const QMargins &padding);
    QMargins padding() const;
    void setBorderColor(std::optional<QColor> color);
    QColor effectiveBorderColor() const;
    double borderWidth() const { return m_borderColor ? 1.0 : 0.5; }
    QColor surfaceColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child = nullptr;
    std::optional<QColor> m_borderColor;
};

// A small coloured status label in capitals.
class KivoTag : public QWidget {
    Q_OBJECT
public:
    KivoTag(const QString &label, const QColor &color, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString displayedText() const { return m_label.toUpper(); }
    QColor color() const { return m_color; }
    QColor backgroundColor() const;
    QFont labelFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QColor m_color;
};

// One option of a row of filters. It does not change `selected` itself.
class KivoFilterChip : public KivoPressable {
    Q_OBJECT
public:
    static constexpr int transitionMs = 200;

    KivoFilterChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setSelectedColor(const QColor &c);
    QColor selectedColor() const { return m_selectedColor; }
    // The look at the current point of the 200 ms transition.
    QColor currentBackground() const;
    QColor currentTextColor() const;
    int currentWeight() const;
    const QVariantAnimation *transition() const { return &m_anim; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    bool m_selected;
    QColor m_selectedColor;
    double m_t; // 0 not selected … 1 selected
    QVariantAnimation m_anim;
};

// A row of a list: a bordered surface box with padding 16 and a margin of 12 below it,
// which fades in and rises when first shown. Tappable when given a callback.
class KivoListItem : public KivoPressable {
    Q_OBJECT
public:
    static constexpr int entranceMs = 280;
    static constexpr int bottomMargin = 12;

    explicit KivoListItem(QWidget *child = nullptr, std::function<void()> onTap = {}, QWidget *parent = nullptr);
    const QVariantAnimation *entrance() const { return &m_entrance; }
    double entranceProgress() const { return m_progress; }

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyEntrance();
    QVariantAnimation m_entrance;
    double m_progress = 0;
    bool m_played = false;
};
