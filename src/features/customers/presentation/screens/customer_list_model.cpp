/*
 * Lays out and paints one customer row: an avatar letter or a coloured dot on the left, the name
 * over an optional phone, then an optional amount and chevron on the right. The delegate reads the
 * row's look from the model, once to measure its height and again to paint it. Both steps use the
 * same fonts, sizes and line heights, which have to stay in step or the text would be cut or
 * misplaced.
 */
#include "features/customers/presentation/screens/customer_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace {

// These sizes serve both contentHeight and paintContent, so a change here moves the row's height
// and its drawing together.
constexpr int kAvatar = 40;
constexpr int kDot = 10;
constexpr int kChevron = 20;
constexpr int kSpacing = 12;
constexpr int kLineGap = 2;

QFont nameFont()
{
    return AppTextStyles::label().withWeight(QFont::DemiBold).font();
}

QFont phoneFont(const CustomerRowLook &look)
{
    return (look.monoPhone ? AppTextStyles::mono(12) : AppTextStyles::caption()).font();
}

QFont amountFont()
{
    return AppTextStyles::currency(15).font();
}

// Gives the name's height first, then the phone's only if there is one. paintContent relies on
// that order for lines[0] and lines[1].
QList<int> textHeights(const CustomerRowLook &look)
{
    QList<int> heights{QFontMetrics(nameFont()).height()};
    if (!look.phone.isEmpty())
        heights.append(QFontMetrics(phoneFont(look)).height());
    return heights;
}

} // namespace

QString CustomerRowLook::avatarLetter() const
{
    const QString trimmed = name.trimmed();
    // " awa" gives "A"; an empty or blank name gives "?".
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

// ---- model ----------------------------------------------------------------------------------

QString CustomerListModel::displayText(const CustomerRowLook &look) const
{
    return look.name;
}

QStringList CustomerListModel::shownTexts(const CustomerRowLook &look) const
{
    // Follows the conditions and left-hand order of paintContent, except that the amount comes
    // last; a dot carries no text, so the letter is then left out.
    QStringList texts;
    if (!look.dot)
        texts << look.avatarLetter();
    texts << look.name;
    if (!look.phone.isEmpty())
        texts << look.phone;
    if (look.amount)
        texts << *look.amount;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

CustomerRowDelegate::CustomerRowDelegate(const CustomerListModel *model, int spacing, QObject *parent)
    : KivoCardDelegate(listItem(spacing), parent), m_model(model)
{
}

int CustomerRowDelegate::contentHeight(const QModelIndex &index) const
{
    const CustomerRowLook &look = m_model->rowAt(index.row());
    int texts = 0;
    for (int h : textHeights(look))
        texts += h;
    // Gaps lie only between lines: one line adds 0, two add 2.
    texts += kLineGap * int(textHeights(look).size() - 1);
    // With lines of 18 and 15 the texts take 35, so an avatar row is 40 high and a dot row 35.
    int height = qMax(look.dot ? kDot : kAvatar, texts);
    if (look.amount)
        height = qMax(height, QFontMetrics(amountFont()).height());
    if (look.chevron)
        height = qMax(height, kChevron);
    return height;
}

void CustomerRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const CustomerRowLook &look = m_model->rowAt(index.row());
    const QColor text = textColour(option);
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    const double middle = content.top() + content.height() / 2.0;
    double left = content.left();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge: a rectangle from 0,
    // 300 wide, gives 299 + 1 = 300.
    double right = content.right() + 1;

    // The avatar or the dot.
    p->setPen(Qt::NoPen);
    if (look.dot) {
        p->setBrush(*look.dot);
        p->drawEllipse(QRectF(left, std::floor(middle - kDot / 2.0), kDot, kDot));
        left += kDot + kSpacing;
    } else {
        // Rounding down keeps the circle on whole pixels: in a row 41 high starting at 0, 20.5 -
        // 20 = 0.5 becomes 0.
        const QRectF avatar(left, std::floor(middle - kAvatar / 2.0), kAvatar, kAvatar);
        p->setBrush(KivoColors::withOpacity(accent, 0.12));
        p->drawEllipse(avatar);
        // The pen was switched off to fill the circle without an outline; text is drawn with the
        // pen, so it is set again.
        p->setPen(accent);
        p->setFont(AppTextStyles::label().withWeight(QFont::Bold).font());
        p->drawText(avatar, Qt::AlignCenter, look.avatarLetter());
        left += kAvatar + kSpacing;
    }

    // The chevron, then the amount, from the right.
    if (look.chevron) {
        // From an edge of 300 the chevron starts at 280 and the amount must end at 268; an amount
        // 60 wide then leaves the texts up to 196.
        right -= kChevron;
        KivoIcons::drawMaterial(*p, QRectF(right, std::floor(middle - kChevron / 2.0), kChevron, kChevron),
                                QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::muted));
        right -= kSpacing;
    }
    if (look.amount) {
        const QFont font = amountFont();
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(*look.amount);
        p->setFont(font);
        p->setPen(look.amountColour);
        p->drawText(QRectF(right - width, std::floor(middle - metrics.height() / 2.0), width, metrics.height()),
                    Qt::AlignRight | Qt::AlignVCenter, *look.amount);
        right -= width + kSpacing;
    }

    // The name over the phone.
    const double width = qMax(0.0, right - left);
    const auto lines = spread(content.top(), content.height(), textHeights(look), kLineGap);
    p->setFont(nameFont());
    p->setPen(text);
    // The amount keeps its full width, and the name and phone give way, ending in an ellipsis.
    // After an avatar the texts start 52 in, so an edge of 196 leaves them 144.
    p->drawText(QRectF(left, lines[0].top(), width, lines[0].height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont()).elidedText(look.name, Qt::ElideRight, int(width)));
    // The same test as in textHeights, so lines[1] is read only when it exists.
    if (!look.phone.isEmpty()) {
        const QFont font = phoneFont(look);
        p->setFont(font);
        p->setPen(QColor::fromRgba(KivoColors::secondaryText));
        p->drawText(QRectF(left, lines[1].top(), width, lines[1].height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(look.phone, Qt::ElideRight, int(width)));
    }
}
