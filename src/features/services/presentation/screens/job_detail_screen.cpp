/*
 * Shows one job with its lines, payments and totals, and runs the changes made to it. bootstrap()
 * fetches the store's members for the worker names and then reads the job; from then on, each
 * change goes through run(), which calls the job repository, reads the job again and redraws. The
 * flows open a sheet, prompt or dialog and finish in its callback, which first checks that the
 * screen still exists. m_job is the copy on display, and m_busy keeps a second change from
 * starting inside a running one.
 */
#include "features/services/presentation/screens/job_detail_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/services_widgets.h"
#include "features/services/presentation/widgets/job_detail_cards.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QDebug>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// A random id made on the device, so a line has its id before it is saved.
QString newLineId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// How a piece is named on a job line and in the choice: its variant, then its IMEI (the
// last six digits are enough to tell two apart), else the start of its id.
QString unitText(const ProductUnit &unit)
{
    // Variant "Black" and an IMEI ending in 345678 give "Black · IMEI …345678". Blank values are
    // skipped, and the id is used only when both are missing.
    QStringList parts;
    const QString variant = unit.variantLabel.value_or(QString()).trimmed();
    if (!variant.isEmpty())
        parts << variant;
    const QString imei = unit.imei.value_or(QString()).trimmed();
    if (!imei.isEmpty())
        parts << QStringLiteral("IMEI …") + imei.right(6);
    if (parts.isEmpty())
        parts << unit.id.left(8);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

JobDetailScreen::JobDetailScreen(Dependencies deps, QString jobId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_jobId(std::move(jobId))
{
    setObjectName(QStringLiteral("jobDetailScreen"));
    // Amounts are drawn as text, so a new currency needs a redraw.
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    // Another member signing in on this window works under their own name.
    connect(m_deps.session.get(), &Session::changed, this, [this] {
        // Comes before the redraw, which prints the workers' names on the lines.
        refreshWorkers();
        rebuild();
    });
    // There is no job yet, so this first draw shows the loading indicator while bootstrap() runs.
    rebuild();
    Guarded::startDetached(bootstrap());
}

// bootstrap() keeps its own share of the flag and reads it after its wait, when the screen may be
// gone.
JobDetailScreen::~JobDetailScreen()
{
    *m_alive = false;
}

// Empty when there is no current store. It is read anew for each operation, so it follows the
// session.
QString JobDetailScreen::storeId() const
{
    const std::optional<StoreModel> store = m_deps.session->store();
    return store ? store->id : QString();
}

QString JobDetailScreen::money(qint64 amount) const
{
    return m_deps.session->currency().format(amount);
}

// An unassigned line and an id that is not in the list both give nothing; the card cannot tell
// them apart.
std::optional<QString> JobDetailScreen::workerName(const std::optional<QString> &workerId) const
{
    if (!workerId || workerId->isEmpty())
        return std::nullopt;
    for (const auto &[id, name] : m_workers)
        if (id == *workerId)
            return name;
    return std::nullopt;
}

// ---- start, reading and the runner ----------------------------------------------------------

QCoro::Task<> JobDetailScreen::bootstrap()
{
    // The flag and the dependencies are copied before the wait, so they stay valid if the screen
    // closes while the members are fetched.
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    // The store's members.
    const QString store = storeId();
    if (!store.isEmpty()) {
        const auto members = co_await deps.employees->getEmployees(store);
        // No member may be touched before this test.
        if (!*alive)
            co_return;
        // A failed fetch is not reported: the job still opens, with the signed-in user as the only
        // worker to choose.
        if (members) {
            const QString fallback = JobsStrings::of(this).worker();
            for (const EmployeeModel &member : *members) {
                QString name = member.fullName.value_or(QString());
                // The name falls back to the e-mail, then to the general word for a worker, so no
                // entry in the choice is blank.
                if (name.trimmed().isEmpty())
                    name = member.email && !member.email->isEmpty() ? *member.email : fallback;
                m_members.append({member.id, name});
            }
        }
    }
    // The names are ready before the job is read, so its first draw can show who did each line.
    refreshWorkers();
    m_started = true;
    reload();
}

QString JobDetailScreen::userId() const
{
    return m_deps.session->userId().value_or(QString());
}

QString JobDetailScreen::userName() const
{
    const QString name = m_deps.session->userName().value_or(QString());
    return name.trimmed().isEmpty() ? JobsStrings::of(this).me() : name;
}

// Starts with the signed-in user, then lets the store's members override that entry or follow it.
// With user u1 shown as "Me" and members u1 "Owner" and u2 "Mechanic", the result is u1 "Owner",
// u2 "Mechanic". Called again on each session change, from the members fetched at the start.
void JobDetailScreen::refreshWorkers()
{
    // The signed-in user: a worker of their own jobs, named as the store names them.
    m_workers.clear();
    if (!userId().isEmpty())
        m_workers.append({userId(), userName()});
    for (const auto &[id, name] : m_members) {
        bool replaced = false;
        // A reference, so that the new name lands in the list itself; the entry keeps its place.
        for (auto &entry : m_workers) {
            if (entry.first == id) {
                entry.second = name;
                replaced = true;
            }
        }
        if (!replaced)
            m_workers.append({id, name});
    }
}

// Reads the job without changing it. If the read throws, the job shown before stays; if no job is
// found, the loading indicator is shown. reloaded() is emitted in either case, unlike in run().
void JobDetailScreen::reload()
{
    try {
        m_job = m_deps.jobs ? m_deps.jobs->getJob(m_jobId) : std::nullopt;
    } catch (const std::exception &error) {
        qWarning().noquote() << "[JobDetail] the job was not read:" << error.what();
        kivoShowSnackBar(this, JobsStrings::of(this).failed(), KivoQColors::failure);
    }
    rebuild();
    emit reloaded();
}

// The one way to change the job. The operation runs at once, on the caller's stack, and may throw
// to report failure. The result is true only when both the change and the new read succeeded;
// false also means that another change was under way and nothing was done.
bool JobDetailScreen::run(const std::function<void()> &operation)
{
    if (m_busy)
        return false;
    m_busy = true;
    bool done = false;
    try {
        operation();
        // The job is read back and not patched here, so the lines, totals and status shown are
        // those the repository holds.
        m_job = m_deps.jobs->getJob(m_jobId);
        done = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << "[JobDetail] a change failed:" << error.what();
        kivoShowSnackBar(this, JobsStrings::of(this).failed(), KivoQColors::failure);
    }
    // Cleared before the redraw, because the cards receive m_busy as part of their state.
    m_busy = false;
    rebuild();
    if (done)
        emit reloaded();
    return done;
}

// ---- the page ------------------------------------------------------------------------------

void JobDetailScreen::retranslate()
{
    rebuild();
}

// Brings the page in line with m_job. The column and its cards are reused and given new state,
// while the checkout bar is made anew each time.
void JobDetailScreen::rebuild()
{
    const JobsStrings s = JobsStrings::of(this);
    setTitle(m_job ? m_job->displayTitle() : s.jobTitle());
    if (m_bar) {
        // Deletion is put off because this can run from inside a call made by the bar itself.
        // Hiding it takes it off the page at once.
        m_bar->deleteLater();
        m_bar->hide();
        m_bar = nullptr;
    }
    if (!m_job) {
        // The pointers are dropped with the column, so the next draw with a job builds new cards
        // and does not reach for old ones.
        m_column = {};
        m_header = nullptr;
        m_items = nullptr;
        m_payments = nullptr;
        m_totals = nullptr;
        setBody(new KivoLoading(36));
        return;
    }
    // The column and its cards stay while the job is shown: a change keeps the place the user
    // scrolled to.
    int scrolled = 0;
    // True on the first draw with a job, and whenever the body shown is not the column.
    if (!m_column.root || body() != m_column.root) {
        m_column = makeColumn(KivoPage::kFormWidth, QStringLiteral("jobColumn"));
        // The wide lower margin lets the last card scroll clear of the bar that floats over the
        // bottom.
        m_column.layout->setContentsMargins(0, 12, 0, 120);
        m_column.layout->setSpacing(14);
        setBody(m_column.root);
        m_header = new JobHeaderCard(
            {.cancel = [this] { cancelJob(); }, .setStatus = [this](const QString &status) { setStatus(status); }});
        m_items = new JobItemsCard({.addItem = [this] { addItem(); },
                                    .pickPerformer = [this](const QString &lineId) { pickPerformer(lineId); },
                                    .removeItem = [this](const QString &lineId) { removeItem(lineId); }});
        m_payments = new JobPaymentsCard([this] { addPayment(); });
        m_totals = new JobTotalsCard([this] { setDiscount(); });
        m_column.layout->addWidget(m_header);
        m_column.layout->addWidget(m_items);
        m_column.layout->addWidget(m_payments);
        m_column.layout->addWidget(m_totals);
        m_column.layout->addStretch(1);
    } else {
        scrolled = m_column.root->verticalScrollBar()->value();
    }
    // The cards get formatting and name lookup as functions, so they need neither the session nor
    // the worker list.
    const JobCardState state{*m_job, m_busy, [this](qint64 amount) { return money(amount); },
                             [this](const std::optional<QString> &workerId) { return workerName(workerId); }};
    m_header->setState(state, s);
    m_items->setState(state, s);
    m_payments->setState(state, s);
    m_totals->setState(state, s);
    // New state can change the cards' heights and move the view, so the position is put back last.
    m_column.root->verticalScrollBar()->setValue(scrolled);
    // A closed job has nothing left to check out and gets no bar.
    if (!m_job->isClosed()) {
        m_bar = new JobCheckoutBar(
            state, s, [this] { complete(); }, this);
        // A child added to a window already on screen stays hidden until it is shown.
        m_bar->show();
    }
    placeBar();
}

// The bar is not in a layout, so its place is worked out here after each redraw and resize. In a
// page 400 wide and 800 high, a bar 72 high is put at x 16, y 712, with a width of 368.
void JobDetailScreen::placeBar()
{
    if (!m_bar)
        return;
    const int w = std::max(0, width() - 32);
    // The height can depend on the width when texts wrap. A layout without such a rule returns a
    // negative value, and the size hint is used instead.
    const int h =
        m_bar->layout()->heightForWidth(w) > 0 ? m_bar->layout()->heightForWidth(w) : m_bar->sizeHint().height();
    m_bar->setGeometry(16, height() - h - 16, w, h);
    // Keeps the bar above the body, which covers the same area.
    m_bar->raise();
}

void JobDetailScreen::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the page first; the bar then follows the new size.
    KivoPage::resizeEvent(event);
    placeBar();
}

// ---- the flows -----------------------------------------------------------------------------

void JobDetailScreen::askAmount(const QString &title, std::optional<qint64> prefill, std::optional<qint64> maximum,
                                std::function<void(std::optional<qint64>)> done)
{
    const JobsStrings s = JobsStrings::of(this);
    JobAmountPrompt::Options options;
    options.title = title;
    options.currencySymbol = m_deps.session->currency().symbol;
    options.prefill = prefill;
    options.maximum = maximum;
    options.cancel = s.cancel();
    options.ok = s.ok();
    // The prompt may answer after the screen is gone, so done runs only while it exists. An empty
    // amount is passed on, and each caller decides what it means.
    QPointer<JobDetailScreen> self = this;
    m_prompt = JobAmountPrompt::ask(this, options, [self, done = std::move(done)](std::optional<qint64> amount) {
        if (self && done)
            done(amount);
    });
}

// Offers the catalogue, then takes one of three ways: a service without a price asks for one
// first, a product tracked by piece goes to pickUnit(), and anything else goes straight to
// addLine().
void JobDetailScreen::addItem()
{
    if (!m_job || m_job->isClosed() || m_busy)
        return;
    const JobsStrings s = JobsStrings::of(this);
    QList<JobCatalogOption> options;
    try {
        options = m_deps.jobs ? m_deps.jobs->catalogOptions(storeId()) : QList<JobCatalogOption>();
    } catch (const std::exception &error) {
        qWarning().noquote() << "[JobDetail] the catalogue was not read:" << error.what();
        kivoShowSnackBar(this, s.failed(), KivoQColors::failure);
        return;
    }
    if (options.isEmpty()) {
        kivoShowSnackBar(this, s.emptyCatalogue(), KivoQColors::failure);
        return;
    }
    QList<JobChoiceSheet::Entry> entries;
    for (const JobCatalogOption &option : options) {
        const bool service = option.kind == QLatin1String(JobItemModel::kService);
        JobChoiceSheet::Entry entry;
        entry.icon = service ? QStringLiteral("design_services") : QStringLiteral("inventory_2");
        entry.name = option.name;
        // Only services can be left without a price here; a product shows its own price even when
        // that is 0.
        entry.line = service && option.price < 1 ? s.setPriceAtAdd() : money(option.price);
        entries.append(entry);
    }
    auto *sheet = new JobChoiceSheet(this, s.addItem(), entries, 0.7);
    sheet->setObjectName(QStringLiteral("addItemSheet"));
    m_choices = sheet;
    QPointer<JobDetailScreen> self = this;
    // The options are copied into the callback, so the chosen index refers to the list the user
    // saw.
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, options](bool accepted) {
        if (!self || !accepted || !sheet->chosen())
            return;
        const JobCatalogOption option = options.value(*sheet->chosen());
        const bool service = option.kind == QLatin1String(JobItemModel::kService);
        if (service && option.price < 1) {
            const JobsStrings texts = JobsStrings::of(self);
            self->askAmount(texts.priceFor(option.name), std::nullopt, std::nullopt,
                            [self, option](std::optional<qint64> price) {
                                // Without an amount nothing is added; otherwise the price typed is
                                // used for this line only.
                                if (self && price)
                                    self->addLine(option, *price);
                            });
            return;
        }
        if (!service) {
            std::optional<QList<ProductUnit>> pieces;
            try {
                pieces = self->m_deps.jobs->unitChoices(self->storeId(), option.id);
            } catch (const std::exception &error) {
                qWarning().noquote() << "[JobDetail] the handsets were not read:" << error.what();
                kivoShowSnackBar(self, JobsStrings::of(self).failed(), KivoQColors::failure);
                return;
            }
            // No list means the product is not tracked by piece and is added by quantity. A list,
            // even an empty one, goes to pickUnit(), which tells the user when nothing is free.
            if (pieces) {
                self->pickUnit(option, *pieces);
                return;
            }
        }
        self->addLine(option, option.price);
    });
    sheet->open(this);
}

// Leaves out the pieces already on a line of this job, so the same one cannot be added twice, then
// lets the user choose among the rest.
void JobDetailScreen::pickUnit(const JobCatalogOption &option, const QList<ProductUnit> &pieces)
{
    const JobsStrings s = JobsStrings::of(this);
    QList<ProductUnit> free;
    for (const ProductUnit &unit : pieces) {
        bool onThisJob = false;
        for (const JobItemModel &item : m_job ? m_job->items : QList<JobItemModel>())
            onThisJob = onThisJob || item.unitId == unit.id;
        if (!onThisJob)
            free.append(unit);
    }
    if (free.isEmpty()) {
        kivoShowSnackBar(this, s.noHandsetFree(), KivoQColors::failure);
        return;
    }
    QList<JobChoiceSheet::Entry> entries;
    for (const ProductUnit &unit : free) {
        JobChoiceSheet::Entry entry;
        entry.icon = QStringLiteral("smartphone");
        entry.name = unitText(unit);
        // A piece priced below 1 takes the product's price: a piece at 0 of a product at 45000 is
        // offered at 45000. The line built below uses the same rule, so the two must stay alike.
        entry.line = money(unit.sellingPrice >= 1 ? unit.sellingPrice : option.price);
        entries.append(entry);
    }
    auto *sheet = new JobChoiceSheet(this, s.whichHandset(), entries, 0.7);
    sheet->setObjectName(QStringLiteral("unitSheet"));
    m_choices = sheet;
    QPointer<JobDetailScreen> self = this;
    // The index belongs to the filtered list, so that list is captured and not the one passed in.
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, option, free](bool accepted) {
        if (!self || !accepted || !sheet->chosen() || !self->m_job)
            return;
        const ProductUnit unit = free.value(*sheet->chosen());
        // One piece per line, at the piece's own price.
        JobItemModel line;
        line.id = newLineId();
        line.jobId = self->m_jobId;
        line.itemType = option.kind;
        line.itemName = option.name + QStringLiteral(" · ") + unitText(unit);
        line.quantity = 1;
        line.unitPrice = unit.sellingPrice >= 1 ? unit.sellingPrice : option.price;
        line.totalPrice = line.unitPrice;
        line.productId = option.id;
        line.unitId = unit.id;
        // The lines are taken from the job as it is now, not as it was when the sheet opened, so a
        // change made in between is kept.
        QList<JobItemModel> lines = self->m_job->items;
        lines.append(line);
        self->saveLines(lines);
    });
    sheet->open(this);
}

void JobDetailScreen::addLine(const JobCatalogOption &option, qint64 unitPrice)
{
    const bool service = option.kind == QLatin1String(JobItemModel::kService);
    // A product is limited by its stock, and an unknown stock counts as 0. Services have no stock
    // and get a fixed ceiling.
    const qint64 maximum = service ? 9999 : option.stock.value_or(0);
    QPointer<JobDetailScreen> self = this;
    showQuantitySheet(this, 1, service, maximum, option.name, [self, option, unitPrice, service](auto quantity) {
        if (!self || !quantity || *quantity < 1 || !self->m_job)
            return;
        JobItemModel line;
        line.id = newLineId();
        line.jobId = self->m_jobId;
        line.itemType = option.kind;
        line.itemName = option.name;
        line.quantity = *quantity;
        line.unitPrice = unitPrice;
        // Three at 1500 give a total of 4500.
        line.totalPrice = *quantity * unitPrice;
        // The catalogue id goes into the field for its kind; the other stays unset.
        if (service)
            line.storeServiceId = option.id;
        else
            line.productId = option.id;
        // A new service line is credited to the signed-in user, which pickPerformer() can change
        // later. Products get no performer.
        if (service && !self->userId().isEmpty())
            line.performedBy = self->userId();
        QList<JobItemModel> lines = self->m_job->items;
        lines.append(line);
        self->saveLines(lines);
    });
}

void JobDetailScreen::pickPerformer(const QString &lineId)
{
    if (!m_job || m_job->isClosed() || m_busy || m_workers.isEmpty())
        return;
    // Stays empty when the line has no performer, and then no entry is ticked.
    std::optional<QString> current;
    for (const JobItemModel &item : m_job->items)
        if (item.id == lineId)
            current = item.performedBy;
    QList<JobChoiceSheet::Entry> entries;
    for (const auto &[id, name] : m_workers) {
        JobChoiceSheet::Entry entry;
        entry.name = name;
        entry.checked = current && *current == id;
        entries.append(entry);
    }
    auto *sheet = new JobChoiceSheet(this, JobsStrings::of(this).whoDidThis(), entries, 0.7);
    sheet->setObjectName(QStringLiteral("performerSheet"));
    m_choices = sheet;
    QPointer<JobDetailScreen> self = this;
    // A session change can rebuild m_workers while the sheet is open; the copy keeps the index
    // pointing at the name that was shown.
    const QList<QPair<QString, QString>> workers = m_workers;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, workers, lineId](bool accepted) {
        if (!self || !accepted || !sheet->chosen() || !self->m_job)
            return;
        const QString chosen = workers.value(*sheet->chosen()).first;
        QList<JobItemModel> lines = self->m_job->items;
        // If the line has been removed meanwhile, nothing matches and the lines are saved as they
        // are.
        for (JobItemModel &item : lines)
            if (item.id == lineId)
                item.performedBy = chosen;
        self->saveLines(lines);
    });
    sheet->open(this);
}

// Saves the remaining lines at once, without asking. An id that matches no line leaves the list
// the same.
void JobDetailScreen::removeItem(const QString &lineId)
{
    if (!m_job || m_job->isClosed() || m_busy)
        return;
    QList<JobItemModel> lines;
    for (const JobItemModel &item : m_job->items)
        if (item.id != lineId)
            lines.append(item);
    saveLines(lines);
}

// Takes the job's complete list of lines, not just the changed one: leaving a line out is how
// removeItem() removes it.
void JobDetailScreen::saveLines(const QList<JobItemModel> &lines)
{
    const QString jobId = m_jobId;
    const QString store = storeId();
    const std::shared_ptr<JobRepository> jobs = m_deps.jobs;
    run([jobs, jobId, store, lines] { jobs->saveItems(jobId, store, lines); });
}

void JobDetailScreen::addPayment()
{
    if (!m_job || m_job->isClosed() || m_busy)
        return;
    // The balance is both the amount proposed and the maximum given to the prompt, so a balance of
    // 6000 opens it at 6000 for the user to lower.
    const qint64 balance = m_job->balance();
    QPointer<JobDetailScreen> self = this;
    askAmount(JobsStrings::of(this).depositAmount(), balance, balance, [self](std::optional<qint64> amount) {
        // A payment of zero is dropped without a message.
        if (!self || !amount || *amount <= 0)
            return;
        const QString jobId = self->m_jobId;
        const QString store = self->storeId();
        const std::shared_ptr<JobRepository> jobs = self->m_deps.jobs;
        const qint64 paid = *amount;
        self->run([jobs, jobId, store, paid] { jobs->addPayment(jobId, store, paid); });
    });
}

void JobDetailScreen::setDiscount()
{
    if (!m_job || m_job->isClosed() || m_busy)
        return;
    QPointer<JobDetailScreen> self = this;
    askAmount(JobsStrings::of(this).discountAmount(), m_job->discountAmount, m_job->itemsTotal(),
              [self](std::optional<qint64> amount) {
                  // Zero is accepted here, unlike for a payment, since it takes an existing
                  // discount away. The maximum given to the prompt is the items' total.
                  if (!self || !amount)
                      return;
                  const QString jobId = self->m_jobId;
                  const QString store = self->storeId();
                  const std::shared_ptr<JobRepository> jobs = self->m_deps.jobs;
                  const qint64 discount = *amount;
                  self->run([jobs, jobId, store, discount] { jobs->updateMeta(jobId, store, discount); });
              });
}

void JobDetailScreen::setStatus(const QString &status)
{
    // Only the completed status blocks the change, where the other flows test isClosed(). A
    // cancelled job can therefore be given another status.
    if (!m_job || m_busy || m_job->status == QLatin1String(JobModel::kCompleted))
        return;
    const QString jobId = m_jobId;
    const QString store = storeId();
    const std::shared_ptr<JobRepository> jobs = m_deps.jobs;
    run([jobs, jobId, store, status] { jobs->setStatus(jobId, store, status); });
}

void JobDetailScreen::cancelJob()
{
    if (!m_job || m_job->isClosed() || m_busy)
        return;
    const JobsStrings s = JobsStrings::of(this);
    QPointer<JobDetailScreen> self = this;
    // The callback starts the change only on "Yes"; any other answer leaves the job as it was.
    auto *dialog = KivoConfirmDialog::ask(this, {s.cancelJobTitle(), s.cancelJobMessage(), s.no(), s.yes(), true},
                                          [self](bool yes) {
                                              if (!yes || !self)
                                                  return;
                                              const QString jobId = self->m_jobId;
                                              const QString store = self->storeId();
                                              const std::shared_ptr<JobRepository> jobs = self->m_deps.jobs;
                                              self->run([jobs, jobId, store] { jobs->cancelJob(jobId, store); });
                                          });
    dialog->setObjectName(QStringLiteral("cancelJobDialog"));
}

void JobDetailScreen::complete()
{
    // A checkout needs at least one line and nothing left to pay. A balance of exactly 0 passes; 1
    // does not.
    if (!m_job || m_job->isClosed() || m_busy || m_job->items.isEmpty() || m_job->balance() > 0)
        return;
    const JobsStrings s = JobsStrings::of(this);
    QPointer<JobDetailScreen> self = this;
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.completeCheckout(), s.checkoutMessage(money(m_job->total())), s.no(), s.yes(), false},
        [self](bool yes) {
            if (!yes || !self)
                return;
            const QString jobId = self->m_jobId;
            // The sale needs a salesperson even when nobody is signed in, so a fixed word takes
            // the place of the id.
            const QString salesperson = self->userId().isEmpty() ? QStringLiteral("unknown") : self->userId();
            const std::optional<StoreModel> store = self->m_deps.session->store();
            const QString storeName = store ? store->name : QString();
            const std::shared_ptr<JobRepository> jobs = self->m_deps.jobs;
            bool completed = false;
            // completed is captured by reference, which works only because run() calls the
            // operation before it returns.
            const bool ran = self->run([jobs, jobId, salesperson, storeName, &completed] {
                const std::optional<JobModel> done = jobs->completeJob(jobId, salesperson, storeName);
                // The repository can return without throwing and still not have completed the job,
                // so the status it gives back is checked as well.
                completed = done && done->status == QLatin1String(JobModel::kCompleted);
            });
            // self is tested again because run() emits reloaded(), and whoever listens may have
            // closed the page.
            if (ran && completed && self)
                kivoShowSnackBar(self, JobsStrings::of(self).jobCompleted(), KivoSnack::success);
        });
    dialog->setObjectName(QStringLiteral("checkoutDialog"));
}
