/*
 * Draws a row of three dots that swell and brighten in turn, and runs the clock behind them. A
 * looping controller goes from 0 to 1; each value change schedules a repaint, and paintEvent hands
 * the current value to the painting function, which asks dotScale and dotOpacity for each dot. The
 * controller starts in showEvent and stops in hideEvent, so a hidden loader does no work.
 * KivoLoading adds only a layout that centres one loader.
 */
#include "core/widgets/kivo_loading.h"

#include "core/theme/app_colors.h"
#include "core/widgets/kivo_widget_texts.h"

#include <QGridLayout>
#include <QPainter>

#include <cmath>

namespace {
double waveS(int i, double v)
{
    // A sine shifted into 0..1. One cycle of v is a full turn, so the loop restarts without a
    // jump; each dot runs 0.9 radians ahead of the one before it.
    return (std::sin(v * 2 * M_PI + 0.9 * i) + 1) / 2;
}
} // namespace

double KivoDotLoader::dotScale(int i, double v)
{
    return 0.8 + 0.35 * waveS(i, v);
}
double KivoDotLoader::dotOpacity(int i, double v)
{
    return 0.3 + 0.7 * waveS(i, v);
}

void kivoPaintDotWave(QPainter &p, const QPointF &center, const QColor &color, double dotSize, double spacing, double v)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double slot = dotSize + spacing;
    // Three slots centred on the point: dots of 9 with spacing 6 give slots of 15, so the centres
    // fall at -15, 0 and +15.
    const double left = center.x() - slot * 1.5;
    for (int i = 0; i < 3; ++i) {
        const double cx = left + slot * i + slot / 2;
        const double r = dotSize / 2 * KivoDotLoader::dotScale(i, v);
        QColor c = color;
        c.setAlphaF(color.alphaF() * KivoDotLoader::dotOpacity(i, v));
        p.setBrush(c);
        p.drawEllipse(QPointF(cx, center.y()), r, r);
    }
    p.restore();
}

KivoDotLoader::KivoDotLoader(const QColor &color, double dotSize, double spacing, QWidget *parent)
    : QWidget(parent), m_color(color), m_dotSize(dotSize), m_spacing(spacing)
{
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(cycleMs);
    m_controller.setLoopCount(-1);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(kivoWidgetText(KivoWidgetText::loading, this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KivoDotLoader::sizeHint() const
{
    // 1.15 is the largest value dotScale reaches (0.8 + 0.35), so a dot at its peak still fits.
    const double h = m_dotSize * 1.15;
    return QSize(int(std::ceil(3 * (m_dotSize + m_spacing))), int(std::ceil(h)));
}

void KivoDotLoader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    kivoPaintDotWave(p, QRectF(rect()).center(), m_color, m_dotSize, m_spacing, m_controller.currentValue().toDouble());
}

void KivoDotLoader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setAccessibleName(kivoWidgetText(KivoWidgetText::loading, this));
    if (m_controller.state() != QAbstractAnimation::Running)
        m_controller.start();
}

void KivoDotLoader::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller.stop();
}

KivoLoading::KivoLoading(double size, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_loader = new KivoDotLoader(QColor::fromRgba(KivoColors::accent), size / 4, size / 6, this);
    layout->addWidget(m_loader, 0, 0, Qt::AlignCenter);
}
