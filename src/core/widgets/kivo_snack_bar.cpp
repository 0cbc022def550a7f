/*
 * Shows short messages one at a time at the bottom of a window. Both kivoShowSnackBar() forms
 * settle on a kind's colour and pass the message to the window's host, which is made on first use
 * and found again later. The host takes the oldest message, places and fades in a bar, and starts
 * a timer whose timeout removes the bar and takes the next. The bar only measures and paints its
 * text; the host places it again when the window is resized.
 */
#include "core/widgets/kivo_snack_bar.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int kMargin = 16;
constexpr int kPadH = 16;
constexpr int kPadV = 14;
} // namespace

QColor kivoSnackColour(KivoSnack kind)
{
    switch (kind) {
    case KivoSnack::success:
        return QColor::fromRgba(KivoColors::success);
    case KivoSnack::failure:
        return QColor::fromRgba(KivoColors::failure);
    case KivoSnack::warning:
        return QColor::fromRgba(KivoColors::warning);
    case KivoSnack::information:
        break;
    }
    return QColor::fromRgba(KivoColors::snackDefault);
}

// Compares the whole value, alpha included, so a shade that differs by a single step is
// information.
KivoSnack kivoSnackKindOf(const QColor &colour)
{
    const QRgb rgb = colour.rgba();
    if (rgb == KivoColors::failure)
        return KivoSnack::failure;
    if (rgb == KivoColors::success)
        return KivoSnack::success;
    if (rgb == KivoColors::warning || rgb == KivoColors::warningDark)
        return KivoSnack::warning;
    return KivoSnack::information;
}

void kivoShowSnackBar(QWidget *context, const QString &message, KivoSnack kind, int durationMs)
{
    if (!context)
        return;
    // window() climbs to the top-level widget, so all widgets of one window share one queue.
    KivoSnackBarHost::of(context->window())->enqueue(message, kivoSnackColour(kind), durationMs);
}

void kivoShowSnackBar(QWidget *context, const QString &message, std::optional<QColor> backgroundColor, int durationMs)
{
    kivoShowSnackBar(context, message, backgroundColor ? kivoSnackKindOf(*backgroundColor) : KivoSnack::information,
                     durationMs);
}

KivoSnackBar::KivoSnackBar(const QString &message, const QColor &background, QWidget *parent)
    : QWidget(parent), m_message(message), m_background(background)
{
    // Clicks pass through to the content underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(message);
}

int KivoSnackBar::heightForWidth(int w) const
{
    const QFontMetricsF fm(AppTextStyles::bodyMedium().font());
    // The text wraps within the width less both paddings, kept at 1 or more for very narrow bars;
    // 10000 is just ample height. Text 40.2 high gives 68.2, rounded up to 69, and a short line
    // gives at least 21 + 28 = 49.
    const QRectF r = fm.boundingRect(QRectF(0, 0, qMax(1, w - 2 * kPadH), 10000), Qt::TextWordWrap, m_message);
    return int(std::ceil(qMax(r.height(), 21.0) + 2 * kPadV));
}

void KivoSnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KivoColors::snackShadow));
    // The shadow starts 2 lower and the bar drawn over it ends 2 higher, leaving a strip of shadow
    // along the bottom.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 14, 14);
    p.setBrush(m_background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 14, 14);
    p.setFont(AppTextStyles::bodyMedium().font());
    p.setPen(Qt::white);
    // Moved up by 1 to centre the text on the bar without its shadow strip; the height stays what
    // heightForWidth() allowed for.
    p.drawText(QRectF(rect()).adjusted(kPadH, kPadV - 1, -kPadH, -kPadV - 1), Qt::TextWordWrap | Qt::AlignVCenter,
               m_message);
}

// An empty name matches any name, so the type alone finds the host; looking only at direct
// children leaves out hosts deeper in the tree. `window` must not be null.
KivoSnackBarHost *KivoSnackBarHost::of(QWidget *window)
{
    if (auto *host = window->findChild<KivoSnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new KivoSnackBarHost(window);
}

// As a child of the window the host is deleted with it, which is why m_window can be a plain
// pointer.
KivoSnackBarHost::KivoSnackBarHost(QWidget *window) : QObject(window), m_window(window)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &KivoSnackBarHost::dismissCurrent);
    window->installEventFilter(this);
}

// Every message goes through the queue, which keeps the order of arrival; with no bar showing it
// is taken out again at once.
void KivoSnackBarHost::enqueue(const QString &message, const QColor &background, int durationMs)
{
    m_queue.enqueue({message, background, durationMs});
    if (!m_current)
        showNext();
}

void KivoSnackBarHost::showNext()
{
    if (m_queue.isEmpty())
        return;
    const Pending next = m_queue.dequeue();
    m_current = new KivoSnackBar(next.message, next.background, m_window);
    place();
    m_current->show();
    m_current->raise();
    const int fadeMs = KivoMotion::of(m_window).quick();
    if (fadeMs > 0) {
        // Set before the first paint, or the bar would flash at full strength.
        kivoTransformEffect(m_current)->setOpacity(0);
        // The fade belongs to the bar and finds the bar's effect at each step, so it never
        // writes into an effect that is gone.
        auto *fade = new QVariantAnimation(m_current);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(fadeMs);
        fade->setEasingCurve(KivoCurves::easeOutCubic());
        QWidget *bar = m_current;
        // The bar rises as it fades in: at 0 it stands 12 low, at 0.25 it stands 9 low, at 1 it is
        // in place.
        connect(fade, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) {
            KivoTransformEffect *effect = kivoTransformEffect(bar);
            effect->setOpacity(v.toDouble());
            effect->setTranslation(QPointF(0, (1.0 - v.toDouble()) * 12));
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The time includes the fade. A negative duration becomes 0, which removes the bar on a coming
    // turn of the event loop.
    m_timer.start(qMax(0, next.durationMs));
}

void KivoSnackBarHost::dismissCurrent()
{
    // This can be called before the time is up; with nothing queued, the removed bar's timeout
    // would otherwise still fire.
    m_timer.stop();
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
        // Deletion comes later, so the pointer is cleared now; enqueue() would otherwise take the
        // hidden bar for one still showing.
        m_current = nullptr;
    }
    showNext();
}

void KivoSnackBarHost::place()
{
    if (!m_current)
        return;
    // 16 from the window's edges; on a wide window a line of text no wider than a message reads,
    // centred, rather than a band across the whole screen.
    const int w = qMin(kMaxWidth, qMax(0, m_window->width() - 2 * kMargin));
    const int h = m_current->heightForWidth(w);
    // A window 400 wide gives a bar of 368 at x 16; one 1000 wide gives 672 at x 164.
    m_current->setGeometry((m_window->width() - w) / 2, m_window->height() - kMargin - h, w, h);
}

bool KivoSnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, so the window still handles it.
    return QObject::eventFilter(watched, event);
}
