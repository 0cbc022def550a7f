#pragma once

#include <QString>

struct KivoThemeData;
class QDialog;
class QWidget;

// The desktop's stock widgets dressed in the application's look: scroll bars with a thumb
// that stands out from its track, check boxes and radio buttons in the accent colour, menus,
// tool tips, combo box lists and the calendar on the theme's surface; the looks screens
// repeat (mark()); and a dimmed backdrop over the window under every modal dialog.
namespace AppStyle {

// The dynamic property that names a widget's look in the style sheet.
inline constexpr const char *kLookProperty = "kivoStyle";
// The dynamic property that marks a field whose content is wrong.
inline constexpr const char *kErredProperty = "kivoErred";

// The looks a screen puts on its own widgets instead of a style sheet of their own. Buttons
// come in three kinds: the primary (filledButton, as KivoButton filled), the secondary
// (outlineButton, as KivoButton outlined) and the text button (textButton); the other button
// looks are those kinds for a purpose (a removal in the failure colour, a link in a line).
enum class Look {
    textButton,        // QPushButton: borderless, bold accent text
    quietTextButton,   // QPushButton: the same in the secondary text colour
    dashedButton,      // QPushButton: the secondary button (outlineButton) where it adds a line or item
    caption,           // QLabel: in the secondary text colour
    faint,             // QLabel: in the muted colour
    sheetTitle,        // QLabel: a bottom sheet's title, 20 px bold
    divider,           // QFrame: a hairline filled with the theme's border colour
    transparent,       // any widget (a scroll area, list, field, a scroll area's page): no background of its own
    underlineTabs,     // QTabBar: bold small capitals, the current tab in accent and underlined
    sheetField,        // QLineEdit on a bottom sheet: rounded, bordered and filled
    smallCaption,      // QLabel: 12 px in the secondary text colour
    smallFaint,        // QLabel: 12 px in the muted colour
    errorText,         // QLabel: 12 px in the failure colour (what is wrong with a field)
    fieldLabel,        // QLabel or QCheckBox: semi-bold, a field's or a row's name
    strongLabel,       // QLabel: bold
    cardTitle,         // QLabel: a card's title, 15 px bold
    sectionTitle,      // QLabel: a section's heading, 16 px bold
    heading,           // QLabel: a screen's or sheet's heading, 18 px bold
    groupCaption,      // QLabel: a group's name in small bold letters spaced apart
    quietGroupCaption, // QLabel: the same in the secondary text colour
    quietLabel,        // QLabel: semi-bold in the secondary text colour (a unit or symbol by a field)
    card,              // a frame on the surface colour in a hairline border, 16 px corners
    tile,              // the same with 14 px corners
    outlinedTile,      // a hairline border with 14 px corners, no fill of its own
    dangerTextButton,  // QPushButton: borderless, bold text in the failure colour (removes something)
    tinyFaint,         // QLabel: 11 px in the muted colour
    chip,              // QPushButton: an option in a row of choices, outlined with 15 px corners
    chosenChip,        // QPushButton: the chosen option of such a row, filled with the accent
    warningPanel,      // a frame tinted amber in an amber hairline, 14 px corners (a notice)
    toggleChip,        // QToolButton, checkable: a filled chip; once checked, tinted and outlined in the accent
    tintedIconButton,  // QToolButton: an icon on an accent-tinted square, 12 px corners; plain fill while disabled
    failureText,       // QLabel: in the failure colour at its own size (what went wrong on a sheet)
    page,              // any widget (a list, a form, a bar over a page): the page's own colour behind it
    optionRow,         // QPushButton: a full-width choice in a hairline outline, 12 px corners, content at the left
    chosenOptionRow,   // QPushButton: the chosen one of such choices, outlined in the accent
    accentPanel,       // a frame tinted with the accent, 14 px corners (money owed, where to pay)
    flatButton,        // QPushButton: only what it holds shows (a row of labels, an icon), no fill or outline
    outlinedField,     // QLineEdit: a hairline outline with 12 px corners, no fill of its own
    successFigure,     // QLabel: bold in the success colour (money earned, units added)
    infoPanel,         // a frame tinted with the information colour in a hairline of it, 14 px corners
    failurePanel,      // a frame, or a padded bold label, tinted red in a red hairline, 12 px corners (a stop)
    infoChip,          // QLabel: semi-bold information-coloured text on a pill tinted with it (a count, a note)
    warningChip,       // QLabel: the same in amber (a few left, a caution)
    failureChip,       // QLabel: the same in red (none left)
    successChip,       // QLabel: the same in green (how many were added)
    dashedPanel,       // a frame, or a padded label in the secondary colour, in a dashed hairline (nothing here yet)
    plainToolButton,   // QToolButton: only its icon shows, no fill, outline or menu arrow
    photoPill,         // QLabel: semi-bold white text on a dark see-through pill (over a photo, in any theme)
    serialText,        // any widget: its text in the monospace font, spaced apart (an IMEI, a serial number)
    failureFigure,     // QLabel: bold in the failure colour (money lost, units taken out)
    successPanel,      // a frame tinted green in a green hairline, 12 px corners (a gain)
    infoText,          // QLabel: in the information colour at its own size (a note about a field, a panel's title)
    warningText,       // QLabel: in amber at its own size (a caution, a sum held up)
    accentFigure,      // QLabel: bold in the accent colour (a price)
    filledButton,      // QPushButton: accent fill, white semi-bold 15 px text, 14 px corners; greyed while disabled
    dangerButton,      // QPushButton: the same filled with the failure colour (a removal confirmed)
    quietButton,       // QPushButton: the theme's fill colour and text, 14 px corners; greyed while disabled
    clearingButton,    // QPushButton: the same with text in the failure colour (clears or removes something)
    onDarkTitle,       // QLabel: white and bold at its own size (on a page dark in any theme)
    onDarkText,        // QLabel: white at 60 % at its own size (the other lines of such a page)
    myBubble,          // a frame: the user's own chat message on the accent, 16 px corners, 4 at the bottom right
    theirBubble,       // a frame: the other side's chat message on the theme's fill, 4 px at the bottom left
    rowButton,         // QPushButton: a full-width row, no outline, content at the left, accent-tinted on hover
    linkButton,        // QPushButton: accent text at the left, no fill or outline, 8 px corners, tinted on hover
    infoLinkButton,    // QPushButton: the same in the information colour
    dangerLinkButton,  // QPushButton: the same in the failure colour (cancels something)
    inlineLink,        // QPushButton: a link button with no room around its text (a link inside a line)
    infoInlineLink,    // QPushButton: the same in the information colour
    whiteText,         // QLabel: white at its own size and weight (over a photo, on a filled colour)
    accentDot,         // a 10 px dot in the accent colour (unread, the latest step)
    mutedDot,          // the same in the muted colour (read)
    faintDot,          // the same in the muted colour at half strength (an earlier step)
    codeBox,           // QLineEdit: one box of a code, filled and outlined, 12 px corners, accent outline in focus
    successText,       // QLabel: in the success colour at its own size and weight (a gain, a good margin)
    accentText,        // QLabel: in the accent colour at its own size and weight
    cautionText,       // QLabel: in dark amber at its own size and weight (a count that does not add up)
    accentToolButton,  // QToolButton: accent text beside its icon, no fill or outline
    cautionLink,       // QToolButton: underlined dark amber text, no fill or outline (a way round a caution)
    accentBar,         // a small bar or mark in the accent colour, 3 px corners (a step done, a required field)
    failureBar,        // the same in the failure colour (a required field left empty)
    quietBar,          // the same in the light theme's hairline colour (a step still ahead)
    whatsAppButton,    // QPushButton: a filled button in WhatsApp's green (opens a chat there)
    sendButton,        // QToolButton: a round accent button under its icon, muted while disabled (sends a message)
    chatField,         // QPlainTextEdit: on the theme's fill, no outline, 20 px corners (a message being written)
    fillBand,          // QLabel: on the theme's fill, 14 px of room around its text (a chat that is closed)
    failureBanner,     // a frame filled with the failure colour, its top corners 16 px (over the top of a card)
    infoBand,          // QLabel: white text on the information colour, 10 px of room above and below, 16 beside
    accentChip,        // QPushButton: a chip outlined in the accent (adds an option to a row of them)
    heldTile,          // a frame: an outlined tile under a faint shade (a row held to be dragged)
    ruledRow,          // any widget: a hairline along its top in the theme's fill (a row under its group)
    stepButton,       // QPushButton: a round accent-tinted button (48 px, 24 px corners) with a large bold glyph; faint
                      // and unfilled while disabled (a step up or down)
    fillChip,         // QPushButton: a pill on the theme's fill in the text colour, 18 px corners (a quick amount)
    tintedChip,       // QPushButton: the same tinted with the accent, outlined and written in it (the main one)
    floatingButton,   // QPushButton: the primary button (filledButton) floating over a list
    floatingPill,     // QPushButton: the same (the primary button floating over a list)
    floatingIconPill, // QPushButton: the theme's surface in a hairline, 14 px corners (an icon beside a floating
                      // button)
    whatsAppOutlineButton, // QPushButton: WhatsApp's green text in an outline of it, 12 px corners
    roundIconButton,       // QToolButton, 36 px: an icon alone, a round muted tint under it on hover (18 px corners)
    smallRoundIconButton,  // QPushButton, 28 px: the same, 14 px corners, a stronger tint (removes a line)
    tintedDangerButton,    // QPushButton: bold 15 px failure-coloured text on a failure tint, 14 px corners
    valueButton,           // QPushButton: semi-bold text in a hairline outline, 8 px corners (a count to change)
    dialogButton,          // QPushButton: a dialog's answer, semi-bold accent text, 10 px corners, tinted on hover
    quietDialogButton,     // QPushButton: the same in the secondary text colour (the answer that goes back)
    dangerDialogButton,    // QPushButton: the same in the failure colour (an answer that removes something)
    roomyLinkButton,       // QPushButton: a link button with its text in the middle and more room around it
    outlineButton,         // QPushButton: accent semi-bold 15 px text in an accent outline, 14 px corners; fainter
                           // while disabled
    dangerOutlineButton,   // QPushButton: the same in the failure colour, a thicker outline, tinted on hover
    surface,               // any widget (a dialog): the theme's surface colour behind it
    leftFlatButton,        // QPushButton: a flat button with its content at the left (a value that opens a picker)
    outlinedCodeBox,       // QLineEdit: one box of a code, no fill, a hairline with 14 px corners, accent in focus
    spacedField,           // QLineEdit: no background of its own, its letters half a pixel apart (a code to look up)
    photoCloseButton,      // QToolButton, 22 px: a round dark see-through button over a photo (11 px corners)
    largePhotoCloseButton, // QToolButton, 28 px: the same with 14 px corners
    cameraButton,      // QToolButton, 44 px: a round button over the camera's picture, black at 38 % (22 px corners)
    largeCameraButton, // QToolButton, 48 px: the same with 24 px corners
};

// The property value of `look` (what the style sheet matches).
const char *lookName(Look look);
// Gives `widget` the look; the style dresses it again at once when it was dressed before.
void mark(QWidget *widget, Look look);
// Outlines the line edit `field` in the failure colour over its look while `erred` (what was typed
// is wrong), a card in it at half strength (a blocked device), or a tile in it at 40 % (a group
// with a field left out); the style dresses it again at once when it was dressed before.
void setErred(QWidget *field, bool erred);

// Whether `widget` shows that it has the focus: it has it, and a key (Tab, Shift+Tab, a
// shortcut) brought it there, not a click. Widgets that draw their own focus ring ask this.
bool showsFocusFrame(const QWidget *widget);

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
