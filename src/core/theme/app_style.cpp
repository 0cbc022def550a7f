/*
 * Gives the application its look: one style sheet built from the theme, named looks that widgets
 * wear as a dynamic property, and two application-wide event filters. install() sets the filters,
 * palette, font and sheet; mark() and setErred() then change a widget's property and polish it
 * again, so that the sheet's property selectors are matched anew. One filter lays a dimmed layer
 * over a window while a modal dialog of it shows. The other records whether the focus was moved by
 * a key, which showsFocusFrame reads. The look names in lookName must equal those in the sheet's
 * selectors.
 */
#include "core/theme/app_style.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QStyle>
#include <QToolButton>

namespace {

// A chevron in the theme's text colour, for a calendar's month arrows (the desktop style's own
// are green arrows).
QIcon chevronIcon(bool left, const QColor &colour)
{
    // Drawn at twice the size: 40 device pixels at a ratio of 2 show as 20, and the pen of 4 as a
    // 2 px line. The ratio is set after painting, so the points below are in device pixels.
    QPixmap picture(QSize(40, 40));
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The two strokes mirror each other about the middle, x = 20: the left tip at 14 and its ends
    // at 24 become 26 and 16 on the right.
    const QPolygonF stroke = left ? QPolygonF{QPointF(24, 10), QPointF(14, 20), QPointF(24, 30)}
                                  : QPolygonF{QPointF(16, 10), QPointF(26, 20), QPointF(16, 30)};
    p.drawPolyline(stroke);
    // Painting has to end before the pixmap is changed and copied into the icon.
    p.end();
    picture.setDevicePixelRatio(2.0);
    return QIcon(picture);
}

void dressMonthArrows(QCalendarWidget *calendar)
{
    // The colour comes from the theme that applies to this calendar, read at the time of the call.
    const QColor colour = AppTheme::of(calendar).textColor;
    for (const auto &[name, left] :
         {std::pair{"qt_calendar_prevmonth", true}, std::pair{"qt_calendar_nextmonth", false}})
        if (auto *arrow = calendar->findChild<QToolButton *>(QLatin1String(name)))
            arrow->setIcon(chevronIcon(left, colour));
}

// Each shown modal dialog's backdrop.
QHash<const QDialog *, QPointer<QWidget>> &backdrops()
{
    // Kept as a function's static, so it is made at first use. The values are guarded pointers
    // because a backdrop is a child of the window it covers and is deleted with that window; the
    // entry then reads as null instead of dangling.
    static QHash<const QDialog *, QPointer<QWidget>> held;
    return held;
}

// The dimmed layer over a window while a modal dialog of it shows; follows the window's size.
class DialogBackdrop : public QWidget {
public:
    // The window becomes the parent, which makes the layer cover its contents, move with it and
    // die with it. The constructor also shows the layer, so creating one is enough.
    explicit DialogBackdrop(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("dialogBackdrop"));
        // The layer is there to be seen; mouse events pass through it, and blocking input to the
        // window is left to the dialog's modality.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        // A child does not follow its parent's size by itself, so the window's resize events are
        // watched. Qt drops the filter when this object is destroyed.
        window->installEventFilter(this);
        // Raised above the window's other children, then shown explicitly, because a child added
        // to a window that is already visible starts hidden.
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(KivoColors::scrim));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's rect starts at 0,0, which is the coordinate system of a child's geometry,
        // so it can be used as it is.
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Watching must not consume the event: the window still needs its own resize.
        return false;
    }
};

// Shows a backdrop under each modal dialog that has a parent window, and takes it away when
// the dialog hides or goes.
class BackdropFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Sees the events of the whole application, hence the quick exit for whatever is not a dialog
    // being shown or hidden. It returns false on every path, so the dialog handles its event as
    // usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        if (event->type() == QEvent::Hide) {
            // The backdrop may already have gone with its window; the entry is removed below in
            // either case, so that a later dialog at the same address does not find it.
            if (QWidget *backdrop = AppStyle::backdropOf(dialog))
                backdrop->deleteLater();
            backdrops().remove(dialog);
            return false;
        }
        // The parent can be a widget deep inside a screen; its top-level window is what gets
        // dimmed. A dialog without a parent has nothing to dim.
        QWidget *under = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        // A dialog can receive a second Show without a Hide between; the check of the existing
        // backdrop keeps the layers from stacking and the shade from doubling.
        if (!under || !dialog->isModal() || AppStyle::backdropOf(dialog))
            return false;
        backdrops().insert(dialog, new DialogBackdrop(under));
        return false;
    }
};

// Follows where the focus came from: the keyboard (Tab, Shift+Tab, a shortcut) or elsewhere (a
// click, the program). The window's keyboard-focus mark follows it, so that the stock widgets
// draw their focus frame only after a key moved the focus, as the application's own do. It
// also dresses the calendars as they are first polished.
bool &focusFromKeys()
{
    // One flag for the application, written by FocusOrigin and read by showsFocusFrame. It starts
    // false, so the focus a window sets as it opens shows no frame.
    static bool fromKeys = false;
    return fromKeys;
}

// Joins two facts to judge a focus change: the reason Qt gives with FocusIn and the kind of input
// that came last. The result goes to the shared flag and to the window's attribute, which Qt's
// styles consult for their own focus frames.
class FocusOrigin : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A key's shortcut check comes before the key itself, and before any other watcher
        // can take the key (the Tab of a form is moved on by the key habits and goes no further).
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
            m_lastInputWasKey = true;
        // Tested after the key check above, so that a key delivered to an object that is not a
        // widget is noted too. The cast that follows relies on this test.
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusIn) {
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
                // Qt also passes the focus on "as by Tab" when the focused control is hidden,
                // as a screen that rebuilds after a click does: that is the mouse's doing.
                follow(widget, m_lastInputWasKey);
                break;
            case Qt::ShortcutFocusReason:
                // A shortcut is a key by definition, so the last input need not be asked.
                follow(widget, true);
                break;
            case Qt::MouseFocusReason:
            case Qt::OtherFocusReason:
                // Qt gives the "other" reason to a plain setFocus() call, so a focus the program
                // moves shows no frame, even right after a key.
                follow(widget, false);
                break;
            default: // the window coming back, a popup closing: the focus stays as it came
                break;
            }
        } else if (event->type() == QEvent::Polish) {
            // A calendar shows the days alone: no week numbers down its side, no grid.
            if (auto *calendar = qobject_cast<QCalendarWidget *>(widget)) {
                // Polish reaches a calendar before it is first seen, so these settings hold for
                // calendars made anywhere in the application without their screens asking for
                // them.
                calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
                calendar->setGridVisible(false);
                dressMonthArrows(calendar);
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A click ends the keyboard's turn even when it lands on something that takes no
            // focus. The frame on the widget still holding the focus must then go, which is why
            // that widget is repainted below; no FocusIn would come to do it.
            m_lastInputWasKey = false;
            if (focusFromKeys()) {
                follow(widget, false);
                if (QWidget *focus = QApplication::focusWidget())
                    focus->update();
            }
        }
        return false;
    }

private:
    bool m_lastInputWasKey = false;

    static void follow(QWidget *widget, bool fromKeys)
    {
        // Sets both records together: the flag for the application's own controls and the window
        // attribute for the stock ones. Changing one alone would let the two kinds of control
        // disagree about the frame.
        focusFromKeys() = fromKeys;
        if (QWidget *window = widget->window())
            window->setAttribute(Qt::WA_KeyboardFocusChange, fromKeys);
    }
};

void watchFocusOrigin()
{
    static QPointer<FocusOrigin> origin;
    // Callable at any time and repeatedly: before the application exists it does nothing and a
    // later call tries again; once the filter is there it returns at once. The pointer turns null
    // if the application, its parent, is destroyed, so a new application gets a new filter.
    if (origin || !QCoreApplication::instance())
        return;
    origin = new FocusOrigin(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(origin);
}

// A widget already dressed keeps its old look until the style dresses it again.
void dressAgain(QWidget *widget)
{
    // A widget not polished yet needs nothing here: its first polish will read the property as it
    // then stands.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Changing a property does not make the style sheet match its selectors again. Taking the
    // style off and putting it on does.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // A frame measures its edge again (a thicker border leaves less room inside it).
    QEvent changed(QEvent::StyleChange);
    // Sent directly rather than posted, which lets the event live on the stack and has the widget
    // measured anew before the repaint is asked for.
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
}

QString hex(const QColor &c)
{
    // Writes "#aarrggbb", alpha first, the order in which Qt reads eight digits. The alpha is thus
    // kept, where a plain name() would drop it.
    return c.name(QColor::HexArgb);
}

} // namespace

// Gives style-sheet text for the theme's two greys: a thumb of #9ca3af on a track of #252540 in
// the dark theme, #6b7280 on #f3f4f6 in the light one.
AppStyle::ScrollColours AppStyle::scrollColours(const KivoThemeData &theme)
{
    // The thumb at the secondary text's (muted on dark) contrast against the filled track.
    return theme.isDark()
               ? ScrollColours{KivoColors::css(KivoColors::muted), KivoColors::css(KivoColors::fillDark)}
               : ScrollColours{KivoColors::css(KivoColors::secondaryText), KivoColors::css(KivoColors::fillLight)};
}

// Builds the whole sheet as text from the theme alone, so equal themes give equal sheets, which
// install() relies on to skip needless work. The general rules for stock widgets come first, then
// the looks by property, then the error marks. Among rules of equal weight the later one wins, so
// the order of the blocks is part of the result. The markers in a block are numbered per block: %1
// means another colour in the next.
QString AppStyle::styleSheet(const KivoThemeData &t)
{
    const ScrollColours scroll = scrollColours(t);
    const QString accent = KivoColors::css(KivoColors::accent);
    const QString surface = hex(t.scheme.surface);
    const QString text = hex(t.textColor);
    // In the light theme this is #d1d5db, a step darker than the #e5e7eb of the hairlines further
    // down, which gives check boxes and menus a clearer edge.
    const QString outline =
        t.isDark() ? KivoColors::css(KivoColors::borderDark) : KivoColors::css(KivoColors::chipBorder);
    const QString muted = KivoColors::css(KivoColors::muted);
    // The accent at 12 %: "rgba(233,69,96,0.12)". It lies under text as a selection, so the text
    // keeps its own colour.
    const QString soft = KivoColors::css(KivoColors::accent, 0.12);
    QString s;
    // The thumb is 6 px thick, the 10 px bar less a 2 px margin on both sides, so a radius of 3 px
    // rounds its ends fully. The minimum length of 32 px keeps it easy to catch in a long list.
    // The arrow buttons shrink to nothing, and the page areas have no background, so that the
    // track's colour shows through.
    s += QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
                        "QScrollBar:horizontal { background: %1; height: 10px; margin: 0; border: none; }"
                        "QScrollBar::handle:vertical { background: %2; min-height: 32px; border-radius: 3px; "
                        "margin: 2px; }"
                        "QScrollBar::handle:horizontal { background: %2; min-width: 32px; border-radius: 3px; "
                        "margin: 2px; }"
                        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %3; }"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
                        "background: none; }"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
             .arg(scroll.track, scroll.thumb, accent);
    // Both indicators measure 20 px outside, 16 plus two borders of 2, so a radius of 10 makes the
    // radio a circle. A checked radio draws its dot with the border: 8 px inside plus two borders
    // of 6 is 20 again, and the control does not change size when it is chosen.
    s += QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 8px; }"
                        "QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; "
                        "border: 2px solid %2; background: %3; }"
                        "QCheckBox::indicator { border-radius: 5px; }"
                        "QRadioButton::indicator { border-radius: 10px; }"
                        "QCheckBox::indicator:checked { background: %4; border-color: %4; "
                        "image: url(:/theme/check.svg); }"
                        "QRadioButton::indicator:checked { background: %3; border: 6px solid %4; width: 8px; "
                        "height: 8px; }"
                        "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %5; }")
             .arg(text, outline, surface, accent, muted);
    // The list of a combo box repeats the text colour as its selection colour, because the
    // selection is a thin tint and not a solid fill that would call for white text. The one arg
    // call fills the markers in a single pass, and a marker used several times, such as %3, gets
    // the same colour in each place.
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                        "padding: 6px; }"
                        "QMenu::item { padding: 8px 20px; border-radius: 6px; }"
                        "QMenu::item:selected { background: %4; }"
                        "QMenu::item:disabled { color: %5; }"
                        "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }"
                        "QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 6px 8px; }"
                        "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
                        "selection-background-color: %4; selection-color: %2; outline: 0; }")
             .arg(surface, text, outline, soft, muted);
    // A button whose menu drops at a tap (the ⋮ of a page, a menu behind an icon) is its icon
    // alone: no arrow beside it.
    s += QStringLiteral("QToolButton[popupMode=\"2\"]::menu-indicator, "
                        "QToolButton[popupMode=\"InstantPopup\"]::menu-indicator { image: none; width: 0px; }");
    // The navigation bar is addressed by the object name Qt gives it inside QCalendarWidget. The
    // other rules are limited to widgets inside a calendar, so tool buttons and lists elsewhere
    // keep their looks. The chosen day is filled with the solid accent, hence its white text,
    // unlike the tinted selection of menus.
    s += QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                        "QCalendarWidget QToolButton { color: %2; background: transparent; border: none; "
                        "padding: 6px 10px; font-weight: 600; }"
                        "QCalendarWidget QToolButton:hover { background: %3; border-radius: 8px; }"
                        "QCalendarWidget QAbstractItemView { background: %1; color: %2; "
                        "selection-background-color: %4; selection-color: white; outline: 0; }"
                        "QCalendarWidget QAbstractItemView:disabled { color: %5; }")
             .arg(surface, text, soft, accent, muted);
    // A choice box like a field: the surface in a hairline, 12 px corners, a chevron for its list.
    const QString hairline = KivoColors::css(t.isDark() ? KivoColors::borderDark : KivoColors::borderLight);
    // The fill for the header cells of tables, chosen like the hairline above by the theme's
    // brightness.
    const QString fillColour = KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::fillLight);
    // With 22 px of content, 8 px of padding and a 1 px border above and below, a box is at least
    // 40 px high. The drop-down part loses its own border, so the chevron stands inside the field
    // without a dividing line.
    s += QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                        "padding: 8px 12px; min-height: 22px; }"
                        "QComboBox:hover { border-color: %4; }"
                        "QComboBox:disabled { color: %5; }"
                        "QComboBox::drop-down { border: none; width: 30px; subcontrol-origin: padding; "
                        "subcontrol-position: center right; }"
                        "QComboBox::down-arrow { image: url(:/theme/chevron_down.svg); width: 12px; height: 12px; }")
             .arg(surface, text, hairline, accent, muted);
    // A table like a card: the surface in a hairline with 12 px corners, hairline rules, its
    // column names in small semi-bold secondary text on the theme's fill.
    s += QStringLiteral("QTableView { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                        "gridline-color: %3; selection-background-color: %4; selection-color: %2; outline: 0; }"
                        "QTableView::item { padding: 6px 8px; }"
                        "QHeaderView { background: transparent; border: none; }"
                        "QHeaderView::section { background: %5; color: %6; border: none; "
                        "border-bottom: 1px solid %3; border-right: 1px solid %3; padding: 8px 10px; "
                        "font-size: 12px; font-weight: 600; }"
                        "QHeaderView::section:last { border-right: none; }"
                        "QTableCornerButton::section { background: %5; border: none; }"
                        // The days of a calendar are a table too: bare, as the calendar draws them.
                        "QCalendarWidget QTableView { border: none; border-radius: 0px; }"
                        "QCalendarWidget QTableView::item { padding: 0px; }")
             .arg(surface, text, hairline, soft, fillColour, KivoColors::css(KivoColors::secondaryText));
    // The looks screens put on their own widgets with AppStyle::mark.
    const QString secondary = KivoColors::css(KivoColors::secondaryText);
    // From here on the rules carry a kivoStyle selector and touch a widget only once mark() has
    // given it that name.
    const QString border = KivoColors::css(t.isDark() ? KivoColors::borderDark : KivoColors::borderLight);
    // On dark pages quiet text takes the lighter grey, #9ca3af, since #6b7280 would stand out less
    // from a dark ground.
    const QString quiet = t.isDark() ? muted : secondary;
    // The widget type is part of the selector: a look named here for QPushButton has no effect on
    // a label marked with it. The same holds for the rules below, where QWidget also takes in its
    // subclasses.
    s += QStringLiteral("QPushButton[kivoStyle=\"textButton\"] { border: none; background: transparent; color: %1; "
                        "font-weight: 600; padding: 6px 10px; }"
                        "QPushButton[kivoStyle=\"quietTextButton\"] { border: none; background: transparent; "
                        "color: %2; font-weight: 600; padding: 6px 10px; }")
             .arg(accent, secondary);
    // A divider is a frame without a border whose background is the line, so its thickness is the
    // size the frame is given, not something the sheet sets.
    s += QStringLiteral("QLabel[kivoStyle=\"caption\"] { color: %1; }"
                        "QLabel[kivoStyle=\"faint\"] { color: %2; }"
                        "QLabel[kivoStyle=\"sheetTitle\"] { font-size: 20px; font-weight: 700; }"
                        "QFrame[kivoStyle=\"divider\"] { background: %3; border: none; }"
                        "QWidget[kivoStyle=\"transparent\"] { background: transparent; }")
             .arg(secondary, muted, border);
    // The chosen tab is told by two signs in one colour: its text and the 2 px rule under it. The
    // bar's other tabs have no border at all.
    s +=
        QStringLiteral("QTabBar[kivoStyle=\"underlineTabs\"]::tab { background: transparent; color: %1; "
                       "padding: 10px 14px; border: none; font-weight: 600; font-size: 12px; letter-spacing: 1px; }"
                       "QTabBar[kivoStyle=\"underlineTabs\"]::tab:selected { color: %2; border-bottom: 2px solid %2; }")
            .arg(quiet, accent);
    // There is no vertical padding, so the field's height is left to the widget. In the light
    // theme its ground is the page colour #f9fafb rather than the darker fill #f3f4f6.
    s += QStringLiteral("QLineEdit[kivoStyle=\"sheetField\"] { border-radius: 12px; padding: 0 12px; font-size: 16px; "
                        "border: 1px solid %1; background: %2; color: %3; }")
             .arg(border, KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::pageLight),
                  KivoColors::css(t.isDark() ? KivoColors::textDark : KivoColors::textLight));
    // Opaque, so this is the text "#ef4444"; many of the blocks below reuse it.
    const QString failure = KivoColors::css(KivoColors::failure);
    // The looks that set no colour, such as heading or strongLabel, take the text colour the
    // widget would have anyway and so follow the theme without a marker. fieldLabel is written for
    // check boxes too, so that a box's caption can match the labels of the fields around it.
    s += QStringLiteral("QLabel[kivoStyle=\"smallCaption\"] { color: %1; font-size: 12px; }"
                        "QLabel[kivoStyle=\"smallFaint\"] { color: %2; font-size: 12px; }"
                        "QLabel[kivoStyle=\"errorText\"] { color: %3; font-size: 12px; }"
                        "QLabel[kivoStyle=\"fieldLabel\"], QCheckBox[kivoStyle=\"fieldLabel\"] { font-weight: 600; }"
                        "QLabel[kivoStyle=\"strongLabel\"] { font-weight: 700; }"
                        "QLabel[kivoStyle=\"cardTitle\"] { font-size: 15px; font-weight: 700; }"
                        "QLabel[kivoStyle=\"sectionTitle\"] { font-size: 16px; font-weight: 700; }"
                        "QLabel[kivoStyle=\"heading\"] { font-size: 18px; font-weight: 700; }"
                        "QLabel[kivoStyle=\"groupCaption\"] { font-size: 11px; font-weight: 700; letter-spacing: 1px; }"
                        "QLabel[kivoStyle=\"quietGroupCaption\"] { color: %1; font-size: 11px; font-weight: 700; "
                        "letter-spacing: 1px; }"
                        "QLabel[kivoStyle=\"quietLabel\"] { color: %1; font-weight: 600; }")
             .arg(secondary, muted, failure);
    // White in the light theme and #1a1a2e in the dark one, both opaque, so whatever lies behind a
    // card does not show.
    const QString cardFill = KivoColors::css(t.isDark() ? KivoColors::surfaceDark : KivoColors::surfaceLight);
    // The selector goes by the property, so the border lands on the marked widget and not on the
    // children inside it, as a bare border rule set on a parent would. outlinedTile has the tile's
    // edge without its fill and lets the ground show.
    s += QStringLiteral("QWidget[kivoStyle=\"card\"] { background: %1; border: 1px solid %2; border-radius: 16px; }"
                        "QWidget[kivoStyle=\"tile\"] { background: %1; border: 1px solid %2; border-radius: 14px; }"
                        "QWidget[kivoStyle=\"outlinedTile\"] { border: 1px solid %2; border-radius: 14px; }")
             .arg(cardFill, border);
    // chip and chosenChip share border width, radius and padding, so a chip keeps its height when
    // mark() swaps one look for the other. The bolder text of the chosen one can still make it
    // wider.
    s += QStringLiteral("QPushButton[kivoStyle=\"dangerTextButton\"] { border: none; background: transparent; "
                        "color: %1; font-weight: 600; padding: 6px 10px; }"
                        "QLabel[kivoStyle=\"tinyFaint\"] { color: %2; font-size: 11px; }"
                        "QPushButton[kivoStyle=\"chip\"] { background: transparent; border: 1px solid %3; "
                        "border-radius: 15px; padding: 5px 12px; }"
                        "QPushButton[kivoStyle=\"chosenChip\"] { background: %4; color: white; border: 1px solid %4; "
                        "border-radius: 15px; padding: 5px 12px; font-weight: 600; }")
             .arg(failure, muted, border, accent);
    // One hue at two strengths: the ground is "rgba(245,158,11,0.1)" and the edge the same amber
    // at 0.4. Being see-through, the panel suits both themes without a choice between them.
    s += QStringLiteral("QWidget[kivoStyle=\"warningPanel\"] { background: %1; border: 1px solid %2; "
                        "border-radius: 14px; }")
             .arg(KivoColors::css(KivoColors::warning, 0.10), KivoColors::css(KivoColors::warning, 0.4));
    // Here the chosen state comes from :checked, so the button must be checkable and needs no new
    // mark when it is toggled, unlike the pair of chip looks above.
    s += QStringLiteral("QToolButton[kivoStyle=\"toggleChip\"] { background: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 16px; padding: 6px 12px; }"
                        "QToolButton[kivoStyle=\"toggleChip\"]:checked { background: %4; color: %5; "
                        "border: 1px solid %5; }")
             .arg(KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::fillLight),
                  KivoColors::css(t.isDark() ? KivoColors::textDark : KivoColors::navy), border,
                  KivoColors::css(KivoColors::accent, 0.10), accent);
    // The tint is stronger on dark, 16 % against 10 %. A disabled button swaps the accent tint for
    // the neutral fill.
    s += QStringLiteral("QToolButton[kivoStyle=\"tintedIconButton\"] { background: %1; border: none; "
                        "border-radius: 12px; }"
                        "QToolButton[kivoStyle=\"tintedIconButton\"]:disabled { background: %2; }")
             .arg(KivoColors::css(KivoColors::accent, t.isDark() ? 0.16 : 0.10),
                  KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::fillLight));
    // The two option rows differ in the colour of their edge alone, so choosing a row moves
    // nothing in it. Their vertical padding is zero, which leaves the row height to the widget.
    s += QStringLiteral("QLabel[kivoStyle=\"failureText\"] { color: %1; }"
                        "QWidget[kivoStyle=\"page\"] { background: %2; }"
                        "QPushButton[kivoStyle=\"optionRow\"] { border: 1px solid %3; border-radius: 12px; "
                        "background: transparent; text-align: left; padding: 0 16px; }"
                        "QPushButton[kivoStyle=\"chosenOptionRow\"] { border: 1px solid %4; border-radius: 12px; "
                        "background: transparent; text-align: left; padding: 0 16px; }"
                        "QWidget[kivoStyle=\"accentPanel\"] { background: %5; border-radius: 14px; }"
                        "QPushButton[kivoStyle=\"flatButton\"] { border: none; background: transparent; }")
             .arg(failure, KivoColors::css(t.isDark() ? KivoColors::pageDark : KivoColors::pageLight), border, accent,
                  KivoColors::css(KivoColors::accent, 0.08));
    // outlinedField sets no colours for ground or text and keeps those it would have without the
    // look. The information panel, like the warning one, uses a single hue for ground and edge.
    s += QStringLiteral("QLineEdit[kivoStyle=\"outlinedField\"] { border: 1px solid %1; border-radius: 12px; "
                        "padding: 8px 12px; }"
                        "QLabel[kivoStyle=\"successFigure\"] { color: %2; font-weight: 700; }"
                        "QWidget[kivoStyle=\"infoPanel\"] { background: %3; border: 1px solid %4; "
                        "border-radius: 14px; }")
             .arg(border, KivoColors::css(KivoColors::success),
                  KivoColors::css(KivoColors::information, t.isDark() ? 0.18 : 0.08),
                  KivoColors::css(KivoColors::information, 0.35));
    // A label marked failurePanel matches two rules, the general one for its ground and edge and
    // the label one for padding and weight; another widget gets the first alone. The four chips
    // share their shape here and receive their colours in the next block but one.
    s += QStringLiteral("QWidget[kivoStyle=\"failurePanel\"] { background: %1; border: 1px solid %2; "
                        "border-radius: 12px; color: %3; }"
                        "QLabel[kivoStyle=\"failurePanel\"] { padding: 12px; font-weight: 600; }"
                        "QLabel[kivoStyle=\"infoChip\"], QLabel[kivoStyle=\"warningChip\"], "
                        "QLabel[kivoStyle=\"failureChip\"], QLabel[kivoStyle=\"successChip\"] { border-radius: 9px; "
                        "padding: 4px 10px; font-weight: 600; }")
             .arg(KivoColors::css(KivoColors::failure, t.isDark() ? 0.16 : 0.08),
                  KivoColors::css(KivoColors::failure, 0.5), failure);
    // One tint for the four chip grounds: information blue becomes "rgba(59,130,246,0.12)" on
    // light and the same at 0.2 on dark.
    const double chipTint = t.isDark() ? 0.2 : 0.12;
    // The markers run in pairs, ground then text, in the same hue: a new chip colour needs both,
    // and its name added to the shape rule above.
    s += QStringLiteral("QLabel[kivoStyle=\"infoChip\"] { background: %1; color: %2; }"
                        "QLabel[kivoStyle=\"warningChip\"] { background: %3; color: %4; }"
                        "QLabel[kivoStyle=\"failureChip\"] { background: %5; color: %6; }"
                        "QLabel[kivoStyle=\"successChip\"] { background: %7; color: %8; }")
             .arg(KivoColors::css(KivoColors::information, chipTint), KivoColors::css(KivoColors::information),
                  KivoColors::css(KivoColors::warning, chipTint), KivoColors::css(KivoColors::warning),
                  KivoColors::css(KivoColors::failure, chipTint), failure,
                  KivoColors::css(KivoColors::success, chipTint), KivoColors::css(KivoColors::success));
    // dashedPanel works like failurePanel: labels get padding on top of the common rule.
    // plainToolButton hides the menu arrow whatever its popup mode, while the rule for stock
    // buttons does so for an instant popup alone. The pill's ground has its alpha in the colour
    // itself, 0x96, which css() writes as "rgba(0,0,0,150)".
    s += QStringLiteral("QWidget[kivoStyle=\"dashedPanel\"] { border: 1px dashed %1; border-radius: 14px; color: %2; }"
                        "QLabel[kivoStyle=\"dashedPanel\"] { padding: 14px; }"
                        "QToolButton[kivoStyle=\"plainToolButton\"] { border: none; background: transparent; "
                        "padding: 6px; }"
                        "QToolButton[kivoStyle=\"plainToolButton\"]::menu-indicator { image: none; }"
                        "QLabel[kivoStyle=\"photoPill\"] { background: %3; color: white; border-radius: 10px; "
                        "padding: 3px 9px; font-weight: 600; }"
                        "QWidget[kivoStyle=\"serialText\"] { font-family: monospace; letter-spacing: 1px; }")
             .arg(border, secondary, KivoColors::css(KivoColors::photoChip));
    // The figure looks go on a label that shows a number; the panel tint follows the failure
    // panel's pattern of 16 % on dark, 8 % on light and an edge at half strength.
    s += QStringLiteral("QLabel[kivoStyle=\"failureFigure\"] { color: %1; font-weight: 700; }"
                        "QWidget[kivoStyle=\"successPanel\"] { background: %2; border: 1px solid %3; "
                        "border-radius: 12px; }")
             .arg(failure, KivoColors::css(KivoColors::success, t.isDark() ? 0.16 : 0.08),
                  KivoColors::css(KivoColors::success, 0.5));
    s += QStringLiteral("QLabel[kivoStyle=\"infoText\"] { color: %1; }"
                        "QLabel[kivoStyle=\"warningText\"] { color: %2; }"
                        "QLabel[kivoStyle=\"accentFigure\"] { color: %3; font-weight: 700; }")
             .arg(KivoColors::css(KivoColors::information), KivoColors::css(KivoColors::warning), accent);
    // The neutral ground shared by quiet buttons, the other side's chat bubbles, the chat field
    // and the fill chips below.
    const QString fill = KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::fillLight);
    // The common shape is written once for the whole family, then the colours per kind. Markers go
    // by number and not by position, so %7 can stand between %2 and %3. The disabled rule wins
    // over the plain colours because its extra state makes the selector more specific. Height is
    // not set here, as the vertical padding is zero.
    s += QStringLiteral(
             "QPushButton[kivoStyle=\"filledButton\"], QPushButton[kivoStyle=\"floatingButton\"], "
             "QPushButton[kivoStyle=\"floatingPill\"], QPushButton[kivoStyle=\"dangerButton\"], "
             "QPushButton[kivoStyle=\"quietButton\"], QPushButton[kivoStyle=\"clearingButton\"], "
             "QPushButton[kivoStyle=\"whatsAppButton\"] { border: none; border-radius: 14px; font-weight: 600; "
             "font-size: 15px; padding: 0 18px; }"
             "QPushButton[kivoStyle=\"filledButton\"], QPushButton[kivoStyle=\"floatingButton\"], "
             "QPushButton[kivoStyle=\"floatingPill\"] { background: %1; color: white; }"
             "QPushButton[kivoStyle=\"dangerButton\"] { background: %2; color: white; }"
             "QPushButton[kivoStyle=\"whatsAppButton\"] { background: %7; color: white; }"
             "QPushButton[kivoStyle=\"quietButton\"] { background: %3; color: %4; }"
             "QPushButton[kivoStyle=\"clearingButton\"] { background: %3; color: %2; }"
             "QPushButton[kivoStyle=\"filledButton\"]:disabled, QPushButton[kivoStyle=\"dangerButton\"]:disabled, "
             "QPushButton[kivoStyle=\"quietButton\"]:disabled, "
             "QPushButton[kivoStyle=\"clearingButton\"]:disabled, "
             "QPushButton[kivoStyle=\"whatsAppButton\"]:disabled { background: %5; color: %6; }")
             .arg(accent, failure, fill, text,
                  KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::borderLight), muted,
                  KivoColors::css(KivoColors::whatsAppGreen));
    // White with no regard to the theme, for text on grounds that are dark in both; the second
    // look is white at 60 %.
    s += QStringLiteral("QLabel[kivoStyle=\"onDarkTitle\"] { color: white; font-weight: 700; }"
                        "QLabel[kivoStyle=\"onDarkText\"] { color: %1; }")
             .arg(KivoColors::css(KivoColors::white, 0.6));
    // Three corners are round at 16 px and one is cut to 4: the lower right on one's own bubble,
    // the lower left on theirs. The shared rule sets the upper two, the others the lower two.
    s += QStringLiteral("QWidget[kivoStyle=\"myBubble\"], QWidget[kivoStyle=\"theirBubble\"] "
                        "{ border-top-left-radius: 16px; border-top-right-radius: 16px; }"
                        "QWidget[kivoStyle=\"myBubble\"] { background: %1; border-bottom-left-radius: 16px; "
                        "border-bottom-right-radius: 4px; }"
                        "QWidget[kivoStyle=\"theirBubble\"] { background: %2; border-bottom-left-radius: 4px; "
                        "border-bottom-right-radius: 16px; }")
             .arg(accent, fill);
    // At rest the row shows nothing of a button, and the hover tint is what tells that it can be
    // pressed.
    s += QStringLiteral("QPushButton[kivoStyle=\"rowButton\"] { border: none; border-radius: 12px; "
                        "background: transparent; text-align: left; padding: 0 12px; }"
                        "QPushButton[kivoStyle=\"rowButton\"]:hover { background: %1; }")
             .arg(KivoColors::css(KivoColors::accent, 0.08));
    // Link buttons, each in its own colour: tinted with it on hover and in focus, fainter while disabled.
    const auto links = [](const QString &selector, QRgb colour, const QString &padding) {
        // For linkButton this gives text of "#e94560", a ground of "rgba(233,69,96,0.1)" on hover
        // or focus, and text at 0.45 when disabled. Focus has the hover ground, so a link reached
        // by the keyboard is marked as well.
        return QStringLiteral("QPushButton[kivoStyle=\"%1\"] { background: transparent; border: none; "
                              "border-radius: 8px; padding: %2; color: %3; text-align: left; }"
                              "QPushButton[kivoStyle=\"%1\"]:hover, QPushButton[kivoStyle=\"%1\"]:focus "
                              "{ background: %4; }"
                              "QPushButton[kivoStyle=\"%1\"]:disabled { color: %5; }")
            .arg(selector, padding, KivoColors::css(colour), KivoColors::css(colour, 0.1),
                 KivoColors::css(colour, 0.45));
    };
    const QString roomy = QStringLiteral("4px 8px");
    // No padding at the sides, so that a link in a column of text starts at the same left edge as
    // the lines around it.
    const QString tight = QStringLiteral("2px 0px");
    // The selector text given here must be the name lookName returns for the look, or the mark
    // finds no rule.
    s += links(QStringLiteral("linkButton"), KivoColors::accent, roomy);
    s += links(QStringLiteral("infoLinkButton"), KivoColors::information, roomy);
    s += links(QStringLiteral("dangerLinkButton"), KivoColors::failure, roomy);
    s += links(QStringLiteral("inlineLink"), KivoColors::accent, tight);
    s += links(QStringLiteral("infoInlineLink"), KivoColors::information, tight);
    s += QStringLiteral("QLabel[kivoStyle=\"successText\"] { color: %1; }"
                        "QLabel[kivoStyle=\"accentText\"] { color: %2; }")
             .arg(KivoColors::css(KivoColors::success), accent);
    // The darker amber, #d97706, in both themes; the warning looks above use the brighter #f59e0b.
    const QString caution = KivoColors::css(KivoColors::warningDark);
    // The two tool buttons share their bare frame and differ in colour; the link adds the
    // underline, which sets it apart from a label in the same amber.
    s += QStringLiteral("QLabel[kivoStyle=\"cautionText\"] { color: %1; }"
                        "QToolButton[kivoStyle=\"accentToolButton\"], QToolButton[kivoStyle=\"cautionLink\"] "
                        "{ border: none; background: transparent; }"
                        "QToolButton[kivoStyle=\"accentToolButton\"] { color: %2; }"
                        "QToolButton[kivoStyle=\"cautionLink\"] { color: %1; text-decoration: underline; }")
             .arg(caution, accent);
    // A radius of 5 makes a circle of a widget 10 px wide and high; the size itself is left to the
    // widget. faintDot is mutedDot's grey at half strength.
    s += QStringLiteral("QLabel[kivoStyle=\"whiteText\"] { color: white; }"
                        "QWidget[kivoStyle=\"accentDot\"], QWidget[kivoStyle=\"mutedDot\"], "
                        "QWidget[kivoStyle=\"faintDot\"] { border-radius: 5px; }"
                        "QWidget[kivoStyle=\"accentDot\"] { background: %1; }"
                        "QWidget[kivoStyle=\"mutedDot\"] { background: %2; }"
                        "QWidget[kivoStyle=\"faintDot\"] { background: %3; }")
             .arg(accent, muted, KivoColors::css(KivoColors::muted, 0.5));
    // The state in the focus selector makes it more specific than the plain look and than the
    // general error border below, so a box in focus keeps its accent edge.
    s += QStringLiteral("QLineEdit[kivoStyle=\"codeBox\"] { background: %1; border: 1px solid %2; "
                        "border-radius: 12px; color: %3; }"
                        "QLineEdit[kivoStyle=\"codeBox\"]:focus { border: 2px solid %4; }")
             .arg(KivoColors::css(t.isDark() ? KivoColors::fillDark : KivoColors::surfaceLight), border, text, accent);
    // A radius of 3 rounds the ends fully on a bar 6 px high. The quiet bar keeps the light border
    // grey in both themes.
    s += QStringLiteral("QWidget[kivoStyle=\"accentBar\"], QWidget[kivoStyle=\"failureBar\"], "
                        "QWidget[kivoStyle=\"quietBar\"] { border-radius: 3px; }"
                        "QWidget[kivoStyle=\"accentBar\"] { background: %1; }"
                        "QWidget[kivoStyle=\"failureBar\"] { background: %2; }"
                        "QWidget[kivoStyle=\"quietBar\"] { background: %3; }")
             .arg(accent, failure, KivoColors::css(KivoColors::borderLight));
    // The send button is a circle at 42 px, twice its radius. The banner rounds its upper corners
    // alone, by the same 16 px as a card, so it can sit flush on a card's top edge.
    s += QStringLiteral("QToolButton[kivoStyle=\"sendButton\"] { background: %1; border: none; border-radius: 21px; }"
                        "QToolButton[kivoStyle=\"sendButton\"]:disabled { background: %2; }"
                        "QPlainTextEdit[kivoStyle=\"chatField\"] { background: %3; border: none; border-radius: 20px; "
                        "padding: 8px 12px; }"
                        "QLabel[kivoStyle=\"fillBand\"] { background: %3; padding: 14px; }"
                        "QWidget[kivoStyle=\"failureBanner\"] { background: %4; border-top-left-radius: 16px; "
                        "border-top-right-radius: 16px; }"
                        "QLabel[kivoStyle=\"infoBand\"] { background: %5; color: white; padding: 10px 16px; }")
             .arg(accent, muted, fill, failure, KivoColors::css(KivoColors::information));
    // heldTile keeps the tile's edge and corners and darkens what lies under it by 4 % black
    // instead of filling it. ruledRow draws its line on the upper side alone, so rows stacked
    // together have one line between them and not two.
    s += QStringLiteral("QPushButton[kivoStyle=\"accentChip\"] { background: transparent; border: 1px solid %1; "
                        "border-radius: 15px; padding: 5px 12px; }"
                        "QWidget[kivoStyle=\"heldTile\"] { border: 1px solid %2; border-radius: 14px; "
                        "background: rgba(0,0,0,0.04); }"
                        "QWidget[kivoStyle=\"ruledRow\"] { border-top: 0.5px solid %3; }")
             .arg(accent, border, KivoColors::css(t.isDark() ? KivoColors::borderDark : KivoColors::fillLight));
    const QColor accentColour = QColor::fromRgba(KivoColors::accent);
    // withAlpha takes 0 to 255: 26 is about 10 % and 31 about 12 %, and css() then writes the
    // alpha as a whole number, "rgba(233,69,96,26)". A step button is round at 48 px. tintedChip
    // uses the accent for text, edge and ground, the last in its thin form.
    s += QStringLiteral("QPushButton[kivoStyle=\"stepButton\"] { border: none; border-radius: 24px; font-size: 22px; "
                        "font-weight: 600; color: %1; background: %2; }"
                        "QPushButton[kivoStyle=\"stepButton\"]:disabled { color: %3; background: transparent; }"
                        "QPushButton[kivoStyle=\"fillChip\"], QPushButton[kivoStyle=\"tintedChip\"] "
                        "{ border-radius: 18px; padding: 0 16px; }"
                        "QPushButton[kivoStyle=\"fillChip\"] { border: none; background: %4; color: %5; }"
                        "QPushButton[kivoStyle=\"tintedChip\"] { border: 1px solid %1; background: %6; color: %1; }")
             .arg(accent, KivoColors::css(KivoColors::withAlpha(KivoColors::accent, 26)), muted, fill, text,
                  KivoColors::css(KivoColors::withAlpha(KivoColors::accent, 31)));
    // The pill has an opaque ground, as it floats over content that would otherwise show through.
    // The outlined button takes one green for both text and edge.
    s += QStringLiteral("QPushButton[kivoStyle=\"floatingIconPill\"] { background: %1; border: 1px solid %2; "
                        "border-radius: 14px; }"
                        "QPushButton[kivoStyle=\"whatsAppOutlineButton\"] { color: %3; border: 1.4px solid %3; "
                        "border-radius: 12px; padding: 8px; font-weight: 600; background: transparent; }")
             .arg(cardFill, border, KivoColors::css(KivoColors::whatsAppGreen));
    // Kept as a QColor because withOpacity multiplies the alpha a colour has; this one is opaque,
    // so 0.12 ends as 12 %.
    const QColor mutedColour = QColor::fromRgba(KivoColors::muted);
    // The tints go through hex(), which keeps their alpha. The radii of 18 and 14 make circles at
    // 36 and 28 px.
    s += QStringLiteral("QToolButton[kivoStyle=\"roundIconButton\"] { border: none; border-radius: 18px; "
                        "background: transparent; }"
                        "QToolButton[kivoStyle=\"roundIconButton\"]:hover { background: %1; }"
                        "QPushButton[kivoStyle=\"smallRoundIconButton\"] { background: transparent; border: none; "
                        "border-radius: 14px; }"
                        "QPushButton[kivoStyle=\"smallRoundIconButton\"]:hover { background: %2; }")
             .arg(hex(KivoColors::withOpacity(mutedColour, 0.12)), hex(KivoColors::withOpacity(mutedColour, 0.15)));
    // Shared by the tinted button below and by the dangerous answer of a dialog.
    const QColor failureColour = QColor::fromRgba(KivoColors::failure);
    // The button's text uses name(), "#ef4444", which is enough for an opaque colour, while its
    // ground needs the alpha that hex() writes.
    s += QStringLiteral("QPushButton[kivoStyle=\"tintedDangerButton\"] { border: none; border-radius: 14px; "
                        "background: %1; color: %2; font-weight: 700; font-size: 15px; padding: 0 18px; }"
                        "QPushButton[kivoStyle=\"valueButton\"] { border: 1px solid %3; border-radius: 8px; "
                        "background: transparent; color: %4; font-weight: 600; }")
             .arg(hex(KivoColors::withOpacity(failureColour, 0.12)), failureColour.name(), border, text);
    // A dialog's answers, each in its own colour: tinted with it on hover and in focus.
    const auto answers = [](const QString &selector, const QColor &colour) {
        // Built like the link buttons, with bold text and more room. The focus ground matters
        // here: a dialog is often answered by Tab and Enter, and it shows which answer the key
        // would give.
        return QStringLiteral("QPushButton[kivoStyle=\"%1\"] { background: transparent; border: none; "
                              "border-radius: 10px; padding: 8px 14px; color: %2; font-weight: 600; }"
                              "QPushButton[kivoStyle=\"%1\"]:hover, QPushButton[kivoStyle=\"%1\"]:focus "
                              "{ background: %3; }")
            .arg(selector, hex(colour), hex(KivoColors::withOpacity(colour, 0.1)));
    };
    s += answers(QStringLiteral("dialogButton"), accentColour);
    s += answers(QStringLiteral("quietDialogButton"), QColor::fromRgba(KivoColors::secondaryText));
    s += answers(QStringLiteral("dangerDialogButton"), failureColour);
    // It differs from the looks made by links(): wider padding, text left at the button's own
    // alignment, and no rule for the disabled state.
    s += QStringLiteral("QPushButton[kivoStyle=\"roomyLinkButton\"] { background: transparent; border: none; "
                        "border-radius: 8px; padding: 8px 12px; color: %1; }"
                        "QPushButton[kivoStyle=\"roomyLinkButton\"]:hover, "
                        "QPushButton[kivoStyle=\"roomyLinkButton\"]:focus { background: %2; }")
             .arg(accentColour.name(), hex(KivoColors::withOpacity(accentColour, 0.1)));
    // A disabled outline button fades text and edge together to 40 % of the accent. The dangerous
    // one has a slightly thicker edge, 1.5 px, and sets no padding, so its size comes from the
    // widget.
    s +=
        QStringLiteral("QPushButton[kivoStyle=\"outlineButton\"], QPushButton[kivoStyle=\"dashedButton\"] "
                       "{ color: %1; background: transparent; border: 1px solid %1; border-radius: 14px; "
                       "font-size: 15px; font-weight: 600; padding: 10px 18px; }"
                       "QPushButton[kivoStyle=\"outlineButton\"]:disabled, "
                       "QPushButton[kivoStyle=\"dashedButton\"]:disabled { color: %2; border-color: %2; }"
                       "QPushButton[kivoStyle=\"dangerOutlineButton\"] { border: 1.5px solid %3; "
                       "border-radius: 14px; color: %3; background: transparent; font-weight: 600; font-size: 15px; }"
                       "QPushButton[kivoStyle=\"dangerOutlineButton\"]:hover { background: %4; }")
            .arg(accent, KivoColors::css(KivoColors::accent, 0.4), failure, KivoColors::css(KivoColors::failure, 0.08));
    // The surface takes the theme's own card colour instead of the palette constant used for cards
    // above; name() writes it without alpha, as an opaque ground.
    s += QStringLiteral("QWidget[kivoStyle=\"surface\"] { background: %1; }"
                        "QPushButton[kivoStyle=\"leftFlatButton\"] { border: none; background: transparent; "
                        "text-align: left; }"
                        "QLineEdit[kivoStyle=\"outlinedCodeBox\"] { border: 1px solid %2; border-radius: 14px; "
                        "background: transparent; }"
                        "QLineEdit[kivoStyle=\"spacedField\"] { background: transparent; letter-spacing: 0.5px; }")
             .arg(t.card.color.name(), KivoColors::css(KivoColors::borderLight));
    // The pairs share colours and differ in radius: circles at 22 and 28 px for the close marks,
    // at 44 and 48 px for the camera buttons.
    s += QStringLiteral("QToolButton[kivoStyle=\"photoCloseButton\"], QToolButton[kivoStyle=\"largePhotoCloseButton\"] "
                        "{ background: %1; border: none; }"
                        "QToolButton[kivoStyle=\"photoCloseButton\"] { border-radius: 11px; }"
                        "QToolButton[kivoStyle=\"largePhotoCloseButton\"] { border-radius: 14px; }"
                        "QToolButton[kivoStyle=\"cameraButton\"], QToolButton[kivoStyle=\"largeCameraButton\"] "
                        "{ background: %2; border: none; }"
                        "QToolButton[kivoStyle=\"cameraButton\"] { border-radius: 22px; }"
                        "QToolButton[kivoStyle=\"largeCameraButton\"] { border-radius: 24px; }")
             .arg(KivoColors::css(KivoColors::photoChip), hex(QColor(0, 0, 0, 97))); // black at 38 %
    // Last, so that it is drawn over any look a field wears.
    s += QStringLiteral("QLineEdit[kivoErred=\"true\"] { border: 1.5px solid %1; }"
                        "QWidget[kivoStyle=\"card\"][kivoErred=\"true\"] { border-color: %2; }"
                        "QWidget[kivoStyle=\"tile\"][kivoErred=\"true\"] { border: 1.5px solid %3; }")
             .arg(failure, KivoColors::css(KivoColors::failure, 0.5), KivoColors::css(KivoColors::failure, 0.4));
    // A code box that is wrong keeps its hairline, in the failure colour; the one in focus stays accented.
    s += QStringLiteral("QLineEdit[kivoStyle=\"outlinedCodeBox\"][kivoErred=\"true\"] { border: 1px solid %1; }"
                        "QLineEdit[kivoStyle=\"outlinedCodeBox\"]:focus { border: 2px solid %2; }")
             .arg(QColor::fromRgba(KivoColors::failure).name(), accentColour.name());
    return s;
}

void AppStyle::install()
{
    // Without a QApplication, in a process that has none yet or runs without widgets, there is no
    // palette, font or sheet to set, and the call does nothing.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    static QPointer<BackdropFilter> filter;
    // A repeated call must not add a second filter. The filter belongs to the application, and the
    // guarded pointer turns null with it, so a new application gets its own.
    if (!filter) {
        filter = new BackdropFilter(app);
        app->installEventFilter(filter);
    }
    watchFocusOrigin();
    // The light theme is the brightness a process starts in, so nothing else installs its
    // palette: without this, every surface that shows the window's colour wears the desktop
    // style's grey.
    const KivoThemeData &theme = AppTheme::of(nullptr);
    // Set only when it differs: a new palette is announced to the widgets of the whole
    // application, which would be wasted work on a repeated call. Font and sheet below follow the
    // same habit.
    if (QApplication::palette() != theme.palette())
        QApplication::setPalette(theme.palette());
    // And its font: a control that draws in the application's font (a tab bar, a combo box, a
    // table) would otherwise speak in the desktop's default face beside the labels.
    if (const QFont font = AppTheme::applicationFont(theme); QApplication::font() != font)
        QApplication::setFont(font);
    const QString sheet = styleSheet(theme);
    // Setting a sheet polishes the application's widgets again, the dearest step here, so an equal
    // text is not set twice.
    if (app->styleSheet() != sheet)
        app->setStyleSheet(sheet);
}

// Gives the text a look is matched by in the sheet. A new look needs three things that must agree:
// its enum value, a case here and a rule in styleSheet. A misspelt name raises no error; the
// widget just stays without the look.
const char *AppStyle::lookName(Look look)
{
    // There is no default case, so a compiler that checks switches over enums can point out a look
    // that was added without its name.
    switch (look) {
    case Look::textButton:
        return "textButton";
    case Look::quietTextButton:
        return "quietTextButton";
    case Look::dashedButton:
        return "dashedButton";
    case Look::caption:
        return "caption";
    case Look::faint:
        return "faint";
    case Look::sheetTitle:
        return "sheetTitle";
    case Look::divider:
        return "divider";
    case Look::transparent:
        return "transparent";
    case Look::underlineTabs:
        return "underlineTabs";
    case Look::sheetField:
        return "sheetField";
    case Look::smallCaption:
        return "smallCaption";
    case Look::smallFaint:
        return "smallFaint";
    case Look::errorText:
        return "errorText";
    case Look::fieldLabel:
        return "fieldLabel";
    case Look::strongLabel:
        return "strongLabel";
    case Look::cardTitle:
        return "cardTitle";
    case Look::sectionTitle:
        return "sectionTitle";
    case Look::heading:
        return "heading";
    case Look::groupCaption:
        return "groupCaption";
    case Look::quietGroupCaption:
        return "quietGroupCaption";
    case Look::quietLabel:
        return "quietLabel";
    case Look::card:
        return "card";
    case Look::tile:
        return "tile";
    case Look::outlinedTile:
        return "outlinedTile";
    case Look::dangerTextButton:
        return "dangerTextButton";
    case Look::tinyFaint:
        return "tinyFaint";
    case Look::chip:
        return "chip";
    case Look::chosenChip:
        return "chosenChip";
    case Look::warningPanel:
        return "warningPanel";
    case Look::toggleChip:
        return "toggleChip";
    case Look::tintedIconButton:
        return "tintedIconButton";
    case Look::failureText:
        return "failureText";
    case Look::page:
        return "page";
    case Look::optionRow:
        return "optionRow";
    case Look::chosenOptionRow:
        return "chosenOptionRow";
    case Look::accentPanel:
        return "accentPanel";
    case Look::flatButton:
        return "flatButton";
    case Look::outlinedField:
        return "outlinedField";
    case Look::successFigure:
        return "successFigure";
    case Look::infoPanel:
        return "infoPanel";
    case Look::failurePanel:
        return "failurePanel";
    case Look::infoChip:
        return "infoChip";
    case Look::warningChip:
        return "warningChip";
    case Look::failureChip:
        return "failureChip";
    case Look::successChip:
        return "successChip";
    case Look::dashedPanel:
        return "dashedPanel";
    case Look::plainToolButton:
        return "plainToolButton";
    case Look::photoPill:
        return "photoPill";
    case Look::serialText:
        return "serialText";
    case Look::failureFigure:
        return "failureFigure";
    case Look::successPanel:
        return "successPanel";
    case Look::infoText:
        return "infoText";
    case Look::warningText:
        return "warningText";
    case Look::accentFigure:
        return "accentFigure";
    case Look::filledButton:
        return "filledButton";
    case Look::dangerButton:
        return "dangerButton";
    case Look::quietButton:
        return "quietButton";
    case Look::clearingButton:
        return "clearingButton";
    case Look::onDarkTitle:
        return "onDarkTitle";
    case Look::onDarkText:
        return "onDarkText";
    case Look::myBubble:
        return "myBubble";
    case Look::theirBubble:
        return "theirBubble";
    case Look::rowButton:
        return "rowButton";
    case Look::linkButton:
        return "linkButton";
    case Look::infoLinkButton:
        return "infoLinkButton";
    case Look::dangerLinkButton:
        return "dangerLinkButton";
    case Look::inlineLink:
        return "inlineLink";
    case Look::infoInlineLink:
        return "infoInlineLink";
    case Look::whiteText:
        return "whiteText";
    case Look::accentDot:
        return "accentDot";
    case Look::mutedDot:
        return "mutedDot";
    case Look::faintDot:
        return "faintDot";
    case Look::codeBox:
        return "codeBox";
    case Look::successText:
        return "successText";
    case Look::accentText:
        return "accentText";
    case Look::cautionText:
        return "cautionText";
    case Look::accentToolButton:
        return "accentToolButton";
    case Look::cautionLink:
        return "cautionLink";
    case Look::accentBar:
        return "accentBar";
    case Look::failureBar:
        return "failureBar";
    case Look::quietBar:
        return "quietBar";
    case Look::whatsAppButton:
        return "whatsAppButton";
    case Look::sendButton:
        return "sendButton";
    case Look::chatField:
        return "chatField";
    case Look::fillBand:
        return "fillBand";
    case Look::failureBanner:
        return "failureBanner";
    case Look::infoBand:
        return "infoBand";
    case Look::accentChip:
        return "accentChip";
    case Look::heldTile:
        return "heldTile";
    case Look::ruledRow:
        return "ruledRow";
    case Look::stepButton:
        return "stepButton";
    case Look::fillChip:
        return "fillChip";
    case Look::tintedChip:
        return "tintedChip";
    case Look::floatingButton:
        return "floatingButton";
    case Look::floatingPill:
        return "floatingPill";
    case Look::floatingIconPill:
        return "floatingIconPill";
    case Look::whatsAppOutlineButton:
        return "whatsAppOutlineButton";
    case Look::roundIconButton:
        return "roundIconButton";
    case Look::smallRoundIconButton:
        return "smallRoundIconButton";
    case Look::tintedDangerButton:
        return "tintedDangerButton";
    case Look::valueButton:
        return "valueButton";
    case Look::dialogButton:
        return "dialogButton";
    case Look::quietDialogButton:
        return "quietDialogButton";
    case Look::dangerDialogButton:
        return "dangerDialogButton";
    case Look::roomyLinkButton:
        return "roomyLinkButton";
    case Look::outlineButton:
        return "outlineButton";
    case Look::dangerOutlineButton:
        return "dangerOutlineButton";
    case Look::surface:
        return "surface";
    case Look::leftFlatButton:
        return "leftFlatButton";
    case Look::outlinedCodeBox:
        return "outlinedCodeBox";
    case Look::spacedField:
        return "spacedField";
    case Look::photoCloseButton:
        return "photoCloseButton";
    case Look::largePhotoCloseButton:
        return "largePhotoCloseButton";
    case Look::cameraButton:
        return "cameraButton";
    case Look::largeCameraButton:
        return "largeCameraButton";
    }
    // Reached by a value that matches none of the cases.
    return "";
}

// Gives a widget one look. The name is a single property, so a new mark replaces the one before
// and looks do not add up: marking a chip chosenChip takes the plain chip's rules off it.
void AppStyle::mark(QWidget *widget, Look look)
{
    const QString name = QString::fromLatin1(lookName(look));
    // Marking again with the same look ends here, which makes the call cheap for a screen that
    // marks its widgets at each refresh.
    if (!widget || widget->property(kLookProperty).toString() == name)
        return;
    // The property has to be set before the widget is dressed again, because the selectors are
    // matched against its value at that moment.
    widget->setProperty(kLookProperty, name);
    dressAgain(widget);
}

// Puts the error mark on or takes it off, beside the look and independent of it: the field keeps
// its kivoStyle, and the rules at the end of the sheet change its border.
void AppStyle::setErred(QWidget *field, bool erred)
{
    // A field that was never marked has no such property, which reads as false, so clearing it
    // costs nothing.
    if (!field || field->property(kErredProperty).toBool() == erred)
        return;
    // Stored as a bool; the sheet compares it as text, which is why its selectors say "true".
    field->setProperty(kErredProperty, erred);
    dressAgain(field);
}

bool AppStyle::showsFocusFrame(const QWidget *widget)
{
    // Starts the watch if nothing has yet, so a control can ask before install() has run. Keys
    // pressed before this first call are not known.
    watchFocusOrigin();
    // Both parts are needed: the flag speaks for the application's focus as a whole, and
    // hasFocus() ties it to this widget.
    return widget && widget->hasFocus() && focusFromKeys();
}

QWidget *AppStyle::backdropOf(const QDialog *dialog)
{
    // An unknown dialog, or one whose window took the backdrop with it, gives null. The pointer
    // serves as a key and is not followed, so a null dialog is simply not found.
    return backdrops().value(dialog).data();
}
