#pragma once

#include <QDateTime>
#include <QWidget>
#include <memory>

class SalesOps;
class QVBoxLayout;

// "Where the money is": the store's local sales of [from, to) by payment method, largest
// first, each with its amount and a bar filled to its share of the period's total. An empty or
// unknown method counts as cash. Nothing is shown while nothing has been read.
class MoneyByMethodCard : public QWidget {
    Q_OBJECT
public:
    MoneyByMethodCard(std::shared_ptr<SalesOps> sales, QWidget *parent = nullptr);
    void setPeriod(const QString &storeId, const QDateTime &from, const QDateTime &to);

    struct Row {
        QString methodId; // the method's own id (cash for an empty or unknown one)
        QString label;
        qint64 amount = 0;
        double share = 0;
    };
    QList<Row> rows() const { return m_rows; }

private:
    void render();

    std::shared_ptr<SalesOps> m_sales;
    QVBoxLayout *m_layout = nullptr;
    QList<Row> m_rows;
};
