/*
 * Holds the widgets of a bottom sheet and turns the ways it can end into one `finished` signal.
 * The theme is read once on construction, and the colours, field style and handle follow from it.
 * open() hands the content to a sheet; accept() and reject() then go through that sheet, whose own
 * signal comes back into finish(), where only the first outcome counts. openAndWait() wraps the
 * same path in a coroutine.
 */
#include "core/widgets/kivo_sheet_content.h"

#include "core/widgets/kivo_keys.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/next_turn_relay.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

KivoSheetContent::KivoSheetContent(QWidget *openedFrom) : QWidget(openedFrom), m_openedFrom(openedFrom)
{
    KivoKeys::markForm(this);
    // Kept out of sight until a sheet holds it.
    hide();
    // Must be set before the palette below, since textColor() reads it. A later change of theme
    // does not alter this content.
    m_dark = openedFrom ? AppTheme::isDark(openedFrom) : AppTheme::isDark(nullptr);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 28, 24, 24);
    outer->setSpacing(12);
    m_body = outer;
    // Child widgets inherit these colours unless they set their own.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor());
    pal.setColor(QPalette::Text, textColor());
    pal.setColor(QPalette::Base, QColor::fromRgba(m_dark ? KivoColors::fillDark : KivoColors::fillLight));
    pal.setColor(QPalette::PlaceholderText, mutedColor());
    setPalette(pal);
}

KivoSheetContent::~KivoSheetContent() = default;

QColor KivoSheetContent::textColor() const
{
    return QColor::fromRgba(m_dark ? KivoColors::textDark : KivoColors::textLight);
}

QColor KivoSheetContent::mutedColor() const
{
    return QColor::fromRgba(KivoColors::muted);
}

QString KivoSheetContent::borderCss() const
{
    return KivoColors::css(m_dark ? KivoColors::borderDark : KivoColors::borderLight);
}

QString KivoSheetContent::fieldStyleSheet() const
{
    // name() writes the colour as #rrggbb, so the text colour loses any alpha it has.
    return QStringLiteral("QLineEdit{border-radius:12px;padding:0 12px;font-size:16px;border:1px solid %1;"
                          "background:%2;color:%3;}")
        .arg(borderCss(), KivoColors::css(m_dark ? KivoColors::fillDark : KivoColors::pageLight), textColor().name());
}

QPushButton *KivoSheetContent::makeButton(const QString &text, bool primary, const QString &objectName)
{
    return makeButton(text, primary ? ButtonKind::primary : ButtonKind::secondary, objectName);
}

QPushButton *KivoSheetContent::makeButton(const QString &text, ButtonKind kind, const QString &objectName)
{
    // Decides the Return key only; the look is chosen from the kind further down.
    const bool primary = kind == ButtonKind::primary || kind == ButtonKind::destructive;
    auto *b = new QPushButton(text, this);
    b->setObjectName(objectName);
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    // Return in a field of the sheet presses the primary button (KivoKeys).
    b->setProperty("kivoPrimary", primary);
    using L = AppStyle::Look;
    AppStyle::mark(b, kind == ButtonKind::primary       ? L::filledButton
                      : kind == ButtonKind::destructive ? L::dangerButton
                      : kind == ButtonKind::clearing    ? L::clearingButton
                                                        : L::quietButton);
    return b;
}

void KivoSheetContent::setInitialFocus(QWidget *widget)
{
    // As focus proxy, the widget receives any focus given to this content, so whoever focuses it
    // need not know the field.
    setFocusProxy(widget);
}

KivoBottomSheet *KivoSheetContent::open(QWidget *anyWidgetInWindow)
{
    // A content opens once: a second call gives the sheet it already has, which is null if it
    // finished without one or the sheet is gone.
    if (m_sheet || m_finished)
        return m_sheet;
    QWidget *target = anyWidgetInWindow ? anyWidgetInWindow : m_openedFrom.data();
    KivoBottomSheet *sheet = KivoBottomSheet::open(target, this);
    if (!sheet)
        return nullptr;
    m_sheet = sheet;
    // The constructor's explicit hide() holds until an explicit show(); being placed in a visible
    // parent is not enough.
    show();
    // Any value counts as accepted, whatever it holds; only an empty result is a dismissal.
    connect(sheet, &KivoBottomSheet::finished, this,
            [this](const std::optional<QVariant> &result) { finish(result.has_value()); });
    return sheet;
}

KivoBottomSheet *KivoSheetContent::sheet() const
{
    return m_sheet;
}

QCoro::Task<bool> KivoSheetContent::openAndWait(QWidget *anyWidgetInWindow, std::function<void(bool)> onFinished)
{
    bool accepted = false;
    NextTurnRelay relay;
    // Connected before open(), so no outcome is missed. With the relay as context, the connections
    // end with this coroutine's locals, which the lambdas hold by reference.
    connect(this, &KivoSheetContent::finished, &relay, [&accepted, &relay, &onFinished](bool ok) {
        accepted = ok;
        if (onFinished)
            onFinished(ok);
        relay.fireSoon();
    });
    // Wakes the waiter also when the content is destroyed without finishing; `accepted` then stays
    // false.
    connect(this, &QObject::destroyed, &relay, [&relay] { relay.fireSoon(); });
    if (!open(anyWidgetInWindow)) {
        // From here on only locals may be used, as members are gone.
        delete this;
        co_return false;
    }
    co_await qCoro(&relay, &NextTurnRelay::fired);
    co_return accepted;
}

void KivoSheetContent::accept()
{
    if (m_finished)
        return;
    // Set ahead of closing, so isAccepted() is already true while the sheet closes; finish() sets
    // it again from the sheet's result.
    m_accepted = true;
    if (m_sheet)
        m_sheet->close(QVariant(true));
    else
        finish(true);
}

void KivoSheetContent::reject()
{
    if (m_finished)
        return;
    if (m_sheet)
        m_sheet->dismiss();
    else
        finish(false);
}

// Both flags are set before the signal, so a slot that calls accept() or reject() returns early
// and one that asks sees the final state.
void KivoSheetContent::finish(bool accepted)
{
    if (m_finished)
        return;
    m_finished = true;
    m_accepted = accepted;
    emit finished(accepted);
}

void KivoSheetContent::paintEvent(QPaintEvent *)
{
    // The drag handle.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(m_dark ? KivoColors::borderDark : KivoColors::borderLight));
    // 40 by 4 and centred: at a width of 400 it spans 180 to 220. It ends at 14, inside the
    // layout's top margin of 28, so body widgets stay clear of it.
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
}
