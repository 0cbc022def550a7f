/*
 * Passes each haptic request to the one installed handler and drops it when there is none. Setting
 * a handler replaces the previous one, and an empty function turns the requests off again.
 */
#include "core/widgets/kivo_haptics.h"

namespace {
std::function<void(KivoHapticKind)> &handler()
{
    static std::function<void(KivoHapticKind)> h;
    return h;
}
void fire(KivoHapticKind kind)
{
    if (handler())
        handler()(kind);
}
} // namespace

namespace KivoHaptics {
void setHandler(std::function<void(KivoHapticKind)> h)
{
    handler() = std::move(h);
}
void selectionClick()
{
    fire(KivoHapticKind::selectionClick);
}
void lightImpact()
{
    fire(KivoHapticKind::lightImpact);
}
void mediumImpact()
{
    fire(KivoHapticKind::mediumImpact);
}
void heavyImpact()
{
    fire(KivoHapticKind::heavyImpact);
}
} // namespace KivoHaptics
