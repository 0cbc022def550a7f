/*
 * Paints a push button and turns clicks and keys into one action. Mouse and keyboard both end in
 * activate(), provided acceptsTaps() allows it. A press runs m_press, whose value sets the scale
 * that paintEvent() draws at. While loading, m_dots repeats and its value draws a wave of dots in
 * place of the label; it runs while the button is shown and is stopped when it is hidden.
 */
#include "core/widgets/kivo_button.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

KivoButton::KivoButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent), m_label(label), m_onPressed(std::move(onPressed)), m_color(QColor::fromRgba(KivoColors::accent)),
      m_textColor(Qt::white)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    // Kept in a member rather than read from the animation, so pressTo() can start again from
    // wherever the last motion got to.
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pressValue = v.toDouble();
        update();
    });
    m_dots.setStartValue(0.0);
    m_dots.setEndValue(1.0);
    m_dots.setDuration(KivoDotLoader::cycleMs);
    // Loops until stopped, so setLoading() and hideEvent() have to end it.
    m_dots.setLoopCount(-1);
    connect(&m_dots, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    updateCursor();
}

void KivoButton::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    // A fixed width depends on the label, so it is worked out again.
    if (m_width)
        applyWidth();
    updateGeometry();
    update();
}

void KivoButton::setOnPressed(std::function<void()> cb)
{
    m_onPressed = std::move(cb);
    updateCursor();
}

void KivoButton::setColor(const QColor &c)
{
    m_color = c;
    update();
}

void KivoButton::setTextColor(const QColor &c)
{
    m_textColor = c;
    update();
}

void KivoButton::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (m_width)
        applyWidth();
    updateGeometry();
    update();
}

void KivoButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (m_loading) {
        // A press held as loading starts is dropped: the button springs back, and the release that
        // follows finds m_down false and does nothing.
        if (m_down) {
            m_down = false;
            pressTo(false);
        }
        // A hidden button leaves the start to showEvent().
        if (isVisible())
            m_dots.start();
    } else {
        m_dots.stop();
    }
    updateCursor();
    update();
}

void KivoButton::setOutlined(bool outlined)
{
    m_outlined = outlined;
    update();
}

void KivoButton::setButtonWidth(std::optional<double> width)
{
    m_width = width;
    applyWidth();
}

double KivoButton::contentWidth() const
{
    const QFontMetricsF fm(AppTextStyles::button().font());
    // The 28 is the 20 the icon is drawn at plus a gap of 8. paintEvent() uses the same sum, so
    // the two must change together.
    return fm.horizontalAdvance(m_label) + (m_icon.isNull() ? 0 : 28);
}

void KivoButton::applyWidth()
{
    // With 120 asked for and a content of 100, the hint is 100 + 48 = 148, and the button becomes
    // 148 wide.
    if (m_width) {
        // A label longer than the width asked for (another language) widens the button.
        setFixedWidth(std::max(qRound(*m_width), sizeHint().width()));
    } else {
        // Lifts the limits an earlier setFixedWidth() left, which would otherwise hold the button
        // at that width.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

bool KivoButton::acceptsTaps() const
{
    // Without a callback the button is inert, so pressed() isn't emitted for a click or key
    // either.
    return m_onPressed && !m_loading && isEnabled();
}

QColor KivoButton::contentColor() const
{
    return m_outlined ? m_color : m_textColor;
}

double KivoButton::currentScale() const
{
    // Goes from 1.0 at rest to 0.96 fully pressed; easing is applied here, on the linear press
    // value.
    return 1.0 - (1.0 - kPressedScale) * KivoCurves::easeInOut().valueForProgress(qBound(0.0, m_pressValue, 1.0));
}

QSize KivoButton::sizeHint() const
{
    // The 48 leaves 24 on each side; rounding up keeps a fractional text width from being cut.
    return QSize(int(std::ceil(contentWidth() + 48)), kHeight);
}

QSize KivoButton::minimumSizeHint() const
{
    return QSize(56, kHeight);
}

void KivoButton::updateCursor()
{
    setCursor(acceptsTaps() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KivoButton::pressTo(bool down)
{
    // 100 ms down, 150 ms back, from wherever the press currently is.
    m_press.stop();
    const double from = m_pressValue;
    const double to = down ? 1.0 : 0.0;
    const int full = down ? 100 : 150;
    // The time shrinks with the distance: let go at 0.4, the way back takes 150 * 0.4 = 60 ms.
    const int ms = int(std::lround(full * std::abs(to - from)));
    if (ms <= 0) {
        m_pressValue = to;
        update();
        return;
    }
    m_press.setStartValue(from);
    m_press.setEndValue(to);
    m_press.setDuration(ms);
    m_press.start();
}

// Callers check acceptsTaps() first. The callback is tested again because a slot on pressed() may
// have cleared it.
void KivoButton::activate()
{
    KivoHaptics::mediumImpact();
    emit pressed();
    if (m_onPressed)
        m_onPressed();
}

void KivoButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !acceptsTaps()) {
        event->ignore();
        return;
    }
    m_down = true;
    pressTo(true);
    event->accept();
}

void KivoButton::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the button cancels the press for good: coming back with the mouse still down doesn't
    // arm it again.
    if (m_down && !rect().contains(event->position().toPoint())) {
        m_down = false;
        pressTo(false);
    }
}

void KivoButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_down) {
        event->ignore();
        return;
    }
    // The press is over before the action runs, so a callback that starts loading finds no press
    // to undo.
    m_down = false;
    pressTo(false);
    if (rect().contains(event->position().toPoint()) && acceptsTaps())
        activate();
    event->accept();
}

void KivoButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Auto-repeat is left out so that holding a key down acts once. The first key press is
    // accepted even when taps aren't, which keeps it from reaching the parent.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        if (acceptsTaps())
            activate();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KivoButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void KivoButton::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void KivoButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loading)
        m_dots.start();
}

void KivoButton::hideEvent(QHideEvent *event)
{
    // The dots stop but m_loading stays set, so showEvent() starts them again.
    QWidget::hideEvent(event);
    m_dots.stop();
}

void KivoButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button (setEnabled(false)) is drawn faded.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r = QRectF(rect());
    const double s = currentScale();
    // Moves the origin to the centre and back around the scaling, so the button shrinks towards
    // its middle rather than its top left corner.
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());

    // Half the 1.5 pen lies outside the path, so this inset of 0.75 keeps the outline within the
    // widget.
    const QRectF body = r.adjusted(0.75, 0.75, -0.75, -0.75);
    if (m_outlined) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_color, 1.5));
        p.drawRoundedRect(body, kRadius, kRadius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(r, kRadius, kRadius);
    }
    // The ring sits 3 inside the edge with a radius smaller by 3, so its corners run parallel to
    // the button's.
    if (AppStyle::showsFocusFrame(this)) {
        QColor ring = m_outlined ? m_color : QColor::fromRgba(KivoColors::whiteHalo);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 2));
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), kRadius - 3, kRadius - 3);
    }

    const QColor fg = contentColor();
    if (m_loading) {
        kivoPaintDotWave(p, r.center(), m_outlined ? m_color : QColor(Qt::white), 6, 4,
                         m_dots.currentValue().toDouble());
        return;
    }
    const KivoTextStyle style = AppTextStyles::button(fg);
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const double textW = fm.horizontalAdvance(m_label);
    const double iconW = m_icon.isNull() ? 0 : 28;
    // Icon and label are centred as one block: in a width of 300, a label of 100 with an icon
    // starts at 150 - 64 = 86, and its text at 114.
    double x = r.center().x() - (textW + iconW) / 2;
    if (!m_icon.isNull()) {
        const QRectF iconRect(x, r.center().y() - 10, 20, 20);
        const QPixmap pm = m_icon.pixmap(QSize(20, 20), devicePixelRatioF());
        // Tint the icon in the content colour.
        QPixmap tinted(pm.size());
        // The copy has as many device pixels as the icon, for instance 40 by 40 at a ratio of 2;
        // carrying the ratio over draws it at the same logical size.
        tinted.setDevicePixelRatio(pm.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            // SourceIn keeps the icon's alpha and replaces its colour. The inner block ends this
            // painter before the pixmap is drawn.
            QPainter tp(&tinted);
            tp.drawPixmap(0, 0, pm);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), fg);
        }
        p.drawPixmap(iconRect.topLeft(), tinted);
        x += iconW;
    }
    p.setFont(font);
    p.setPen(fg);
    // The slack of 2 falls on the right, as the text is aligned left, so it doesn't shift the
    // label.
    p.drawText(QRectF(x, r.top(), textW + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}
