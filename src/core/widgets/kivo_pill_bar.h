#pragma once

#include <QWidget>

// A pill-shaped bar filled in the accent colour up to a fraction of its width, on a faint
// accent track. Its height is the caller's (setFixedHeight); the ends are fully rounded.
class KivoPillBar : public QWidget {
    Q_OBJECT
public:
    explicit KivoPillBar(double fraction = 0, int height = 8, QWidget *parent = nullptr);

    // Kept between 0 and 1.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};
