/*
 * Builds the widgets that make up a customer's row: a painted circle with an initial, a painted
 * dot, and a line that sets either of them beside the texts. The functions return widgets without
 * a parent, so the caller has to put them in a layout or give them one. customerRow takes its
 * leading widget ready made and adopts it through its own layout.
 */
#include "features/customers/presentation/screens/customer_rows.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class Avatar : public QWidget {
public:
    explicit Avatar(QString letter) : m_letter(std::move(letter)) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = QColor::fromRgba(KivoColors::accent);
        // At 12% opacity the circle is a pale wash of the accent, so the letter, drawn later in
        // the full accent, stands out on it.
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(rect());
        p.setPen(QColor::fromRgba(KivoColors::accent));
        p.setFont(AppTextStyles::label().withWeight(QFont::Bold).font());
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

class Dot : public QWidget {
public:
    explicit Dot(QColor colour) : m_colour(colour) { setFixedSize(10, 10); }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

} // namespace

QWidget *customerAvatar(const QString &name)
{
    // Trimming comes first so that a leading space isn't taken for the initial: "  amina" gives
    // "A", and "   " gives "?".
    const QString trimmed = name.trimmed();
    auto *avatar = new Avatar(trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper());
    avatar->setObjectName(QStringLiteral("customerAvatar"));
    return avatar;
}

QWidget *customerDot(const QColor &colour)
{
    auto *dot = new Dot(colour);
    dot->setObjectName(QStringLiteral("trustDot"));
    // Dot is local to this file, so the property lets other code read the colour from a plain
    // QWidget.
    dot->setProperty("colour", colour);
    return dot;
}

QWidget *customerRow(const CustomerRowContent &content)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The layout makes the leading widget a child of this row, so one content with a leading
    // widget can't fill two rows.
    if (content.leading)
        line->addWidget(content.leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name =
        kivoLabel(AppTextStyles::label().withWeight(QFont::DemiBold), std::nullopt, QStringLiteral("customerName"));
    name->setText(content.name);
    texts->addWidget(name);
    if (!content.phone.isEmpty()) {
        QLabel *phone = kivoLabel(content.monoPhone ? AppTextStyles::mono(12) : AppTextStyles::caption(),
                                  QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("customerPhone"));
        phone->setText(content.phone);
        texts->addWidget(phone);
    }
    // The stretch of 1 gives the texts the spare width, which pushes the amount and the chevron to
    // the right edge.
    line->addLayout(texts, 1);
    if (content.amount) {
        QLabel *amount =
            kivoLabel(AppTextStyles::currency(15, content.amountColour), std::nullopt, QStringLiteral("customerDebt"));
        amount->setText(*content.amount);
        line->addWidget(amount, 0, Qt::AlignVCenter);
    }
    if (content.chevron) {
        auto *chevron = new QLabel;
        chevron->setPixmap(
            KivoIcons::material(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::muted)).pixmap(20, 20));
        line->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    return row;
}

void clearCustomerRows(QVBoxLayout *layout)
{
    clearLayout(layout);
}
