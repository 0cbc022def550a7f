/*
 * Shows modal sheets over a window, with one host per window deciding which sheet is up. open()
 * wraps the content in a sheet and hands it to the host, which presents it at once or keeps it in
 * a queue. From then on m_progress, 0 to 1, drives the motion: the panel's position and the
 * scrim's strength both follow from it. A scrim click, Escape, a close event and a result from the
 * content all meet in finish(), which gives the focus back, emits the result and slides the sheet
 * away. The sheet then reports to the host through removed(), which returns to the sheet below or
 * goes on to the next one waiting.
 */
#include "core/widgets/kivo_bottom_sheet.h"

#include "core/widgets/kivo_keys.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {
// Times for the full travel; animateTo() shortens them when the sheet starts part of the way.
constexpr int kEnterMs = 250;
constexpr int kExitMs = 200;
} // namespace

// The sheet's surface: the theme's sheet colour, top corners rounded.
class KivoBottomSheetPanel : public QWidget {
public:
    explicit KivoBottomSheetPanel(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const KivoBottomSheetTheme &t = AppTheme::of(this).bottomSheet;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // A radius is held to half the height so that the corner arcs don't overlap on a low
        // panel: at a height of 20, a radius of 28 becomes 10.
        const double top = qMin(t.topRadius, r.height() / 2);
        const double bottom = qMin(t.bottomRadius, r.height() / 2);
        QPainterPath path;
        path.moveTo(r.left(), r.top() + top);
        // Angles count anticlockwise from three o'clock, so starting at 180 and sweeping -90 runs
        // clockwise from the left edge to the top one. The other corners go on in the same
        // direction.
        path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
        path.lineTo(r.right() - top, r.top());
        path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
        path.lineTo(r.right(), r.bottom() - bottom);
        // With a radius of 0 the line before has already reached the corner, so the arc is left
        // out.
        if (bottom > 0)
            path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
        path.lineTo(r.left() + bottom, r.bottom());
        if (bottom > 0)
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
        path.closeSubpath();
        p.fillPath(path, t.background);
    }
};

// ---------------------------------------------------------------------------------------

KivoBottomSheet *KivoBottomSheet::open(QWidget *anyWidgetInWindow, QWidget *content)
{
    // On this early return no sheet is built, so the content still belongs to the caller.
    if (!anyWidgetInWindow || !content)
        return nullptr;
    QWidget *window = anyWidgetInWindow->window();
    KivoBottomSheetHost *host = KivoBottomSheetHost::of(window);
    // Asked for from inside a sheet on show (not one closing): over it, at once.
    KivoBottomSheet *holder = of(anyWidgetInWindow);
    // A holder still waiting in the queue or already closing doesn't count: the new sheet then
    // takes its turn in the queue.
    const bool fromShowing = holder && holder->m_presented && !holder->isClosing() && holder->m_host == host;
    auto *sheet = new KivoBottomSheet(window, content);
    sheet->m_host = host;
    sheet->m_openedFrom = anyWidgetInWindow;
    if (fromShowing)
        host->stack(sheet);
    else
        host->enqueue(sheet);
    return sheet;
}

// Climbs the parent chain starting with the widget itself, so passing a sheet returns that sheet.
// The nearest one wins.
KivoBottomSheet *KivoBottomSheet::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<KivoBottomSheet *>(const_cast<QWidget *>(w)))
            return sheet;
    }
    return nullptr;
}

KivoBottomSheet *KivoBottomSheet::current(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    QWidget *window = anyWidgetInWindow->window();
    // Looks the host up without creating one, unlike KivoBottomSheetHost::of(), so asking leaves
    // the window as it was.
    auto *host = window->findChild<KivoBottomSheetHost *>(QString(), Qt::FindDirectChildrenOnly);
    return host ? host->current() : nullptr;
}

KivoBottomSheet::KivoBottomSheet(QWidget *window, QWidget *content)
    : QWidget(window), m_window(window), m_content(content), m_panel(new KivoBottomSheetPanel(this)),
      m_scroll(new QScrollArea(m_panel))
{
    // Stays hidden until present(), since the sheet may have to wait in the queue first.
    hide();
    setFocusPolicy(Qt::TabFocus);
    m_scroll->setObjectName(QStringLiteral("sheetScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area accepts Tab by default; without this focusables() would list it as a stop of
    // its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    AppStyle::mark(m_scroll, AppStyle::Look::transparent);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);
    m_panel->layout()->addWidget(m_scroll);
    // These filters feed eventFilter(), which lays the panel out again when the window is resized
    // or the content asks for another size.
    m_panel->installEventFilter(this);
    content->installEventFilter(this);
    window->installEventFilter(this);
    // The widget the focus moves to comes into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_content && m_content->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 0, 16);
    });
}

// Also covers a sheet destroyed without finish(), for instance along with its window: listeners
// still get one finished(), with no result. m_finishedEmitted keeps it from being sent twice.
KivoBottomSheet::~KivoBottomSheet()
{
    // Taken off explicitly: the window outlives this sheet.
    m_window->removeEventFilter(this);
    m_panel->removeEventFilter(this);
    if (m_content)
        m_content->removeEventFilter(this);
    if (m_animation)
        m_animation->stop();
    if (m_host) // gone already when the window is being destroyed
        m_host->removed(this);
    if (!m_finishedEmitted) {
        m_finishedEmitted = true;
        emit finished(std::nullopt);
    }
}

QWidget *KivoBottomSheet::panel() const
{
    return m_panel;
}

void KivoBottomSheet::present()
{
    // Remembered before the sheet takes the focus, for giveFocusBack(). A widget in another window
    // is dropped, so closing doesn't pull the focus over from there.
    m_previousFocus = QApplication::focusWidget();
    if (m_previousFocus && m_previousFocus->window() != m_window)
        m_previousFocus = nullptr;
    m_previousForm = KivoKeys::formOf(m_previousFocus);
    m_presented = true;
    setGeometry(m_window->rect());
    // At 0 the panel lies just below the bottom edge, so the first frame after show() doesn't
    // flash it in its final place.
    setProgress(0);
    show();
    raise();
    // The content may name the widget that takes the focus (its focus proxy).
    QWidget *preferred = m_content ? m_content->focusProxy() : nullptr;
    const QList<QWidget *> targets = focusables();
    if (preferred && preferred->isEnabled() && m_panel->isAncestorOf(preferred))
        preferred->setFocus(Qt::PopupFocusReason);
    else if (!targets.isEmpty())
        targets.first()->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
    animateTo(1);
}

// Hides QWidget::close() by name. A close made through a QWidget pointer arrives in closeEvent()
// instead.
void KivoBottomSheet::close(const QVariant &result)
{
    finish(result);
}

void KivoBottomSheet::dismiss()
{
    finish(std::nullopt);
}

// The one way out for both kinds of closing. m_closing is set first, so a slot on finished() that
// closes the sheet again returns at the top.
void KivoBottomSheet::finish(std::optional<QVariant> result)
{
    if (m_closing)
        return;
    m_closing = true;
    // A slot on finished() may delete the sheet; self tells whether members may still be touched
    // after the signal.
    const QPointer<KivoBottomSheet> self(this);
    // Give the focus back before anyone hears the result, so a follow-up starts from there.
    QWidget *focus = QApplication::focusWidget();
    // The focus is moved only if it is nowhere or still in this sheet. If it has gone elsewhere in
    // the meantime, it stays there.
    if (m_presented && (!focus || focus == this || isAncestorOf(focus)))
        giveFocusBack(focus);
    // While the sheet slides away, clicks go through to what lies below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set before the signal: if a slot deletes the sheet, the destructor must not emit a second
    // result.
    m_finishedEmitted = true;
    emit finished(result);
    if (!self)
        return;
    if (!m_presented) { // still waiting behind another sheet: never shown
        deleteLater();
        if (m_host)
            m_host->removed(this);
        return;
    }
    animateTo(0);
}

void KivoBottomSheet::giveFocusBack(QWidget *focus)
{
    // Tries three places in turn: the widget that had the focus, the form around it, then the form
    // around the widget the sheet was opened from.
    if (m_previousFocus && m_previousFocus->isVisible() && m_previousFocus->isEnabled()) {
        m_previousFocus->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The nearest shown form holding the widget (itself included), outside this sheet.
    const auto shownForm = [this](QWidget *from) -> QWidget * {
        // The climb stops short of the window, so the window itself is not a candidate.
        for (QWidget *w = from; w && w != m_window; w = w->parentWidget())
            if (KivoKeys::isForm(w) && w->isVisible() && w->isEnabled() && !isAncestorOf(w) && w != this)
                return w;
        return nullptr;
    };
    for (QWidget *from : {m_previousForm.data(), m_openedFrom.data()}) {
        if (QWidget *form = shownForm(from)) {
            form->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    // No place was found: cleared so that the keys don't stay with a widget of the closing sheet.
    if (focus)
        focus->clearFocus();
}

void KivoBottomSheet::animateTo(double target)
{
    // An animation stopped before its end doesn't emit finished, so the done() of the motion being
    // replaced doesn't run.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    const bool opening = target > m_progress;
    const double distance = std::abs(target - m_progress);
    // The time shrinks with the distance left, which keeps the speed even when a motion is
    // reversed. Closing from 0.5 takes half the exit time: 100 ms if d() leaves the 200 as it is.
    const int ms = int(std::lround(KivoMotion::of(this).d(opening ? kEnterMs : kExitMs) * distance));
    auto done = [this, target] {
        setProgress(target);
        // Runs from the animation's own signal, and the animation is a child of the sheet, hence
        // deleteLater() rather than a direct delete.
        if (target == 0 && m_closing) {
            hide();
            if (m_host)
                m_host->removed(this);
            deleteLater();
        }
    };
    // Reached when motion is scaled to nothing, or when there is no way to go, as for a sheet
    // dismissed while its progress is still 0.
    if (ms <= 0) {
        done();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_progress);
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->setEasingCurve(opening ? KivoCurves::easeOutCubic() : KivoCurves::easeInCubic());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, done);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KivoBottomSheet::setProgress(double p)
{
    m_progress = qBound(0.0, p, 1.0);
    layoutPanel();
    update();
}

// In a window of 1000 by 800, a content asking for 300 gets a panel 640 wide at x 180, resting at
// y 500; at progress 0.5 it is at y 650. A content asking for 900 is cut to 720.
void KivoBottomSheet::layoutPanel()
{
    if (geometry() != m_window->rect())
        setGeometry(m_window->rect());
    const int w = qMin(width(), kMaxWidth);
    // As tall as the content asks at the panel's width, at most the share of the window; the
    // rest scrolls.
    int h = 0;
    if (m_content) {
        // The item is there to ask for the size as a layout would; it doesn't own the widget.
        const QWidgetItem item(m_content);
        h = item.hasHeightForWidth() ? item.heightForWidth(w) : item.sizeHint().height();
    }
    h = qBound(0, h, int(height() * kMaxHeightFactor));
    const int x = (width() - w) / 2;
    const int restY = height() - h;
    const int y = int(std::lround(height() - (height() - restY) * m_progress));
    m_panel->setGeometry(x, y, w, h);
}

QList<QWidget *> KivoBottomSheet::focusables() const
{
    // The window's focus chain is a ring: one turn from the panel visits every widget once.
    QList<QWidget *> out;
    for (QWidget *w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain()) {
        // isVisibleTo() asks about visibility within the panel, whatever the state of the sheet.
        // Widgets with a focus proxy are left out, as they would pass the focus on.
        if (m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(m_panel) && !w->focusProxy())
            out.append(w);
    }
    return KivoKeys::inReadingOrder(out, m_panel);
}

// Returns true in each case, so Qt doesn't go on to move the focus out of the sheet.
bool KivoBottomSheet::focusNextPrevChild(bool next)
{
    const QList<QWidget *> targets = focusables();
    if (targets.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    // A focus outside the list gives -1, and Tab then starts at the first target, Shift+Tab at the
    // last. Otherwise adding the size keeps the sum from going negative: back from 0 of 3 is (0 -
    // 1 + 3) % 3 = 2.
    const qsizetype at = targets.indexOf(QApplication::focusWidget());
    qsizetype to;
    if (at < 0)
        to = next ? 0 : targets.size() - 1;
    else
        to = (at + (next ? 1 : -1) + targets.size()) % targets.size();
    targets[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void KivoBottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = QColor::fromRgba(kScrimColor);
    // The scrim fades along with the panel: at progress 0.5 it has half its full alpha.
    scrim.setAlphaF(scrim.alphaF() * m_progress);
    p.fillRect(rect(), scrim);
}

void KivoBottomSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses that reach the overlay itself are on the scrim (the panel takes its own).
    m_scrimPressed = !m_panel->geometry().contains(event->position().toPoint());
    event->accept();
}

void KivoBottomSheet::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release must both fall on the scrim, so a drag that starts or ends over the panel
    // doesn't dismiss. The geometry is checked because presses ignored inside the panel are passed
    // up to here.
    event->accept();
    const bool onScrim = !m_panel->geometry().contains(event->position().toPoint());
    if (m_scrimPressed && onScrim && event->button() == Qt::LeftButton)
        dismiss();
    m_scrimPressed = false;
}

void KivoBottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        dismiss();
        return;
    }
    // Keys the content leaves alone stop here rather than reaching the screen below.
    event->accept();
}

void KivoBottomSheet::closeEvent(QCloseEvent *event)
{
    // QWidget::close() on the sheet dismisses it with its motion.
    event->ignore();
    dismiss();
}

bool KivoBottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Before present() there is nothing to lay out; present() does it from the window's size at
    // that time.
    if (watched == m_window && event->type() == QEvent::Resize && m_presented)
        layoutPanel();
    else if ((watched == m_panel || watched == m_content) && event->type() == QEvent::LayoutRequest && m_presented)
        layoutPanel();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

KivoBottomSheetHost *KivoBottomSheetHost::of(QWidget *window)
{
    // The host is a direct child of its window, so it is found again on the next call and goes
    // away with the window.
    if (auto *host = window->findChild<KivoBottomSheetHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new KivoBottomSheetHost(window);
}

KivoBottomSheetHost::KivoBottomSheetHost(QWidget *window) : QObject(window), m_window(window) {}

void KivoBottomSheetHost::enqueue(KivoBottomSheet *sheet)
{
    m_queue.enqueue(sheet);
    // If removed() has already scheduled showNext(), the oldest sheet still comes first, and the
    // scheduled call finds m_current set and returns.
    if (!m_current)
        showNext();
}

void KivoBottomSheetHost::stack(KivoBottomSheet *sheet)
{
    // The sheet below isn't hidden or closed, just covered, so it needs no second present() when
    // it becomes current again.
    m_below.append(m_current);
    m_current = sheet;
    sheet->present();
}

void KivoBottomSheetHost::removed(KivoBottomSheet *sheet)
{
    // May be called twice for one sheet, at the end of its motion and from its destructor; the
    // second call finds nothing left to remove.
    m_queue.removeAll(QPointer<KivoBottomSheet>(sheet));
    m_below.removeAll(QPointer<KivoBottomSheet>(sheet));
    if (m_current == sheet) {
        m_current = nullptr;
        // The sheet it was opened over shows again.
        while (!m_current && !m_below.isEmpty())
            m_current = m_below.takeLast();
        if (m_current)
            return;
        // Later, from the event loop: the sheet may be going away with its window.
        QMetaObject::invokeMethod(this, &KivoBottomSheetHost::showNext, Qt::QueuedConnection);
    }
}

void KivoBottomSheetHost::showNext()
{
    // A sheet may have been shown between the scheduling of this call and its run.
    if (m_current)
        return;
    // Entries whose sheet was deleted or closed while waiting are skipped.
    while (!m_queue.isEmpty()) {
        QPointer<KivoBottomSheet> next = m_queue.dequeue();
        if (next && !next->isClosing()) {
            m_current = next;
            next->present();
            return;
        }
    }
}
