/*
 * Reads a store's sales totals by payment method, merges them into rows and draws a row as a name,
 * an amount and a share bar. setPeriod does the reading, merging, sorting and share arithmetic and
 * leaves the result in m_rows; render then rebuilds the whole layout from m_rows alone. The widget
 * hides itself on construction and is shown at the end of render, so the first setPeriod brings it
 * up.
 */
#include "features/reports/presentation/widgets/money_by_method_card.h"

#include "core/storage/database/sales_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_page.h"
#include "features/reports/presentation/reports_strings.h"
#include "features/sales/domain/payment_method.h"
#include "l10n/app_localizations.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

MoneyByMethodCard::MoneyByMethodCard(std::shared_ptr<SalesOps> sales, QWidget *parent)
    : QWidget(parent), m_sales(std::move(sales))
{
    setObjectName(QStringLiteral("moneyByMethodCard"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(8);
    hide();
}

void MoneyByMethodCard::setPeriod(const QString &storeId, const QDateTime &from, const QDateTime &to)
{
    // Stays empty when the read throws, so the previous period's rows are dropped below instead of
    // standing under the new period.
    QList<PaymentMethodTotal> totals;
    try {
        totals = m_sales->salesByPaymentMethod(storeId, from, to);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[MoneyByMethodCard] not read:" << e.what();
    }
    const AppLocalizations &l = l10nOf(this);
    qint64 sum = 0;
    for (const PaymentMethodTotal &t : totals)
        sum += t.total;
    // Groups whose ids read as one method (an empty or unknown id is cash) make one row.
    m_rows.clear();
    // Totals of 500 for cash, 200 for an empty id and 300 for another method give two rows, 700
    // and 300, out of a sum of 1000.
    for (const PaymentMethodTotal &t : totals) {
        const PaymentMethod method = paymentMethodFromId(t.method);
        const QString id = paymentMethodId(method);
        auto same = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row &r) { return r.methodId == id; });
        if (same == m_rows.end())
            m_rows.append({id, paymentMethodLabel(method, l), t.total, 0});
        else
            same->amount += t.total;
    }
    // Stable, so methods with equal amounts keep the order in which the totals came.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.amount > b.amount; });
    // Needs the merged amounts, so it runs after the loop above. A zero sum would otherwise divide
    // by zero and hand the bar a NaN.
    for (Row &r : m_rows)
        r.share = sum == 0 ? 0.0 : double(r.amount) / double(sum);
    render();
}

void MoneyByMethodCard::render()
{
    clearLayout(m_layout);
    const ReportsStrings s(l10nOf(this));
    m_layout->addWidget(kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("moneyByMethodTitle")));
    // Index 0 is the title because the layout has just been cleared and nothing else was added
    // before it.
    static_cast<QLabel *>(m_layout->itemAt(0)->widget())->setText(s.whereTheMoneyIs());
    if (m_rows.isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("moneyByMethodEmpty"));
        none->setText(s.noSalesInPeriod());
        m_layout->addWidget(none);
    }
    for (const Row &row : m_rows) {
        const QColor colour = paymentMethodAccent(paymentMethodFromId(row.methodId));
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("methodRow_") + row.methodId);
        auto *v = new QVBoxLayout(line);
        v->setContentsMargins(0, 4, 0, 4);
        auto *top = new QHBoxLayout;
        QLabel *name = kivoLabel(AppTextStyles::label(colour));
        name->setText(row.label);
        QLabel *amount = kivoLabel(AppTextStyles::label());
        amount->setText(kivoMoney(row.amount));
        top->addWidget(name, 1);
        top->addWidget(amount);
        v->addLayout(top);
        auto *bar = new QProgressBar;
        // A thousand steps draw the share to a tenth of a percent, cut downwards: one third
        // becomes 333. The clamp keeps a share outside 0 to 1, possible when a total is negative,
        // within the range.
        bar->setRange(0, 1000);
        bar->setValue(int(std::clamp(row.share, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:3px;background:%1;}"
                                          "QProgressBar::chunk{border-radius:3px;background:%2;}")
                               .arg(QColor::fromRgba(KivoColors::borderLight).name(), colour.name()));
        v->addWidget(bar);
        m_layout->addWidget(line);
    }
    show();
}
