#pragma once

class QAbstractScrollArea;

// Pieces shared by the chat screens (the advisor, the support conversations).

// After the next frame, when the area is on screen, animates its vertical position to the end
// of its content over `durationMs` with an ease-out curve.
void kivoScrollToEnd(QAbstractScrollArea *area, int durationMs);
