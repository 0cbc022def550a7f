#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/tables.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/sales/domain/transactions_date_filter.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class KivoButton;
class KivoLoading;
class KivoSwitch;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// "Filter by date": the ready-made ranges, then "Custom range…".
class TransactionsPresetSheet : public KivoSheetContent {
    Q_OBJECT
public:
    explicit TransactionsPresetSheet(QWidget *openedFrom);

    // The row chosen: a range, or none for "Custom range…".
    std::optional<TransactionsDatePreset> preset() const { return m_preset; }
    bool customChosen() const { return m_custom; }
    QPushButton *row(TransactionsDatePreset preset) const;
    QPushButton *customRow() const { return m_customRow; }

    void choose(TransactionsDatePreset preset);
    void chooseCustom();

private:
    std::optional<TransactionsDatePreset> m_preset;
    bool m_custom = false;
    QList<QPair<TransactionsDatePreset, QPushButton *>> m_rows;
    QPushButton *m_customRow = nullptr;
};

// "Type a date range": From and To as DD/MM/YYYY, an error line under them, "Apply", and "Use
// calendar instead".
class TransactionsTypedRangeSheet : public KivoSheetContent {
    Q_OBJECT
public:
    TransactionsTypedRangeSheet(QWidget *openedFrom, const std::optional<TransactionsDateRange> &current);

    QLineEdit *fromField() const { return m_from; }
    QLineEdit *toField() const { return m_to; }
    QString errorText() const;
    bool errorShown() const;
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *calendarButton() const { return m_calendar; }

    // The range the sheet closed with ("Apply").
    std::optional<TransactionsDateRange> result() const { return m_result; }
    bool calendarChosen() const { return m_calendarChosen; }

    void apply();
    void useCalendar();

private:
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_calendar = nullptr;
    std::optional<TransactionsDateRange> m_result;
    bool m_calendarChosen = false;
};

// "Refund this sale?": the amount that will be reversed, an optional reason of at most 120
// characters with its counter, and "Return items to stock" (on at first). A sheet over the
// window (over the sale's sheet when asked from there); `finished` tells the answer.
class RefundConfirmDialog : public KivoSheetContent {
    Q_OBJECT
public:
    struct Answer {
        std::optional<QString> reason; // trimmed; none when blank
        bool restock = true;
    };
    static constexpr int kReasonLimit = 120;

    RefundConfirmDialog(const QString &amountText, QWidget *openedFrom);

    QLineEdit *reasonField() const { return m_reason; }
    KivoSwitch *restockSwitch() const { return m_restock; }
    QLabel *counter() const { return m_counter; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *refundButton() const { return m_refund; }
    QString message() const;
    // The answer once "Refund" was pressed.
    std::optional<Answer> answer() const { return m_answer; }

    // Shows the sheet and resumes with the answer (none: cancelled or dismissed).
    static QCoro::Task<std::optional<Answer>> ask(const QString &amountText, QWidget *parent);

private:
    QLabel *m_message = nullptr;
    QLineEdit *m_reason = nullptr;
    QLabel *m_counter = nullptr;
    KivoSwitch *m_restock = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_refund = nullptr;
    std::optional<Answer> m_answer;
};

// The refund control of the sale sheet: nothing until it knows whether the sale was refunded,
// then "Already refunded" (grey, disabled) or "Refund this sale" (red, outlined). Pressing the
// latter runs `onRefund`, during which the button shows its loading look and takes no press.
class SaleRefundControl : public QWidget {
    Q_OBJECT
public:
    enum class State { unknown, refunded, available };

    explicit SaleRefundControl(std::function<void()> onRefund, QWidget *parent = nullptr);

    State state() const { return m_state; }
    bool isBusy() const { return m_busy; }
    KivoButton *button() const { return m_button; }
    void setRefunded(bool refunded);
    void setBusy(bool busy);

private:
    void restyle();

    State m_state = State::unknown;
    bool m_busy = false;
    KivoButton *m_button = nullptr;
};

// The sheet of one sale: the whole receipt number and time, the lines (loaded when the sheet
// opens, fetched back from the server for a synced sale without local lines), the totals, and
// "Share Receipt", "Share Invoice" (with "can_invoice") and the refund control (with
// "can_refund"). The screen gives what the buttons do.
class SaleDetailsSheet : public KivoSheetContent {
    Q_OBJECT
public:
    struct Actions {
        std::function<QCoro::Task<QList<LocalSaleItem>>()> loadLines;
        std::function<void()> shareReceipt; // run after the sheet closed
        std::function<void()> shareInvoice;
        std::function<void(SaleRefundControl *)> refund; // none: no refund control
        bool sharingReceipt = false;
        bool sharingInvoice = false;
        bool canInvoice = false;
        bool refunded = false; // the refund control's state, read when the sheet was built
    };

    // `reference` names the sale as its row does (saleReference).
    SaleDetailsSheet(QWidget *openedFrom, const LocalSale &sale, const QString &reference, const KivoCurrency &currency,
                     Actions actions);

    const LocalSale &sale() const { return m_sale; }
    bool linesLoaded() const { return m_linesLoaded; }
    QList<LocalSaleItem> lines() const { return m_lines; }
    QString headingText() const;
    // The totals card as label -> value.
    QList<QPair<QString, QString>> summary() const;
    QString linesMessage() const;
    KivoButton *shareReceiptButton() const { return m_shareReceipt; }
    KivoButton *shareInvoiceButton() const { return m_shareInvoice; }
    SaleRefundControl *refundControl() const { return m_refund; }

    // Closes the sheet and then runs the action.
    void pressShareReceipt();
    void pressShareInvoice();

private:
    QCoro::Task<> loadLines();
    void showLines();
    void refreshSummary();

    LocalSale m_sale;
    KivoCurrency m_currency;
    Actions m_actions;
    QList<LocalSaleItem> m_lines;
    bool m_linesLoaded = false;
    QLabel *m_heading = nullptr;
    QWidget *m_linesBox = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QLabel *m_linesMessage = nullptr;
    QWidget *m_summary = nullptr;
    QList<QPair<QString, QString>> m_summaryRows;
    KivoButton *m_shareReceipt = nullptr;
    KivoButton *m_shareInvoice = nullptr;
    SaleRefundControl *m_refund = nullptr;
};
