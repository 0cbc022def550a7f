/*
 * Measures and paints the rows of the expenses list. The delegate fetches each row's
 * ExpenseRowLook from the model by row number, first in contentHeight() and then in
 * paintContent(). Both take their sizes from the same helpers at the top, so the height reserved
 * for a row fits what is painted in it. The delegate holds the model by plain pointer and does not
 * own it.
 */
#include "features/expenses/presentation/screens/expense_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kExpenseIcon = 24;
constexpr int kCloud = 14;
constexpr int kExpenseGap = 10; // between the icon, the texts and the amount
constexpr int kExpenseLineGap = 2;

QFont categoryFont()
{
    return AppTextStyles::label().font();
}

QFont descriptionFont()
{
    return AppTextStyles::bodySmall().font();
}

QFont dateFont()
{
    return AppTextStyles::caption().font();
}

QFont expenseAmountFont()
{
    return AppTextStyles::label().font();
}

// One height per painted line, top to bottom; paintContent() walks the result by index, so a line
// added here must be painted there at the same place.
QList<int> expenseLineHeights(const ExpenseRowLook &look)
{
    QList<int> heights{QFontMetrics(categoryFont()).height()};
    if (!look.description.isEmpty())
        heights.append(QFontMetrics(descriptionFont()).height());
    heights.append(QFontMetrics(dateFont()).height());
    return heights;
}

int expenseRightHeight(const ExpenseRowLook &look)
{
    // The cloud adds its gap and its size only when shown: an amount 20 high needs 20 alone, or 20
    // + 2 + 14 = 36 with the cloud.
    return QFontMetrics(expenseAmountFont()).height() + (look.notSynced ? kExpenseLineGap + kCloud : 0);
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString ExpenseListModel::displayText(const ExpenseRowLook &look) const
{
    return look.category;
}

QStringList ExpenseListModel::shownTexts(const ExpenseRowLook &look) const
{
    // Follows the painted order and leaves out an empty description, as the painting does.
    QStringList texts{look.category};
    if (!look.description.isEmpty())
        texts << look.description;
    texts << look.date << look.amount;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

ExpenseRowDelegate::ExpenseRowDelegate(const ExpenseListModel *model, QObject *parent)
    : KivoCardDelegate(listItem(0), parent), m_model(model)
{
}

int ExpenseRowDelegate::contentHeight(const QModelIndex &index) const
{
    const ExpenseRowLook &look = m_model->rowAt(index.row());
    const QList<int> lines = expenseLineHeights(look);
    // There is one gap fewer than there are lines. Heights of 20, 17 and 15 give 2 * 2 + 52 = 56,
    // which wins over the icon's 24 and a right side of 36.
    int texts = kExpenseLineGap * int(lines.size() - 1);
    for (int h : lines)
        texts += h;
    return std::max({kExpenseIcon, texts, expenseRightHeight(look)});
}

void ExpenseRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const ExpenseRowLook &look = m_model->rowAt(index.row());
    const double middle = content.top() + content.height() / 2.0;
    const double left = content.left() + kExpenseIcon + kExpenseGap;
    // QRect::right() is the last pixel inside, so the 1 gives the true edge: a content from 0, 300
    // wide, ends at 300 and not 299.
    double right = content.right() + 1;

    // The category's icon, in the middle of the left side.
    KivoIcons::expenseCategory(look.categoryKey)
        .paint(p, QRect(content.left(), int(std::floor(middle - kExpenseIcon / 2.0)), kExpenseIcon, kExpenseIcon));

    // The amount over the cloud, at the right.
    const QFontMetrics amountMetrics(expenseAmountFont());
    const int amountWidth = amountMetrics.horizontalAdvance(look.amount);
    // The amount and the cloud are centred as one block, so the amount moves up when the cloud is
    // shown.
    const double rightTop = std::floor(middle - expenseRightHeight(look) / 2.0);
    p->setFont(expenseAmountFont());
    p->setPen(QColor::fromRgba(KivoColors::failure));
    p->drawText(QRectF(right - amountWidth, rightTop, amountWidth, amountMetrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, look.amount);
    if (look.notSynced)
        KivoIcons::drawMaterial(
            *p, QRectF(right - kCloud, rightTop + amountMetrics.height() + kExpenseLineGap, kCloud, kCloud),
            QStringLiteral("cloud_off"), QColor::fromRgba(KivoColors::warning));
    // Whatever the amount takes is lost to the texts: with an edge at 300 and an amount 60 wide,
    // they run from 34 to 230.
    right -= amountWidth + kExpenseGap;

    // The category over the description over the day.
    const double width = qMax(0.0, right - left);
    const QList<int> heights = expenseLineHeights(look);
    const auto lines = spread(content.top(), content.height(), heights, kExpenseLineGap);
    const auto line = [&](int at, const QFont &font, const QColor &colour, const QString &text) {
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRectF(left, lines[at].top(), width, lines[at].height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, int(width)));
    };
    // Moves on only for lines that are painted, so without a description the date takes the second
    // slot.
    int at = 0;
    line(at++, categoryFont(), textColour(option), look.category);
    if (!look.description.isEmpty())
        line(at++, descriptionFont(), textColour(option), look.description);
    line(at, dateFont(), QColor::fromRgba(KivoColors::secondaryText), look.date);
}
