#pragma once

#include <QColor>
#include <QLabel>
#include <QMargins>

// A label, or a box that holds other widgets in a layout of its own, on a rounded fill tinted
// from a colour that comes from data (a category's, a severity's, a badge's), optionally in an
// outline of such a colour, with its text in a colour of its own. It paints itself, so the
// colour changes neither the application's style sheet nor a sheet of its own, and it keeps
// its colours across a theme change. The one way a screen tints a badge, chip, tile, square
// or bar with a colour of its data; a look of the application's style (AppStyle::mark) stays
// the way for the colours the theme names.
class KivoTint : public QLabel {
    Q_OBJECT
public:
    explicit KivoTint(QWidget *parent = nullptr);
    explicit KivoTint(const QString &text, QWidget *parent = nullptr);

    // Filled with `colour` at `opacity` (from 0 to 1; 1 keeps the colour's own alpha).
    void setFill(const QColor &colour, double opacity = 1);
    // Filled with the surface of a card in the theme that applies to it, through a change of
    // theme (a card edged in a colour of its data).
    void setCardFill();
    // What it is filled with now.
    QColor fill() const;
    // Outlined with `colour` at `opacity`, `width` wide, inside its edge (0 wide: no outline).
    void setOutline(const QColor &colour, double opacity = 1, double width = 1);
    QColor outline() const { return m_outline; }
    double outlineWidth() const { return m_outlineWidth; }
    // The corners' radius (a pill: half the height).
    void setRadius(double radius);
    double radius() const { return m_radius; }
    // Its text (or icon) in `colour`; by default the theme's.
    void setTextColour(const QColor &colour);
    // The room between the outline and what it holds.
    void setPadding(int horizontal, int vertical);

    // A box holding a layout is as large as its layout asks.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeContents();
    void placeText();
    // The room a label in a style sheet's padding or border leaves beside its text: half an "x"
    // before it, the other half after it.
    int textRoom() const;

    QColor m_fill = Qt::transparent;
    bool m_cardFill = false;
    QColor m_outline = Qt::transparent;
    double m_outlineWidth = 0;
    double m_radius = 0;
    QMargins m_padding;
    bool m_boxed = false;
};
