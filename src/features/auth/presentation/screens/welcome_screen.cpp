/*
 * Builds the entry page: a centred column with logo, texts, login button and salesperson link, and
 * a language switch and help chip laid over its top corners. The switch just emits a request; the
 * screen toggles the locale cubit, whose state change returns through retranslate, which sets the
 * texts, moves the switch and calls relayout. The first show starts one entrance animation, and
 * applyEntrance turns its progress into opacity, scale and offset for the parts. The chip and link
 * are painted faces inside pressables, which take the taps and the focus.
 */
#include "features/auth/presentation/screens/welcome_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_pressable.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"
#include "features/auth/presentation/widgets/woven_pattern.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Nominal length in milliseconds; showEvent passes it through KivoMotion and skips the animation
// if the result is zero or less.
constexpr int kWelcomeEntranceMs = 280;

// The colour is set on the style here, which LanguageSwitch::paintEvent depends on when it
// dereferences the style's colour.
KivoTextStyle segmentStyle(const QColor &color)
{
    return AppTextStyles::labelSmall(color).withWeight(600).withLetterSpacing(0.6);
}

// Repaints `painted` whenever `owner` gains or loses the keyboard focus.
class OwnerFocusRepaint : public QObject {
public:
    // The owner becomes the QObject parent, so the filter is deleted with it and callers need not
    // keep the pointer.
    OwnerFocusRepaint(QWidget *owner, QWidget *painted) : QObject(owner), m_painted(painted)
    {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The painted widget may be destroyed before its owner; the QPointer is then null and the
        // event is passed over.
        if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_painted)
            m_painted->update();
        return false;
    }

private:
    QPointer<QWidget> m_painted;
};

// Draws a focus ring when the pressable holding it has the keyboard focus.
bool ownerHasFocus(const QWidget *face)
{
    // Works only for a face that is a direct child of its pressable. It just answers the question;
    // the faces draw the ring themselves.
    const QWidget *owner = face->parentWidget();
    return AppStyle::showsFocusFrame(owner);
}

// The logo tile: 96 × 96 in the accent colour with the word "Kivo".
class LogoTile : public QWidget {
public:
    explicit LogoTile(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(96, 96);
        // The word is painted rather than held in a text widget, so assistive tools need it as an
        // accessible name.
        setAccessibleName(QStringLiteral("Kivo"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(KivoColors::accent));
        p.drawRoundedRect(QRectF(rect()), 24, 24);
        KivoTextStyle word;
        word.family = AppFonts::outfit();
        word.size = 28;
        word.weight = 800;
        p.setFont(word.font());
        p.setPen(Qt::white);
        p.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("Kivo"));
    }
};

// The face of the help chip: a green pill with a chat bubble and the text.
class HelpChipFace : public QWidget {
public:
    explicit HelpChipFace(QWidget *parent) : QWidget(parent) { setFixedHeight(36); }

    // The chip is as wide as its text needs, so a language switch changes its size and the screen
    // has to lay out again afterwards.
    void setText(const QString &text)
    {
        m_text = text;
        const QFontMetricsF fm(style().font());
        // Left margin 14, bubble 18, gap 8, text, right margin 16. A text 60.3 wide gives 116.3,
        // rounded up to 117 so that the end is not cut. paintEvent uses the same offsets and must
        // change with them.
        setFixedWidth(int(std::ceil(14 + 18 + 8 + fm.horizontalAdvance(m_text) + 16)));
        update();
    }
    QString text() const { return m_text; }

protected:
    // Shared by measuring and painting so that both use the same font. Within this class it hides
    // QWidget::style().
    static KivoTextStyle style() { return AppTextStyles::labelSmall(Qt::white).withWeight(600); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(KivoColors::whatsAppGreen));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        if (ownerHasFocus(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor::fromRgba(KivoColors::onDarkBright), 2));
            // The ring lies 2 further in, so its radius is 2 smaller to stay concentric: at height
            // 36 the pill has radius 17 and the ring 15.
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), r.height() / 2 - 2, r.height() / 2 - 2);
        }
        // A chat bubble with a tail at the bottom left.
        const QRectF bubble(14, r.center().y() - 8, 18, 14);
        QPainterPath path;
        path.addRoundedRect(bubble, 5, 5);
        QPainterPath tail;
        tail.moveTo(bubble.left() + 3, bubble.bottom() - 2);
        tail.lineTo(bubble.left() + 2, bubble.bottom() + 4);
        tail.lineTo(bubble.left() + 9, bubble.bottom() - 1);
        tail.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The two shapes overlap. Uniting them gives one solid outline, whereas adding the tail to
        // the same path would leave a hole under the default odd-even fill.
        p.drawPath(path.united(tail));
        p.setBrush(QColor::fromRgba(KivoColors::whatsAppGreen));
        // The dots fall at x = 19, 23 and 27, centred on the middle of the bubble at 23.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(bubble.left() + 5 + i * 4, bubble.center().y()), 1.3, 1.3);
        p.setFont(style().font());
        p.setPen(Qt::white);
        p.drawText(QRectF(14 + 18 + 8, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
};

// The underlined "I'm a salesperson" link.
class LinkFace : public QWidget {
public:
    explicit LinkFace(QWidget *parent) : QWidget(parent) { setFixedHeight(40); }

    void setText(const QString &text)
    {
        m_text = text;
        const QFontMetricsF fm(font());
        // The extra 24 leaves 12 on each side of the centred text, which also gives the focus
        // frame some room.
        setFixedWidth(int(std::ceil(fm.horizontalAdvance(m_text) + 24)));
        update();
    }
    QString text() const { return m_text; }
    // Hides QWidget::font() on purpose of use here: setText measures with this underlined font and
    // paintEvent draws with it, so the width fits.
    QFont font() const
    {
        QFont f = AppTextStyles::bodyMedium().withWeight(500).font();
        f.setUnderline(true);
        return f;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (ownerHasFocus(this)) {
            p.setPen(QPen(QColor::fromRgba(KivoColors::onDarkLine), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setFont(font());
        p.setPen(QColor::fromRgba(KivoColors::onDarkText));
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A wrapper whose whole subtree can fade, slide and scale as one.
QWidget *wrap(QWidget *child, QWidget *parent, Qt::Alignment alignment = Qt::AlignHCenter)
{
    auto *w = new QWidget(parent);
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // Adding the child to this layout makes the wrapper its parent, so the faces and controls can
    // be created without one.
    l->addWidget(child, 0, alignment);
    return w;
}

} // namespace

// ---------------------------------------------------------------------------------------

LanguageSwitch::LanguageSwitch(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("languageSwitch"));
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_slide.setDuration(200);
    m_slide.setEasingCurve(KivoCurves::easeInOut());
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(0.0);
    // update has several overloads; this picks the one without arguments, and the animated value
    // is read again in paintEvent.
    connect(&m_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Only shows a state and emits nothing, so being called from retranslate cannot set off another
// toggle.
void LanguageSwitch::setFrenchSelected(bool french)
{
    if (french == m_french)
        return;
    // Must be read before m_french changes. A slide interrupted at 0.4 on its way to FR returns
    // from 0.4 instead of jumping to 1 first; at rest the old selection gives the start.
    const double from =
        m_slide.state() == QAbstractAnimation::Running ? m_slide.currentValue().toDouble() : (m_french ? 1.0 : 0.0);
    m_french = french;
    setAccessibleDescription(french ? QStringLiteral("FR") : QStringLiteral("EN"));
    m_slide.stop();
    const int ms = KivoMotion::of(this).d(200);
    // Without motion the animation stays stopped, and paintEvent takes the end position straight
    // from m_french.
    if (ms > 0) {
        m_slide.setDuration(ms);
        m_slide.setStartValue(from);
        m_slide.setEndValue(french ? 1.0 : 0.0);
        m_slide.start();
    }
    update();
}

void LanguageSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(
        QPen(QColor::fromRgba(hasFocus() ? KivoColors::onDarkFocus : KivoColors::onDarkOutline), hasFocus() ? 1.5 : 1));
    p.setBrush(QColor::fromRgba(KivoColors::onDarkFill));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // 0 puts the fill over EN and 1 over FR. While the slide runs its value counts, otherwise the
    // selection does.
    const double position =
        m_slide.state() == QAbstractAnimation::Running ? m_slide.currentValue().toDouble() : (m_french ? 1.0 : 0.0);
    const double inset = 4;
    // Each half gets what remains inside the inset: a pill 80 wide gives (80 − 8) / 2 = 36, so
    // position 0.5 moves the fill 18 to the right.
    const double segment = (pill.width() - 2 * inset) / 2;
    const QRectF fill(pill.left() + inset + position * segment, pill.top() + inset, segment, pill.height() - 2 * inset);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KivoColors::accent));
    p.drawRoundedRect(fill, fill.height() / 2, fill.height() / 2);

    const QColor selected = Qt::white;
    const QColor dimmed(255, 255, 255, 140);
    for (int i = 0; i < 2; ++i) {
        // Index 0 is EN and index 1 is FR, so with m_french false the comparison is true for index
        // 0. The text colours change at once while the fill is still sliding.
        const bool isSelected = (i == 1) == m_french;
        const QRectF r(pill.left() + inset + i * segment, pill.top() + inset, segment, pill.height() - 2 * inset);
        const KivoTextStyle s = segmentStyle(isSelected ? selected : dimmed);
        p.setFont(s.font());
        p.setPen(*s.color);
        p.drawText(r, Qt::AlignCenter, i == 0 ? QStringLiteral("EN") : QStringLiteral("FR"));
    }
}

void LanguageSwitch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembers that the press began here, as a release counts as a click only after such a
        // press.
        m_down = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LanguageSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_down) {
        m_down = false;
        // Letting go outside the switch cancels the click, but the press is still cleared and the
        // event consumed.
        if (rect().contains(event->position().toPoint())) {
            KivoHaptics::lightImpact();
            emit toggleRequested();
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void LanguageSwitch::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Auto-repeat is ignored so that holding the key down toggles once rather than again and
    // again.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        KivoHaptics::lightImpact();
        emit toggleRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LanguageSwitch::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void LanguageSwitch::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---------------------------------------------------------------------------------------

WelcomeScreen::WelcomeScreen(std::shared_ptr<Navigator> navigator, LocaleCubit &locale, QWidget *parent)
    : WelcomeScreen(std::move(navigator), locale, Options{}, parent)
{
}

WelcomeScreen::WelcomeScreen(std::shared_ptr<Navigator> navigator, LocaleCubit &locale, Options options,
                             QWidget *parent)
    : KivoPage(Frame::bare, parent), m_navigator(std::move(navigator)), m_locale(&locale), m_options(std::move(options))
{
    setObjectName(QStringLiteral("welcomeScreen"));
    // A chat address given in the options wins over the environment setting. If both are empty the
    // address stays empty and the help chip is hidden below.
    if (m_options.supportChatUrl.isEmpty())
        m_options.supportChatUrl = supportChatSetting();
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    m_background = WovenBackground::welcome(this);

    // The body column.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("welcomeBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setSpacing(0);
    // Spare height is shared 3 to 4 with the stretch under the subtitle: of 140 spare pixels about
    // 60 go above the logo and 80 between the texts and the login button.
    column->addStretch(3);
    m_logoTile = new LogoTile(m_body);
    column->addWidget(m_logoTile, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    KivoTextStyle titleStyle;
    titleStyle.family = AppFonts::outfit();
    titleStyle.size = 32;
    titleStyle.weight = 800;
    titleStyle.height = 1.2;
    titleStyle.color = QColor(Qt::white);
    m_title = new AuthLabel(titleStyle, AuthTone::primary, m_body);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("welcomeTitle"));
    column->addWidget(m_title);
    column->addSpacing(12);
    m_subtitle = new AuthLabel(AppTextStyles::bodyLarge(QColor::fromRgba(KivoColors::onDarkSubtitle)),
                               AuthTone::primary, m_body);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setObjectName(QStringLiteral("welcomeSubtitle"));
    // A slightly narrower measure than the column keeps the two lines balanced.
    auto *subtitleRow = new QHBoxLayout;
    subtitleRow->setContentsMargins(28, 0, 28, 0);
    subtitleRow->addWidget(m_subtitle);
    column->addLayout(subtitleRow);
    column->addStretch(4);

    m_login = new KivoButton(QString(), [this] {
        if (m_navigator)
            m_navigator->open(this, Place::login);
    });
    m_login->setObjectName(QStringLiteral("welcomeLogin"));
    m_login->setOutlined(true);
    m_login->setColor(QColor::fromRgba(KivoColors::onDarkQuiet));
    // Built by hand instead of with wrap, whose alignment would hold the button at its own width;
    // without an alignment it fills the column.
    m_loginWrap = new QWidget(m_body);
    auto *loginLayout = new QVBoxLayout(m_loginWrap);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    loginLayout->addWidget(m_login);
    column->addWidget(m_loginWrap);
    column->addSpacing(12);

    auto *linkFace = new LinkFace(nullptr);
    m_salespersonLabel = linkFace;
    m_salesperson = new KivoPressable(linkFace);
    m_salesperson->setObjectName(QStringLiteral("welcomeSalesperson"));
    m_salesperson->setPressedScale(0.97);
    m_salesperson->setOnTap([this] {
        KivoHaptics::lightImpact();
        if (m_navigator)
            m_navigator->open(this, Place::salesEmail);
    });
    new OwnerFocusRepaint(m_salesperson, linkFace);
    m_salespersonWrap = wrap(m_salesperson, m_body);
    column->addWidget(m_salespersonWrap);

    // The top controls.
    m_language = new LanguageSwitch(nullptr);
    m_languageWrap = wrap(m_language, this, Qt::AlignLeft);
    // The switch is not moved here. It follows when the cubit's state change reaches retranslate,
    // so it shows the locale actually in force.
    connect(m_language, &LanguageSwitch::toggleRequested, this, [this] {
        if (m_locale)
            Guarded::startDetached(m_locale->toggleLocale());
    });

    auto *chip = new HelpChipFace(nullptr);
    m_helpChip = chip;
    m_help = new KivoPressable(chip);
    m_help->setObjectName(QStringLiteral("welcomeHelp"));
    m_help->setPressedScale(0.97);
    m_help->setOnTap([this] {
        KivoHaptics::lightImpact();
        openSupportChat();
    });
    new OwnerFocusRepaint(m_help, chip);
    m_helpWrap = wrap(m_help, this, Qt::AlignRight);
    // Without a support chat to open, the chip would do nothing: it is not shown.
    m_helpWrap->setVisible(canOpenSupportChat(m_options.supportChatUrl));

    // Keyboard order: language, help, log in, salesperson.
    setTabOrder(m_language, m_help);
    setTabOrder(m_help, m_login);
    setTabOrder(m_login, m_salesperson);

    connect(m_locale, &StateHolderBase::stateChanged, this, &WelcomeScreen::retranslate);
    // Later changes arrive by signal, but the first texts have to be set by hand. It must follow
    // the creation of the widgets, because retranslate and relayout touch nearly all of them.
    retranslate();

    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(kWelcomeEntranceMs);
    connect(&m_entrance, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { applyEntrance(v.toDouble()); });
    connect(&m_entrance, &QVariantAnimation::finished, this, [this] { applyEntrance(1.0); });
    // Keeps the parts at their start state, with zero opacity, until showEvent runs the entrance
    // or jumps to its end.
    applyEntrance(0.0);
}

// A missing or blank variable gives an empty address. Strict parsing leaves a malformed one
// invalid, which canOpenSupportChat refuses.
QUrl WelcomeScreen::supportChatSetting()
{
    const QString value = qEnvironmentVariable("KIVO_SUPPORT_CHAT_URL").trimmed();
    return value.isEmpty() ? QUrl() : QUrl(value, QUrl::StrictMode);
}

// Accepts absolute addresses of three schemes. Web addresses also need a host, while the whatsapp
// scheme passes without one; others, such as file or mailto, are refused.
bool WelcomeScreen::canOpenSupportChat(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("whatsapp"))
        return true;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

void WelcomeScreen::openSupportChat()
{
    const QUrl url = m_options.supportChatUrl;
    // Checked again here, so a call that does not come from the chip cannot pass an unsuitable
    // address to the opener.
    if (!canOpenSupportChat(url))
        return;
    if (!m_options.openUrl(url))
        qInfo().noquote() << "[Welcome] the support chat could not be opened";
}

QString WelcomeScreen::helpText() const
{
    // The constructor stored a HelpChipFace in this member, which is what makes the cast valid.
    return static_cast<HelpChipFace *>(m_helpChip)->text();
}

QString WelcomeScreen::salespersonText() const
{
    return static_cast<LinkFace *>(m_salespersonLabel)->text();
}

// With the animation at rest, the started flag tells the two ends apart: 0 before the first show,
// 1 after it, also when the motion was skipped.
double WelcomeScreen::entranceProgress() const
{
    if (m_entrance.state() == QAbstractAnimation::Running)
        return m_entrance.currentValue().toDouble();
    return m_entranceStarted ? 1.0 : 0.0;
}

void WelcomeScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    // Without a locale cubit the switch shows EN.
    const bool french = m_locale && m_locale->state().languageCode == QLatin1String("fr");
    m_language->setFrenchSelected(french);
    m_language->setAccessibleName(s.languageSwitch());
    m_title->setText(s.welcomeTitle());
    m_subtitle->setText(s.welcomeSubtitle());
    m_login->setLabel(s.logIn());
    static_cast<HelpChipFace *>(m_helpChip)->setText(s.needHelp());
    m_help->setAccessibleName(s.needHelp());
    static_cast<LinkFace *>(m_salespersonLabel)->setText(s.iAmSalesperson());
    m_salesperson->setAccessibleName(s.iAmSalesperson());
    // Comes last because the new texts have changed the widths of the chip and the link.
    relayout();
}

void WelcomeScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    relayout();
    // The entrance plays on the first show only; a page shown again just gets its layout
    // refreshed.
    if (m_entranceStarted)
        return;
    m_entranceStarted = true;
    const int ms = KivoMotion::of(this).d(kWelcomeEntranceMs);
    if (ms <= 0) {
        applyEntrance(1.0);
        return;
    }
    m_entrance.setDuration(ms);
    m_entrance.start();
}

void WelcomeScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    relayout();
}

// Places the background, the body and the two top controls by hand; only the body's content is
// left to a layout. It runs after each resize, show and text change.
void WelcomeScreen::relayout()
{
    m_background->setGeometry(rect());
    const QWidget *win = window();
    // The padding is based on the width of the surrounding window, or on the screen's own width
    // when it is the window itself.
    const int windowWidth = win && win != this ? win->width() : width();
    const KivoContentPadding pad = centeredContentPadding(windowWidth, 24, 480, 24, 24);
    m_body->setGeometry(rect());
    m_body->layout()->setContentsMargins(pad.toMargins());

    const int top = 20;
    const int side = 20;
    // A text that changed (a language switch) resized the faces: their holders learn the new
    // sizes now, not at the next layout pass, so nothing is cut.
    for (QWidget *w :
         {static_cast<QWidget *>(m_language), static_cast<QWidget *>(m_help), m_languageWrap, m_helpWrap}) {
        // The inner controls come before their wrappers, since a wrapper takes its size from what
        // it holds. A widget without a layout is skipped.
        if (w->layout())
            w->layout()->activate();
    }
    m_languageWrap->adjustSize();
    m_languageWrap->move(side, top);
    m_helpWrap->adjustSize();
    // Needs the size set by adjustSize just above: in a screen 400 wide a chip of 120 lands at 400
    // − 20 − 120 = 260.
    m_helpWrap->move(width() - side - m_helpWrap->width(), top);
    // The body covers the whole screen, so the top controls are raised above it to remain visible
    // and clickable.
    m_languageWrap->raise();
    m_helpWrap->raise();
}

// Maps progress from 0 to 1 onto the parts. It holds no state of its own, so it can be called with
// any value at any time.
void WelcomeScreen::applyEntrance(double t)
{
    t = qBound(0.0, t, 1.0);
    const bool done = t >= 1.0;
    auto place = [done](QWidget *w, double opacity, double scale, double dy) {
        KivoTransformEffect *effect = kivoTransformEffect(w);
        // The elastic curve overshoots 1, so opacity is clamped while scale is not: a curve value
        // of 1.1 gives opacity 1 and a logo scale of 1.05, the visible spring. At the end exact
        // resting values are set.
        effect->setOpacity(done ? 1.0 : qBound(0.0, opacity, 1.0));
        effect->setScale(done ? 1.0 : scale);
        effect->setTranslation(done ? QPointF() : QPointF(0, dy));
    };
    const double elastic = KivoCurves::elasticOut().valueForProgress(t);
    place(m_logoTile, elastic, 0.5 + 0.5 * elastic, 0);
    // The offset is a share of the part's own height and shrinks to zero, so the text rises into
    // place: a title 80 high at t = 0.25 sits 0.08 × 80 × 0.75 = 4.8 below its final position.
    place(m_title, t, 1.0, 0.08 * m_title->height() * (1 - t));
    place(m_subtitle, t, 1.0, 0.08 * m_subtitle->height() * (1 - t));
    place(m_loginWrap, t, 1.0, 0.06 * m_loginWrap->height() * (1 - t));
    // The link and the top controls only fade in, without moving or scaling.
    place(m_salespersonWrap, t, 1.0, 0);
    place(m_languageWrap, t, 1.0, 0);
    place(m_helpWrap, t, 1.0, 0);
}
