/*
 * Supplies the texts of a job row and paints that row as a card: title and status chip on the
 * first line, an optional customer line, then three captioned amounts side by side. The delegate
 * reads each row's look from the model by row number, once to measure and again to paint. Both
 * passes use the same font helpers, gap constants and customer test, so a change to the layout
 * must be made in both or the content no longer fits the height reported for it.
 */
#include "features/services/presentation/screens/job_list_model.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QFontMetrics>
#include <QPainter>
#include <tuple>

namespace {

constexpr int kLineGap = 8;
constexpr int kChipGap = 10;
constexpr int kAmountGap = 16;
constexpr int kCaptionGap = 2;

QFont titleFont()
{
    return AppTextStyles::heading4().font();
}

QFont chipFont()
{
    return AppTextStyles::caption().withWeight(600).font();
}

QFont captionFont()
{
    return AppTextStyles::caption().font();
}

QFont amountFont()
{
    return AppTextStyles::label().withWeight(700).font();
}

QSize chipSize(const QString &label)
{
    // The padding is 10 pixels left and right and 4 above and below, so a label 50 wide and 15
    // high gives a 70 by 23 chip.
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(label) + 20, metrics.height() + 8};
}

int firstLineHeight(const JobRowLook &look)
{
    // Title and chip are both centred vertically in this height, so the taller one sets it and
    // neither spills into the line below.
    return qMax(QFontMetrics(titleFont()).height(), chipSize(look.status).height());
}

int amountsHeight()
{
    return QFontMetrics(captionFont()).height() + kCaptionGap + QFontMetrics(amountFont()).height();
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

QString JobListModel::displayText(const JobRowLook &look) const
{
    return look.title;
}

QStringList JobListModel::shownTexts(const JobRowLook &look) const
{
    QStringList texts{look.title, look.status};
    // An empty customer is left out, as in the painted row, so the positions of the later texts
    // shift by one.
    if (!look.customer.isEmpty())
        texts << look.customer;
    texts << look.totalCaption << look.total << look.paidCaption << look.paid << look.balanceCaption << look.balance;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

JobRowDelegate::JobRowDelegate(const JobListModel *model, QObject *parent)
    : KivoCardDelegate({{16, 14, 16, 14}, 0, 10, 16, 0.5}, parent), m_model(model)
{
}

int JobRowDelegate::contentHeight(const QModelIndex &index) const
{
    const JobRowLook &look = m_model->rowAt(index.row());
    int height = firstLineHeight(look) + kLineGap + amountsHeight();
    // Adds the same caption height and gap by which the painter moves down after the customer
    // line.
    if (!look.customer.isEmpty())
        height += QFontMetrics(captionFont()).height() + kLineGap;
    return height;
}

void JobRowDelegate::paintContent(QPainter *p, const QRect &content, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const JobRowLook &look = m_model->rowAt(index.row());
    const QColor text = textColour(option);
    const QColor grey = QColor::fromRgba(KivoColors::muted);
    const double left = content.left();
    // QRect::right() is the last pixel inside, so one is added to get the true edge: left 16 and
    // width 300 give 316.
    const double right = content.right() + 1;
    double y = content.top();

    // The title and the chip.
    const int first = firstLineHeight(look);
    const QSize chip = chipSize(look.status);
    const QRectF chipBox(right - chip.width(), y + (first - chip.height()) / 2.0, chip.width(), chip.height());
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(look.statusColour, 0.12));
    // A corner radius of half the height makes the ends fully round.
    const QRectF pill = chipBox.adjusted(0.5, 0.5, -0.5, -0.5);
    p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p->setPen(look.statusColour);
    p->setFont(chipFont());
    p->drawText(chipBox, Qt::AlignCenter, look.status);
    // The title gets what the chip leaves and is elided to it; the floor of zero covers a chip
    // wider than the row.
    const double titleWidth = qMax(0.0, chipBox.left() - kChipGap - left);
    p->setFont(titleFont());
    p->setPen(text);
    p->drawText(QRectF(left, y, titleWidth, first), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont()).elidedText(look.title, Qt::ElideRight, int(titleWidth)));
    y += first + kLineGap;

    // The customer.
    if (!look.customer.isEmpty()) {
        const int h = QFontMetrics(captionFont()).height();
        p->setFont(captionFont());
        p->setPen(grey);
        p->drawText(QRectF(left, y, right - left, h), Qt::AlignLeft | Qt::AlignVCenter, look.customer);
        y += h + kLineGap;
    }

    // The three amounts, each a third of the width.
    const double column = (right - left - 2 * kAmountGap) / 3.0;
    const int captionHeight = QFontMetrics(captionFont()).height();
    const int amountHeight = QFontMetrics(amountFont()).height();
    const QList<std::tuple<QString, QString, QColor>> amounts{{look.totalCaption, look.total, text},
                                                              {look.paidCaption, look.paid, text},
                                                              {look.balanceCaption, look.balance, look.balanceColour}};
    for (int i = 0; i < amounts.size(); ++i) {
        const auto &[caption, amount, colour] = amounts[i];
        // With 332 pixels of width, two gaps of 16 leave columns of 100, starting at offsets 0,
        // 116 and 232.
        const double x = left + i * (column + kAmountGap);
        p->setFont(captionFont());
        p->setPen(grey);
        p->drawText(QRectF(x, y, column, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p->setFont(amountFont());
        p->setPen(colour);
        p->drawText(QRectF(x, y + captionHeight + kCaptionGap, column, amountHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    amount);
    }
}
