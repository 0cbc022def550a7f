/*
 * Shows the active jobs of the session's store as cards and lets the user start a new one.
 * watchStore() reads the store and subscribes to its jobs; a change lands in m_jobs and leads to
 * rebuild(), which asks shownBody() which of four bodies applies. m_shown remembers the body on
 * screen, so a changed job only replaces the model's rows while the list widget stays. The "New
 * job" button floats above the body and is placed again after a rebuild or a resize. A new job
 * runs from openCreateSheet() through createJob() to openJob().
 */
#include "features/services/presentation/screens/jobs_screen.h"

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/screens/job_list_model.h"
#include "features/services/presentation/services_widgets.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

// The button and the model must exist before watchStore() runs, because it ends in rebuild(),
// which uses both without a check.
JobsScreen::JobsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("jobsScreen"));
    m_new = new KivoButton(QString(), [this] { openCreateSheet(); });
    m_new->setParent(this);
    m_new->setObjectName(QStringLiteral("newJob"));
    m_new->setColor(QColor::fromRgba(KivoColors::accent));
    m_new->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_model = new JobListModel(this);
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

JobsScreen::~JobsScreen() = default;

// Drops the old subscription and its jobs before reading the new ones, so cards of one store are
// not shown under another. The closing rebuild() also runs without a store, which is how the page
// gets its "no store" body.
void JobsScreen::watchStore()
{
    m_store = m_deps.session->store();
    m_watch.cancel();
    m_watch = {};
    m_jobs.reset();
    if (m_store && m_deps.jobs) {
        m_watch = m_deps.jobs->watchActiveJobs(m_store->id, this);
        m_watch.onChange(this, [this](const QList<JobModel> &jobs) {
            m_jobs = jobs;
            rebuild();
        });
        // A watch may already hold a value here; taking it now lets the first rebuild() show the
        // cards without passing through the loading body.
        if (m_watch.hasValue())
            m_jobs = m_watch.value();
    }
    rebuild();
}

// The order matters: m_jobs is also unset without a store, so testing it first would show an
// endless loading body. An unset m_jobs means not read yet, while an empty list means read and
// nothing found.
JobsScreen::Body JobsScreen::shownBody() const
{
    if (!m_store)
        return Body::noStore;
    if (!m_jobs)
        return Body::loading;
    if (m_jobs->isEmpty())
        return Body::empty;
    return Body::list;
}

// Forgetting the shown body makes rebuild() create its widgets anew. Without this, the empty
// states would keep their old texts, since rebuild() returns early when the body is unchanged.
void JobsScreen::retranslate()
{
    m_shown.reset();
    rebuild();
}

void JobsScreen::rebuild()
{
    const JobsStrings s = JobsStrings::of(this);
    setTitle(s.jobsTitle());
    m_new->setLabel(s.newJob());
    // The width follows the translated label: a label 70 pixels wide gives a button of 158.
    m_new->setButtonWidth(m_new->fontMetrics().horizontalAdvance(s.newJob()) + 88);
    m_new->setEnabled(m_store.has_value());
    const Body body = shownBody();
    // Keeps the list only when it is on screen and stays there. An unset m_shown also differs from
    // Body::list, so the first run and a retranslation start with no rows and a new list.
    if (body != Body::list || m_shown != Body::list) {
        m_model->setRows({});
        m_list = nullptr;
    }
    // Nothing in these bodies depends on the jobs or the currency, so the widgets already there
    // can stay.
    if (body == m_shown && body != Body::list) {
        placeNewButton();
        return;
    }
    m_shown = body;
    // Cleared before a new body is set, so emptyState() gives null while loading or listing.
    m_empty = nullptr;
    switch (body) {
    case Body::noStore:
        m_empty =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("storefront"), QColor::fromRgba(KivoColors::accent)),
                               s.noActiveStore(), s.selectStore());
        m_empty->setObjectName(QStringLiteral("jobsNoStore"));
        setBody(m_empty);
        placeNewButton();
        return;
    case Body::loading:
        setBody(new KivoLoading(36));
        placeNewButton();
        return;
    case Body::empty:
        m_empty =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("handyman"), QColor::fromRgba(KivoColors::accent)),
                               s.noOpenJobs(), s.noOpenJobsLine());
        m_empty->setObjectName(QStringLiteral("jobsEmpty"));
        setBody(m_empty);
        placeNewButton();
        return;
    case Body::list:
        break;
    }
    // Reached with a null m_list only when the list was not showing before; otherwise the existing
    // widget is kept and just its rows change.
    if (!m_list) {
        const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("jobsList"));
        m_list = new KivoCardList;
        m_list->setObjectName(QStringLiteral("jobCards"));
        m_list->setActivationHaptic(KivoHapticKind::selectionClick);
        m_list->setModel(m_model);
        m_list->setItemDelegate(new JobRowDelegate(m_model, m_list));
        connect(m_list, &KivoCardList::rowActivated, this, [this](int row) { openJob(m_model->rowAt(row).id); });
        column.layout->addWidget(m_list);
        column.layout->addSpacing(kRoomForAddButton);
        column.layout->addStretch(1);
        setBody(column.root);
    }
    // The cards stay; each follows its job.
    const KivoCurrency money = currencyOfStore(m_store);
    QList<JobRowLook> rows;
    for (const JobModel &job : *m_jobs) {
        JobRowLook look;
        look.id = job.id;
        look.title = job.displayTitle();
        look.status = s.status(job.status);
        look.statusColour = jobStatusColor(job.status);
        // An unset customer becomes an empty string, for which the card shows no customer line.
        look.customer = job.customerName.value_or(QString());
        look.totalCaption = s.total();
        look.paidCaption = s.paid();
        look.balanceCaption = s.balance();
        look.total = money.format(job.total());
        look.paid = money.format(job.amountPaid);
        look.balance = money.format(job.balance());
        // Only a balance of exactly 0 gets the success colour; 1 and -1 both get the warning
        // colour.
        look.balanceColour = QColor::fromRgba(job.balance() == 0 ? KivoColors::success : KivoColors::warning);
        rows.append(look);
    }
    m_model->setRows(rows);
    placeNewButton();
}

void JobsScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeNewButton();
}

void JobsScreen::placeNewButton()
{
    // The larger of the two widths wins: with a hint of 140 and a minimum of 158, the button is
    // placed 158 wide.
    const int w = std::max(m_new->sizeHint().width(), m_new->minimumWidth());
    KivoPage::placeFloating(this, m_new, {w, KivoButton::kHeight});
}

void JobsScreen::openJob(const QString &jobId)
{
    if (!m_deps.navigator)
        return;
    // The callback can run after this screen is gone, so it holds a QPointer, which is then null,
    // instead of the bare this.
    QPointer<JobsScreen> self = this;
    m_deps.navigator->open(this, JobDetailRoute{jobId}, [self](const QVariant &) {
        if (self)
            self->rebuild();
    });
}

void JobsScreen::openCreateSheet()
{
    // Needs a store, and allows one sheet at a time: m_sheet is a QPointer and turns null by
    // itself once the sheet is destroyed.
    if (!m_store || m_sheet)
        return;
    // Copied when the sheet opens, so the job goes to the store that was current then.
    const QString storeId = m_store->id;
    auto *sheet = new NewJobSheet(this);
    m_sheet = sheet;
    QPointer<JobsScreen> self = this;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, storeId](bool accepted) {
        if (!accepted || !self)
            return;
        self->createJob(storeId, NewJobSheet::trimmedOrNone(sheet->nameField()->text()),
                        NewJobSheet::trimmedOrNone(sheet->phoneField()->text()),
                        NewJobSheet::trimmedOrNone(sheet->labelField()->text()));
    });
    sheet->open(this);
}

// Creates the job, then opens it. The new card is not added here: it arrives through the watch set
// up in watchStore().
void JobsScreen::createJob(const QString &storeId, const std::optional<QString> &customerName,
                           const std::optional<QString> &customerPhone, const std::optional<QString> &label)
{
    JobModel job;
    try {
        job = m_deps.jobs->createJob(storeId, customerName, customerPhone, label);
    } catch (const std::exception &error) {
        // Nothing was created: the list stays as it is.
        qWarning().noquote() << "[Jobs] the job was not created:" << error.what();
        kivoShowSnackBar(this, JobsStrings::of(this).failed(), QColor::fromRgba(KivoColors::failure));
        return;
    }
    KivoHaptics::mediumImpact();
    openJob(job.id);
}
