#include "features/sales/presentation/transactions_widgets.h"

#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "features/sales/presentation/transactions_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

const QColor kAccent = QColor::fromRgba(KivoColors::accent);
const QColor kRed = QColor::fromRgba(KivoColors::failure);
const QColor kGreen = QColor::fromRgba(KivoColors::success);
const QColor kAmber = QColor::fromRgba(KivoColors::warning);
const QColor kSwap = QColor::fromRgba(KivoColors::warningDark);
const QColor kGrey = QColor::fromRgba(KivoColors::muted);

QColor textColorOf(const QWidget *w)
{
    return QColor::fromRgba(AppTheme::isDark(w) ? KivoColors::textDark : KivoColors::textLight);
}

// The rounded card every row of the list is drawn on.
void paintRowCard(QWidget *w)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark(w);
    p.setPen(QPen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1));
    p.setBrush(QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight));
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// A square tile of the colour at 12 % holding a standard icon in the colour.
class IconTile : public QWidget {
public:
    IconTile(QString icon, QColor color, int side, int iconSize, QWidget *parent)
        : QWidget(parent), m_icon(std::move(icon)), m_color(std::move(color)), m_iconSize(iconSize)
    {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(m_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        const QRectF box((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        KivoIcons::drawMaterial(p, box, m_icon, m_color);
    }

private:
    QString m_icon;
    QColor m_color;
    int m_iconSize;
};

QLabel *styledLabel(const QString &text, const KivoTextStyle &style, const QColor &color, QWidget *parent,
                    const QString &name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QToolButton *iconButton(const QString &icon, const QString &tooltip, const QColor &color, const QString &name,
                        QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setIcon(KivoIcons::material(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(36, 36);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:18px;background:transparent;}"
                                    "QToolButton:hover{background:%1;}")
                         .arg(KivoColors::withOpacity(color, 0.12).name(QColor::HexArgb)));
    return b;
}

} // namespace

QString transactionTimeText(const QDateTime &time)
{
    return QLocale(QLocale::English).toString(time.toLocalTime(), QStringLiteral("dd MMM yyyy - HH:mm"));
}

// ---- the ring ------------------------------------------------------------------------------

TransactionsRing::TransactionsRing(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(18, 18);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(900);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void TransactionsRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    const int start = int(m_turn.currentValue().toDouble() * 16);
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -start, 270 * 16);
}

void TransactionsRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_turn.state() != QAbstractAnimation::Running)
        m_turn.start();
}

void TransactionsRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

// ---- a sale --------------------------------------------------------------------------------

QString TransactionSaleRow::shortId(const QString &saleId)
{
    return saleId.size() <= 8 ? saleId : saleId.right(8);
}

TransactionSaleRow::TransactionSaleRow(const LocalSale &sale, const Look &look, const TransactionsStrings &s,
                                       std::function<void()> onOpen, std::function<void()> onShare, QWidget *parent)
    : KivoPressable(nullptr, parent), m_sale(sale), m_look(look)
{
    setObjectName(QStringLiteral("saleRow"));
    setOnTap(std::move(onOpen));
    setPressedScale(0.97);
    const QColor text = textColorOf(this);

    auto *content = new QWidget(this);
    content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new IconTile(look.refunded ? QStringLiteral("assignment_return") : QStringLiteral("receipt"),
                                look.refunded ? kRed : kAccent, 42, 22, content),
                   0, Qt::AlignVCenter);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title = new KivoElidedLabel(s.receiptNumber(shortId(sale.id)), content);
    title->setObjectName(QStringLiteral("saleTitle"));
    title->setFont(AppTextStyles::label().font());
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, text);
    title->setPalette(pal);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = title;
    titleRow->addWidget(title, 1);
    if (look.refunded) {
        m_tag = new KivoTag(s.refundedTag(), kRed, content);
        m_tag->setObjectName(QStringLiteral("refundedTag"));
        m_tag->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleRow->addWidget(m_tag, 0, Qt::AlignVCenter);
    }
    middle->addLayout(titleRow);
    if (look.printedNumber && !look.printedNumber->isEmpty()) {
        m_printedNumber = styledLabel(*look.printedNumber, AppTextStyles::caption().withWeight(600), text, content,
                                      QStringLiteral("salePrintedNumber"));
        middle->addWidget(m_printedNumber);
    }
    m_time = styledLabel(transactionTimeText(sale.recordedAt), AppTextStyles::caption(), kGrey, content,
                         QStringLiteral("saleTime"));
    middle->addWidget(m_time);
    if (sale.discountAmount > 0) {
        m_discount = styledLabel(s.discount() + QStringLiteral(": ") + look.currency.format(sale.discountAmount),
                                 AppTextStyles::caption(), kAccent, content, QStringLiteral("saleDiscount"));
        middle->addWidget(m_discount);
    }
    row->addLayout(middle, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    QFont totalFont = AppTextStyles::currency(15).font();
    totalFont.setStrikeOut(look.refunded);
    m_total = new QLabel(look.currency.format(sale.grandTotal), content);
    m_total->setObjectName(QStringLiteral("saleTotal"));
    m_total->setFont(totalFont);
    m_total->setPalette(pal);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setAttribute(Qt::WA_TransparentForMouseEvents);
    right->addWidget(m_total);
    const bool synced = sale.syncStatus == QLatin1String("synced");
    m_sync = styledLabel(synced ? s.synced() : s.pendingSync(), AppTextStyles::caption().withWeight(600),
                         synced ? kGreen : kAmber, content, QStringLiteral("saleSync"));
    m_sync->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_sync);
    row->addLayout(right);

    m_share = iconButton(QStringLiteral("share"), s.shareReceipt(), kGrey, QStringLiteral("shareReceipt"), content);
    connect(m_share, &QToolButton::clicked, this, [this, onShare = std::move(onShare)] {
        if (!m_look.sharing && onShare)
            onShare();
    });
    if (look.sharing) {
        m_ring = new TransactionsRing(kAccent, content);
        m_ring->setObjectName(QStringLiteral("shareRing"));
        auto *holder = new QWidget(content);
        holder->setFixedSize(36, 36);
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(m_ring, 0, Qt::AlignCenter);
        m_share->hide();
        row->addWidget(holder, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(m_share, 0, Qt::AlignVCenter);
    }
    setChild(content);
    if (look.refunded)
        kivoTransformEffect(this)->setFade(0.6);
}

void TransactionSaleRow::handleTap()
{
    KivoHaptics::lightImpact();
    KivoPressable::handleTap();
}

void TransactionSaleRow::paintEvent(QPaintEvent *)
{
    paintRowCard(this);
}

QString TransactionSaleRow::titleText() const
{
    return static_cast<KivoElidedLabel *>(m_title)->fullText();
}
QString TransactionSaleRow::printedNumberText() const
{
    return m_printedNumber ? m_printedNumber->text() : QString();
}
QString TransactionSaleRow::timeText() const
{
    return m_time->text();
}
QString TransactionSaleRow::totalText() const
{
    return m_total->text();
}
bool TransactionSaleRow::totalStruckThrough() const
{
    return m_total->font().strikeOut();
}
QString TransactionSaleRow::syncText() const
{
    return m_sync->text();
}
QColor TransactionSaleRow::syncColor() const
{
    return m_sync->palette().color(QPalette::WindowText);
}
std::optional<QString> TransactionSaleRow::discountText() const
{
    return m_discount ? std::optional<QString>(m_discount->text()) : std::nullopt;
}
bool TransactionSaleRow::hasRefundedTag() const
{
    return m_tag != nullptr;
}
double TransactionSaleRow::dimming() const
{
    auto *effect = qobject_cast<KivoTransformEffect *>(graphicsEffect());
    return effect ? effect->fade() : 1.0;
}

// ---- a swap --------------------------------------------------------------------------------

TransactionSwapRow::TransactionSwapRow(const QVariantMap &swap, const TransactionsStrings &s,
                                       const KivoCurrency &currency, QWidget *parent, std::function<void()> onReprint)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("swapRow"));
    const QColor text = textColorOf(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new IconTile(QStringLiteral("swap_horiz"), kSwap, 42, 18, this), 0, Qt::AlignVCenter);

    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    const QString customer = swap.value(QStringLiteral("customer_name")).toString().trimmed();
    auto *name = new KivoElidedLabel(customer.isEmpty() ? s.swap() : customer, this);
    name->setObjectName(QStringLiteral("swapName"));
    name->setFont(AppTextStyles::label().font());
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, text);
    name->setPalette(pal);
    m_name = name;
    middle->addWidget(name);
    QStringList imeis;
    const QString in = swap.value(QStringLiteral("incoming_imei")).toString().trimmed();
    const QString out = swap.value(QStringLiteral("outgoing_imei")).toString().trimmed();
    if (!in.isEmpty())
        imeis << s.swapIn() + in;
    if (!out.isEmpty())
        imeis << s.swapOut() + out;
    auto *imeiLabel = new KivoElidedLabel(imeis.join(QStringLiteral("  ")), this);
    imeiLabel->setObjectName(QStringLiteral("swapImeis"));
    imeiLabel->setFont(AppTextStyles::caption().font());
    QPalette grey = imeiLabel->palette();
    grey.setColor(QPalette::WindowText, kGrey);
    imeiLabel->setPalette(grey);
    m_imeis = imeiLabel;
    middle->addWidget(imeiLabel);
    row->addLayout(middle, 1);

    const qint64 difference = swap.value(QStringLiteral("cash_difference")).toLongLong();
    const QColor moneyColor = difference > 0 ? kGreen : difference < 0 ? kRed : kGrey;
    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    m_amount = styledLabel(difference == 0 ? QStringLiteral("-") : currency.format(std::abs(difference)),
                           AppTextStyles::currency(14), moneyColor, this, QStringLiteral("swapAmount"));
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_amount);
    m_direction = styledLabel(difference > 0   ? s.customerPaid()
                              : difference < 0 ? s.youPaidBack()
                                               : s.noMoneyMoved(),
                              AppTextStyles::caption(), kGrey, this, QStringLiteral("swapDirection"));
    m_direction->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_direction);
    row->addLayout(right);

    m_reprint =
        iconButton(QStringLiteral("print"), s.reprintAttestation(), kGrey, QStringLiteral("reprintAttestation"), this);
    m_reprint->setEnabled(bool(onReprint));
    if (onReprint)
        connect(m_reprint, &QToolButton::clicked, this, [onReprint] { onReprint(); });
    row->addWidget(m_reprint, 0, Qt::AlignVCenter);
}

void TransactionSwapRow::paintEvent(QPaintEvent *)
{
    paintRowCard(this);
}

QString TransactionSwapRow::nameText() const
{
    return static_cast<KivoElidedLabel *>(m_name)->fullText();
}
QString TransactionSwapRow::imeiText() const
{
    return static_cast<KivoElidedLabel *>(m_imeis)->fullText();
}
QString TransactionSwapRow::amountText() const
{
    return m_amount->text();
}
QString TransactionSwapRow::directionText() const
{
    return m_direction->text();
}
QColor TransactionSwapRow::amountColor() const
{
    return m_amount->palette().color(QPalette::WindowText);
}

// ---- the date bar --------------------------------------------------------------------------

namespace {

class DatePill : public QWidget {
public:
    DatePill(QString text, bool tinted, QWidget *parent) : QWidget(parent), m_text(std::move(text)), m_tinted(tinted)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(36);
        const QFontMetrics fm(font());
        setMinimumWidth(12 + 18 + 8 + fm.horizontalAdvance(m_text) + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_tinted ? kAccent : kGrey;
        p.setPen(QPen(m_tinted ? kAccent : KivoColors::withOpacity(kGrey, 0.5), 1));
        p.setBrush(m_tinted ? KivoColors::withOpacity(kAccent, 0.10) : QColor(Qt::transparent));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        KivoIcons::drawMaterial(p, QRectF(12, (height() - 18) / 2.0, 18, 18), QStringLiteral("date_range"), ink);
        p.setPen(ink);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(QRectF(38, 0, width() - 38 - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
    bool m_tinted;
};

} // namespace

QString TransactionsDateBar::rangeText(const TransactionsDateRange &range)
{
    const QLocale english(QLocale::English);
    return english.toString(range.firstDay(), QStringLiteral("d MMM")) + QStringLiteral(" \u2013 ") +
           english.toString(range.lastDay(), QStringLiteral("d MMM"));
}

TransactionsDateBar::TransactionsDateBar(const std::optional<TransactionsDateRange> &range,
                                         const TransactionsStrings &s, std::function<void()> onTap,
                                         std::function<void()> onClear, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dateBar"));
    m_tinted = range.has_value();
    m_text = range ? rangeText(*range) : s.allTime();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 0);
    row->setSpacing(6);
    m_pill = new KivoPressable(new DatePill(m_text, m_tinted, nullptr), this);
    m_pill->setObjectName(QStringLiteral("datePill"));
    m_pill->setAccessibleName(m_text);
    m_pill->setPressedScale(0.97);
    m_pill->setHaptic(true);
    m_pill->setOnTap(std::move(onTap));
    row->addWidget(m_pill);
    if (onClear) {
        m_clear = iconButton(QStringLiteral("close"), s.clearFilter(), kGrey, QStringLiteral("clearDateFilter"), this);
        m_clear->setFixedSize(32, 32);
        connect(m_clear, &QToolButton::clicked, this, [onClear = std::move(onClear)] { onClear(); });
        row->addWidget(m_clear);
    }
    row->addStretch(1);
}
