#pragma once

#include "core/widgets/kivo_pressable.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// One round digit key (80 × 80). It shrinks to 0.92 under the pointer, grows back on
// release and only then reports the digit; sliding off before release reports nothing.
class NumpadButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int pressMs = 100;
    NumpadButton(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    double currentScale() const;
    QColor fillColor() const;
    QColor borderColor() const;
    QColor digitColor() const;
    const QVariantAnimation *pressAnimation() const { return &m_anim; }
    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animateTo(double target, std::function<void()> then = {});

    QString m_label;
    std::function<void()> m_onTap;
    QVariantAnimation m_anim;
    double m_value = 0; // 0 at rest, 1 pressed
    bool m_down = false;
    std::function<void()> m_after;
};

// The backspace key: an 80 × 80 area with an outlined backspace glyph, a pressable with
// a selection click.
class NumpadButtonIcon : public KivoPressable {
    Q_OBJECT
public:
    explicit NumpadButtonIcon(std::function<void()> onTap, QWidget *parent = nullptr);
    QColor iconColor() const;
    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void retranslate();
};

// The round-keyed digit pad of the PIN screens. It keeps no value: it reports each digit
// ("0".."9") and each backspace, from its keys and from the physical keyboard (it takes
// keyboard focus when shown; Backspace and Delete delete, once per key-repeat).
class CustomNumpad : public QWidget {
    Q_OBJECT
public:
    CustomNumpad(std::function<void(const QString &)> onDigit, std::function<void()> onBackspace,
                 QWidget *parent = nullptr);

    NumpadButton *digitKey(const QString &digit) const;
    NumpadButtonIcon *backspaceKey() const { return m_backspace; }
    // As wide as its place allows, at most 320; as short as its keys.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(const QString &)> m_onDigit;
    std::function<void()> m_onBackspace;
    QList<NumpadButton *> m_keys;
    NumpadButtonIcon *m_backspace = nullptr;
};
