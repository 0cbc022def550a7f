#pragma once

#include "core/storage/database/tables.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_pressable.h"
#include "features/sales/domain/transactions_date_filter.h"

#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

class KivoTag;
class QLabel;
class QToolButton;
class TransactionsStrings;

// A small turning ring: the sign that a document is being produced.
class TransactionsRing : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsRing(const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation m_turn;
};

// A sale of the list: the receipt tile (a return tile when refunded), "Receipt #" with the
// last 8 characters of its id and the REFUNDED tag, the number its receipt was printed under
// (once it has one), its time, its discount, the grand total
// (struck through when refunded) over its sync state, and the share icon (a turning ring
// while its receipt is being produced). A refunded row is dimmed to 60 %. Pressing the row
// opens the sale.
class TransactionSaleRow : public KivoPressable {
    Q_OBJECT
public:
    struct Look {
        bool refunded = false;
        bool sharing = false; // its receipt is being produced
        KivoCurrency currency;
        std::optional<QString> printedNumber; // the number its receipts carry
    };

    TransactionSaleRow(const LocalSale &sale, const Look &look, const TransactionsStrings &s,
                       std::function<void()> onOpen, std::function<void()> onShare, QWidget *parent = nullptr);

    const LocalSale &sale() const { return m_sale; }
    bool isRefunded() const { return m_look.refunded; }
    QString titleText() const;
    // The number the sale's receipts carry; empty before its first receipt.
    QString printedNumberText() const;
    QString timeText() const;
    QString totalText() const;
    bool totalStruckThrough() const;
    QString syncText() const;
    QColor syncColor() const;
    std::optional<QString> discountText() const;
    bool hasRefundedTag() const;
    // The row's own dimming (1 when not dimmed).
    double dimming() const;
    QToolButton *shareButton() const { return m_share; }
    TransactionsRing *ring() const { return m_ring; }

    // "Receipt #" + the last 8 characters of the id (the whole id when shorter).
    static QString shortId(const QString &saleId);

protected:
    void handleTap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    LocalSale m_sale;
    Look m_look;
    QLabel *m_title = nullptr;
    KivoTag *m_tag = nullptr;
    QLabel *m_printedNumber = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_discount = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_sync = nullptr;
    QToolButton *m_share = nullptr;
    TransactionsRing *m_ring = nullptr;
};

// A device swap of the list (not pressable): the swap tile, the customer (or "Swap") over the
// IMEIs taken in and given out, the money that moved and who paid it, and the attestation
// reprint (enabled when an action is given).
class TransactionSwapRow : public QWidget {
    Q_OBJECT
public:
    TransactionSwapRow(const QVariantMap &swap, const TransactionsStrings &s, const KivoCurrency &currency,
                       QWidget *parent = nullptr, std::function<void()> onReprint = {});

    QString nameText() const;
    QString imeiText() const;
    QString amountText() const;
    QString directionText() const;
    QColor amountColor() const;
    QToolButton *reprintButton() const { return m_reprint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_name = nullptr;
    QLabel *m_imeis = nullptr;
    QLabel *m_amount = nullptr;
    QLabel *m_direction = nullptr;
    QToolButton *m_reprint = nullptr;
};

// The row above the list: the date pill ("All time", or the range as "d MMM – d MMM" in the
// accent) and, while a range is set, the button that clears it.
class TransactionsDateBar : public QWidget {
    Q_OBJECT
public:
    TransactionsDateBar(const std::optional<TransactionsDateRange> &range, const TransactionsStrings &s,
                        std::function<void()> onTap, std::function<void()> onClear, QWidget *parent = nullptr);

    QString pillText() const { return m_text; }
    bool pillTinted() const { return m_tinted; }
    KivoPressable *pill() const { return m_pill; }
    // Null when the range cannot be cleared.
    QToolButton *clearButton() const { return m_clear; }

    // "d MMM – d MMM" of the first and last days (month names in English).
    static QString rangeText(const TransactionsDateRange &range);

private:
    QString m_text;
    bool m_tinted = false;
    KivoPressable *m_pill = nullptr;
    QToolButton *m_clear = nullptr;
};

// A sale's time as the list and the sheet write it: "dd MMM yyyy - HH:mm", months in English.
QString transactionTimeText(const QDateTime &time);
