#pragma once

#include "core/theme/app_colors.h"

#include <QColor>

// The palette colours that screens hand to a painter, an icon or a button as a QColor, each
// named after the KivoColors member it holds. Defined once here, so that no file keeps an
// alias of its own under a name that means another colour in its neighbour.
namespace KivoQColors {
inline const QColor accent = QColor::fromRgba(KivoColors::accent);
inline const QColor navy = QColor::fromRgba(KivoColors::navy);
inline const QColor secondaryText = QColor::fromRgba(KivoColors::secondaryText);
inline const QColor muted = QColor::fromRgba(KivoColors::muted);
inline const QColor failure = QColor::fromRgba(KivoColors::failure);
inline const QColor success = QColor::fromRgba(KivoColors::success);
inline const QColor warning = QColor::fromRgba(KivoColors::warning);
inline const QColor information = QColor::fromRgba(KivoColors::information);
inline const QColor snackDefault = QColor::fromRgba(KivoColors::snackDefault);
inline const QColor surfaceDark = QColor::fromRgba(KivoColors::surfaceDark);
} // namespace KivoQColors
