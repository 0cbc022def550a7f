#pragma once

#include <QEasingCurve>

class QVariantAnimation;
class QWidget;

// How a block of a screen comes in when the screen appears: it fades from transparent to
// opaque while it may rise from below its place, slide in from the side and grow to full
// size. Fractions are of the block's own size.
struct KivoEntrance {
    int durationMs = 280;
    int delayMs = 0;
    double riseFraction = 0;  // starts this fraction of its height below its place
    double slideFraction = 0; // starts this fraction of its width to the right
    double fromScale = 1;     // grows from this size, about its centre
    double fromScaleX = 1;    // grows sideways only from this width
    QEasingCurve curve = QEasingCurve(QEasingCurve::Linear);

    static KivoEntrance fade(int ms) { return {.durationMs = ms}; }
    static KivoEntrance fadeRise(double fraction, int ms = 280) { return {.durationMs = ms, .riseFraction = fraction}; }
};

// Plays `entrance` on `widget` through its transform effect, with the duration and delay
// scaled by the motion setting. With motion off the widget stays as it is. The animation
// belongs to the widget: a new entrance replaces one still running, and nothing waits for
// it (the widget takes input at once). Returns the animation, or nullptr when none runs.
QVariantAnimation *playKivoEntrance(QWidget *widget, const KivoEntrance &entrance);

// The entrance animation running or waiting on `widget`, if any.
QVariantAnimation *kivoEntranceOf(const QWidget *widget);
