/*
 * Shows what each worker earned in commission at the current store. load() asks the repository for
 * the rows, stores either them or an error text, and rebuild() draws the one body that shownBody()
 * picks from that state. Several loads can overlap, since opening, the retry button and a pull
 * each start one; a generation counter lets only the newest change the screen. A shared flag tells
 * a load that resumes late that the screen is gone.
 */
#include "features/services/presentation/screens/commissions_screen.h"

#include "core/error/guarded.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/kivo_qcolors.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/shimmer_loading.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/screens/services_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

} // namespace

// ---- one worker ---------------------------------------------------------------------------

CommissionCard::CommissionCard(const CommissionRow &row, QWidget *parent) : QWidget(parent), m_row(row)
{
    // The texts are formatted once, here. A card does not follow a later change of language or
    // currency; the screen makes new cards in rebuild() instead.
    setObjectName(QStringLiteral("commissionCard"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    m_name = kivoLabel(AppTextStyles::heading4(), std::nullopt, QStringLiteral("commissionName"), this);
    m_name->setText(row.name);
    m_name->setWordWrap(true);
    text->addWidget(m_name);
    m_line = kivoLabel(AppTextStyles::bodySmall(), QColor::fromRgba(KivoColors::secondaryText),
                       QStringLiteral("commissionLine"), this);
    // A row with 3 services, its revenue as money and a rate text of "10" reads "3 services ·
    // <revenue> · 10%".
    m_line->setText(
        JobsStrings(l10nOf(this))
            .commissionLine(row.serviceCount, kivoMoney(row.revenue), CommissionRow::rateText(row.commissionRate)));
    text->addWidget(m_line);
    // The texts take all the spare width, which keeps the amount at the end and lets a long name
    // wrap.
    line->addLayout(text, 1);
    m_commission = kivoLabel(AppTextStyles::label().withSize(16).withWeight(700), KivoQColors::accent,
                             QStringLiteral("commissionAmount"), this);
    m_commission->setText(kivoMoney(row.commission));
    line->addWidget(m_commission, 0, Qt::AlignVCenter);
}

QString CommissionCard::nameText() const
{
    return m_name->text();
}

QString CommissionCard::lineText() const
{
    return m_line->text();
}

QString CommissionCard::commissionText() const
{
    return m_commission->text();
}

// ---- the report ---------------------------------------------------------------------------

CommissionsScreen::CommissionsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("commissionsScreen"));
    rebuild();
    startLoad();
}

// A load still waiting holds its own share of this flag, so it can read it after the screen is
// destroyed.
CommissionsScreen::~CommissionsScreen()
{
    *m_alive = false;
}

// The order decides. Rows from an earlier load are kept when a new one starts or fails, so loading
// and error must be tested before the rows.
CommissionsScreen::Body CommissionsScreen::shownBody() const
{
    if (m_loading)
        return Body::loading;
    if (m_error)
        return Body::error;
    if (m_rows.isEmpty())
        return Body::empty;
    return Body::list;
}

// For callers that cannot await, such as the constructor and the buttons; the end of the load is
// told by loaded().
void CommissionsScreen::startLoad()
{
    Guarded::startDetached(load());
}

QCoro::Task<> CommissionsScreen::load()
{
    // Taken before the store is checked, so that even a call without a store makes an earlier
    // pending answer out of date.
    const quint64 generation = ++m_generation;
    const std::optional<StoreModel> store = m_deps.session->store();
    // No request is made; the screen shows the error body, whose retry button looks for a store
    // again.
    if (!store) {
        m_loading = false;
        m_error = JobsStrings::of(this).noCommissionData();
        rebuild();
        emit loaded();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    rebuild();
    // These copies live in the coroutine, so the flag and the repository outlast the screen while
    // the request is under way.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<ServiceRepository> services = m_deps.services;
    const auto result = co_await services->getCommissions(store->id);
    // The flag comes first, because m_generation may not be read once the screen is gone. If load
    // 1 is waiting when a pull starts load 2, the answer to 1 is dropped and the placeholder stays
    // until 2 ends.
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    if (result)
        m_rows = *result;
    else
        m_error = failureText(result.error(), JobsStrings::of(this));
    rebuild();
    emit loaded();
}

void CommissionsScreen::retranslate()
{
    rebuild();
}

// Draws the whole body again from the state. The pointers are cleared first, so the accessors
// offer only the widgets of the body now shown.
void CommissionsScreen::rebuild()
{
    const JobsStrings s = JobsStrings::of(this);
    setTitle(s.commissionsTitle());
    m_cards.clear();
    m_errorView = nullptr;
    m_emptyLabel = nullptr;
    m_list = nullptr;
    switch (shownBody()) {
    case Body::loading: {
        auto *placeholder = new ListTileShimmer(6);
        placeholder->setObjectName(QStringLiteral("commissionsLoading"));
        setBody(placeholder);
        return;
    }
    case Body::error: {
        m_errorView = new ServicesCenteredMessage;
        m_errorView->setObjectName(QStringLiteral("commissionsError"));
        m_errorView->set(QStringLiteral("error_outline"), m_error.value_or(QString()), {}, s.retry(),
                         [this] { startLoad(); });
        setBody(m_errorView);
        return;
    }
    case Body::empty: {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        m_emptyLabel =
            kivoLabel(AppTextStyles::bodySmall(), KivoQColors::muted, QStringLiteral("commissionsEmpty"), page);
        m_emptyLabel->setText(s.noCommissionData());
        m_emptyLabel->setAlignment(Qt::AlignCenter);
        m_emptyLabel->setWordWrap(true);
        column->addWidget(m_emptyLabel, 0, Qt::AlignCenter);
        setBody(page);
        return;
    }
    // The list is built after the switch; the other bodies have returned by then.
    case Body::list:
        break;
    }
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("commissionsList"));
    for (const CommissionRow &row : m_rows) {
        auto *card = new CommissionCard(row, this);
        m_cards.append(card);
        column.layout->addWidget(new KivoListItem(card));
    }
    column.layout->addStretch(1);
    m_list = column.root;
    // The list area is new on each rebuild, so the pull has to be attached each time.
    KivoPullToRefresh::attach(m_list, [this] { startLoad(); });
    setBody(m_list);
}
