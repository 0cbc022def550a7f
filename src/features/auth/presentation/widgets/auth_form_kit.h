#pragma once

#include "core/motion/kivo_entrance.h"
#include "core/router/navigator.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_page.h"
#include "features/auth/presentation/auth_signup_strings.h"

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class AppLocalizations;
class CustomNumpad;
class KivoLoading;
class KivoPressable;
class LocaleCubit;
class QScrollArea;
class QVBoxLayout;

// Colour roles of the texts on these screens.
enum class AuthTone { primary, secondary, accent, error, onAccent };
QColor authToneColor(AuthTone tone, const QWidget *context);

// A label drawn in one of the application's text styles and colour roles (a style with a
// colour of its own keeps it); it follows the theme by itself. Plain text only.
class AuthLabel : public QLabel {
    Q_OBJECT
public:
    AuthLabel(KivoTextStyle style, AuthTone tone = AuthTone::primary, QWidget *parent = nullptr);
    void setTone(AuthTone tone);
    AuthTone tone() const { return m_tone; }
    void setTextStyle(const KivoTextStyle &style);

private:
    void restyle();
    KivoTextStyle m_style;
    AuthTone m_tone;
};

// The width of the content column of every sign-in and sign-up step: on wide windows it
// stays this wide, centred, so the column keeps one width from step to step and buttons
// and grids do not stretch across a desktop screen.
inline constexpr int kAuthColumnWidth = 480;

// The frame of every screen of the way in (welcome aside): sign-up, sign-in, PIN reset, the
// salesperson's steps and the store picker. A bare KivoPage (no app bar: a step brings its
// own back button) whose body is one scrolling content column, 16 below the top
// (setTopPadding) and 24 above the bottom, at most kAuthColumnWidth wide and centred on
// windows at least 900 wide (24 at the sides otherwise). The column fills the window's height
// and scrolls when the window is lower than it.
// Subclasses build the column, then call finishSetup(), which sets their texts through
// retranslate() (not before); it runs again when the language changes.
// The first time the page shows, each block of the column comes in (unless
// setBlockEntrances(false)): the step bar fades in and grows sideways, the back button fades
// in over 250 ms, every other block fades in over 280 ms while rising by 6% of its height
// (setBlockEntrance changes one block's entrance).
class AuthPage : public KivoPage {
    Q_OBJECT
public:
    // The page moves the user on through `navigator`.
    explicit AuthPage(std::shared_ptr<Navigator> navigator, QWidget *parent = nullptr);

    const std::shared_ptr<Navigator> &navigator() const { return m_navigator; }
    // Opens `route` (a Place or a route value) over the page.
    template <class Route> void open(const Route &route)
    {
        if (m_navigator)
            m_navigator->open(this, route);
    }
    // Leaves every page for `route`.
    template <class Route> void goTo(const Route &route)
    {
        if (m_navigator)
            m_navigator->goTo(this, route);
    }
    // Back to the page under this one.
    void back();

    QVBoxLayout *column() const { return m_column; }
    QWidget *content() const { return m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The blocks of the column, top to bottom (widgets of nested rows included).
    QList<QWidget *> blocks() const;
    AuthSignupStrings strings() const { return AuthSignupStrings::of(this); }
    bool isFrench() const { return strings().isFrench(); }

protected:
    void finishSetup();
    void setTopPadding(int top);
    void setBlockEntrances(bool on);
    void setBlockEntrance(QWidget *block, const KivoEntrance &entrance);
    // Runs after the blocks' entrances have started (only when motion is on): for entrances
    // inside a block.
    virtual void innerEntrances() {}
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void playEntrances();
    KivoEntrance entranceFor(QWidget *block) const;
    std::shared_ptr<Navigator> m_navigator;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
    QHash<const QWidget *, KivoEntrance> m_entrances;
    bool m_entrancesOn = true;
    bool m_entrancePlayed = false;
};

// A refusal shown on a screen of the way in: the message in small red text, as a box under a
// form field (on 8% of the error red, radius 14) or as one centred line (under PIN dots,
// medium weight). It fades in (200 ms) and shakes once (280 ms) whenever it shows a new
// message; an empty message hides it, and it takes no room. The fade goes through the
// widget's transform effect, which the column's entrance shares.
class AuthErrorBox : public QWidget {
    Q_OBJECT
public:
    enum class Look { box, line };

    explicit AuthErrorBox(QWidget *parent = nullptr);
    explicit AuthErrorBox(Look look, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const { return m_message; }
    // Horizontal offset of the shake now.
    double shakeOffset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Fully shown and in place, no fade or shake left.
    void settle();
    void placeLabel(double offset);
    Look m_look;
    int m_padH;
    int m_padV;
    QString m_message;
    AuthLabel *m_label;
    QVariantAnimation m_fade;
    QVariantAnimation m_shake;
    double m_offset = 0;
};

// A tappable line of text in the accent colour (a link): pointer and keyboard (Tab, then
// Space or Enter). With `selectionHaptic` the tap gives a selection click first.
class AuthLink : public QWidget {
    Q_OBJECT
public:
    AuthLink(KivoTextStyle style, std::function<void()> onTap, bool selectionHaptic, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    KivoPressable *pressable() const { return m_pressable; }
    AuthLabel *label() const { return m_label; }
    // Runs the tap as the pointer would.
    void click();

private:
    KivoPressable *m_pressable;
    AuthLabel *m_label;
};

// "By continuing, you agree to our Privacy Policy and Terms of Service": a centred line in
// small grey text whose two links open the privacy policy and the terms of use.
class AuthLegalLine : public QLabel {
    Q_OBJECT
public:
    explicit AuthLegalLine(std::shared_ptr<Navigator> navigator, QWidget *parent = nullptr);
    void retranslate();
    // Opens the link ("privacy" or "terms") as a click on it does.
    void openLink(const QString &which);

protected:
    void changeEvent(QEvent *event) override;

private:
    std::shared_ptr<Navigator> m_navigator;
};

// The sign-up step bar: 4 high with rounded ends, the track in the theme's border grey and
// the filled part in the accent; it grows from empty to step / total over 400 ms when it
// is first shown.
class SignupStepBar : public QWidget {
    Q_OBJECT
public:
    SignupStepBar(int currentStep, int totalSteps, QWidget *parent = nullptr);
    int currentStep() const { return m_step; }
    int totalSteps() const { return m_total; }
    // The fraction filled now.
    double fill() const { return m_fill; }
    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_step, m_total;
    double m_fill = 0;
    bool m_started = false;
    QVariantAnimation m_grow;
};

// A rounded box (radius 14) tinted with 8 % of a colour, behind a note or a group of fields.
class AuthTintBox : public QWidget {
public:
    AuthTintBox(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The top of a sign-up step: the step bar at `step` of 7, the back button (leaves `owner`),
// the heading and, when `sub` is given, a grey sub-heading under it.
QWidget *signupStepTop(int step, AuthPage *owner, AuthLabel **heading, AuthLabel **sub);

// The place under the PIN dots of the salesperson's PIN steps: the message (a line) and the
// loader share it, so nothing jumps; at least 44 high.
struct AuthPinStatus {
    QWidget *widget = nullptr;
    AuthErrorBox *message = nullptr;
    KivoLoading *loading = nullptr; // hidden
};
AuthPinStatus authPinStatus(QWidget *parent);
// The PIN pad's row: the pad centred, 40 in from the sides.
QLayout *authPinPadRow(CustomNumpad *pad);

// The longest name (a person's or a store's) the backend accepts.
inline constexpr int kAuthNameMaxLength = 120;

// Caps a one-line field at `max` characters (typed or pasted) and, while the text is at the
// cap, shows `atCap` under the field; any other change clears the field's message.
void capAuthField(class KivoTextField *field, int max, std::function<QString()> atCap);

// The texts in force: the language of `locale` when given (so a screen follows the choice the
// moment it is made), else the localisation above `context`.
const AppLocalizations &authLocalizations(const LocaleCubit *locale, const QObject *context);
