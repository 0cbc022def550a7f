/*
 * Shows the quote of a swap and collects the customer's details and the answer of the manual
 * check. The constructor builds the widgets once, mostly without text; retranslate() fills in the
 * fixed wording, and update() sets whatever depends on the quote, the answer and the step. The
 * chips report a tap through answerChosen() and get their lasting state from the next update(), so
 * the answer itself is held by the caller. The settlement card is the one part made anew, because
 * its count-up starts in its constructor.
 */
#include "features/devices/presentation/widgets/swap_settle_step.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace DeviceIntakeUi;

namespace {

// A checkable tool button flips its own state on a click, before clicked() is emitted; the
// handlers that take a bool therefore receive the new state.
QToolButton *chip(const QString &name)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::toggleChip);
    return b;
}

// The money that moves: its direction, the difference counting up, and the two amounts.
class SettlementCard : public QWidget {
public:
    SettlementCard(const SwapQuote &quote, const DeviceIntakeStrings &s, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("settlementCard"));
        const qint64 d = quote.cashDifference;
        // The sign of the difference picks both colour and headline: zero is an even swap, below
        // zero the shop refunds, above zero the customer pays. A difference of -5000 gives the
        // warning colour and the refund headline, with 5000 as the amount, since the direction is
        // already told in words.
        m_color = d == 0  ? QColor::fromRgba(KivoColors::information)
                  : d < 0 ? QColor::fromRgba(KivoColors::warning)
                          : QColor::fromRgba(KivoColors::success);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(6);
        auto *headline = kivoLabel(AppTextStyles::caption(), m_color, QStringLiteral("settleHeadline"), this);
        QFont f = headline->font();
        f.setBold(true);
        headline->setFont(f);
        headline->setText((d == 0 ? s.evenSwap() : d < 0 ? s.youRefund() : s.customerPays()).toUpper());
        col->addWidget(headline);
        // An even swap has no amount label and no animation, so m_amount stays null; the handlers
        // that use it are connected only inside this branch.
        if (d != 0) {
            m_amount = kivoLabel(AppTextStyles::currency(30), m_color, QStringLiteral("settleAmount"), this);
            m_amount->setText(money(0));
            col->addWidget(m_amount);
            const qint64 target = quote.absoluteDifference();
            // The ends are doubles because QVariantAnimation interpolates double by itself but not
            // 64-bit integers. Both ends must have the same type.
            m_count.setStartValue(0.0);
            m_count.setEndValue(double(target));
            m_count.setDuration(560);
            m_count.setEasingCurve(QEasingCurve::OutCubic);
            // Frames fall between whole amounts, so each is rounded before it is formatted: 1249.6
            // is shown as 1250.
            connect(&m_count, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant &v) { m_amount->setText(money(qRound64(v.toDouble()))); });
            // The last text is written from the integer itself, so the figure left standing does
            // not depend on the interpolation.
            connect(&m_count, &QVariantAnimation::finished, this, [this, target] { m_amount->setText(money(target)); });
            m_count.start();
        }
        auto *divider = new QFrame(this);
        divider->setFixedHeight(1);
        AppStyle::mark(divider, AppStyle::Look::divider);
        col->addWidget(divider);
        col->addWidget(line(s.youOffer(), quote.incomingValue, QStringLiteral("settleOffer")));
        col->addWidget(line(s.stepOut(), quote.outgoingPrice, QStringLiteral("settleOutgoing")));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.08);
        // Half of the 1.2 pen lies outside the path; the inset of 1 in the rectangle below leaves
        // room for it.
        p.setPen(QPen(m_color, 1.2));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    }

private:
    QWidget *line(const QString &label, qint64 amount, const QString &name)
    {
        auto *w = new QWidget(this);
        w->setObjectName(name);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)),
                                 QColor::fromRgba(KivoColors::secondaryText), QString(), w));
        // Takes back the label added just above. The cast holds only while that label is the first
        // item of the row, so nothing may be added before it.
        static_cast<QLabel *>(row->itemAt(0)->widget())->setText(label);
        row->addStretch(1);
        auto *value = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("lineAmount"), w);
        value->setText(money(amount));
        row->addWidget(value);
        return w;
    }

    QColor m_color;
    QLabel *m_amount = nullptr;
    // Held by value, so the count-up ends with the card and cannot write to its label afterwards,
    // even if the card is replaced halfway through.
    QVariantAnimation m_count;
};

} // namespace

// Widgets are made without a parent here and get one when their layout takes them. Everything that
// needs a quote goes into m_quoteArea, so that one visibility switch in update() covers the
// customer fields and chips too. The order of the addWidget() calls is the order on screen.
SwapSettleStep::SwapSettleStep(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("swapSettle"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_noQuote = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                          QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("swapNoQuote"));
    m_noQuote->setAlignment(Qt::AlignCenter);
    col->addWidget(m_noQuote);
    m_quoteArea = new QWidget;
    auto *q = new QVBoxLayout(m_quoteArea);
    q->setContentsMargins(0, 0, 0, 0);
    q->setSpacing(10);
    m_blockedCard = new QWidget;
    m_blockedCard->setObjectName(QStringLiteral("swapBlocked"));
    AppStyle::mark(m_blockedCard, AppStyle::Look::failurePanel);
    auto *b = new QVBoxLayout(m_blockedCard);
    b->setContentsMargins(14, 12, 14, 12);
    m_blockedHeading = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::failure)),
                                 QColor::fromRgba(KivoColors::failure), QStringLiteral("swapBlockedHeading"));
    QFont bf = m_blockedHeading->font();
    bf.setBold(true);
    m_blockedHeading->setFont(bf);
    b->addWidget(m_blockedHeading);
    m_blockedLines = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::failure)),
                               QColor::fromRgba(KivoColors::failure), QStringLiteral("swapBlockedLines"));
    m_blockedLines->setWordWrap(true);
    b->addWidget(m_blockedLines);
    q->addWidget(m_blockedCard);
    m_settlement = new QWidget;
    auto *sl = new QVBoxLayout(m_settlement);
    sl->setContentsMargins(0, 0, 0, 0);
    q->addWidget(m_settlement);
    m_settleOffer = new OfferCard(QStringLiteral("swapSettleOffer"));
    q->addWidget(m_settleOffer);
    m_customerCaption = caption(QString());
    q->addWidget(m_customerCaption);
    m_customerName = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_customerName->setObjectName(QStringLiteral("swapCustomerName"));
    q->addWidget(m_customerName);
    m_customerPhone = new KivoTextField({.keyboardType = KivoKeyboardType::phone});
    m_customerPhone->setObjectName(QStringLiteral("swapCustomerPhone"));
    q->addWidget(m_customerPhone);
    m_customerCni = new KivoTextField(KivoTextField::Options{});
    m_customerCni->setObjectName(QStringLiteral("swapCustomerCni"));
    q->addWidget(m_customerCni);
    m_cniNote = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)),
                          QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("swapCniNote"));
    m_cniNote->setWordWrap(true);
    q->addWidget(m_cniNote);
    m_note = new KivoTextField(KivoTextField::Options{});
    m_note->setObjectName(QStringLiteral("swapNote"));
    q->addWidget(m_note);
    m_checkQuestion = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("swapCheckQuestion"));
    m_checkQuestion->setWordWrap(true);
    q->addWidget(m_checkQuestion);
    auto *chips = new QHBoxLayout;
    m_chipOk = chip(QStringLiteral("chipCheckedOk"));
    m_chipProblem = chip(QStringLiteral("chipCheckedProblem"));
    m_chipNone = chip(QStringLiteral("chipNotChecked"));
    // Tapping the chosen chip again unchecks it, so `on` is false and the answer is withdrawn.
    // clicked() comes from a click and not from setChecked(), so update() can set the chips
    // without sending an answer back.
    connect(m_chipOk, &QToolButton::clicked, this, [this](bool on) {
        emit answerChosen(on ? std::optional<SwapCheckAnswer>(SwapCheckAnswer::yes) : std::nullopt);
    });
    connect(m_chipProblem, &QToolButton::clicked, this, [this](bool on) {
        emit answerChosen(on ? std::optional<SwapCheckAnswer>(SwapCheckAnswer::no) : std::nullopt);
    });
    // This chip means "no answer" whichever way the click flipped it, so the bool is ignored; the
    // next update() without an answer checks it again.
    connect(m_chipNone, &QToolButton::clicked, this, [this] { emit answerChosen(std::nullopt); });
    chips->addWidget(m_chipOk);
    chips->addWidget(m_chipProblem);
    chips->addWidget(m_chipNone);
    chips->addStretch(1);
    q->addLayout(chips);
    m_settleWarning = new NoticeBox(QColor::fromRgba(KivoColors::warning), QStringLiteral("info"));
    m_settleWarning->setObjectName(QStringLiteral("swapSettleWarning"));
    q->addWidget(m_settleWarning);
    col->addWidget(m_quoteArea);
    col->addStretch(1);
}

std::optional<QString> SwapSettleStep::customerName() const
{
    return trimmedText(m_customerName);
}

std::optional<QString> SwapSettleStep::customerPhone() const
{
    return trimmedText(m_customerPhone);
}

std::optional<QString> SwapSettleStep::customerCni() const
{
    return trimmedText(m_customerCni);
}

std::optional<QString> SwapSettleStep::note() const
{
    return trimmedText(m_note);
}

// Call this after every change of quote, answer or step. The typed customer fields are not
// touched, so what was entered survives each refresh.
void SwapSettleStep::update(const std::optional<SwapQuote> &quote, std::optional<SwapCheckAnswer> answer, int step,
                            const DeviceIntakeStrings &s)
{
    const std::optional<SwapQuote> &q = quote;
    // Exactly one of the two is visible: the hint without a quote, the whole area with one.
    m_noQuote->setVisible(!q);
    m_quoteArea->setVisible(q.has_value());
    // The chips share no button group; these three lines make them exclusive. After a tap two
    // chips can be checked until this runs with the new answer. An absent answer equals neither
    // yes nor no, so only the third chip is then checked.
    m_chipOk->setChecked(answer == SwapCheckAnswer::yes);
    m_chipProblem->setChecked(answer == SwapCheckAnswer::no);
    m_chipNone->setChecked(!answer);
    // The chips are already set at this point. The settlement card and its stored figures stay as
    // they were in the hidden area, so the same quote coming back on the same step does not count
    // up again.
    if (!q)
        return;
    m_blockedCard->setVisible(!q->canCommit());
    QStringList reasons;
    for (SwapBlockReason reason : q->blockReasons)
        reasons << s.blockReason(reason);
    m_blockedLines->setText(reasons.join(QLatin1Char('\n')));
    // The settlement card is made again only when its figures change, so that the count-up
    // runs once per new difference.
    const QString key = QStringLiteral("%1/%2").arg(q->incomingValue).arg(q->outgoingPrice);
    // The last figures and step are kept as properties on the container. On the first call the
    // stored text is empty, which no key can equal because of its slash, so the card is built.
    // With 150000 and 200000 the key is "150000/200000"; another refresh with the same key and
    // step leaves the card and its running animation alone.
    if (m_settlement->property("figures").toString() != key || step != m_settlement->property("step").toInt()) {
        m_settlement->setProperty("figures", key);
        m_settlement->setProperty("step", step);
        auto *layout = m_settlement->layout();
        clearLayout(layout);
        // Steps count from zero, so 2 is the third one. Moving to another step clears the card,
        // and coming back builds it again, so the count-up plays when it can be seen.
        if (step == 2)
            layout->addWidget(new SettlementCard(*q, s));
    }
    m_settleOffer->show(q->valuation, s.youOffer(), QColor::fromRgba(KivoColors::accent));
}

// Sets the wording that does not depend on the quote; the block reasons and the amounts are
// written by update(). Call it once after construction as well, since the labels and hints have no
// text before it.
void SwapSettleStep::retranslate(const DeviceIntakeStrings &s)
{
    m_noQuote->setText(s.valueFirst());
    m_blockedHeading->setText(s.cannotGoAhead());
    m_customerCaption->setText(s.customer().toUpper());
    m_customerName->setHint(s.customerName());
    m_customerPhone->setHint(s.phoneNumber());
    m_customerCni->setHint(s.cniNumber());
    m_cniNote->setText(s.cniNote());
    m_note->setHint(s.note());
    m_checkQuestion->setText(s.checkQuestion());
    m_chipOk->setText(s.checkedOk());
    m_chipProblem->setText(s.checkedProblem());
    m_chipNone->setText(s.notChecked());
    m_settleWarning->setTexts(s.settleWarning());
}
