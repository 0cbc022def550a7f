/*
 * Paints the brand on a layer over the woven background and turns the start decision into a single
 * navigation. The constructor sets up animations and listeners first and starts checkSession last;
 * a state change then reaches onDecision, which skips loading states and picks the welcome place
 * or, through routeSignedInUser, a home by role. Both ways end in navigateWithMinimumDelay, whose
 * timer does the leaving and sets m_navigated, the flag that turns later decisions and timers into
 * no-ops. Painting reads the animations' current values, so a tick just has to request an update.
 */
#include "features/auth/presentation/screens/splash_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/startup_mark.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"
#include "features/auth/presentation/widgets/woven_pattern.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kTile = 96;
constexpr double kTileRadius = 24;
constexpr double kWordmarkSize = 38;

// The display face of the wordmark: Playfair Display when installed, else the closest
// serif display face the system has.
QString wordmarkFamily()
{
    // Looked up on the first call and kept for the whole run, so a font installed later is not
    // picked up. The font database needs the application object, so the first call must come after
    // that exists.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *name : {"Playfair Display", "Noto Serif Display", "Noto Serif", "DejaVu Serif"}) {
            if (installed.contains(QString::fromLatin1(name)))
                return QString::fromLatin1(name);
        }
        return QStringLiteral("serif");
    }();
    return family;
}

QFont wordmarkFont(double size)
{
    QFont f(wordmarkFamily());
    // A pixel size rather than a point size, so the text keeps its proportion to the tile, which
    // is measured in pixels too.
    f.setPixelSize(qRound(size));
    f.setWeight(QFont::ExtraBold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Paints `draw` through a transparent layer; the layer itself takes no input.
class PaintLayer : public QWidget {
public:
    using Paint = std::function<void(QPainter &)>;
    // The paint function is kept as long as the layer and runs on each paint event, so whatever it
    // captures must stay valid while the layer can still paint.
    PaintLayer(Paint paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Qt from filling the layer before it paints, which would hide the woven background.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_paint(p);
    }

private:
    Paint m_paint;
};

} // namespace

SplashScreen::SplashScreen(std::shared_ptr<Navigator> navigator, AppStartCubit &appStart,
                           std::shared_ptr<const Session> session, LocaleCubit *locale, QWidget *parent)
    : SplashScreen(std::move(navigator), appStart, std::move(session), locale, Options{}, parent)
{
}

// The start cubit and the locale are not owned but held through QPointer, which turns null if they
// are destroyed first; that is why the methods below test m_appStart before using it. The
// navigator and the session are shared and live at least as long as the screen.
SplashScreen::SplashScreen(std::shared_ptr<Navigator> navigator, AppStartCubit &appStart,
                           std::shared_ptr<const Session> session, LocaleCubit *locale, Options options,
                           QWidget *parent)
    : KivoPage(Frame::bare, parent), m_navigator(std::move(navigator)), m_appStart(&appStart),
      m_session(std::move(session)), m_locale(locale), m_options(std::move(options))
{
    setObjectName(QStringLiteral("splashScreen"));
    // The desktop has no status bar to make transparent; the window keeps its frame.
    m_background = WovenBackground::splash(this);
    m_content = new PaintLayer([this](QPainter &p) { paintContent(p); }, this);
    m_content->setObjectName(QStringLiteral("splashContent"));
    setBody(m_content);
    StartupMark::reachOnFirstPaint(m_content, "splash-painted");

    // An empty path skips the load and leaves the pixmap null, just as a failed load does, so
    // paintContent draws the word tile in both cases.
    if (!m_options.logoPath.isEmpty())
        m_logo.load(m_options.logoPath);

    const KivoMotion motion = KivoMotion::of(this);
    m_fadeController.setStartValue(0.0);
    m_fadeController.setEndValue(1.0);
    m_fadeController.setDuration(900);
    m_fadeController.setEasingCurve(KivoCurves::easeOut());
    // One loop runs forward then backward (0 → 1 → 0 over twice the 3 s).
    m_breatheController.setStartValue(0.0);
    m_breatheController.setEndValue(2.0);
    m_breatheController.setDuration(6000);
    // Loops until stop() is called, either on leaving or in the destructor.
    m_breatheController.setLoopCount(-1);
    connect(&m_fadeController, &QVariantAnimation::valueChanged, this, [this] { m_content->update(); });
    connect(&m_breatheController, &QVariantAnimation::valueChanged, this,
            [this] { m_content->update(groupRect().adjusted(-8, -8, 8, 8).toAlignedRect()); });
    // With motion off neither animation starts. groupOpacity and groupScale read a stopped
    // animation as 1.0, so the group then stands at full strength and size from the first paint.
    if (motion.enabled()) {
        m_fadeController.start();
        m_breatheController.start();
    }
    // The minimum time counts from here, the construction, not from the first show event.
    m_shownAt.start();

    if (m_locale)
        connect(m_locale, &StateHolderBase::stateChanged, this, &SplashScreen::retranslate);
    retranslate();

    // The listener is attached before the decision starts, so a decision that needs no
    // waiting is not missed; the loading state it emits first changes nothing.
    connect(m_appStart, &StateHolderBase::stateChanged, this, &SplashScreen::onDecision);
    // A repaint is enough, because statusText asks the cubit afresh each time the layer is
    // painted.
    connect(m_appStart, &AppStartCubit::keyringWaitChanged, m_content, qOverload<>(&QWidget::update));
    m_watchdog = new AppStartWatchdog(m_appStart, m_options.watchdog, this);
    // Comes last, once the listener and the watchdog exist. The check is not awaited here; its
    // outcome arrives as a state change in onDecision.
    Guarded::startDetached(m_appStart->checkSession());
}

SplashScreen::~SplashScreen()
{
    m_fadeController.stop();
    m_breatheController.stop();
}

bool SplashScreen::watchdogActive() const
{
    return m_watchdog && m_watchdog->active();
}

bool SplashScreen::watchdogFired() const
{
    return m_watchdog && m_watchdog->fired();
}

// A fade that was not started or has ended counts as fully shown, so the group cannot stay
// invisible when motion is off.
double SplashScreen::groupOpacity() const
{
    if (m_fadeController.state() != QAbstractAnimation::Running)
        return 1.0;
    return m_fadeController.currentValue().toDouble();
}

// Folds the 0 to 2 run into 0 to 1 and back, then maps it to a scale from 0.95 to 1.05. A value of
// 0.5 and one of 1.5 both give t = 0.5, and the run starts and ends at 0.95, so the loop repeats
// without a jump.
double SplashScreen::groupScale() const
{
    if (m_breatheController.state() != QAbstractAnimation::Running)
        return 1.0;
    const double v = m_breatheController.currentValue().toDouble();
    const double t = v <= 1.0 ? v : 2.0 - v;
    return 0.95 + 0.10 * KivoCurves::easeInOut().valueForProgress(t);
}

QString SplashScreen::statusText() const
{
    // Empty as well once the screen has left, even if the cubit still reports the wait.
    return m_appStart && m_appStart->waitingForKeyring() && !m_navigated ? m_waitingForKeyring : QString();
}

// Caches the texts for painting. The tagline also sets the width in groupRect, so a language
// change can alter the group's size. It updates m_content, which must therefore exist before the
// first call.
void SplashScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_tagline = s.tagline();
    m_footer = s.builtFor();
    m_waitingForKeyring = s.waitingForKeyring();
    m_content->update();
}

void SplashScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    retranslate();
}

void SplashScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    m_background->setGeometry(rect());
}

void SplashScreen::onDecision()
{
    if (!m_appStart)
        return;
    // Works on a copy, so the tests below all see the same state.
    const AppStartState state = m_appStart->state();
    if (state.isLoading())
        return;
    if (state.isAuthenticated())
        routeSignedInUser();
    else
        navigateWithMinimumDelay(Place::welcome);
}

void SplashScreen::routeSignedInUser()
{
    // The start decision may come before the sign-in holder has read the stored member back:
    // the way on waits for it.
    if (m_session && !m_session->memberKnown()) {
        // The stored connection tests true while it is live, so repeated decisions do not stack up
        // several handlers.
        if (!m_memberWait)
            m_memberWait = connect(m_session.get(), &Session::changed, this, [this] {
                if (m_session->memberKnown()) {
                    // Dropped before routing on, so later session changes do not route again.
                    disconnect(m_memberWait);
                    routeSignedInUser();
                }
            });
        return;
    }
    // Without a session, or with any other role, the way leads to the dashboard.
    const bool salesperson = m_session && m_session->userRole() == QLatin1String("salesperson");
    navigateWithMinimumDelay(salesperson ? Place::salespersonHome : Place::dashboard);
}

void SplashScreen::navigateWithMinimumDelay(Place route)
{
    if (m_navigated)
        return;
    // Counted in microseconds and rounded up to whole milliseconds so the screen does not leave
    // early. With a minimum of 1500 ms and 1200.4 ms gone, 299600 µs remain, which gives 300 ms
    // where plain division would give 299. Past the minimum the wait is 0.
    const qint64 elapsedUs = m_shownAt.nsecsElapsed() / 1000;
    const qint64 minimumUs = qint64(m_options.minimumShown.count()) * 1000;
    const qint64 waitMs = elapsedUs < minimumUs ? (minimumUs - elapsedUs + 999) / 1000 : 0;
    StartupMark::reach("splash-decided");
    // Always leave from the event loop, never from inside the decision's own emission.
    QTimer::singleShot(std::chrono::milliseconds(waitMs), Qt::PreciseTimer, this, [this, route] {
        // Several decisions may each have a timer pending; the first to fire wins and the others
        // stop here.
        if (m_navigated)
            return;
        // Set before the signal and goTo, so a decision arriving during either of them is ignored.
        m_navigated = true;
        StartupMark::reach("splash-left");
        m_breatheController.stop();
        emit navigated(route);
        if (m_navigator)
            m_navigator->goTo(this, route);
    });
}

// Measures the centre column that paintContent draws: tile, wordmark, tagline and accent bar, with
// gaps of 24, 6 and 18. Both places hold these numbers, so change them together. The width is that
// of the widest item plus 16, and the centre sits 20 px above the middle of the page.
QRectF SplashScreen::groupRect() const
{
    const QFontMetricsF wordmark(wordmarkFont(kWordmarkSize));
    const QFontMetricsF tagline(AppTextStyles::bodyMedium().font());
    const double h = kTile + 24 + wordmark.height() + 6 + tagline.height() + 18 + 2;
    const double w =
        qMax(kTile, qMax(wordmark.horizontalAdvance(QStringLiteral("Kivo")), tagline.horizontalAdvance(m_tagline))) +
        16;
    const QPointF c = QRectF(rect()).center();
    return QRectF(c.x() - w / 2, c.y() - h / 2 - 20, w, h);
}

void SplashScreen::paintContent(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = QColor::fromRgba(KivoColors::accent);

    // The centre group fades in and breathes as one.
    const QRectF group = groupRect();
    // Opacity and scale apply up to the matching restore, which keeps them off the status line and
    // the footer.
    p.save();
    p.setOpacity(groupOpacity());
    const double scale = groupScale();
    // Moves the origin to the group's centre, scales, and moves it back, so the group grows evenly
    // around its middle. At 1.05 a point 100 px above the centre lands 105 px above it.
    p.translate(group.center());
    p.scale(scale, scale);
    p.translate(-group.center());

    const double cx = group.center().x();
    double y = group.top();
    const QRectF tile(cx - kTile / 2, y, kTile, kTile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, kTileRadius, kTileRadius);
    // A soft accent glow under the tile.
    QColor glow = accent;
    glow.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The glow reaches 6 px past the tile, and its radius grows by the same 6 so the corners stay
    // concentric.
    p.drawRoundedRect(tile.adjusted(-6, -6, 6, 6), kTileRadius + 6, kTileRadius + 6);
    if (!m_logo.isNull()) {
        p.save();
        p.setClipPath(tilePath);
        // Fills the tile without distortion. A 200 × 100 logo becomes 192 × 96, is centred, and
        // the clip cuts 48 px from each side.
        const QSizeF cover = QSizeF(m_logo.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(tile.center() - QPointF(cover.width() / 2, cover.height() / 2), cover), m_logo,
                     QRectF(m_logo.rect()));
        p.restore();
    } else {
        p.setBrush(QColor::fromRgba(KivoColors::navy));
        p.drawPath(tilePath);
        p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1 px pen, so the outline falls inside the tile.
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), kTileRadius, kTileRadius);
        p.setFont(wordmarkFont(26));
        p.setPen(accent);
        p.drawText(tile, Qt::AlignCenter, QStringLiteral("Kivo"));
    }
    y += kTile + 24;

    const QFont wordmark = wordmarkFont(kWordmarkSize);
    const QFontMetricsF wm(wordmark);
    p.setFont(wordmark);
    p.setPen(Qt::white);
    // The box is 200 px wider than the group on both sides but keeps its centre, so the word is
    // not cut at the group's edge.
    p.drawText(QRectF(group.left() - 200, y, group.width() + 400, wm.height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Kivo"));
    y += wm.height() + 6;

    const KivoTextStyle taglineStyle =
        AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::onDarkSubtitle)).withLetterSpacing(0.3);
    const QFontMetricsF tm(taglineStyle.font());
    p.setFont(taglineStyle.font());
    p.setPen(*taglineStyle.color);
    p.drawText(QRectF(0, y, width(), tm.height()), Qt::AlignHCenter | Qt::AlignTop, m_tagline);
    y += tm.height() + 18;

    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(cx - 14, y, 28, 2), 1, 1);
    p.restore();

    // What the start waits for, when it waits for something the user can act on; it stays
    // still, outside the breathing group.
    if (const QString status = statusText(); !status.isEmpty()) {
        const KivoTextStyle statusStyle = AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::onDarkSubtitle));
        const QFontMetricsF sm(statusStyle.font());
        p.setFont(statusStyle.font());
        p.setPen(*statusStyle.color);
        const double top = group.bottom() + 32;
        // Wraps within 24 px side margins and has room for three lines.
        p.drawText(QRectF(24, top, width() - 48, sm.height() * 3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   status);
    }

    // The footer stays still.
    KivoTextStyle footer;
    footer.family = AppFonts::dmMono();
    footer.size = 11;
    footer.letterSpacing = 1.2;
    const QFontMetricsF fm(footer.font());
    p.setFont(footer.font());
    p.setPen(QColor::fromRgba(KivoColors::onDarkFaint));
    p.drawText(QRectF(16, height() - 40 - fm.height(), width() - 32, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               m_footer);
}
