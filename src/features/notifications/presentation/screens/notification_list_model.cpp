/*
 * Supplies the texts of the notification cards and paints them. The delegate works in two passes:
 * contentHeight measures a card and paintContent draws it, both reading the row from the model and
 * using the same fonts and gaps. The passes must stay in step, since text that is painted taller
 * than it was measured would run out of its card.
 */
#include "features/notifications/presentation/screens/notification_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

const QMargins kNotificationPadding(14, 12, 14, 12);
constexpr int kNotificationGap = 8; // under each card
constexpr int kNotificationRadius = 16;
constexpr int kDot = 10;
constexpr int kDotGap = 12;
constexpr int kNotificationLineGap = 4;

QFont titleFont()
{
    return AppTextStyles::label().font();
}

QFont bodyFont()
{
    return AppTextStyles::bodySmall().font();
}

QFont timeFont()
{
    return AppTextStyles::caption().font();
}

// The rectangle is 1 << 20 (1,048,576) pixels tall, so in practice only the width limits the
// layout. The width is raised to at least 1 because a narrow viewport gives a negative one: 40 -
// 14 - 14 - 10 - 12 = -10.
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString NotificationListModel::displayText(const NotificationRowLook &look) const
{
    return look.title;
}

QStringList NotificationListModel::shownTexts(const NotificationRowLook &look) const
{
    // The order is the card's own from top to bottom, and an empty body is left out here as it is
    // in the painting.
    QStringList texts{look.title};
    if (!look.body.isEmpty())
        texts << look.body;
    texts << look.time;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

NotificationRowDelegate::NotificationRowDelegate(const NotificationListModel *model, KivoCardList *view)
    : KivoCardDelegate({kNotificationPadding, kNotificationGap, 0, kNotificationRadius, 0.5}, view), m_model(model),
      m_view(view)
{
}

// A viewport 400 wide leaves 400 - 14 - 14 - 10 - 12 = 350 for the texts.
int NotificationRowDelegate::textWidth() const
{
    return m_view->viewport()->width() - kNotificationPadding.left() - kNotificationPadding.right() - kDot - kDotGap;
}

int NotificationRowDelegate::contentHeight(const QModelIndex &index) const
{
    const NotificationRowLook &look = m_model->rowAt(index.row());
    const int width = textWidth();
    int height = wrappedHeight(titleFont(), look.title, width);
    if (!look.body.isEmpty())
        height += kNotificationLineGap + wrappedHeight(bodyFont(), look.body, width);
    // The time is elided to a single line when painted, so the plain font height is enough.
    height += kNotificationLineGap + QFontMetrics(timeFont()).height();
    return qMax(kDot, height);
}

void NotificationRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const NotificationRowLook &look = m_model->rowAt(index.row());
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);

    // An unread card's accent border, over the hairline.
    if (look.unread) {
        // Growing the content by the padding gives back the card's outline. The half-pixel inset
        // keeps the one-pixel pen inside the card and on pixel centres.
        const QRectF card = QRectF(content.marginsAdded(kNotificationPadding)).adjusted(0.5, 0.5, -0.5, -0.5);
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(KivoColors::withOpacity(KivoColors::withOpacity(KivoColors::accent, 0.6), 0.25), 1.0));
        p->drawRoundedRect(card, kNotificationRadius, kNotificationRadius);
    }

    // The dot at the top left.
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(look.unread ? KivoColors::accent : KivoColors::muted));
    p->drawEllipse(QRectF(content.left(), content.top(), kDot, kDot));

    // The title over the body over the time.
    const int left = content.left() + kDot + kDotGap;
    // QRect::right() is one less than the true edge, hence the + 1. Content at 14 and 372 wide
    // gives 385 + 1 - 36 = 350, the width textWidth() measured with.
    const int width = qMax(1, content.right() + 1 - left);
    int top = content.top();
    // Each call moves `top` below the text it drew, so the calls must come in reading order; the
    // time is then drawn where the last one stopped.
    const auto wrapped = [&](const QFont &font, const QColor &colour, const QString &text) {
        const int height = wrappedHeight(font, text, width);
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRect(left, top, width, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        top += height + kNotificationLineGap;
    };
    wrapped(titleFont(), textColour(option), look.title);
    if (!look.body.isEmpty())
        wrapped(bodyFont(), grey, look.body);
    p->setFont(timeFont());
    p->setPen(grey);
    p->drawText(QRect(left, top, width, QFontMetrics(timeFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(timeFont()).elidedText(look.time, Qt::ElideRight, width));
}
