#pragma once

#include <functional>

class QWidget;

// The process-wide settings that change how widgets draw: the theme (AppTheme) and the
// current store's currency (KivoCurrency). Each change is announced to the widgets it
// concerns, at once, as an event; a widget that must restyle or redraw for it reacts
// through watch(), for as long as it lives. This is the one way widgets hear of them.
class WidgetChange {
public:
    enum Kind { theme, currency };

    // Calls `react` each time a change of `kind` reaches `widget`.
    static void watch(QWidget *widget, Kind kind, std::function<void()> react);
    // Announces a change to `root` and every widget inside it; with no root, to every widget
    // of the application.
    static void announce(Kind kind, QWidget *root = nullptr);
};
