/*
 * A zero timer emits `fired` later, unless the relay is destroyed first.
 */
#include "core/widgets/next_turn_relay.h"

#include <QTimer>

void NextTurnRelay::fireSoon()
{
    QTimer::singleShot(0, this, [this] { emit fired(); });
}
