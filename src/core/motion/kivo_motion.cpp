/*
 * Decides whether animations run and supplies the maths behind them: easing curves and a damped
 * spring. The motion scale comes from the override if one is set, otherwise from the environment
 * and the desktop's last answer. The Bézier curves share one numeric solver and reach Qt as plain
 * function pointers. The spring is solved once in its constructor, after which position and speed
 * are direct functions of time.
 */
#include "core/motion/kivo_motion.h"

#include "core/motion/desktop_motion.h"

#include <QtGlobal>

#include <cmath>

namespace {
std::optional<bool> g_override;

double cubicBezier(double x1, double y1, double x2, double y2, double t)
{
    // Solve x(s) = t for s, then return y(s).
    auto bez = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Bisection works because x(s) rises with s when x1 and x2 lie within 0..1. It ends within
    // 1e-7 of t or after 40 halvings. For easeInOut at t = 0.5 the first guess s = 0.5 already
    // gives x = 0.5, and y is 0.5 too.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        const double x = bez(x1, x2, s);
        if (std::abs(x - t) < 1e-7)
            break;
        if (x < t)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

qreal ease(qreal t)
{
    return cubicBezier(0.25, 0.1, 0.25, 1.0, t);
}
qreal easeIn(qreal t)
{
    return cubicBezier(0.42, 0.0, 1.0, 1.0, t);
}
qreal easeOut(qreal t)
{
    return cubicBezier(0.0, 0.0, 0.58, 1.0, t);
}
qreal easeInOut(qreal t)
{
    return cubicBezier(0.42, 0.0, 0.58, 1.0, t);
}
qreal easeOutCubic(qreal t)
{
    return cubicBezier(0.215, 0.61, 0.355, 1.0, t);
}
qreal easeInCubic(qreal t)
{
    return cubicBezier(0.55, 0.055, 0.675, 0.19, t);
}
qreal easeInOutCubic(qreal t)
{
    return cubicBezier(0.645, 0.045, 0.355, 1.0, t);
}
// Overshoots on the way: at t = 0.2 the decay is 0.25 and the sine is 1, giving 1.25. The ends are
// returned exactly, since the formula only approaches 1.
qreal elasticOut(qreal t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    const double period = 0.4;
    const double s = period / 4;
    return std::pow(2.0, -10 * t) * std::sin((t - s) * (M_PI * 2) / period) + 1.0;
}

// Qt takes a bare function pointer here, which cannot carry control points, hence one named
// function per curve.
QEasingCurve custom(QEasingCurve::EasingFunction f)
{
    QEasingCurve c;
    c.setCustomType(f);
    return c;
}
} // namespace

KivoMotion KivoMotion::of(const QWidget *)
{
    KivoMotion m;
    // An override of false turns motion on even when the platform asks for none; only nullopt
    // consults the platform.
    const bool disabled = g_override ? *g_override : platformDisablesAnimations();
    m.scale = disabled ? 0.0 : 1.0;
    return m;
}

void KivoMotion::setAnimationsDisabledOverride(std::optional<bool> disabled)
{
    g_override = disabled;
}

bool KivoMotion::platformDisablesAnimations()
{
    // An unset variable reads as empty and matches none of the words, so the desktop's answer
    // decides.
    const QByteArray v = qgetenv("KIVO_MOTION").trimmed().toLower();
    return v == "off" || v == "0" || v == "false" || v == "reduce" || DesktopMotion::disablesAnimations();
}

int KivoMotion::d(int baseMs) const
{
    return int(std::lround(baseMs * scale));
}

namespace KivoCurves {
QEasingCurve linear()
{
    return QEasingCurve(QEasingCurve::Linear);
}
QEasingCurve ease()
{
    // The leading :: is needed: a plain ease would name this KivoCurves function instead of the
    // easing function above.
    return custom(&::ease);
}
QEasingCurve easeIn()
{
    return custom(&::easeIn);
}
QEasingCurve easeOut()
{
    return custom(&::easeOut);
}
QEasingCurve easeInOut()
{
    return custom(&::easeInOut);
}
QEasingCurve easeOutCubic()
{
    return custom(&::easeOutCubic);
}
QEasingCurve easeInCubic()
{
    return custom(&::easeInCubic);
}
QEasingCurve easeInOutCubic()
{
    return custom(&::easeInOutCubic);
}
QEasingCurve elasticOut()
{
    return custom(&::elasticOut);
}

// With begin 0.2 and end 0.6, t = 0.4 asks the curve for its value at 0.5. When begin equals end,
// one of the two early returns is taken, so nothing is divided by zero.
double interval(double t, double begin, double end, const QEasingCurve &curve)
{
    if (t <= begin)
        return 0.0;
    if (t >= end)
        return 1.0;
    return curve.valueForProgress((t - begin) / (end - begin));
}
} // namespace KivoCurves

const KivoSpring::Description &KivoSpring::pressSpring()
{
    static const Description d{0.5, 520.0, 0.85 * 2.0 * std::sqrt(0.5 * 520.0)};
    return d;
}

// Works on the offset from the target and picks m_a and m_b so that x(0) is start and dx(0) is
// velocity. Mass and stiffness must be positive. For the press spring the decay rate m_r is about
// -27.4 and the angular frequency m_w about 17.0.
KivoSpring::KivoSpring(const Description &d, double start, double target, double velocity) : m_d(d), m_target(target)
{
    const double a0 = start - target;
    const double zeta = d.damping / (2.0 * std::sqrt(d.mass * d.stiffness));
    const double w0 = std::sqrt(d.stiffness / d.mass);
    m_underdamped = zeta < 1.0;
    if (m_underdamped) {
        m_r = -zeta * w0;
        m_w = w0 * std::sqrt(1.0 - zeta * zeta);
        m_a = a0;
        m_b = (velocity - m_r * a0) / m_w;
    } else {
        // Critically damped (over-damped springs are not used here).
        m_r = -w0;
        m_w = 0;
        m_a = a0;
        m_b = velocity - m_r * a0;
    }
}

double KivoSpring::x(double t) const
{
    if (m_underdamped)
        return m_target + std::exp(m_r * t) * (m_a * std::cos(m_w * t) + m_b * std::sin(m_w * t));
    return m_target + std::exp(m_r * t) * (m_a + m_b * t);
}

double KivoSpring::dx(double t) const
{
    if (m_underdamped) {
        const double e = std::exp(m_r * t);
        const double c = std::cos(m_w * t), s = std::sin(m_w * t);
        return e * (m_r * (m_a * c + m_b * s) + m_w * (-m_a * s + m_b * c));
    }
    const double e = std::exp(m_r * t);
    return e * (m_r * (m_a + m_b * t) + m_b);
}

// Both tests are needed: a swinging spring crosses its target at speed, where the distance alone
// would look settled.
bool KivoSpring::isDone(double t, double tolerance) const
{
    return std::abs(x(t) - m_target) < tolerance && std::abs(dx(t)) < tolerance * 10;
}
