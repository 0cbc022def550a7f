#include "features/services/presentation/screens/jobs_screen.h"

#include "core/bloc/store_bloc.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kGrey = QColor::fromRgba(KivoColors::muted);
const QColor kAccent = QColor::fromRgba(KivoColors::accent);
constexpr int kRoomForButton = 88;

// A small grey caption over the amount in bold.
QWidget *amountColumn(const QString &caption, const QString &amount, std::optional<QColor> colour, const QString &name,
                      QLabel **amountLabel = nullptr)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *top = kivoLabel(AppTextStyles::caption(), kGrey);
    top->setText(caption);
    column->addWidget(top);
    QLabel *value = kivoLabel(AppTextStyles::label().withWeight(700), colour, name);
    value->setText(amount);
    column->addWidget(value);
    if (amountLabel)
        *amountLabel = value;
    return box;
}

} // namespace

// ---- one job ------------------------------------------------------------------------------

JobCard::JobCard(const JobModel &job, const JobsStrings &s, const KivoCurrency &currency, std::function<void()> onTap,
                 QWidget *parent)
    : QWidget(parent), m_job(job)
{
    setObjectName(QStringLiteral("jobCard_") + job.id);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *title = new KivoElidedLabel;
    title->setObjectName(QStringLiteral("jobTitle"));
    title->setFont(AppTextStyles::heading4().font());
    title->setFullText(job.displayTitle());
    m_title = title;
    first->addWidget(title, 1);
    m_chip = new JobStatusChip(s.status(job.status), jobStatusColor(job.status));
    first->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(first);
    const QString customer = job.customerName.value_or(QString());
    m_customer = kivoLabel(AppTextStyles::caption(), kGrey, QStringLiteral("jobCustomer"));
    m_customer->setText(customer);
    m_customer->setVisible(!customer.isEmpty());
    column->addWidget(m_customer);
    auto *amounts = new QHBoxLayout;
    amounts->setSpacing(16);
    amounts->addWidget(amountColumn(s.total(), currency.format(job.total()), std::nullopt, QStringLiteral("jobTotal")),
                       1);
    amounts->addWidget(amountColumn(s.paid(), currency.format(job.amountPaid), std::nullopt, QStringLiteral("jobPaid")),
                       1);
    const QColor balanceColour = QColor::fromRgba(job.balance() == 0 ? KivoColors::success : KivoColors::warning);
    amounts->addWidget(amountColumn(s.balance(), currency.format(job.balance()), balanceColour,
                                    QStringLiteral("jobBalance"), &m_balance),
                       1);
    column->addLayout(amounts);

    auto *card = new KivoCard(content);
    card->setPadding(QMargins(16, 14, 16, 14));
    m_pressable = new KivoPressable(card, this);
    m_pressable->setObjectName(QStringLiteral("jobCardPressable"));
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(true);
    m_pressable->setCursor(Qt::PointingHandCursor);
    m_pressable->setOnTap(std::move(onTap));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pressable);
}

QString JobCard::titleText() const
{
    return static_cast<KivoElidedLabel *>(m_title)->fullText();
}

// ---- the list -----------------------------------------------------------------------------

JobsScreen::JobsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("jobsScreen"));
    m_new = new KivoButton(QString(), [this] { openCreateSheet(); });
    m_new->setParent(this);
    m_new->setObjectName(QStringLiteral("newJob"));
    m_new->setColor(kAccent);
    m_new->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    watchStore();
}

JobsScreen::~JobsScreen() = default;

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
        if (m_watch.hasValue())
            m_jobs = m_watch.value();
    }
    rebuild();
}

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

JobCard *JobsScreen::card(const QString &jobId) const
{
    for (JobCard *c : m_cards)
        if (c->job().id == jobId)
            return c;
    return nullptr;
}

void JobsScreen::retranslate()
{
    rebuild();
}

void JobsScreen::rebuild()
{
    const JobsStrings s = JobsStrings::of(this);
    setTitle(s.jobsTitle());
    m_new->setLabel(s.newJob());
    m_new->setButtonWidth(m_new->fontMetrics().horizontalAdvance(s.newJob()) + 88);
    m_new->setEnabled(m_store.has_value());
    m_cards.clear();
    m_empty = nullptr;
    switch (shownBody()) {
    case Body::noStore:
        m_empty = new KivoEmptyState(KivoIcons::material(QStringLiteral("storefront"), kAccent), s.noActiveStore(),
                                     s.selectStore());
        m_empty->setObjectName(QStringLiteral("jobsNoStore"));
        setBody(m_empty);
        placeNewButton();
        return;
    case Body::loading:
        setBody(new KivoLoading(36));
        placeNewButton();
        return;
    case Body::empty:
        m_empty = new KivoEmptyState(KivoIcons::material(QStringLiteral("handyman"), kAccent), s.noOpenJobs(),
                                     s.noOpenJobsLine());
        m_empty->setObjectName(QStringLiteral("jobsEmpty"));
        setBody(m_empty);
        placeNewButton();
        return;
    case Body::list:
        break;
    }
    const KivoCurrency money = currencyOfStore(m_store);
    const Column column = makeColumn(720, QStringLiteral("jobsList"));
    for (int i = 0; i < m_jobs->size(); ++i) {
        const JobModel &job = m_jobs->at(i);
        const QString id = job.id;
        auto *card = new JobCard(
            job, s, money, [this, id] { openJob(id); }, column.content);
        m_cards.append(card);
        column.layout->addWidget(card);
        if (i + 1 < m_jobs->size())
            column.layout->addSpacing(10);
    }
    column.layout->addSpacing(kRoomForButton);
    column.layout->addStretch(1);
    setBody(column.root);
    placeNewButton();
}

void JobsScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeNewButton();
}

void JobsScreen::placeNewButton()
{
    const int w = std::max(m_new->sizeHint().width(), m_new->minimumWidth());
    m_new->setGeometry(width() - w - 24, height() - KivoButton::kHeight - 24, w, KivoButton::kHeight);
    m_new->raise();
}

void JobsScreen::openJob(const QString &jobId)
{
    if (!m_deps.navigator)
        return;
    QPointer<JobsScreen> self = this;
    m_deps.navigator->open(this, JobDetailRoute{jobId}, [self](const QVariant &) {
        if (self)
            self->rebuild();
    });
}

void JobsScreen::openCreateSheet()
{
    if (!m_store || m_sheet)
        return;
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
