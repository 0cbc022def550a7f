/*
 * Turns a typed or routed four-character code into a pending note and settles it. The state is
 * m_found, m_busy and m_settled: lookupCode() fills the first, settleAmount() sets the last, and
 * both hold m_busy so that one repository call runs at a time. After a change of state
 * rebuildCard() renews the card and refresh() the single action button, which serves as find,
 * settle and settled in turn. Messages go through setMessage(), which also marks the boxes as
 * erred.
 */
#include "features/change_iou/presentation/screens/redeem_change_iou_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/shake_widget.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_permission_reason.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/change_iou/presentation/change_iou_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Number of boxes and the length a code must have; the loop that fills the boxes from the route
// relies on both being the same.
constexpr int kCodeLength = 4;

} // namespace

RedeemChangeIouScreen::RedeemChangeIouScreen(Dependencies deps, std::optional<QString> code, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("redeemChangeIouScreen"));
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseAfterMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { leave(); });

    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("redeemColumn"));
    QVBoxLayout *col = column.layout;
    m_heading = kivoLabel(AppTextStyles::heading2(), std::nullopt, QStringLiteral("redeemTitle"));
    m_heading->setAlignment(Qt::AlignHCenter);
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(6);
    m_subtitle = kivoLabel(AppTextStyles::bodyMedium(KivoQColors::secondaryText), std::nullopt,
                           QStringLiteral("redeemSubtitle"));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    col->addWidget(m_subtitle);
    col->addSpacing(28);

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addStretch(1);
    for (int i = 0; i < kCodeLength; ++i) {
        auto *box = new QLineEdit(row);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setMaxLength(1);
        box->setFixedSize(60, 70);
        box->setAlignment(Qt::AlignCenter);
        box->setFont(AppTextStyles::mono(28).font());
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        // textEdited reports the member's typing but not setText(), so filling the boxes from the
        // route below does not run onDigitEntered() four times.
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString &text) { onDigitEntered(i, text); });
        rowLayout->addSpacing(8);
        rowLayout->addWidget(box);
        rowLayout->addSpacing(8);
        m_boxes.append(box);
    }
    rowLayout->addStretch(1);
    m_shaker = new ShakeWidget(row);
    m_shaker->setObjectName(QStringLiteral("codeShaker"));
    // Drops the flag when a shake ends, so the next wrong code can set it anew.
    m_shaker->setOnComplete([this] { m_shaker->setShake(false); });
    col->addWidget(m_shaker);
    col->addSpacing(12);
    m_messageLabel =
        kivoLabel(AppTextStyles::bodyMedium(KivoQColors::failure), std::nullopt, QStringLiteral("redeemMessage"));
    m_messageLabel->setAlignment(Qt::AlignHCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->hide();
    col->addWidget(m_messageLabel);
    col->addSpacing(20);
    // Holds the place of the card, which comes and goes, between message and button.
    m_cardSlot = new QWidget;
    auto *slot = new QVBoxLayout(m_cardSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_cardSlot);
    col->addSpacing(24);
    m_action = new KivoButton;
    m_action->setObjectName(QStringLiteral("redeemAction"));
    col->addWidget(m_action);
    col->addSpacing(8);
    m_actionReason = kivoPermissionCaption();
    col->addWidget(m_actionReason);
    col->addStretch(1);
    setBody(column.root);

    // A session change can alter the permission, which shows in the button; a currency change
    // shows in the card's amount.
    connect(m_deps.session.get(), &Session::changed, this, [this] { refresh(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuildCard(); });
    // Needs the widgets above: it reaches m_cardSlot and m_action through rebuildCard() and
    // refresh().
    retranslate();
    restyleBoxes();

    // A code of exactly four characters from the route is looked up once the page is shown.
    if (code && code->size() == kCodeLength) {
        for (int i = 0; i < kCodeLength; ++i)
            m_boxes[i]->setText(code->mid(i, 1));
        // With `this` as its context, the call is dropped if the page is destroyed before the
        // event loop gets to it.
        QTimer::singleShot(0, this, [this] { Guarded::startDetached(lookupCode()); });
    }
}

// Tells a look-up or settlement in progress, which holds a copy of the flag, to leave the page
// alone.
RedeemChangeIouScreen::~RedeemChangeIouScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> RedeemChangeIouScreen::currentStore() const
{
    return m_deps.session->store();
}

KivoCurrency RedeemChangeIouScreen::currency() const
{
    return m_deps.session->currency();
}

bool RedeemChangeIouScreen::maySettle() const
{
    const std::optional<StoreModel> store = currentStore();
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canSettleIou);
}

// Joins the boxes from left to right. An empty box adds nothing, so 1, empty, 3, 4 gives "134"; as
// a box takes one character, a length of four means that all are filled.
QString RedeemChangeIouScreen::currentCode() const
{
    QString code;
    for (const QLineEdit *box : m_boxes)
        code += box->text();
    return code;
}

void RedeemChangeIouScreen::retranslate()
{
    if (!m_heading)
        return;
    const ChangeIouStrings s(l10nOf(this));
    setTitle(QString());
    m_heading->setText(s.redeemTitle());
    m_subtitle->setText(s.enterCode());
    rebuildCard();
    refresh();
}

void RedeemChangeIouScreen::restyleBoxes()
{
    for (QLineEdit *box : m_boxes) {
        AppStyle::mark(box, AppStyle::Look::outlinedCodeBox);
        // One state for all the boxes: they are marked as erred as long as there is a message.
        AppStyle::setErred(box, !m_message.isEmpty());
    }
}

void RedeemChangeIouScreen::setMessage(const QString &message)
{
    // Worked out before m_message is overwritten. The fade plays when a message comes where none
    // was, not when one replaces another.
    const bool appears = m_message.isEmpty() && !message.isEmpty();
    m_message = message;
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    if (appears)
        playKivoEntrance(m_messageLabel, KivoEntrance::fade(200));
    restyleBoxes();
}

void RedeemChangeIouScreen::onDigitEntered(int index, const QString &text)
{
    KivoHaptics::lightImpact();
    setMessage(QString());
    // The card of an earlier look-up goes with any change of the code.
    if (m_found && !m_settled) {
        m_found.reset();
        rebuildCard();
    }
    // Typing moves on to the next box and erasing moves back: a digit in box 1 goes to box 2,
    // emptying box 2 goes to box 1. Typing in the last box or emptying the first leaves the focus
    // where it is.
    if (text.size() == 1 && index < kCodeLength - 1)
        m_boxes[index + 1]->setFocus(Qt::OtherFocusReason);
    else if (text.isEmpty() && index > 0)
        m_boxes[index - 1]->setFocus(Qt::OtherFocusReason);
    refresh();
    // Looks at the whole code, not at the box edited, so correcting a digit in the middle starts a
    // look-up too.
    if (currentCode().size() == kCodeLength)
        Guarded::startDetached(lookupCode());
}

void RedeemChangeIouScreen::rebuildCard()
{
    if (m_card) {
        // Hidden at once, since deleteLater() leaves the old card in place until the event loop
        // runs, and it would show beside the new one.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!m_found)
        return;
    const ChangeIouStrings s(l10nOf(this));
    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    if (m_settled) {
        auto *check = new QLabel;
        check->setObjectName(QStringLiteral("settledCheck"));
        check->setPixmap(KivoIcons::material(QStringLiteral("check_circle"), KivoQColors::success, 64).pixmap(64, 64));
        check->setFixedSize(64, 64);
        lines->addWidget(check, 0, Qt::AlignHCenter);
    }
    QLabel *name = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("foundName"));
    name->setText(m_found->customerName);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    lines->addWidget(name);
    QLabel *amount = kivoLabel(AppTextStyles::currency(32, m_settled ? KivoQColors::success : KivoQColors::accent),
                               std::nullopt, QStringLiteral("foundAmount"));
    amount->setText(currency().format(m_found->amount));
    amount->setAlignment(Qt::AlignHCenter);
    lines->addWidget(amount);
    QLabel *issued =
        kivoLabel(AppTextStyles::bodySmall(KivoQColors::secondaryText), std::nullopt, QStringLiteral("foundIssued"));
    issued->setText(s.issued(dateTimeText(m_found->issuedAt, s.isFrench())));
    issued->setAlignment(Qt::AlignHCenter);
    lines->addWidget(issued);
    auto *card = new KivoCard(inner, m_cardSlot);
    card->setObjectName(QStringLiteral("foundCard"));
    card->setPadding(QMargins(24, 24, 24, 24));
    card->setBorderColor(m_settled ? KivoQColors::success : KivoQColors::accent);
    m_cardSlot->layout()->addWidget(card);
    m_card = card;
    playKivoEntrance(card, {.durationMs = 280, .fromScale = 0.95});
}

void RedeemChangeIouScreen::refresh()
{
    const ChangeIouStrings s(l10nOf(this));
    // Only settling asks for a permission: finding a code and a settled note need none.
    const bool settling = m_found && !m_settled;
    // With no note found, or with one settled, this passes true whatever the store grants.
    kivoExplainPermission(s.localizations(), m_action, StorePermission::canSettleIou, !settling || maySettle(),
                          m_actionReason);
    if (m_settled) {
        m_action->setLabel(s.settled());
        m_action->setColor(KivoQColors::snackDefault);
        m_action->setIcon(KivoIcons::material(QStringLiteral("check"), Qt::white));
        // A settled note is the end state: the button loses its handler and stays disabled until
        // the page closes.
        m_action->setOnPressed({});
        m_action->setLoading(false);
        m_action->setEnabled(false);
        return;
    }
    if (m_found) {
        m_action->setLabel(s.markAsSettled());
        m_action->setColor(KivoQColors::success);
        m_action->setOnPressed([this] { Guarded::startDetached(settleAmount()); });
        m_action->setEnabled(maySettle());
    } else {
        m_action->setLabel(s.findCode());
        m_action->setColor(KivoQColors::accent);
        m_action->setOnPressed([this] { Guarded::startDetached(lookupCode()); });
        m_action->setEnabled(currentCode().size() == kCodeLength);
    }
    m_action->setIcon(QIcon());
    m_action->setLoading(m_busy);
}

QCoro::Task<> RedeemChangeIouScreen::lookupCode()
{
    const QString code = currentCode();
    // m_busy is shared with settleAmount(), so a look-up does not start during a settlement
    // either.
    if (code.size() != kCodeLength || m_busy || m_settled)
        co_return;
    KivoHaptics::mediumImpact();
    // The earlier result is cleared before the call, so an old card cannot be settled while a new
    // code is looked up.
    m_busy = true;
    setMessage(QString());
    m_found.reset();
    rebuildCard();
    refresh();

    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    const ChangeIouStrings s(l10nOf(this));
    std::exception_ptr error;
    std::optional<ChangeIouModel> note;
    try {
        // A missing or blank store id is raised as an error, to take the same way to the message
        // as a failed repository call.
        const std::optional<QString> storeId = deps.session->storeId();
        if (!storeId || storeId->trimmed().isEmpty())
            throw std::runtime_error("Store ID not found");
        note = deps.notes->lookupByCode(code, *storeId);
    } catch (...) {
        error = std::current_exception();
    }
    // Comes before the first use of a member after the call; on a destroyed page even m_busy must
    // not be written.
    if (!*alive)
        co_return;
    m_busy = false;
    if (error) {
        setMessage(failureText(error, s, FailureWording::brief));
    } else if (!note) {
        KivoHaptics::heavyImpact();
        setMessage(s.notFound());
        m_shaker->setShake(true);
    } else if (currentCode() == code) {
        // The code was not changed meanwhile: its note is shown.
        KivoHaptics::mediumImpact();
        m_found = note;
        rebuildCard();
    }
    // If the code was changed meanwhile, the result was dropped and this sets the button up for a
    // new look-up.
    refresh();
}

QCoro::Task<> RedeemChangeIouScreen::settleAmount()
{
    if (!m_found || m_busy || m_settled || !maySettle())
        co_return;
    KivoHaptics::mediumImpact();
    m_busy = true;
    refresh();
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    // Copied, as onDigitEntered() can reset m_found and the call should not depend on it.
    const QString noteId = m_found->id;
    const ChangeIouStrings s(l10nOf(this));
    std::exception_ptr error;
    bool settled = false;
    try {
        const std::optional<QString> &employeeId = deps.session->employeeId();
        settled = deps.notes->settleChangeIou(noteId, employeeId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_busy = false;
    if (error) {
        // m_found is kept on an error, so the same button can try again.
        setMessage(failureText(error, s, FailureWording::brief));
    } else if (!settled) {
        // Settled elsewhere in the meantime: the code is no pending note any more.
        m_found.reset();
        rebuildCard();
        setMessage(s.notFound());
    } else {
        KivoHaptics::heavyImpact();
        // Set before rebuildCard() and refresh(), which read it to show the check and the end
        // state. The timer started below calls leave() after kCloseAfterMs, 2000 ms.
        m_settled = true;
        rebuildCard();
        m_closeTimer.start();
    }
    refresh();
}
