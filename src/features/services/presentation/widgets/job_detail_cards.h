#pragma once

#include "core/widgets/kivo_card.h"
#include "features/services/data/models/service_job_model.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class JobsStrings;
class KivoButton;
class QLabel;
class QPushButton;

// What the cards of a job's page are drawn from: the job as last read, whether a change is
// being written (every control is then disabled), the store's money format and the names of
// the workers.
struct JobCardState {
    JobModel job;
    bool busy = false;
    std::function<QString(qint64)> money;
    // The worker's name; none for an empty id or one that is not among the workers.
    std::function<std::optional<QString>(const std::optional<QString> &)> workerName;
};

// The header card: the title, "Cancel" while the job is open, the customer, and the status
// chips or the "Completed" banner.
class JobHeaderCard : public KivoCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> cancel;
        std::function<void(const QString &status)> setStatus;
    };
    explicit JobHeaderCard(Actions actions, QWidget *parent = nullptr);
    void setState(const JobCardState &state, const JobsStrings &s);

    QPushButton *cancelButton() const { return m_cancel; }
    QList<KivoFilterChip *> statusChips() const { return m_chips; }
    QWidget *completedBanner() const { return m_banner; }

private:
    Actions m_actions;
    QPushButton *m_cancel = nullptr;
    QList<KivoFilterChip *> m_chips;
    QWidget *m_banner = nullptr;
};

// The lines card: "Add" while the job is open, one row per line (its worker for a service
// line, the remove button while open).
class JobItemsCard : public KivoCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> addItem;
        std::function<void(const QString &lineId)> pickPerformer;
        std::function<void(const QString &lineId)> removeItem;
    };
    explicit JobItemsCard(Actions actions, QWidget *parent = nullptr);
    void setState(const JobCardState &state, const JobsStrings &s);

    QPushButton *addItemButton() const { return m_addItem; }
    QList<QWidget *> itemRows() const { return m_itemRows; }
    QList<QPushButton *> removeButtons() const { return m_removeButtons; }
    QList<QWidget *> performerWidgets() const { return m_performers; }

private:
    QWidget *itemRow(const JobCardState &state, const JobsStrings &s, const JobItemModel &item);

    Actions m_actions;
    QPushButton *m_addItem = nullptr;
    QList<QWidget *> m_itemRows;
    QList<QPushButton *> m_removeButtons;
    QList<QWidget *> m_performers;
};

// The payments card: "Deposit" while something is owed on an open job, one row per payment.
class JobPaymentsCard : public KivoCard {
    Q_OBJECT
public:
    explicit JobPaymentsCard(std::function<void()> addPayment, QWidget *parent = nullptr);
    void setState(const JobCardState &state, const JobsStrings &s);

    QPushButton *depositButton() const { return m_deposit; }
    QList<QWidget *> paymentRows() const { return m_paymentRows; }

private:
    std::function<void()> m_addPayment;
    QPushButton *m_deposit = nullptr;
    QList<QWidget *> m_paymentRows;
};

// The totals card: subtotal, discount (edited here while the job is open), total, paid and
// balance.
class JobTotalsCard : public KivoCard {
    Q_OBJECT
public:
    explicit JobTotalsCard(std::function<void()> setDiscount, QWidget *parent = nullptr);
    void setState(const JobCardState &state, const JobsStrings &s);

    QPushButton *discountButton() const { return m_editDiscount; }
    QLabel *amountLabel(const QString &row) const; // "subtotal", "discount", "total", "paid", "balance"

private:
    std::function<void()> m_setDiscount;
    QPushButton *m_editDiscount = nullptr;
    QList<QPair<QString, QLabel *>> m_amounts;
};

// The checkout bar over the bottom of an open job's page: what remains to be recorded, and
// "Complete & checkout", taken only with lines and nothing owed.
class JobCheckoutBar : public QWidget {
    Q_OBJECT
public:
    JobCheckoutBar(const JobCardState &state, const JobsStrings &s, std::function<void()> complete,
                   QWidget *parent = nullptr);

    QLabel *remainingNote() const { return m_note; }
    KivoButton *checkoutButton() const { return m_checkout; }

private:
    QLabel *m_note = nullptr;
    KivoButton *m_checkout = nullptr;
};
