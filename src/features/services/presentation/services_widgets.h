#pragma once

#include "core/theme/app_text_styles.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

class QLabel;

// The room left under a list's last card, so that the floating add button never covers it.
inline constexpr int kRoomForAddButton = 88;

// One of the toolkit's standard icons (KivoIcons::drawMaterial) drawn in a square.
class ServicesGlyph : public QWidget {
    Q_OBJECT
public:
    ServicesGlyph(const QString &name, int size, const QColor &color, QWidget *parent = nullptr);
    void setName(const QString &name);
    QString name() const { return m_name; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
};

// A standard icon as an icon for buttons.
QIcon servicesIcon(const QString &name, const QColor &color, int size = 24);

// Sets the label's font to the style's and its text colour to the style's colour, or to the
// theme's text colour when the style has none.
void applyServicesTextStyle(QLabel *label, const KivoTextStyle &style);
