#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget (and its children) scaled about its centre, moved and faded. The
// identity transform draws the widget untouched: the effect is disabled then, so that a
// widget at rest paints as if it had none.
//
// It is the one graphics effect of a widget that anything animates: entrances, page changes,
// presses and a widget's own fades all go through kivoTransformEffect(widget), which never
// replaces it, so an animation never writes into an effect that a later one deleted. Two
// opacities multiply: `opacity` belongs to entrances and page changes, `fade` to the widget
// itself (a message fading in, a dimmed row), so neither undoes the other.
class KivoTransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit KivoTransformEffect(QObject *parent = nullptr);

    double scale() const { return m_scale; }
    // An extra horizontal factor on top of the scale (a bar growing sideways).
    double scaleX() const { return m_scaleX; }
    void setScaleX(double s);
    double opacity() const { return m_opacity; }
    // The widget's own fade, multiplied with the opacity.
    double fade() const { return m_fade; }
    void setFade(double f);
    QPointF translation() const { return m_translation; }
    void setScale(double s);
    void setOpacity(double o);
    void setTranslation(QPointF t);
    bool isIdentity() const;

    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    // After a change: enabled only while it changes the drawing, then repainted.
    void changed();
    double m_scale = 1;
    double m_scaleX = 1;
    double m_opacity = 1;
    double m_fade = 1;
    QPointF m_translation;
};

// The effect attached to `widget`, created on first use (it replaces a graphics effect of
// another kind). Animations look it up through this on every step instead of keeping it.
KivoTransformEffect *kivoTransformEffect(class QWidget *widget);
