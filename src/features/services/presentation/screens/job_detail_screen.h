#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/widgets/kivo_page.h"
#include "features/devices/domain/product_unit.h"
#include "features/services/data/models/service_job_model.h"
#include "features/services/presentation/widgets/job_detail_cards.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmployeeRepository;
class JobRepository;
class KivoButton;
class KivoFilterChip;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "/job-detail": one service job and all the work on it. The header card (the title,
// "Cancel", the customer, and the status chips or the "Completed" banner), the lines card
// (adding a service or a product from the store's catalogue, crediting a service line to the
// worker who did it, removing a line), the payments card (deposits), the totals card (the
// discount is edited there) and, while the job is open, the checkout bar: "Complete &
// checkout" turns the job into a sale once nothing is owed.
//
// Every change goes through one runner: the busy flag is set, the change is written, the job
// is read again; a failure shows "Something went wrong, please try again." in red and leaves
// the job as last read. The page shows the job as of its last read (it does not follow the
// tables) and stays open after a cancellation or a checkout.
class JobDetailScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<JobRepository> jobs;
        std::shared_ptr<EmployeeRepository> employees;
        std::shared_ptr<const Session> session; // the current store and the signed-in member
    };

    JobDetailScreen(Dependencies deps, QString jobId, QWidget *parent = nullptr);
    ~JobDetailScreen() override;

    // ---- state ---------------------------------------------------------------------------
    QString jobId() const { return m_jobId; }
    std::optional<JobModel> job() const { return m_job; }
    bool isBusy() const { return m_busy; }
    // True once the members were read and the job was first read.
    bool isStarted() const { return m_started; }
    // The session's member ("" when none) and their name ("Me" when the sign-in gave none).
    QString userId() const;
    QString userName() const;
    // Worker id to the name shown, the signed-in user first when known; follows the session.
    const QList<QPair<QString, QString>> &workers() const { return m_workers; }
    // The worker's name; none for an empty id or one that is not among the workers.
    std::optional<QString> workerName(const std::optional<QString> &workerId) const;

    // ---- the controls (null where not shown) ---------------------------------------------
    QPushButton *cancelButton() const { return m_header ? m_header->cancelButton() : nullptr; }
    QList<KivoFilterChip *> statusChips() const
    {
        return m_header ? m_header->statusChips() : QList<KivoFilterChip *>();
    }
    QWidget *completedBanner() const { return m_header ? m_header->completedBanner() : nullptr; }
    QPushButton *addItemButton() const { return m_items ? m_items->addItemButton() : nullptr; }
    // One per line, in the job's order.
    QList<QWidget *> itemRows() const { return m_items ? m_items->itemRows() : QList<QWidget *>(); }
    QList<QPushButton *> removeButtons() const { return m_items ? m_items->removeButtons() : QList<QPushButton *>(); }
    // The performer link or text of each line (null for a line that shows none).
    QList<QWidget *> performerWidgets() const { return m_items ? m_items->performerWidgets() : QList<QWidget *>(); }
    QPushButton *depositButton() const { return m_payments ? m_payments->depositButton() : nullptr; }
    QList<QWidget *> paymentRows() const { return m_payments ? m_payments->paymentRows() : QList<QWidget *>(); }
    QPushButton *discountButton() const { return m_totals ? m_totals->discountButton() : nullptr; }
    // "subtotal", "discount", "total", "paid", "balance"
    QLabel *amountLabel(const QString &row) const { return m_totals ? m_totals->amountLabel(row) : nullptr; }
    QWidget *checkoutBar() const { return m_bar; }
    QLabel *remainingNote() const { return m_bar ? m_bar->remainingNote() : nullptr; }
    KivoButton *checkoutButton() const { return m_bar ? m_bar->checkoutButton() : nullptr; }
    // The open prompt or sheet of the last flow started here (null once closed).
    JobAmountPrompt *openPrompt() const { return m_prompt; }
    JobChoiceSheet *openChoiceSheet() const { return m_choices; }

    // ---- actions (what the controls do) -------------------------------------------------
    void addItem();
    void pickPerformer(const QString &lineId);
    void removeItem(const QString &lineId);
    void addPayment();
    void setDiscount();
    void setStatus(const QString &status);
    void cancelJob();
    void complete();

signals:
    // The job was read again (after the start and after each change).
    void reloaded();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> bootstrap();
    // The workers again from the session's member and the store's members.
    void refreshWorkers();
    void reload();
    // Runs one change: busy, the change, the job read again, busy off. Gives true on success.
    bool run(const std::function<void()> &operation);
    void rebuild();
    void placeBar();
    QString storeId() const;
    QString money(qint64 amount) const;
    void askAmount(const QString &title, std::optional<qint64> prefill, std::optional<qint64> maximum,
                   std::function<void(std::optional<qint64>)> done);
    void addLine(const JobCatalogOption &option, qint64 unitPrice);
    // A product tracked piece by piece: the piece is chosen, and makes a line of its own.
    void pickUnit(const JobCatalogOption &option, const QList<ProductUnit> &pieces);
    // Saves the job's complete new list of lines through the runner.
    void saveLines(const QList<JobItemModel> &lines);

    Dependencies m_deps;
    QString m_jobId;
    std::optional<JobModel> m_job;
    bool m_busy = false;
    bool m_started = false;
    // The store's members as read at the start (id, name shown).
    QList<QPair<QString, QString>> m_members;
    QList<QPair<QString, QString>> m_workers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    Column m_column;
    // The cards of the column shown (null while the job is being read).
    QPointer<JobHeaderCard> m_header;
    QPointer<JobItemsCard> m_items;
    QPointer<JobPaymentsCard> m_payments;
    QPointer<JobTotalsCard> m_totals;
    JobCheckoutBar *m_bar = nullptr;
    QPointer<JobAmountPrompt> m_prompt;
    QPointer<JobChoiceSheet> m_choices;
};
