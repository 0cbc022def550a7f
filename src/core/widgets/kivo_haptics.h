#pragma once

#include <functional>

// Haptic feedback requested by the widget kit. The desktop has no haptic engine, so by
// default nothing happens; a handler can be installed (tests record the requests).
enum class KivoHapticKind { selectionClick, lightImpact, mediumImpact, heavyImpact };

namespace KivoHaptics {
void setHandler(std::function<void(KivoHapticKind)> handler);
void selectionClick();
void lightImpact();
void mediumImpact();
void heavyImpact();
} // namespace KivoHaptics
