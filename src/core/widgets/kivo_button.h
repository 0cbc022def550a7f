#pragma once

#include <QColor>
#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

// The primary or secondary action of a form, sheet or dialog: 56 high, radius 14, filled
// with its colour or outlined in it. Shrinks to 0.96 under the pointer (whatever the
// motion scale). Without a callback, or while loading, it ignores taps and looks the same;
// disabled (setEnabled(false)) it ignores them and is drawn faded.
class KivoButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr double kRadius = 14;
    static constexpr double kPressedScale = 0.96;

    explicit KivoButton(const QString &label = {}, std::function<void()> onPressed = {}, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setOnPressed(std::function<void()> cb);
    bool hasOnPressed() const { return bool(m_onPressed); }
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &c);
    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    bool isOutlined() const { return m_outlined; }
    void setOutlined(bool outlined);
    // A fixed width (widened to hold its label and icon with room on each side); without one
    // the button is as wide as its parent allows.
    void setButtonWidth(std::optional<double> width);
    // The width its label and icon take, room around them left out.
    double contentWidth() const;

    // The colour of the label, icon and loading dots.
    QColor contentColor() const;
    double currentScale() const;
    const QVariantAnimation *pressAnimation() const { return &m_press; }
    bool acceptsTaps() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void pressTo(bool down);
    void activate();
    void updateCursor();
    void applyWidth();

    QString m_label;
    std::function<void()> m_onPressed;
    QColor m_color;
    QColor m_textColor;
    QIcon m_icon;
    bool m_loading = false;
    bool m_outlined = false;
    bool m_down = false;
    std::optional<double> m_width;
    double m_pressValue = 0; // 0 at rest, 1 fully pressed
    QVariantAnimation m_press;
    QVariantAnimation m_dots;
};
