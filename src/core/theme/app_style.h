#pragma once

#include <QString>

struct KivoThemeData;
class QDialog;
class QWidget;

// The desktop's stock widgets dressed in the application's look: scroll bars with a thumb
// that stands out from its track, check boxes and radio buttons in the accent colour, menus,
// tool tips, combo box lists and the calendar on the theme's surface; and a
// dimmed backdrop over the window under every modal dialog.
namespace AppStyle {

// The application's style sheet for those widgets, from `theme`'s colours.
QString styleSheet(const KivoThemeData &theme);

// The colours the style sheet gives a scroll bar's thumb and track in `theme`.
struct ScrollColours {
    QString thumb, track;
};
ScrollColours scrollColours(const KivoThemeData &theme);

// Puts the palette and the style sheet of the current theme on the application, and (the
// first time) starts dimming the window under each modal dialog while it shows. The root
// calls it at start and on every theme change.
void install();

// The backdrop under `dialog` while it shows (none when it has no parent window).
QWidget *backdropOf(const QDialog *dialog);

} // namespace AppStyle
