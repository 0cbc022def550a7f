#pragma once

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_text_styles.h"
#include "features/auth/presentation/auth_signup_strings.h"

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class KivoPressable;

// Haptics of the sign-in and sign-up screens; a refusal (a wrong PIN, a mismatch, a
// rejected form) is the heavy impact.
namespace AuthHaptics {
void selection();
void light();
void medium();
void heavy();
} // namespace AuthHaptics

// Colour roles of the texts on these screens.
enum class AuthTone { primary, secondary, accent, error, onAccent };
QColor authToneColor(AuthTone tone, const QWidget *context);

// A label drawn in one of the application's text styles and colour roles; it follows the
// theme by itself.
class AuthLabel : public QLabel {
    Q_OBJECT
public:
    AuthLabel(KivoTextStyle style, AuthTone tone = AuthTone::primary, QWidget *parent = nullptr);
    void setTone(AuthTone tone);
    AuthTone tone() const { return _tone; }
    void setTextStyle(const KivoTextStyle &style);

private:
    void restyle();
    KivoTextStyle _style;
    AuthTone _tone;
};

// The width of the content column of every sign-in and sign-up step: on wide windows it
// stays this wide, centred, so the column keeps one width from step to step and buttons
// and grids do not stretch across a desktop screen.
inline constexpr int kAuthColumnWidth = 480;

// The frame of every sign-in and sign-up screen: the page background of the theme and one
// content column. With a maximum width the column is at most that wide and centred on
// windows at least 900 wide (24 at the sides otherwise); without one it is padded by 24.
// The column fills the window's height and scrolls when the window is lower than it.
// Subclasses set their texts in retranslate(), which runs at the end of construction (call
// finishSetup) and again when the language changes.
// The first time the page shows, each block of the column comes in: the step bar fades in
// and grows sideways, the back button fades in over 250 ms, every other block fades in over
// 280 ms while rising by 6% of its height (setBlockEntrance changes one block's entrance).
class AuthPage : public QWidget {
    Q_OBJECT
public:
    explicit AuthPage(int maxContentWidth = 0, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return _column; }
    QWidget *content() const { return _content; }
    QScrollArea *scrollArea() const { return _scroll; }
    // The blocks of the column, top to bottom (widgets of nested rows included).
    QList<QWidget *> blocks() const;
    AuthSignupStrings strings() const { return AuthSignupStrings::of(this); }
    bool isFrench() const { return strings().isFrench(); }

protected:
    virtual void retranslate() {}
    void finishSetup();
    void setBlockEntrance(QWidget *block, const KivoEntrance &entrance);
    // Runs after the blocks' entrances have started (only when motion is on): for entrances
    // inside a block.
    virtual void innerEntrances() {}
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeContent();
    void playEntrances();
    KivoEntrance entranceFor(QWidget *block) const;
    int _maxWidth;
    QScrollArea *_scroll;
    QHBoxLayout *_holderRow;
    QWidget *_content;
    QVBoxLayout *_column;
    QHash<const QWidget *, KivoEntrance> _entrances;
    bool _setupDone = false;
    bool _entrancePlayed = false;
};

// The red-tinted message box under a form field: the message in small red text on 8% of
// the error red, radius 14. It fades in (200 ms) and shakes once (280 ms) whenever it shows
// a new message; an empty message hides it. The fade goes through the box's transform effect,
// which the column's entrance shares.
class AuthErrorBox : public QWidget {
    Q_OBJECT
public:
    explicit AuthErrorBox(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const { return _message; }
    // Horizontal offset of the shake now.
    double shakeOffset() const { return _offset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Fully shown and in place, no fade or shake left.
    void settle();
    QString _message;
    AuthLabel *_label;
    QVariantAnimation _fade;
    QVariantAnimation _shake;
    double _offset = 0;
};

// A tappable line of text in the accent colour (a link): pointer and keyboard (Tab, then
// Space or Enter). With `selectionHaptic` the tap gives a selection click first.
class AuthLink : public QWidget {
    Q_OBJECT
public:
    AuthLink(KivoTextStyle style, std::function<void()> onTap, bool selectionHaptic, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    KivoPressable *pressable() const { return _pressable; }
    AuthLabel *label() const { return _label; }
    // Runs the tap as the pointer would.
    void click();

private:
    KivoPressable *_pressable;
    AuthLabel *_label;
};

// "By continuing, you agree to our Privacy Policy and Terms of Service": a centred line in
// small grey text whose two links push "/legal/privacy" and "/legal/terms".
class AuthLegalLine : public QLabel {
    Q_OBJECT
public:
    explicit AuthLegalLine(QWidget *parent = nullptr);
    void retranslate();
    // Opens the link ("privacy" or "terms") as a click on it does.
    void openLink(const QString &which);

protected:
    void changeEvent(QEvent *event) override;
};

// The sign-up step bar: 4 high with rounded ends, the track in the theme's border grey and
// the filled part in the accent; it grows from empty to step / total over 400 ms when it
// is first shown.
class SignupStepBar : public QWidget {
    Q_OBJECT
public:
    SignupStepBar(int currentStep, int totalSteps, QWidget *parent = nullptr);
    int currentStep() const { return _step; }
    int totalSteps() const { return _total; }
    // The fraction filled now.
    double fill() const { return _fill; }
    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int _step, _total;
    double _fill = 0;
    bool _started = false;
    QVariantAnimation _grow;
};

// The top of a sign-up step: the step bar at `step` of 7, the back button (pops `owner`),
// the heading and, when `sub` is given, a grey sub-heading under it.
QWidget *signupStepTop(int step, QWidget *owner, AuthLabel **heading, AuthLabel **sub);

// The longest name (a person's or a store's) the backend accepts.
inline constexpr int kAuthNameMaxLength = 120;

// Caps a one-line field at `max` characters (typed or pasted) and, while the text is at the
// cap, shows `atCap` under the field; any other change clears the field's message.
void capAuthField(class KivoTextField *field, int max, std::function<QString()> atCap);

// The router's answers for a screen (it falls back on the most recent router).
void authPush(QWidget *from, const QString &location, const QVariant &extra = {});
void authGo(QWidget *from, const QString &location);
void authPop(QWidget *from);
