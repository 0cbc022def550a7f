#pragma once

#include "core/storage/database/sales_ops.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_card_list.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class KivoTag;

// What one row of the list shows, worked out from its entry: the texts and colours the
// delegate paints (and tests read).
struct TransactionRowLook {
    bool sale = true;
    // A sale: "Receipt #" and its reference (saleReference); a swap: the customer, or "Swap".
    QString title;
    // A sale: the number its receipts carry (empty before its first receipt).
    QString printedNumber;
    // A sale: its day and time.
    QString time;
    // A sale with a discount: "Discount: <amount>".
    std::optional<QString> discount;
    // A sale: its grand total; a swap: the money that moved ("-" when none).
    QString amount;
    // None: the theme's text colour.
    std::optional<QColor> amountColor;
    bool struckThrough = false;
    // A sale: its sync state; a swap: who paid.
    QString status;
    QColor statusColor;
    // A swap: "In <imei>  Out <imei>".
    QString imeis;
    bool refunded = false;
    QString refundedTag;
    // Its receipt is being produced: the button turns into a ring.
    bool sharing = false;
    // The row's opacity (0.6 for a refunded sale).
    double opacity = 1.0;
    // The icon button at the right end: its icon and tooltip.
    QString buttonIcon;
    QString buttonTip;
};

// The entries the transactions list shows, in order, with what their rows need: the refunded
// sales, the numbers their receipts carry, the sale whose receipt is being produced. A row
// costs nothing until the delegate paints it.
class TransactionsListModel : public KivoRowsModel {
    Q_OBJECT
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, IsSaleRole };

    explicit TransactionsListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The rows shown, and the receipt numbers of their sales (sale id -> number). Rows that stay
    // keep their place in the views: only the rows that came, went, moved or changed are told.
    void setEntries(QList<LedgerEntry> entries, QHash<QString, QString> printed);
    void setRefunded(const QSet<QString> &saleIds);
    void setSharing(const std::optional<QString> &saleId);
    void setLocalizations(const AppLocalizations *l10n);
    void setCurrency(const KivoCurrency &currency);

    const QList<LedgerEntry> &entries() const { return m_entries; }
    const LedgerEntry &entryAt(int row) const { return m_entries[row]; }
    // The row of the sale or swap with this id; -1 when it is not shown.
    int rowOf(const QString &id) const;
    bool isSale(int row) const;
    std::optional<QString> sharing() const { return m_sharing; }
    TransactionRowLook lookAt(int row) const;

private:
    void changedRows(const QSet<QString> &ids);

    QList<LedgerEntry> m_entries;
    QHash<QString, QString> m_printed;
    QSet<QString> m_refunded;
    std::optional<QString> m_sharing;
    const AppLocalizations *m_l10n = nullptr;
    KivoCurrency m_currency;
};

class TransactionsListView;

// Paints one row as a card: the icon tile, the texts of its TransactionRowLook and the icon
// button at the right end (a turning ring while the sale's receipt is being produced). The
// list's padding (16 at the sides, 8 on top, 24 at the bottom) and the 10 between cards are
// part of the rows' slots.
class TransactionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSide = 16;
    static constexpr int kTop = 8;
    static constexpr int kBottom = 24;
    static constexpr int kGap = 10;

    TransactionRowDelegate(const TransactionsListModel *model, const TransactionsListView *view,
                           QObject *parent = nullptr);
    ~TransactionRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The card inside a row's slot, and its icon button.
    static QRect cardRect(const QRect &slot, int row, int rows);
    static QRect buttonRect(const QRect &card);

private:
    const TransactionsListModel *m_model;
    const TransactionsListView *m_view;
    // Never shown: the REFUNDED tag's font and colours come from it.
    std::unique_ptr<KivoTag> m_tag;
};

// The list of cards. Pressing a sale's card opens it (light haptic, the card shrinks a little
// while pressed); the button of a sale shares its receipt, the one of a swap reprints its
// attestation.
class TransactionsListView : public QListView {
    Q_OBJECT
public:
    explicit TransactionsListView(TransactionsListModel *model, QWidget *parent = nullptr);

    TransactionsListModel *listModel() const { return m_model; }
    // In viewport coordinates.
    QRect cardRect(int row) const;
    QRect buttonRect(int row) const;
    int pressedRow() const { return m_pressedRow; }
    int hoveredButtonRow() const { return m_hoveredButton; }
    // The ring's angle in degrees, and whether it turns (a receipt is being produced).
    double ringAngle() const { return m_ring.currentValue().toDouble(); }
    bool ringTurning() const { return m_ring.state() == QAbstractAnimation::Running; }

signals:
    void saleActivated(int row);
    void buttonActivated(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateRing();
    void setPressed(int row);
    void updateRow(int row);

    TransactionsListModel *m_model;
    int m_pressedRow = -1;
    bool m_pressedButton = false;
    int m_hoveredButton = -1;
    QVariantAnimation m_ring;
};
