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

class JobListModel;
class JobRepository;
class KivoButton;
class KivoCardList;
class Navigator;
class KivoEmptyState;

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
    // The cards of the jobs listed, and the list painting them (none while it does not show).
    JobListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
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
    JobListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    std::optional<Body> m_shown;
    KivoEmptyState *m_empty = nullptr;
    KivoButton *m_new = nullptr;
    QPointer<NewJobSheet> m_sheet;
};
