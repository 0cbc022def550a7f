/*
 * Answers the text and lookup questions about invoice rows, measures each row and paints it. The
 * painting and the measuring draw on the same font and chip helpers, so a gap or padding changed
 * in only one of them would cut texts or leave holes. The delegate keeps a plain pointer to the
 * model and reads rows through it by index, so the model has to stay alive as long as rows are
 * measured or painted.
 */
#include "features/invoices/presentation/invoice_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kSpacing = 12;
constexpr int kLeftGap = 4;
constexpr int kRightGap = 6;

QFont numberFont()
{
    return AppTextStyles::label().font();
}

QFont customerFont()
{
    return AppTextStyles::caption().font();
}

QFont totalFont()
{
    return AppTextStyles::currency(15).font();
}

QFont chipFont()
{
    return AppTextStyles::labelSmall().font();
}

QSize chipSize(const QString &text)
{
    const QFontMetrics metrics(chipFont());
    // 10 on each side and 3 above and below, the figures InvoiceStatusChip gives its own padding,
    // so both chips keep the same proportions.
    return {metrics.horizontalAdvance(text) + 20, metrics.height() + 6};
}

int leftHeight()
{
    return QFontMetrics(numberFont()).height() + kLeftGap + QFontMetrics(customerFont()).height();
}

int rightHeight(const InvoiceRowLook &look)
{
    return QFontMetrics(totalFont()).height() + kRightGap + chipSize(look.status.text).height();
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString InvoiceListModel::displayText(const InvoiceRowLook &look) const
{
    return look.number;
}

QStringList InvoiceListModel::shownTexts(const InvoiceRowLook &look) const
{
    return QStringList{look.number, look.customer, look.total, look.status.text};
}

int InvoiceListModel::rowOfNumber(const QString &number) const
{
    // A scan from the top: with a repeated number the first row wins.
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].number == number)
            return row;
    return -1;
}

// ---- delegate -------------------------------------------------------------------------------

InvoiceRowDelegate::InvoiceRowDelegate(const InvoiceListModel *model, QObject *parent)
    : KivoCardDelegate(listItem(0), parent), m_model(model)
{
}

int InvoiceRowDelegate::contentHeight(const QModelIndex &index) const
{
    // The taller side decides, since both sides share one content box.
    return qMax(leftHeight(), rightHeight(m_model->rowAt(index.row())));
}

void InvoiceRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const InvoiceRowLook &look = m_model->rowAt(index.row());
    const QColor text = textColour(option);
    // QRect::right() is left + width - 1, so one is added to reach the true edge: left 0 and width
    // 300 give 299, then 300.
    const double right = content.right() + 1;

    // The total over the status chip, at the right.
    const QFontMetrics totalMetrics(totalFont());
    const QSize chip = chipSize(look.status.text);
    const int totalWidth = totalMetrics.horizontalAdvance(look.total);
    const int rightWidth = qMax(totalWidth, chip.width());
    // The chip keeps its own height at the bottom; the total takes what is above it.
    const double chipTop = content.top() + content.height() - chip.height();
    p->setFont(totalFont());
    p->setPen(text);
    // In a content box 60 high with a chip of 20, the chip starts at 40 and the total is centred
    // in the 34 above the gap.
    p->drawText(QRectF(right - totalWidth, content.top(), totalWidth, chipTop - kRightGap - content.top()),
                Qt::AlignRight | Qt::AlignVCenter, look.total);
    const QRectF chipBox(right - chip.width(), chipTop, chip.width(), chip.height());
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(look.status.color, 0.12));
    p->drawRoundedRect(chipBox, 8, 8);
    p->setFont(chipFont());
    p->setPen(look.status.color);
    p->drawText(chipBox, Qt::AlignCenter, look.status.text);

    // The number over the customer, at the left.
    const double left = content.left();
    // What the right side leaves over: 300 wide with a total of 90 gives 300 - 90 - 12 = 198. The
    // floor of 0 stops a very narrow row from producing a negative width.
    const double width = qMax(0.0, right - rightWidth - kSpacing - left);
    // These are the heights and the gap that leftHeight() adds up.
    const auto lines = spread(content.top(), content.height(),
                              {QFontMetrics(numberFont()).height(), QFontMetrics(customerFont()).height()}, kLeftGap);
    p->setFont(numberFont());
    p->setPen(text);
    p->drawText(QRectF(left, lines[0].top(), width, lines[0].height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(numberFont()).elidedText(look.number, Qt::ElideRight, int(width)));
    p->setFont(customerFont());
    p->setPen(QColor::fromRgba(KivoColors::secondaryText));
    p->drawText(QRectF(left, lines[1].top(), width, lines[1].height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(customerFont()).elidedText(look.customer, Qt::ElideRight, int(width)));
}
