#pragma once

#include "core/theme/app_colors.h"

#include <QColor>

// The colour of a condition severity: 0 green, 1 amber, 2 orange, anything else red.
inline QColor categorySeverityColor(int severity)
{
    switch (severity) {
    case 0:
        return QColor::fromRgba(KivoColors::success);
    case 1:
        return QColor::fromRgba(KivoColors::warning);
    case 2:
        return QColor::fromRgba(KivoColors::severityOrange);
    default:
        return QColor::fromRgba(KivoColors::failure);
    }
}
