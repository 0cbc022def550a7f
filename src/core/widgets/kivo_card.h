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
    QWidget *child() const { return _child; }
    void setPadding(const QMargins &padding);
    QMargins padding() const;
    void setBorderColor(std::optional<QColor> color);
    QColor effectiveBorderColor() const;
    double borderWidth() const { return _borderColor ? 1.0 : 0.5; }
    QColor surfaceColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_child = nullptr;
    std::optional<QColor> _borderColor;
};

// A small coloured status label in capitals.
class KivoTag : public QWidget {
    Q_OBJECT
public:
    KivoTag(const QString &label, const QColor &color, QWidget *parent = nullptr);
    QString label() const { return _label; }
    QString displayedText() const { return _label.toUpper(); }
    QColor color() const { return _color; }
    QColor backgroundColor() const;
    QFont labelFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    QColor _color;
};

// One option of a row of filters. It does not change `selected` itself.
class KivoFilterChip : public KivoPressable {
    Q_OBJECT
public:
    static constexpr int transitionMs = 200;

    KivoFilterChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    QString label() const { return _label; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    void setSelectedColor(const QColor &c);
    QColor selectedColor() const { return _selectedColor; }
    // The look at the current point of the 200 ms transition.
    QColor currentBackground() const;
    QColor currentTextColor() const;
    int currentWeight() const;
    const QVariantAnimation *transition() const { return &_anim; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    bool _selected;
    QColor _selectedColor;
    double _t; // 0 not selected … 1 selected
    QVariantAnimation _anim;
};

// A row of a list: a bordered surface box with padding 16 and a margin of 12 below it,
// which fades in and rises when first shown. Tappable when given a callback.
class KivoListItem : public KivoPressable {
    Q_OBJECT
public:
    static constexpr int entranceMs = 280;
    static constexpr int bottomMargin = 12;

    explicit KivoListItem(QWidget *child = nullptr, std::function<void()> onTap = {}, QWidget *parent = nullptr);
    const QVariantAnimation *entrance() const { return &_entrance; }
    double entranceProgress() const { return _progress; }

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyEntrance();
    QVariantAnimation _entrance;
    double _progress = 0;
    bool _played = false;
};
