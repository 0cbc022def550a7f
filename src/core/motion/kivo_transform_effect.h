#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget (and its children) scaled about its centre, moved and faded. The
// identity transform draws the widget untouched.
class KivoTransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit KivoTransformEffect(QObject *parent = nullptr);

    double scale() const { return _scale; }
    // An extra horizontal factor on top of the scale (a bar growing sideways).
    double scaleX() const { return _scaleX; }
    void setScaleX(double s);
    double opacity() const { return _opacity; }
    QPointF translation() const { return _translation; }
    void setScale(double s);
    void setOpacity(double o);
    void setTranslation(QPointF t);
    bool isIdentity() const;

    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    double _scale = 1;
    double _scaleX = 1;
    double _opacity = 1;
    QPointF _translation;
};

// The effect attached to `widget`, created on first use.
KivoTransformEffect *kivoTransformEffect(class QWidget *widget);
