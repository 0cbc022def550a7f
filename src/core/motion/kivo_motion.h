#pragma once

#include <QEasingCurve>

#include <optional>

class QWidget;

// The motion scale and the three named durations. The scale is 0 when the platform asks
// to disable animations (on the desktop: KIVO_MOTION=off in the environment), else 1.
// Every caller asks anew; nothing is cached.
class KivoMotion {
public:
    double scale = 1;

    static KivoMotion of(const QWidget *context = nullptr);
    // Tests and settings can override the platform's flag; nullopt returns to the platform.
    static void setAnimationsDisabledOverride(std::optional<bool> disabled);
    static bool platformDisablesAnimations();

    int instant() const { return d(120); }
    int quick() const { return d(220); }
    int enter() const { return d(320); }
    // Any base duration (ms) times the scale, rounded half away from zero.
    int d(int baseMs) const;
    bool enabled() const { return scale != 0; }
};

// The standard curves (cubic Béziers with the usual control points, and elastic out with
// period 0.4), as easing curves for Qt animations.
namespace KivoCurves {
QEasingCurve linear();
QEasingCurve ease();
QEasingCurve easeIn();
QEasingCurve easeOut();
QEasingCurve easeInOut();
QEasingCurve easeOutCubic();
QEasingCurve easeInCubic();
QEasingCurve easeInOutCubic();
QEasingCurve elasticOut();
// Value of the curve at t (0..1) through `curve`, restricted to [begin, end] of t:
// 0 before begin, 1 after end.
double interval(double t, double begin, double end, const QEasingCurve &curve);
} // namespace KivoCurves

// A damped spring from a start value and velocity to a target (mass, stiffness, damping).
class KivoSpring {
public:
    struct Description {
        double mass;
        double stiffness;
        double damping;
    };
    // mass 0.5, stiffness 520, damping 0.85 of critical.
    static const Description &pressSpring();

    KivoSpring(const Description &d, double start, double target, double velocity);
    double x(double seconds) const;
    double dx(double seconds) const;
    bool isDone(double seconds, double tolerance = 0.001) const;

private:
    Description m_d;
    double m_target, m_a, m_b, m_r, m_w;
    bool m_underdamped;
};
