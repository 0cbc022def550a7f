/*
 * Builds the shared parts of the sign-in and sign-up screens: the page frame, its labels, links,
 * error box, step bar and PIN rows. AuthPage makes a scrolling column, subclasses fill it and call
 * finishSetup(), and the first Show event lays it out and plays one entrance per block found by
 * blocks(). signupStepTop() marks its container with a property so that blocks() looks inside it.
 * Widgets that copy theme colours into a palette or into HTML watch the theme and rebuild, while
 * painted ones read their colours in paintEvent(). Fades go through a transform effect on the
 * widget, and navigation goes through the Navigator each page or legal line holds.
 */
#include "features/auth/presentation/widgets/auth_form_kit.h"

#include "core/widgets/kivo_keys.h"

#include "core/bloc/locale_cubit.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_text_field.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Name of the dynamic property that signupStepTop() sets and blocks() reads; both must use the
// same key, or the step's top would come in as one block.
const char *const kBlockGroup = "authBlockGroup";
} // namespace

// Primary and secondary depend on the theme around `context`, so a caller that stores the result
// must ask again when the theme changes; the other tones are fixed.
QColor authToneColor(AuthTone tone, const QWidget *context)
{
    switch (tone) {
    case AuthTone::primary:
        return AppTheme::of(context).textColor;
    case AuthTone::secondary:
        return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::muted : KivoColors::secondaryText);
    case AuthTone::accent:
        return QColor::fromRgba(KivoColors::accent);
    case AuthTone::error:
        return QColor::fromRgba(KivoColors::failure);
    case AuthTone::onAccent:
        return Qt::white;
    }
    // Reached only by a value outside the enumerators; it falls back to the primary colour.
    return AppTheme::of(context).textColor;
}

// ---------------------------------------------------------------------------------------

AuthLabel::AuthLabel(KivoTextStyle style, AuthTone tone, QWidget *parent)
    : QLabel(parent), m_style(std::move(style)), m_tone(tone)
{
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as typed.
    setTextFormat(Qt::PlainText);
    restyle();
    // The colour is copied into the palette, so a theme change shows only after restyle() has run
    // again.
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
}

void AuthLabel::setTone(AuthTone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    restyle();
}

void AuthLabel::setTextStyle(const KivoTextStyle &style)
{
    // Unlike setTone(), this restyles on every call, with no check for an equal style.
    m_style = style;
    restyle();
}

void AuthLabel::restyle()
{
    setFont(m_style.font());
    QPalette pal = palette();
    // A colour in the style wins over the tone, so setTone() has no visible effect on such a
    // label.
    pal.setColor(QPalette::WindowText, m_style.color ? *m_style.color : authToneColor(m_tone, this));
    setPalette(pal);
}

// ---------------------------------------------------------------------------------------

AuthPage::AuthPage(std::shared_ptr<Navigator> navigator, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_navigator(std::move(navigator))
{
    // Pairs with textsReady() in finishSetup(): the subclass's labels do not exist yet while this
    // constructor runs, so its retranslate() has to wait.
    holdTexts();
    const Column column = makeColumn(kAuthColumnWidth, QStringLiteral("authScroll"));
    m_scroll = column.root;
    // Keeps the scroll area itself out of the Tab order, so focus moves between the controls
    // inside it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_content = column.content;
    m_content->setObjectName(QStringLiteral("authContent"));
    m_column = column.layout;
    m_column->setContentsMargins(0, 16, 0, 24);
    // eventFilter() needs this to hear of layout changes in the column; it compares against this
    // same widget.
    m_scroll->widget()->installEventFilter(this);
    setBody(m_scroll);
}

void AuthPage::setTopPadding(int top)
{
    // Reads the margins back first so the sides and the bottom keep their values.
    QMargins margins = m_column->contentsMargins();
    margins.setTop(top);
    m_column->setContentsMargins(margins);
}

void AuthPage::setBlockEntrances(bool on)
{
    // Read once, at the first show; a later call changes nothing.
    m_entrancesOn = on;
}

void AuthPage::finishSetup()
{
    textsReady();
}

QList<QWidget *> AuthPage::blocks() const
{
    QList<QWidget *> out;
    // Goes depth first in layout order, which gives the top-to-bottom order. Spacers are neither
    // widget nor layout and are skipped. It is a std::function because the lambda calls itself.
    std::function<void(QLayout *)> walk = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *w = item->widget()) {
                // A group stands for its own blocks, each with its own entrance.
                if (w->property(kBlockGroup).toBool() && w->layout())
                    walk(w->layout());
                else
                    out << w;
            } else if (QLayout *inner = item->layout())
                walk(inner);
        }
    };
    walk(m_column);
    return out;
}

void AuthPage::setBlockEntrance(QWidget *block, const KivoEntrance &entrance)
{
    // Must be set before the first show to count; a second call for the same block replaces the
    // first.
    m_entrances.insert(block, entrance);
}

KivoEntrance AuthPage::entranceFor(QWidget *block) const
{
    // An entrance set for this very block comes before the choices by type below.
    if (const auto it = m_entrances.constFind(block); it != m_entrances.cend())
        return *it;
    // Matches a bar made by signupStepTop() because blocks() lists the group's children and not
    // the group. A start scale of 0 makes it grow from no width.
    if (qobject_cast<SignupStepBar *>(block))
        return {.durationMs = 280, .fromScaleX = 0.0};
    if (qobject_cast<KivoBackButton *>(block))
        return KivoEntrance::fade(250);
    // The rise is relative to the block: one 100 high starts 6 lower.
    return KivoEntrance::fadeRise(0.06);
}

void AuthPage::playEntrances()
{
    if (m_entrancePlayed)
        return;
    // Set before the motion check, so a page first shown with motion off does not play its
    // entrances at a later show either.
    m_entrancePlayed = true;
    if (!m_entrancesOn || !KivoMotion::of(this).enabled())
        return;
    // Hidden blocks too: the back button, say, shows once the page knows its router.
    for (QWidget *block : blocks())
        playKivoEntrance(block, entranceFor(block));
    // Last, so that entrances inside a block start after the block's own.
    innerEntrances();
}

bool AuthPage::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // The column was built while hidden: the scroll area learns its height now.
        QEvent request(QEvent::LayoutRequest);
        // Sent, not posted: the scroll area handles it before playEntrances() runs, so the blocks
        // have their laid-out sizes by then.
        QCoreApplication::sendEvent(m_scroll, &request);
        playEntrances();
    }
    return KivoPage::event(event);
}

// Runs before the column handles its own event, so the request to the scroll area is posted and
// arrives once the column has dealt with the change. The column's event is passed on, not
// swallowed.
bool AuthPage::eventFilter(QObject *watched, QEvent *event)
{
    // A column that grows or shrinks (a message shown, a block hidden) tells the scroll
    // area, which does not hear of it by itself.
    if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
    return KivoPage::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

AuthErrorBox::AuthErrorBox(QWidget *parent) : AuthErrorBox(Look::box, parent) {}

// The paddings are kept as members because placeLabel() works out the shaken margins from them
// each time.
AuthErrorBox::AuthErrorBox(Look look, QWidget *parent)
    : QWidget(parent), m_look(look), m_padH(look == Look::box ? 14 : 6), m_padV(look == Look::box ? 12 : 1)
{
    setObjectName(QStringLiteral("errorBox"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_padH, m_padV, m_padH, m_padV);
    m_label =
        new AuthLabel(m_look == Look::box ? AppTextStyles::bodySmall() : AppTextStyles::bodySmall().withWeight(500),
                      AuthTone::error, this);
    m_label->setObjectName(QStringLiteral("errorText"));
    m_label->setWordWrap(true);
    if (m_look == Look::line)
        m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    row->addWidget(m_label);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    // Fades through the widget's transform effect instead of installing another, since a widget
    // can hold only one graphics effect.
    connect(&m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { kivoTransformEffect(this)->setFade(v.toDouble()); });
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    // The offset at t is (1 - t) * 6 * sin(6πt): at t = 1/12 it is 5.5 to the right, at t = 1/4 it
    // is 4.5 to the left, and at t = 1 it is back at 0.
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // Three sideways swings that die out.
        placeLabel((1.0 - t) * 6.0 * std::sin(t * 3.0 * 2.0 * M_PI));
    });
    // Fires when the shake runs to its end, not after stop(); setMessage() therefore calls
    // settle() itself when it clears a message.
    connect(&m_shake, &QVariantAnimation::finished, this, [this] { placeLabel(0); });
    // Starts hidden, matching the empty message it holds.
    hide();
}

// Moves the label by adding to one side margin what it takes from the other, so its width stays
// the same (to within a pixel of rounding) and the text does not wrap anew. With box padding 14
// and offset 4 the margins are 18 and 10. The swing stays within 6, the padding of the line look,
// so no margin turns negative.
void AuthErrorBox::placeLabel(double offset)
{
    m_offset = offset;
    layout()->setContentsMargins(qRound(m_padH + offset), m_padV, qRound(m_padH - offset), m_padV);
    // The tinted background is painted at m_offset too and has to follow the label.
    update();
}

void AuthErrorBox::setMessage(const QString &message)
{
    // Setting the current message again gives no new fade or shake; clearing it in between makes
    // the same text count as new.
    if (message == m_message)
        return;
    m_message = message;
    m_label->setText(message);
    setAccessibleName(message);
    if (message.isEmpty()) {
        m_fade.stop();
        m_shake.stop();
        // Puts the box back at rest before hiding, so a fade or shake cut short leaves no trace at
        // the next show.
        settle();
        hide();
        return;
    }
    show();
    const KivoMotion motion = KivoMotion::of(this);
    m_fade.stop();
    // Keeps the duration at 1 ms or more even if the scaled value comes out as 0.
    m_fade.setDuration(qMax(1, motion.d(200)));
    m_shake.stop();
    m_shake.setDuration(qMax(1, motion.d(280)));
    if (motion.enabled()) {
        // Makes the box transparent before the fade starts, so the new message does not appear at
        // full strength first.
        kivoTransformEffect(this)->setFade(0.0);
        m_fade.start();
        m_shake.start();
    } else {
        // With motion off neither animation runs, so the final state is set directly.
        settle();
    }
}

void AuthErrorBox::settle()
{
    placeLabel(0);
    // Touches only an effect that is already installed; without one the box is drawn at full
    // strength anyway.
    if (auto *effect = qobject_cast<KivoTransformEffect *>(graphicsEffect()))
        effect->setFade(1.0);
}

void AuthErrorBox::paintEvent(QPaintEvent *)
{
    // The line look has no background; its label draws everything.
    if (m_look != Look::box)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoColors::withOpacity(KivoColors::failure, 0.08));
    p.drawRoundedRect(QRectF(rect()).translated(m_offset, 0), 14, 14);
}

// ---------------------------------------------------------------------------------------

AuthLink::AuthLink(KivoTextStyle style, std::function<void()> onTap, bool selectionHaptic, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new AuthLabel(std::move(style), AuthTone::accent);
    m_label->setAlignment(Qt::AlignCenter);
    // The margins belong to the label inside the pressable, so they widen the area that can be
    // tapped around the text.
    m_label->setContentsMargins(8, 6, 8, 6);
    m_pressable = new KivoPressable(m_label, this);
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(selectionHaptic);
    m_pressable->setOnTap(std::move(onTap));
    m_pressable->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_pressable, 0, Qt::AlignCenter);
}

void AuthLink::setText(const QString &text)
{
    m_label->setText(text);
    // The name goes on the pressable because that is the part that takes the keyboard focus.
    m_pressable->setAccessibleName(text);
}

QString AuthLink::text() const
{
    return m_label->text();
}

// Plays a Space press and release through the pressable's own key handling, so the tap callback is
// reached the way a key press reaches it. sendEvent() returns once the event is handled, which
// lets the events live on the stack.
void AuthLink::click()
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(m_pressable, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(m_pressable, &release);
}

// ---------------------------------------------------------------------------------------

AuthLegalLine::AuthLegalLine(std::shared_ptr<Navigator> navigator, QWidget *parent)
    : QLabel(parent), m_navigator(std::move(navigator))
{
    setObjectName(QStringLiteral("legalLine"));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Must come after the interaction flags: turning on keyboard links makes QLabel set its focus
    // policy to StrongFocus, and this narrows it to Tab.
    setFocusPolicy(Qt::TabFocus);
    setFont(AppTextStyles::bodySmall().font());
    // The hrefs are plain markers, not addresses; QLabel hands them to openLink() since opening
    // external links is not turned on.
    connect(this, &QLabel::linkActivated, this, &AuthLegalLine::openLink);
    // The colours are written into the HTML, so a new theme needs the whole text built again.
    WidgetChange::watch(this, WidgetChange::theme, [this] { retranslate(); });
    retranslate();
}

void AuthLegalLine::retranslate()
{
    const AuthSignupStrings s = AuthSignupStrings::of(this);
    const QString grey = authToneColor(AuthTone::secondary, this).name();
    const QString accent = authToneColor(AuthTone::accent, this).name();
    // Escapes first and swaps the spaces afterwards, otherwise the ampersand of the entity would
    // be escaped too: "Privacy Policy" becomes "Privacy&nbsp;Policy". The three values go into one
    // arg() call, so a percent sign in a text is not taken for a placeholder.
    const auto link = [&](const QString &href, const QString &text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:none;\">%3</a>")
            // A link never breaks inside itself.
            .arg(href, accent, text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    };
    setText(QStringLiteral("<span style=\"color:%1;\">%2%3%4%5</span>")
                .arg(grey, s.legalLead().toHtmlEscaped(), link(QStringLiteral("privacy"), s.privacyPolicy()),
                     s.legalAnd().toHtmlEscaped(), link(QStringLiteral("terms"), s.termsOfService())));
}

void AuthLegalLine::openLink(const QString &which)
{
    KivoHaptics::selectionClick();
    // Any value other than "terms" opens the privacy policy. Without a navigator only the haptic
    // click happens.
    if (m_navigator)
        m_navigator->open(this, which == QLatin1String("terms") ? Place::termsOfUse : Place::privacyPolicy);
}

void AuthLegalLine::changeEvent(QEvent *event)
{
    // Strings and colours are looked up through this widget, so a new parent can change them just
    // as a new language can.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------------------------------

SignupStepBar::SignupStepBar(int currentStep, int totalSteps, QWidget *parent)
    : QWidget(parent), m_step(currentStep), m_total(qMax(1, totalSteps))
{
    setObjectName(QStringLiteral("stepBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_grow.setStartValue(0.0);
    // The total is at least 1, so the division is always defined; step 2 of 7 ends at about 0.286.
    m_grow.setEndValue(double(m_step) / double(m_total));
    m_grow.setEasingCurve(KivoCurves::easeOut());
    connect(&m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.toDouble();
        update();
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
}

void SignupStepBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Grows once; when the bar is shown again it keeps the fill it has reached.
    if (m_started)
        return;
    m_started = true;
    const int ms = KivoMotion::of(this).d(400);
    // With no time to animate, the bar jumps straight to its final fill.
    if (ms <= 0) {
        m_fill = double(m_step) / double(m_total);
        update();
        return;
    }
    m_grow.setDuration(ms);
    m_grow.start();
}

void SignupStepBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight));
    p.drawRoundedRect(QRectF(rect()), 2, 2);
    // Clamped so a step beyond the total fills the track and no more. On a bar 350 wide, step 2 of
    // 7 ends at 100.
    const double w = width() * qBound(0.0, m_fill, 1.0);
    if (w > 0) {
        p.setBrush(QColor::fromRgba(KivoColors::accent));
        p.drawRoundedRect(QRectF(0, 0, w, height()), 2, 2);
    }
}

// ---------------------------------------------------------------------------------------

void AuthTintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoColors::withOpacity(m_color, 0.08));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// Returns a widget without a parent, so the caller has to place it in a layout. `heading` must not
// be null, while `sub` may be. Both labels come back without text, for the caller to fill in.
QWidget *signupStepTop(int step, AuthPage *owner, AuthLabel **heading, AuthLabel **sub)
{
    auto *top = new QWidget;
    // Lets the step bar, the back button and the headings each have their own entrance.
    top->setProperty(kBlockGroup, true);
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new SignupStepBar(step, 7));
    col->addSpacing(16);
    // Holds `owner` as a plain pointer, so the page must outlive the button, as it does when this
    // top sits in the page's own column.
    auto *back = new KivoBackButton([owner] { owner->back(); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    *heading = new AuthLabel(AppTextStyles::heading2());
    (*heading)->setObjectName(QStringLiteral("heading"));
    (*heading)->setWordWrap(true);
    col->addWidget(*heading);
    if (sub) {
        col->addSpacing(8);
        *sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
        (*sub)->setWordWrap(true);
        col->addWidget(*sub);
    }
    return top;
}

// ---------------------------------------------------------------------------------------

AuthPinStatus authPinStatus(QWidget *parent)
{
    AuthPinStatus status;
    status.widget = new QWidget(parent);
    // Reserves the height even while both the message and the loader are hidden, so what lies
    // below stays put.
    status.widget->setMinimumHeight(44);
    auto *layout = new QVBoxLayout(status.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    status.message = new AuthErrorBox(AuthErrorBox::Look::line, status.widget);
    layout->addWidget(status.message);
    status.loading = new KivoLoading(36, status.widget);
    status.loading->hide();
    layout->addWidget(status.loading, 0, Qt::AlignHCenter);
    // Takes up the spare height, keeping the message or loader at the top.
    layout->addStretch(1);
    return status;
}

// The row has no parent yet; adding it to a layout gives it one.
QLayout *authPinPadRow(CustomNumpad *pad)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(40, 0, 40, 0);
    row->addWidget(pad, 0, Qt::AlignHCenter);
    return row;
}

// ---------------------------------------------------------------------------------------

void capAuthField(KivoTextField *field, int max, std::function<QString()> atCap)
{
    if (QLineEdit *line = field->lineEdit())
        line->setMaxLength(max);
    // atCap is called at each change that reaches the cap, so the message is fetched afresh. With
    // a cap of 120, 119 characters clear the message and the 120th shows it. Clearing also removes
    // an error set from elsewhere. The connection ends with the field.
    QObject::connect(field, &KivoTextField::textChanged, field,
                     [field, max, atCap = std::move(atCap)](const QString &text) {
                         field->setErrorText(text.size() >= max ? atCap() : QString());
                     });
}

// ---------------------------------------------------------------------------------------

const AppLocalizations &authLocalizations(const LocaleCubit *locale, const QObject *context)
{
    // A given locale decides alone: "fr" gives French and any other code English, without looking
    // at `context`.
    if (locale)
        return locale->state().languageCode == QLatin1String("fr") ? AppLocalizations::french()
                                                                   : AppLocalizations::english();
    const AppLocalizations *l = AppLocalizations::of(context);
    // English stands in when nothing is found, so the returned reference is always valid.
    return l ? *l : AppLocalizations::english();
}

void AuthPage::back()
{
    // Does nothing on a page built without a navigator.
    if (m_navigator)
        m_navigator->back(this);
}
