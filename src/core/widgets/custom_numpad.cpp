/*
 * Draws and drives a digit pad: round digit keys with a press animation, a backspace key, and the
 * pad that sets them out in four rows. A left press shrinks a digit key, a release inside it grows
 * the key back, and the end of that second animation runs the digit callback. Physical keys skip
 * the animation and call the pad's two callbacks directly.
 */
#include "core/widgets/custom_numpad.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_widget_texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

NumpadButton::NumpadButton(const QString &label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_label(label), m_onTap(std::move(onTap))
{
    setFixedSize(80, 80);
    // Keys refuse focus, so clicking one leaves the keyboard with the pad.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // The animation runs linearly and currentScale() applies the easing, so m_value stays
    // proportional to time, which animateTo() needs to work out a remaining duration.
    m_anim.setEasingCurve(QEasingCurve::Linear);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        update();
    });
    connect(&m_anim, &QVariantAnimation::finished, this, [this] {
        // m_after is emptied before the call, so a callback that starts another animation on this
        // key can store a new one without it being wiped.
        if (auto after = std::exchange(m_after, {}))
            after();
    });
}

double NumpadButton::currentScale() const
{
    return 1.0 - 0.08 * KivoCurves::easeInOut().valueForProgress(qBound(0.0, m_value, 1.0));
}

QColor NumpadButton::fillColor() const
{
    return AppTheme::isDark(this) ? QColor::fromRgba(KivoColors::fillDark) : QColor(Qt::white);
}
QColor NumpadButton::borderColor() const
{
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight);
}
QColor NumpadButton::digitColor() const
{
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::textDark : KivoColors::textLight);
}

// Moves m_value from wherever it stands to `target`, taking time in proportion to the distance:
// from 0.4 back to 0 takes 100 × 0.4 = 40 ms.
void NumpadButton::animateTo(double target, std::function<void()> then)
{
    m_anim.stop();
    m_after = std::move(then);
    const int ms = int(std::lround(pressMs * std::abs(target - m_value)));
    // A distance below 0.005 rounds to 0 ms; the key then jumps to its target and `then` runs
    // before this method returns.
    if (ms <= 0) {
        m_value = target;
        update();
        if (auto after = std::exchange(m_after, {}))
            after();
        return;
    }
    m_anim.setStartValue(m_value);
    m_anim.setEndValue(target);
    m_anim.setDuration(ms);
    m_anim.start();
}

void NumpadButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_down = true;
    animateTo(1.0);
}

void NumpadButton::mouseMoveEvent(QMouseEvent *event)
{
    // With m_down cleared, sliding back onto the key does not press it again; that takes a new
    // press.
    if (m_down && !rect().contains(event->position().toPoint())) {
        m_down = false; // cancelled: grow back, report nothing
        animateTo(0.0);
    }
}

void NumpadButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release after sliding off also ends here, since the move already cleared m_down.
    if (event->button() != Qt::LeftButton || !m_down) {
        event->ignore();
        return;
    }
    m_down = false;
    const bool inside = rect().contains(event->position().toPoint());
    if (!inside) {
        animateTo(0.0);
        return;
    }
    // A key released at m_value 0.3 reports its digit about 30 ms later, a fully pressed one after
    // 100 ms.
    animateTo(0.0, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void NumpadButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // With the origin at the centre, scaling shrinks the key towards its middle instead of its top
    // left corner.
    p.translate(c);
    const double s = currentScale();
    p.scale(s, s);
    p.setBrush(fillColor());
    p.setPen(QPen(borderColor(), 0.5));
    // The radius of 39.75 plus half the 0.5 pen makes 40, so the outline just fits the 80 px
    // widget.
    p.drawEllipse(QPointF(0, 0), 39.75, 39.75);
    const KivoTextStyle style = AppTextStyles::mono(28, digitColor());
    QFont f = style.font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0); // a single centred glyph
    p.setFont(f);
    p.setPen(digitColor());
    p.drawText(QRectF(-40, -40, 80, 80), Qt::AlignCenter, m_label);
}

NumpadButtonIcon::NumpadButtonIcon(std::function<void()> onTap, QWidget *parent) : KivoPressable(nullptr, parent)
{
    setFixedSize(80, 80);
    setHaptic(true);
    setOnTap(std::move(onTap));
    setFocusPolicy(Qt::NoFocus);
    retranslate();
}

void NumpadButtonIcon::retranslate()
{
    setAccessibleName(kivoWidgetText(KivoWidgetText::deleteDigit, this));
    setToolTip(accessibleName());
}

bool NumpadButtonIcon::event(QEvent *event)
{
    // The text is looked up through this widget, so it is fetched again whenever its place or
    // language may have changed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::Show)
        retranslate();
    return KivoPressable::event(event);
}

QColor NumpadButtonIcon::iconColor() const
{
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::muted : KivoColors::secondaryText);
}

void NumpadButtonIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    KivoGlyphs::backspace(p, QRectF(26, 26, 28, 28), iconColor());
}

CustomNumpad::CustomNumpad(std::function<void(const QString &)> onDigit, std::function<void()> onBackspace,
                           QWidget *parent)
    : QWidget(parent), m_onDigit(std::move(onDigit)), m_onBackspace(std::move(onBackspace))
{
    setFocusPolicy(Qt::StrongFocus);
    setMaximumWidth(320);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto keyFor = [this](const QString &d) {
        auto *key = new NumpadButton(
            d,
            [this, d] {
                if (m_onDigit)
                    m_onDigit(d);
            },
            this);
        m_keys.append(key);
        return key;
    };
    const QStringList rows[] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}};
    auto addRow = [&](QWidget *a, QWidget *b, QWidget *c) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Three places spread evenly across the row.
        row->addStretch(1);
        // At the full width of 320 the keys take 240, which leaves four gaps of 20.
        row->addWidget(a);
        row->addStretch(1);
        row->addWidget(b);
        row->addStretch(1);
        row->addWidget(c);
        row->addStretch(1);
        column->addLayout(row);
    };
    // C++ does not fix the order in which these three arguments are evaluated, so m_keys may not
    // follow the digits; digitKey() therefore searches by label.
    for (const QStringList &r : rows)
        addRow(keyFor(r[0]), keyFor(r[1]), keyFor(r[2]));
    // A blank of key size fills the first place, which keeps 0 in the middle column.
    auto *empty = new QWidget(this);
    empty->setFixedSize(80, 80);
    m_backspace = new NumpadButtonIcon(
        [this] {
            if (m_onBackspace)
                m_onBackspace();
        },
        this);
    addRow(empty, keyFor(QStringLiteral("0")), m_backspace);
}

QSize CustomNumpad::sizeHint() const
{
    return QSize(320, layout()->sizeHint().height());
}

NumpadButton *CustomNumpad::digitKey(const QString &digit) const
{
    for (NumpadButton *k : m_keys)
        if (k->label() == digit)
            return k;
    return nullptr;
}

void CustomNumpad::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void CustomNumpad::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (m_onBackspace)
            m_onBackspace();
        event->accept();
        return;
    }
    const QString text = event->text();
    // Only a single ASCII digit passes; digits of other scripts and longer input fall through.
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        if (m_onDigit)
            m_onDigit(text);
        event->accept();
        return;
    }
    // Keys not used here, such as Escape, go on to the parent widget.
    event->ignore();
}
