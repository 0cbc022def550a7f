#include "features/services/presentation/screens/job_detail_screen.h"

#include "core/error/guarded.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/presentation/quantity_sheet.h"
#include "features/employees/data/repositories/employee_repository.h"
#include "features/services/data/repositories/job_repository.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/services_widgets.h"
#include "features/services/presentation/widgets/job_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// A flat text button wearing `look` (a link button in one colour), with an optional standard
// icon in `colour` before the text.
QPushButton *linkTextButton(const QString &text, AppStyle::Look look, const QColor &colour, const QString &icon,
                            const QString &name, const KivoTextStyle &style = AppTextStyles::label())
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setFlat(true);
    b->setFont(style.font());
    if (!icon.isEmpty())
        b->setIcon(servicesIcon(icon, colour, 18));
    AppStyle::mark(b, look);
    return b;
}

// A card of the page: full width, radius 16, a thin border and 16 inside.
KivoCard *pageCard(QWidget *content, const QString &name)
{
    auto *card = new KivoCard(content);
    card->setObjectName(name);
    card->setPadding(QMargins(16, 16, 16, 16));
    return card;
}

// The inside of a card: a column without margins.
struct CardBody {
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};
CardBody cardBody(int spacing)
{
    CardBody body;
    body.content = new QWidget;
    body.column = new QVBoxLayout(body.content);
    body.column->setContentsMargins(0, 0, 0, 0);
    body.column->setSpacing(spacing);
    return body;
}

// A card's header row: the title in the heading style, then room for a button at its end.
QHBoxLayout *cardHeader(QVBoxLayout *column, const QString &title, const QString &name)
{
    auto *header = new QHBoxLayout;
    QLabel *label = kivoLabel(AppTextStyles::heading4(), std::nullopt, name);
    label->setText(title);
    header->addWidget(label, 1);
    column->addLayout(header);
    return header;
}

QString newLineId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// How a piece is named on a job line and in the choice: its variant, then its IMEI (the
// last six digits are enough to tell two apart), else the start of its id.
QString unitText(const ProductUnit &unit)
{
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
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    // Another member signing in on this window works under their own name.
    connect(m_deps.session.get(), &Session::changed, this, [this] {
        refreshWorkers();
        rebuild();
    });
    rebuild();
    Guarded::startDetached(bootstrap());
}

JobDetailScreen::~JobDetailScreen()
{
    *m_alive = false;
}

QString JobDetailScreen::storeId() const
{
    const std::optional<StoreModel> store = m_deps.session->store();
    return store ? store->id : QString();
}

QString JobDetailScreen::money(qint64 amount) const
{
    return m_deps.session->currency().format(amount);
}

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
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    // The store's members.
    const QString store = storeId();
    if (!store.isEmpty()) {
        const auto members = co_await deps.employees->getEmployees(store);
        if (!*alive)
            co_return;
        if (members) {
            const QString fallback = JobsStrings::of(this).worker();
            for (const EmployeeModel &member : *members) {
                QString name = member.fullName.value_or(QString());
                if (name.trimmed().isEmpty())
                    name = member.email && !member.email->isEmpty() ? *member.email : fallback;
                m_members.append({member.id, name});
            }
        }
    }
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

void JobDetailScreen::refreshWorkers()
{
    // The signed-in user: a worker of their own jobs, named as the store names them.
    m_workers.clear();
    if (!userId().isEmpty())
        m_workers.append({userId(), userName()});
    for (const auto &[id, name] : m_members) {
        bool replaced = false;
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

bool JobDetailScreen::run(const std::function<void()> &operation)
{
    if (m_busy)
        return false;
    m_busy = true;
    bool done = false;
    try {
        operation();
        m_job = m_deps.jobs->getJob(m_jobId);
        done = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << "[JobDetail] a change failed:" << error.what();
        kivoShowSnackBar(this, JobsStrings::of(this).failed(), KivoQColors::failure);
    }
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

void JobDetailScreen::rebuild()
{
    const JobsStrings s = JobsStrings::of(this);
    setTitle(m_job ? m_job->displayTitle() : s.jobTitle());
    m_cancel = nullptr;
    m_chips.clear();
    m_banner = nullptr;
    m_addItem = nullptr;
    m_itemRows.clear();
    m_removeButtons.clear();
    m_performers.clear();
    m_deposit = nullptr;
    m_paymentRows.clear();
    m_editDiscount = nullptr;
    m_amounts.clear();
    m_note = nullptr;
    m_checkout = nullptr;
    if (m_bar) {
        m_bar->deleteLater();
        m_bar->hide();
        m_bar = nullptr;
    }
    if (!m_job) {
        m_column = {};
        setBody(new KivoLoading(36));
        return;
    }
    // The column stays while the job is shown: a change keeps the place the user scrolled to.
    int scrolled = 0;
    if (!m_column.root || body() != m_column.root) {
        m_column = makeColumn(KivoPage::kFormWidth, QStringLiteral("jobColumn"));
        m_column.layout->setContentsMargins(0, 12, 0, 120);
        m_column.layout->setSpacing(14);
        setBody(m_column.root);
    } else {
        scrolled = m_column.root->verticalScrollBar()->value();
        clearLayout(m_column.layout);
    }
    m_column.layout->addWidget(headerCard());
    m_column.layout->addWidget(itemsCard());
    m_column.layout->addWidget(paymentsCard());
    m_column.layout->addWidget(totalsCard());
    m_column.layout->addStretch(1);
    m_column.root->verticalScrollBar()->setValue(scrolled);
    if (!m_job->isClosed())
        buildBar();
    placeBar();
}

QWidget *JobDetailScreen::headerCard()
{
    const JobsStrings s = JobsStrings::of(this);
    const JobModel &job = *m_job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    auto *first = new QHBoxLayout;
    auto *title = new KivoElidedLabel;
    title->setObjectName(QStringLiteral("jobHeaderTitle"));
    title->setFont(AppTextStyles::heading3().font());
    title->setFullText(job.displayTitle());
    first->addWidget(title, 1);
    if (!job.isClosed()) {
        m_cancel = linkTextButton(s.cancel(), AppStyle::Look::dangerLinkButton, KivoQColors::failure, QString(),
                                  QStringLiteral("cancelJob"));
        m_cancel->setEnabled(!m_busy);
        connect(m_cancel, &QPushButton::clicked, this, [this] { cancelJob(); });
        first->addWidget(m_cancel, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);
    const QString customer = job.customerName.value_or(QString());
    if (!customer.isEmpty()) {
        QString line = customer;
        const QString phone = job.customerPhone.value_or(QString());
        if (!phone.isEmpty())
            line += QStringLiteral(" · ") + phone;
        QLabel *who = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("jobCustomerLine"));
        who->setText(line);
        column->addWidget(who);
    }
    if (job.status == QLatin1String(JobModel::kCompleted)) {
        auto *banner = new QWidget;
        banner->setObjectName(QStringLiteral("completedBanner"));
        banner->setAttribute(Qt::WA_StyledBackground);
        AppStyle::mark(banner, AppStyle::Look::successPanel);
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new ServicesGlyph(QStringLiteral("check_circle"), 20, KivoQColors::success));
        QLabel *word = kivoLabel(AppTextStyles::label(), KivoQColors::success, QStringLiteral("completedWord"));
        word->setText(s.completed());
        row->addWidget(word, 1);
        m_banner = banner;
        column->addWidget(banner);
    } else {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (const char *value : {JobModel::kOpen, JobModel::kInProgress, JobModel::kReady}) {
            const QString status = QString::fromLatin1(value);
            auto *chip =
                new KivoFilterChip(s.status(status), job.status == status, [this, status] { setStatus(status); });
            chip->setObjectName(QStringLiteral("statusChip_") + status);
            chip->setSelectedColor(KivoQColors::accent);
            chip->setEnabled(!m_busy);
            m_chips.append(chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
    return pageCard(content, QStringLiteral("jobHeaderCard"));
}

QWidget *JobDetailScreen::itemsCard()
{
    const JobsStrings s = JobsStrings::of(this);
    const JobModel &job = *m_job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    QHBoxLayout *header = cardHeader(column, s.items(), QStringLiteral("itemsHeader"));
    if (!job.isClosed()) {
        m_addItem = linkTextButton(s.add(), AppStyle::Look::linkButton, KivoQColors::accent, QStringLiteral("add"),
                                   QStringLiteral("addItem"));
        m_addItem->setEnabled(!m_busy);
        connect(m_addItem, &QPushButton::clicked, this, [this] { addItem(); });
        header->addWidget(m_addItem);
    }
    if (job.items.isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("noItems"));
        none->setText(s.noItems());
        column->addWidget(none);
    }
    for (const JobItemModel &item : job.items)
        column->addWidget(itemRow(item));
    return pageCard(content, QStringLiteral("jobItemsCard"));
}

QWidget *JobDetailScreen::itemRow(const JobItemModel &item)
{
    const JobsStrings s = JobsStrings::of(this);
    const bool closed = m_job->isClosed();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("itemRow_") + item.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    QLabel *name = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("itemName"));
    name->setText(item.itemName);
    name->setWordWrap(true);
    left->addWidget(name);
    QLabel *detail = kivoLabel(AppTextStyles::caption(), KivoQColors::muted, QStringLiteral("itemDetail"));
    detail->setText(QStringLiteral("%1 × %2").arg(item.quantity).arg(money(item.unitPrice)));
    left->addWidget(detail);

    QWidget *performer = nullptr;
    if (item.isService()) {
        const std::optional<QString> worker = workerName(item.performedBy);
        if (worker && closed) {
            QLabel *by = kivoLabel(AppTextStyles::caption().withWeight(600), KivoQColors::information,
                                   QStringLiteral("performer"));
            by->setText(s.performedBy(*worker));
            performer = by;
        } else if (!closed) {
            const QString itemId = item.id;
            QPushButton *link =
                worker
                    ? linkTextButton(s.performedBy(*worker), AppStyle::Look::infoInlineLink, KivoQColors::information,
                                     QString(), QStringLiteral("performer"), AppTextStyles::caption().withWeight(600))
                    : linkTextButton(s.assignWorker(), AppStyle::Look::inlineLink, KivoQColors::accent, QString(),
                                     QStringLiteral("performer"), AppTextStyles::caption().withWeight(600));
            link->setEnabled(!m_busy);
            connect(link, &QPushButton::clicked, this, [this, itemId] { pickPerformer(itemId); });
            performer = link;
        }
        if (performer)
            left->addWidget(performer, 0, Qt::AlignLeft);
    }
    m_performers.append(performer);
    line->addLayout(left, 1);

    QLabel *total = kivoLabel(AppTextStyles::label().withWeight(700), std::nullopt, QStringLiteral("itemTotal"));
    total->setText(money(item.totalPrice));
    line->addWidget(total, 0, Qt::AlignVCenter);
    if (!closed) {
        auto *remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removeItem"));
        remove->setIcon(servicesIcon(QStringLiteral("close"), KivoQColors::muted, 18));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFixedSize(28, 28);
        AppStyle::mark(remove, AppStyle::Look::smallRoundIconButton);
        remove->setEnabled(!m_busy);
        const QString itemId = item.id;
        connect(remove, &QPushButton::clicked, this, [this, itemId] { removeItem(itemId); });
        m_removeButtons.append(remove);
        line->addWidget(remove, 0, Qt::AlignVCenter);
    }
    m_itemRows.append(row);
    return row;
}

QWidget *JobDetailScreen::paymentsCard()
{
    const JobsStrings s = JobsStrings::of(this);
    const JobModel &job = *m_job;
    const CardBody card = cardBody(10);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    QHBoxLayout *header = cardHeader(column, s.payments(), QStringLiteral("paymentsHeader"));
    if (!job.isClosed() && job.balance() > 0) {
        m_deposit = linkTextButton(s.deposit(), AppStyle::Look::linkButton, KivoQColors::accent, QStringLiteral("add"),
                                   QStringLiteral("addDeposit"));
        m_deposit->setEnabled(!m_busy);
        connect(m_deposit, &QPushButton::clicked, this, [this] { addPayment(); });
        header->addWidget(m_deposit);
    }
    if (job.payments.isEmpty()) {
        QLabel *none = kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("noPayments"));
        none->setText(s.noPayments());
        column->addWidget(none);
    }
    for (const JobPaymentModel &payment : job.payments) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("paymentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        QLabel *amount = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("paymentText"));
        amount->setText(money(payment.amount) + QStringLiteral("  ·  ") + payment.method);
        line->addWidget(amount, 1);
        QLabel *date = kivoLabel(AppTextStyles::caption(), KivoQColors::muted, QStringLiteral("paymentDate"));
        date->setText(shortDate(payment.paidAt.toLocalTime().date(), s.isFrench()));
        line->addWidget(date);
        m_paymentRows.append(row);
        column->addWidget(row);
    }
    return pageCard(content, QStringLiteral("jobPaymentsCard"));
}

QWidget *JobDetailScreen::totalsCard()
{
    const JobsStrings s = JobsStrings::of(this);
    const JobModel &job = *m_job;
    const CardBody card = cardBody(8);
    QWidget *content = card.content;
    QVBoxLayout *column = card.column;
    const auto addRow = [&](const QString &key, const QString &label, const QString &amount, bool bold,
                            std::optional<QColor> colour, QWidget *extra = nullptr) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        QLabel *left = kivoLabel(bold ? AppTextStyles::label().withWeight(700) : AppTextStyles::bodyMedium(),
                                 bold ? std::optional<QColor>() : std::optional<QColor>(KivoQColors::muted));
        left->setText(label);
        line->addWidget(left, 1);
        QLabel *right = kivoLabel(bold ? AppTextStyles::label().withWeight(700) : AppTextStyles::bodyMedium(), colour,
                                  QStringLiteral("amount_") + key);
        right->setText(amount);
        line->addWidget(right);
        if (extra)
            line->addWidget(extra);
        m_amounts.append({key, right});
        column->addLayout(line);
    };
    addRow(QStringLiteral("subtotal"), s.subtotal(), money(job.itemsTotal()), false, std::nullopt);
    if (!job.isClosed()) {
        m_editDiscount = new QPushButton;
        m_editDiscount->setObjectName(QStringLiteral("editDiscount"));
        m_editDiscount->setIcon(servicesIcon(QStringLiteral("edit"), KivoQColors::accent, 16));
        m_editDiscount->setFlat(true);
        m_editDiscount->setCursor(Qt::PointingHandCursor);
        m_editDiscount->setFixedSize(24, 24);
        AppStyle::mark(m_editDiscount, AppStyle::Look::flatButton);
        m_editDiscount->setEnabled(!m_busy);
        connect(m_editDiscount, &QPushButton::clicked, this, [this] { setDiscount(); });
    }
    addRow(QStringLiteral("discount"), s.discount(), QStringLiteral("- ") + money(job.discountAmount), false,
           std::nullopt, m_editDiscount);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    AppStyle::mark(divider, AppStyle::Look::divider);
    column->addWidget(divider);
    addRow(QStringLiteral("total"), s.total(), money(job.total()), true, std::nullopt);
    addRow(QStringLiteral("paid"), s.paid(), money(job.amountPaid), false, std::nullopt);
    addRow(QStringLiteral("balance"), s.balance(), money(job.balance()), true,
           job.balance() == 0 ? KivoQColors::success : KivoQColors::warning);
    return pageCard(content, QStringLiteral("jobTotalsCard"));
}

QLabel *JobDetailScreen::amountLabel(const QString &row) const
{
    for (const auto &[key, label] : m_amounts)
        if (key == row)
            return label;
    return nullptr;
}

void JobDetailScreen::buildBar()
{
    const JobsStrings s = JobsStrings::of(this);
    const JobModel &job = *m_job;
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("checkoutBar"));
    // The page's own colour behind the note and the button: the cards scrolling under stay hidden.
    m_bar->setAttribute(Qt::WA_StyledBackground);
    AppStyle::mark(m_bar, AppStyle::Look::page);
    auto *column = new QVBoxLayout(m_bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool hasLines = !job.items.isEmpty();
    if (hasLines && job.balance() > 0) {
        auto *note = new KivoTint(s.recordRemaining(money(job.balance())), m_bar);
        m_note = note;
        m_note->setObjectName(QStringLiteral("remainingNote"));
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setWordWrap(true);
        m_note->setFont(AppTextStyles::bodySmall().withWeight(600).font());
        // Amber at 12 % over the page, opaque: the lines scrolling under the bar stay hidden.
        const QColor page = AppTheme::of(this).scaffoldBackground;
        const QColor tint = QColor::fromRgbF(page.redF() * 0.88f + KivoQColors::warning.redF() * 0.12f,
                                             page.greenF() * 0.88f + KivoQColors::warning.greenF() * 0.12f,
                                             page.blueF() * 0.88f + KivoQColors::warning.blueF() * 0.12f);
        note->setTextColour(KivoQColors::warning);
        note->setFill(tint);
        note->setRadius(10);
        note->setPadding(12, 8);
        column->addWidget(m_note);
    }
    m_checkout = new KivoButton(m_busy ? s.working() : s.completeCheckout(), {}, m_bar);
    m_checkout->setObjectName(QStringLiteral("completeCheckout"));
    m_checkout->setColor(KivoQColors::accent);
    // Taken only with lines and nothing owed; otherwise it looks the same and does nothing.
    if (hasLines && job.balance() == 0 && !m_busy)
        m_checkout->setOnPressed([this] { complete(); });
    column->addWidget(m_checkout);
    m_bar->show();
}

void JobDetailScreen::placeBar()
{
    if (!m_bar)
        return;
    const int w = std::max(0, width() - 32);
    const int h =
        m_bar->layout()->heightForWidth(w) > 0 ? m_bar->layout()->heightForWidth(w) : m_bar->sizeHint().height();
    m_bar->setGeometry(16, height() - h - 16, w, h);
    m_bar->raise();
}

void JobDetailScreen::resizeEvent(QResizeEvent *event)
{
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
    QPointer<JobDetailScreen> self = this;
    m_prompt = JobAmountPrompt::ask(this, options, [self, done = std::move(done)](std::optional<qint64> amount) {
        if (self && done)
            done(amount);
    });
}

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
        entry.line = service && option.price < 1 ? s.setPriceAtAdd() : money(option.price);
        entries.append(entry);
    }
    auto *sheet = new JobChoiceSheet(this, s.addItem(), entries, 0.7);
    sheet->setObjectName(QStringLiteral("addItemSheet"));
    m_choices = sheet;
    QPointer<JobDetailScreen> self = this;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, options](bool accepted) {
        if (!self || !accepted || !sheet->chosen())
            return;
        const JobCatalogOption option = options.value(*sheet->chosen());
        const bool service = option.kind == QLatin1String(JobItemModel::kService);
        if (service && option.price < 1) {
            const JobsStrings texts = JobsStrings::of(self);
            self->askAmount(texts.priceFor(option.name), std::nullopt, std::nullopt,
                            [self, option](std::optional<qint64> price) {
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
            if (pieces) {
                self->pickUnit(option, *pieces);
                return;
            }
        }
        self->addLine(option, option.price);
    });
    sheet->open(this);
}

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
        entry.line = money(unit.sellingPrice >= 1 ? unit.sellingPrice : option.price);
        entries.append(entry);
    }
    auto *sheet = new JobChoiceSheet(this, s.whichHandset(), entries, 0.7);
    sheet->setObjectName(QStringLiteral("unitSheet"));
    m_choices = sheet;
    QPointer<JobDetailScreen> self = this;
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
        QList<JobItemModel> lines = self->m_job->items;
        lines.append(line);
        self->saveLines(lines);
    });
    sheet->open(this);
}

void JobDetailScreen::addLine(const JobCatalogOption &option, qint64 unitPrice)
{
    const bool service = option.kind == QLatin1String(JobItemModel::kService);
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
        line.totalPrice = *quantity * unitPrice;
        if (service)
            line.storeServiceId = option.id;
        else
            line.productId = option.id;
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
    const QList<QPair<QString, QString>> workers = m_workers;
    connect(sheet, &KivoSheetContent::finished, this, [self, sheet, workers, lineId](bool accepted) {
        if (!self || !accepted || !sheet->chosen() || !self->m_job)
            return;
        const QString chosen = workers.value(*sheet->chosen()).first;
        QList<JobItemModel> lines = self->m_job->items;
        for (JobItemModel &item : lines)
            if (item.id == lineId)
                item.performedBy = chosen;
        self->saveLines(lines);
    });
    sheet->open(this);
}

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
    const qint64 balance = m_job->balance();
    QPointer<JobDetailScreen> self = this;
    askAmount(JobsStrings::of(this).depositAmount(), balance, balance, [self](std::optional<qint64> amount) {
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
            const QString salesperson = self->userId().isEmpty() ? QStringLiteral("unknown") : self->userId();
            const std::optional<StoreModel> store = self->m_deps.session->store();
            const QString storeName = store ? store->name : QString();
            const std::shared_ptr<JobRepository> jobs = self->m_deps.jobs;
            bool completed = false;
            const bool ran = self->run([jobs, jobId, salesperson, storeName, &completed] {
                const std::optional<JobModel> done = jobs->completeJob(jobId, salesperson, storeName);
                completed = done && done->status == QLatin1String(JobModel::kCompleted);
            });
            if (ran && completed && self)
                kivoShowSnackBar(self, JobsStrings::of(self).jobCompleted(), KivoSnack::success);
        });
    dialog->setObjectName(QStringLiteral("checkoutDialog"));
}
