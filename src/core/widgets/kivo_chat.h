#pragma once

#include <QColor>
#include <QString>

class QAbstractScrollArea;

// Pieces shared by the chat screens (the advisor, the support conversations).

// After the next frame, when the area is on screen, animates its vertical position to the end
// of its content over `durationMs` with an ease-out curve.
void kivoScrollToEnd(QAbstractScrollArea *area, int durationMs);

// The style sheet of a chat bubble named `objectName`: radius 16, except 4 at the corner under
// the speaker (bottom right for the user's own messages, bottom left for the other side's).
QString kivoChatBubbleStyle(const QString &objectName, QRgb background, bool mine);
