/*
 * Implements a back button that hides itself when there is nowhere to go back to, and a small
 * cloud that shows a sync status. The button takes its answer from its own fixed value or from a
 * provider shared by all buttons, and asks again when its parent changes or refreshVisibility is
 * called. The cloud derives its drawing, colour and tool tip from one classification of the status
 * text. Both renew their wording when they are shown, moved to another parent or told of a
 * language change.
 */
#include "core/widgets/kivo_back_button.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_glyphs.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_widget_texts.h"

#include <QEvent>
#include <QPainter>

namespace {
KivoBackButton::CanGoBack &provider()
{
    // A local static is built on first use, so the provider can be set at any point of start-up.
    static KivoBackButton::CanGoBack p;
    return p;
}
} // namespace

KivoBackButton::KivoBackButton(std::function<void()> onPressed, QWidget *parent) : KivoPressable(nullptr, parent)
{
    setFixedSize(40, 40);
    setOnTap(std::move(onPressed));
    retranslate();
    refreshVisibility();
}

void KivoBackButton::setCanGoBackProvider(CanGoBack p)
{
    // Buttons that already exist keep their visibility until they next ask.
    provider() = std::move(p);
}

void KivoBackButton::setCanGoBack(std::optional<bool> can)
{
    m_canGoBack = can;
    refreshVisibility();
}

bool KivoBackButton::canGoBack() const
{
    // The button's own answer wins over the provider, and with neither the answer is yes.
    if (m_canGoBack)
        return *m_canGoBack;
    return provider() ? provider()(this) : true;
}

void KivoBackButton::refreshVisibility()
{
    if (!canGoBack()) {
        m_hiddenByRule = true;
        // Only a hide made here is undone here: while the flag is false, show() is not called, so
        // a button hidden by other code stays hidden.
        hide();
    } else if (m_hiddenByRule && parentWidget()) {
        // A parentless widget cannot be un-hidden without becoming a window; this runs
        // again when the button is placed in a parent.
        m_hiddenByRule = false;
        show();
    }
}

void KivoBackButton::retranslate()
{
    setAccessibleName(kivoWidgetText(KivoWidgetText::back, this));
    setToolTip(accessibleName());
}

bool KivoBackButton::event(QEvent *event)
{
    // A button built without a parent and hidden by the rule gets its chance to appear here, once
    // it is placed and going back is possible.
    if (event->type() == QEvent::ParentChange)
        refreshVisibility();
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::Show)
        retranslate();
    return KivoPressable::event(event);
}

QColor KivoBackButton::arrowColor() const
{
    return AppTheme::isDark(this) ? QColor(Qt::white) : QColor::fromRgba(KivoColors::textLight);
}

QColor KivoBackButton::tileColor() const
{
    return QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::fillDark : KivoColors::fillLight);
}

void KivoBackButton::handleTap()
{
    KivoHaptics::lightImpact();
    KivoPressable::handleTap();
}

void KivoBackButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tileColor());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (AppStyle::showsFocusFrame(this)) {
        // The frame lies 1 inside the tile, so its radius is 11 instead of 12, and half its 1.5
        // pen still fits within the edge.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.7), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
    // The 16 wide arrow box with 12 on each side fills the 40 of the tile, which centres it.
    KivoGlyphs::backArrow(p, QRectF(12, 12, 16, 16), arrowColor());
}

SyncIndicator::SyncIndicator(const QString &status, QWidget *parent) : QWidget(parent)
{
    setFixedSize(20, 20);
    setStatus(status);
}

void SyncIndicator::setStatus(const QString &status)
{
    m_status = status;
    // This replaces whatever tool tip is set, so a screen with its own wording has to set it after
    // the status.
    retranslate();
    update();
}

void SyncIndicator::retranslate()
{
    switch (glyph()) {
    case Glyph::synced:
        setToolTip(kivoWidgetText(KivoWidgetText::synced, this));
        break;
    case Glyph::pending:
        setToolTip(kivoWidgetText(KivoWidgetText::pending, this));
        break;
    case Glyph::failed:
        setToolTip(kivoWidgetText(KivoWidgetText::failed, this));
        break;
    case Glyph::unknown:
        setToolTip(kivoWidgetText(KivoWidgetText::syncUnknown, this));
        break;
    }
    // The accessible name follows the kit's tool tip only; a tip set from outside is not copied to
    // it.
    setAccessibleName(toolTip());
}

bool SyncIndicator::event(QEvent *event)
{
    // A tool tip a screen gave the cloud in place of the kit's own is the screen's to word.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::Show) {
        const QString shown = toolTip();
        // The tip on show may have been set before the language changed, so it is compared with
        // both variants of all four kit texts, not just with the current one.
        bool kits = false;
        for (KivoWidgetText id :
             {KivoWidgetText::synced, KivoWidgetText::pending, KivoWidgetText::failed, KivoWidgetText::syncUnknown})
            kits = kits || shown == kivoWidgetText(id, false) || shown == kivoWidgetText(id, true);
        if (kits)
            retranslate();
    }
    return QWidget::event(event);
}

// The one place where the status text is read; tool tip, colour and drawing all go through it.
// "Synced" with a capital or an empty status gives unknown.
SyncIndicator::Glyph SyncIndicator::glyph() const
{
    if (m_status == QLatin1String("synced"))
        return Glyph::synced;
    if (m_status == QLatin1String("pending"))
        return Glyph::pending;
    if (m_status == QLatin1String("failed"))
        return Glyph::failed;
    return Glyph::unknown;
}

QColor SyncIndicator::color() const
{
    switch (glyph()) {
    case Glyph::synced:
        return QColor::fromRgba(KivoColors::success);
    case Glyph::pending:
        return QColor::fromRgba(KivoColors::warning);
    case Glyph::failed:
        return QColor::fromRgba(KivoColors::failure);
    case Glyph::unknown:
        // Leaves the switch for the muted colour below, so the function returns a colour on every
        // path.
        break;
    }
    return QColor::fromRgba(KivoColors::muted);
}

void SyncIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box(0, 0, 20, 20);
    switch (glyph()) {
    case Glyph::synced:
        KivoGlyphs::cloudDone(p, box, color());
        break;
    case Glyph::pending:
        KivoGlyphs::cloudUpload(p, box, color());
        break;
    case Glyph::failed:
        KivoGlyphs::cloudOff(p, box, color());
        break;
    case Glyph::unknown:
        KivoGlyphs::cloudOutline(p, box, color());
        break;
    }
}
