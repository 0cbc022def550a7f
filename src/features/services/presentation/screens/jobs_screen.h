#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/storage/database/ops_support.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"
#include "features/services/data/models/service_job_model.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class JobRepository;
class KivoButton;
class Navigator;
class KivoEmptyState;
class KivoPressable;

// One job of the list: the title and the status chip, the customer, and "Total", "Paid" and
// "Balance" (green at 0, amber above). The whole card is tappable.
class JobCard : public QWidget {
    Q_OBJECT
public:
    JobCard(const JobModel &job, const JobsStrings &texts, const KivoCurrency &currency, std::function<void()> onTap,
            QWidget *parent = nullptr);
    const JobModel &job() const { return m_job; }
    KivoPressable *pressable() const { return m_pressable; }
    QString titleText() const;
    JobStatusChip *statusChip() const { return m_chip; }
    QLabel *customerLabel() const { return m_customer; }
    QLabel *balanceLabel() const { return m_balance; }

private:
    JobModel m_job;
    KivoPressable *m_pressable = nullptr;
    QLabel *m_title = nullptr;
    JobStatusChip *m_chip = nullptr;
    QLabel *m_customer = nullptr;
    QLabel *m_balance = nullptr;
};

// "/jobs": the current store's active service jobs (neither completed nor cancelled), newest
// first, following the job tables by themselves. A card opens the job ("/job-detail"); "New
// job" asks for a label and the customer, creates the job and opens it. Without a current
// store the page says so and "New job" is disabled.
class JobsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<JobRepository> jobs;
        std::shared_ptr<const Session> session; // the current store
        std::shared_ptr<Navigator> navigator;   // where a job's row leads
    };
    enum class Body { noStore, loading, empty, list };

    explicit JobsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~JobsScreen() override;

    Body shownBody() const;
    // The jobs listed (none before the first read).
    std::optional<QList<JobModel>> jobs() const { return m_jobs; }
    QList<JobCard *> cards() const { return m_cards; }
    JobCard *card(const QString &jobId) const;
    KivoButton *newJobButton() const { return m_new; }
    KivoEmptyState *emptyState() const { return m_empty; }
    // The new-job sheet while it is open.
    NewJobSheet *newJobSheet() const { return m_sheet; }

    void openCreateSheet();
    void openJob(const QString &jobId);

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchStore();
    void rebuild();
    void placeNewButton();
    void createJob(const QString &storeId, const std::optional<QString> &customerName,
                   const std::optional<QString> &customerPhone, const std::optional<QString> &label);

    Dependencies m_deps;
    std::optional<StoreModel> m_store;
    OpsWatch<QList<JobModel>> m_watch;
    std::optional<QList<JobModel>> m_jobs;
    QList<JobCard *> m_cards;
    KivoEmptyState *m_empty = nullptr;
    KivoButton *m_new = nullptr;
    QPointer<NewJobSheet> m_sheet;
};
