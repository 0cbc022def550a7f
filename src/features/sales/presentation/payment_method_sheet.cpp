/*
 * Shows the payment methods as self-painted tiles and brings back the one chosen. A tile turns a
 * click or a key press into tapped, which the sheet routes to pick: most methods go straight to
 * commit, while "other" first switches a two-page stack to the note entry. commit remembers the
 * method, stores the choice and accepts the sheet. showPaymentMethodSheet passes that choice to
 * its callback when the sheet finishes; a sheet closed without a commit still holds none.
 */
#include "features/sales/presentation/payment_method_sheet.h"

#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_haptics.h"
#include "features/sales/presentation/sales_strings.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The method's icon, drawn in line strokes inside `box`.
void drawMethodIcon(QPainter &p, PaymentMethod method, const QRectF &box, const QColor &color)
{
    // The pen and brush change below, so the painter's state is saved here and restored at the end
    // for the caller. Each case must leave through break, not return, to reach the restore.
    p.save();
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    const QPointF c = box.center();
    switch (method) {
    case PaymentMethod::cash: { // two stacked notes with a coin mark
        // Positions are fractions of the box, so the icon scales with it: in a box of 24 by 24 the
        // note is about 20.2 wide and 11.5 high. Corner radii and stroke width stay fixed.
        const QRectF note(box.left() + w * 0.08, box.top() + h * 0.28, w * 0.84, h * 0.48);
        p.drawRoundedRect(note.translated(0, h * 0.1), 2, 2);
        // A faint fill, alpha 40 of 255, lets the outline of the note behind show through the
        // front one.
        p.setBrush(QColor(color.red(), color.green(), color.blue(), 40));
        p.drawRoundedRect(note.translated(0, -h * 0.06), 2, 2);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(c.x(), note.center().y() - h * 0.06), w * 0.11, w * 0.11);
        break;
    }
    case PaymentMethod::momoMtn:
    case PaymentMethod::momoOrange: { // a phone
        const QRectF phone(c.x() - w * 0.24, box.top() + h * 0.1, w * 0.48, h * 0.8);
        p.drawRoundedRect(phone, 3, 3);
        p.drawLine(QPointF(c.x() - w * 0.06, phone.bottom() - h * 0.1),
                   QPointF(c.x() + w * 0.06, phone.bottom() - h * 0.1));
        break;
    }
    case PaymentMethod::bank: { // a pediment on columns
        QPainterPath roof;
        roof.moveTo(box.left() + w * 0.1, box.top() + h * 0.36);
        roof.lineTo(c.x(), box.top() + h * 0.12);
        roof.lineTo(box.right() - w * 0.1, box.top() + h * 0.36);
        roof.closeSubpath();
        p.drawPath(roof);
        for (double x : {0.25, 0.5, 0.75})
            p.drawLine(QPointF(box.left() + w * x, box.top() + h * 0.44),
                       QPointF(box.left() + w * x, box.top() + h * 0.74));
        p.drawLine(QPointF(box.left() + w * 0.1, box.top() + h * 0.84),
                   QPointF(box.right() - w * 0.1, box.top() + h * 0.84));
        break;
    }
    case PaymentMethod::other: { // three dots
        // The dots are filled, not stroked: the pen is off and the brush takes the colour, the
        // reverse of the other icons.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double dx : {-0.28, 0.0, 0.28})
            p.drawEllipse(QPointF(c.x() + w * dx, c.y()), w * 0.08, w * 0.08);
        break;
    }
    }
    p.restore();
}

} // namespace

// ---- tile -----------------------------------------------------------------------------------

PaymentMethodTile::PaymentMethodTile(PaymentMethod method, const QString &label, bool dark, QWidget *parent)
    : QWidget(parent), m_method(method), m_label(label), m_dark(dark)
{
    setObjectName(QStringLiteral("method_") + paymentMethodId(method));
    setCursor(Qt::PointingHandCursor);
    // Lets the tile take focus by Tab as well as by click; without focus keyPressEvent would get
    // no keys.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QSize PaymentMethodTile::sizeHint() const
{
    return {320, 60};
}

void PaymentMethodTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paymentMethodAccent(m_method);
    // One pixel is kept free on each side so that the border, drawn centred on the edge of the
    // rectangle, is not cut off by the widget.
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Shrinks around the centre: a tile of 320 by 60 has a rectangle of 318 by 58, drawn at about
    // 308.5 by 56.3 while pressed. The icon, label and chevron are placed from r, so they move
    // with it.
    if (m_pressed) {
        const double s = 0.97;
        r = QRectF(r.center().x() - r.width() * s / 2, r.center().y() - r.height() * s / 2, r.width() * s,
                   r.height() * s);
    }
    QColor fill = accent;
    fill.setAlphaF(m_dark ? 0.16 : 0.10);
    // Yellow is too light for text on a light panel: the label takes a darker shade of it.
    QColor ink = accent;
    // darker(135) divides the colour's brightness by 1.35. Dark panels keep the accent as it is.
    if (!m_dark && accent.lightnessF() > 0.55)
        ink = accent.darker(135);
    // The method the keys are on wears a full ring in its own colour, plain at arm's length.
    const bool keysHere = AppStyle::showsFocusFrame(this);
    QColor border = accent;
    border.setAlphaF(0.55);
    p.setPen(keysHere ? QPen(ink, 2.5) : QPen(border, 1.2));
    p.setBrush(fill);
    // The focus ring is 2.5 wide and reaches 1.25 outside its path; the extra 0.5 makes the inset
    // 1.5, so the ring still fits inside the widget.
    p.drawRoundedRect(keysHere ? r.adjusted(0.5, 0.5, -0.5, -0.5) : r, 14, 14);
    const QRectF icon(r.left() + 16, r.center().y() - 12, 24, 24);
    drawMethodIcon(p, m_method, icon, ink);

    KivoTextStyle style = AppTextStyles::bodyLarge().withWeight(600);
    p.setFont(style.font());
    p.setPen(ink);
    // The width leaves out the left margin (16), the icon (24), the gap (14) and 40 on the right
    // for the chevron: a rectangle 318 wide leaves 224 for the label. Longer labels are elided,
    // while the accessible name keeps the full text.
    const QRectF text(icon.right() + 14, r.top(), r.width() - 16 - 24 - 14 - 40, r.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(m_label, Qt::ElideRight, int(text.width())));

    // Chevron.
    QPen chevron(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(chevron);
    const double cx = r.right() - 22;
    const double cy = r.center().y();
    p.drawPolyline(QPolygonF({QPointF(cx - 3, cy - 6), QPointF(cx + 3, cy), QPointF(cx - 3, cy + 6)}));
}

void PaymentMethodTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void PaymentMethodTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a left press on this tile.
    if (!m_pressed)
        return;
    // Cleared before tapped is emitted, so the tile is no longer in its pressed state when the
    // receiver runs, even if that closes the sheet.
    m_pressed = false;
    update();
    // Letting go outside the tile cancels the tap.
    if (rect().contains(event->position().toPoint()))
        emit tapped(m_method);
}

void PaymentMethodTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped(m_method);
        return;
    }
    // The base handler ignores other keys, which passes them on to the parent widget.
    QWidget::keyPressEvent(event);
}

// ---- sheet ----------------------------------------------------------------------------------

PaymentMethodSheet::PaymentMethodSheet(QWidget *parent, std::shared_ptr<DevicePreferences> preferences,
                                       const QString &storeId, const QString &totalText)
    : KivoSheetContent(parent), m_preferences(std::move(preferences)), m_storeId(storeId)
{
    setObjectName(QStringLiteral("paymentMethodSheet"));
    const AppLocalizations &l10n = l10nOf(parent);
    const SalesStrings s(l10n);

    auto *title = new QLabel(s.howWereYouPaid(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(AppTextStyles::heading3().font());
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    body()->addWidget(title);
    auto *total = new QLabel(totalText, this);
    total->setObjectName(QStringLiteral("amountDue"));
    total->setFont(AppTextStyles::currency(32).font());
    total->setAlignment(Qt::AlignHCenter);
    body()->addWidget(total);
    body()->addSpacing(4);

    m_stack = new QStackedWidget(this);
    // The list.
    auto *list = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(10);
    // Uses m_preferences because the preferences argument has been moved from. The order is read
    // once, so it does not change while the sheet is open, and m_tiles is filled in the same
    // order.
    m_order = LastPaymentMethod::ordered(m_preferences.get(), storeId);
    for (PaymentMethod m : m_order) {
        auto *tile = new PaymentMethodTile(m, paymentMethodLabel(m, l10n), isDark(), list);
        tile->setFixedHeight(60);
        connect(tile, &PaymentMethodTile::tapped, this, &PaymentMethodSheet::pick);
        listLayout->addWidget(tile);
        m_tiles.append(tile);
    }
    auto *hint = new QLabel(s.paymentHint(), list);
    hint->setObjectName(QStringLiteral("paymentHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFont(AppTextStyles::caption().font());
    AppStyle::mark(hint, AppStyle::Look::faint);
    listLayout->addSpacing(2);
    listLayout->addWidget(hint);
    m_stack->addWidget(list);

    // The note entry.
    auto *entry = new QWidget(m_stack);
    auto *entryLayout = new QVBoxLayout(entry);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    entryLayout->setSpacing(12);
    m_note = new QLineEdit(entry);
    m_note->setObjectName(QStringLiteral("paymentNote"));
    m_note->setPlaceholderText(s.paymentNoteHint());
    m_note->setMinimumHeight(48);
    AppStyle::mark(m_note, AppStyle::Look::sheetField);
    // Enter and the confirm button do the same thing. An empty field is passed on as an empty
    // note, not as no note.
    connect(m_note, &QLineEdit::returnPressed, this, [this] { commit(PaymentMethod::other, m_note->text()); });
    entryLayout->addWidget(m_note);
    auto *confirm = makeButton(s.confirm(), true, QStringLiteral("confirmNote"));
    // The note field's Enter commits; no button of the sheet takes it as a default.
    confirm->setAutoDefault(false);
    connect(confirm, &QPushButton::clicked, this, [this] { commit(PaymentMethod::other, m_note->text()); });
    entryLayout->addWidget(confirm);
    auto *backButton = new QPushButton(s.back(), entry);
    backButton->setObjectName(QStringLiteral("noteBack"));
    backButton->setCursor(Qt::PointingHandCursor);
    backButton->setFlat(true);
    backButton->setAutoDefault(false);
    AppStyle::mark(backButton, AppStyle::Look::quietTextButton);
    connect(backButton, &QPushButton::clicked, this, &PaymentMethodSheet::back);
    entryLayout->addWidget(backButton, 0, Qt::AlignHCenter);
    entryLayout->addStretch();
    m_stack->addWidget(entry);

    body()->addWidget(m_stack);
    // Called last because it needs both pages in the stack and m_note; it also sets the size
    // policies that fit the sheet to the list page.
    showNoteEntry(false);
}

void PaymentMethodSheet::showNoteEntry(bool asking)
{
    m_askingNote = asking;
    // The indexes follow the order in which the constructor added the pages: the method list is 0,
    // the note entry 1.
    m_stack->setCurrentIndex(asking ? 1 : 0);
    // The stack takes the height of the page shown.
    for (int i = 0; i < m_stack->count(); ++i)
        m_stack->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                          i == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Must come after the policies are set: the hidden page is now Ignored, so its size hint no
    // longer holds the stack at the taller page's height.
    m_stack->adjustSize();
    // The sheet takes the new height itself, still resting on the bottom edge.
    updateGeometry();
    // Lets the user type the note at once, without clicking the field.
    if (asking)
        m_note->setFocus();
}

void PaymentMethodSheet::pick(PaymentMethod method)
{
    // Nothing is remembered or chosen yet for "other": that waits for commit, so going back or
    // dismissing the sheet from the note page leaves the store's last method as it was.
    if (method == PaymentMethod::other) {
        KivoHaptics::selectionClick();
        showNoteEntry(true);
        return;
    }
    commit(method, std::nullopt);
}

void PaymentMethodSheet::commit(PaymentMethod method, const std::optional<QString> &note)
{
    KivoHaptics::mediumImpact();
    LastPaymentMethod::remember(m_preferences.get(), m_storeId, method);
    // Set before accept, because the handler of finished reads it through choice().
    m_choice = PaymentChoice{method, note};
    accept();
}

void PaymentMethodSheet::back()
{
    // Only the page changes: text already typed stays in the field and is there again if "other"
    // is picked once more.
    showNoteEntry(false);
}

PaymentMethodSheet *showPaymentMethodSheet(QWidget *parent, std::shared_ptr<DevicePreferences> preferences,
                                           const QString &storeId, const QString &totalText,
                                           std::function<void(std::optional<PaymentChoice>)> done)
{
    auto *sheet = new PaymentMethodSheet(parent, std::move(preferences), storeId, totalText);
    // Connected before the sheet opens, so no finish is missed. The sheet is also the context
    // object, which ties the connection to its lifetime and keeps the captured pointer valid. The
    // bool is ignored because choice() already tells a commit from a dismissal.
    QObject::connect(sheet, &KivoSheetContent::finished, sheet, [sheet, done = std::move(done)](bool) {
        if (done)
            done(sheet->choice());
    });
    sheet->open(parent);
    return sheet;
}
