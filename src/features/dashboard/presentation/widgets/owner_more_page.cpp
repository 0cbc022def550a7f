/*
 * Keeps the owner's More list in step with the session and with a phones check made per store. A
 * session change rebuilds the entries and then compares the member's id; a new store queues the
 * check, whose answer updates the facts and rebuilds again. Rebuilding often is cheap, since the
 * list ignores equal entries.
 */
#include "features/dashboard/presentation/widgets/owner_more_page.h"

#include "core/session/session.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "features/dashboard/presentation/dashboard_strings.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

OwnerMorePage::OwnerMorePage(Dependencies deps, QWidget *parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("ownerMorePage"));
    m_list = new HomeMenuList(true, m_deps.navigator, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    if (m_deps.session) {
        connect(m_deps.session.get(), &Session::changed, this, &OwnerMorePage::rebuild);
        connect(m_deps.session.get(), &Session::changed, this, &OwnerMorePage::followMember);
        const std::optional<QString> id = m_deps.session->employeeId();
        m_facts.employeeId = id && !id->isEmpty() ? id : std::nullopt;
    }
    // Checked directly here, not through the timer, so the first tiles already reflect the answer.
    if (const auto store = currentStore())
        loadSellsPhones(store->id);
    rebuild();
}

std::optional<StoreModel> OwnerMorePage::currentStore() const
{
    return sessionStore(m_deps.session);
}

void OwnerMorePage::rebuild()
{
    const std::optional<StoreModel> store = currentStore();
    if (store && !store->id.isEmpty() && store->id != m_checkedStoreId.value_or(QString())) {
        // Checked after the frame that noticed the store.
        QPointer<OwnerMorePage> self = this;
        const QString id = store->id;
        QTimer::singleShot(0, this, [self, id] {
            // Several rebuilds may queue this before the first one runs; comparing again drops the
            // others once the store is marked as checked.
            if (self && id != self->m_checkedStoreId.value_or(QString()))
                self->loadSellsPhones(id);
        });
    }
    m_list->setItems(ownerMoreEntries(store, m_facts, DashboardStrings::of(this)));
}

void OwnerMorePage::followMember()
{
    // Called only through the session's signal, which is connected only when a session exists, so
    // the pointer is not tested.
    const std::optional<QString> id = m_deps.session->employeeId();
    const std::optional<QString> employeeId = id && !id->isEmpty() ? id : std::nullopt;
    if (employeeId == m_facts.employeeId)
        return;
    m_facts.employeeId = employeeId;
    rebuild();
    emit factsChanged();
}

void OwnerMorePage::loadSellsPhones(const QString &storeId)
{
    if (storeId.isEmpty() || storeId == m_checkedStoreId.value_or(QString()))
        return;
    // Marked before the rebuild below, which would otherwise queue the same check again. Without a
    // stock source the store stays marked and the flag unchanged.
    m_checkedStoreId = storeId;
    if (!m_deps.stock)
        return;
    try {
        m_facts.sellsPhones = m_deps.stock->sellsPhones(storeId);
    } catch (const std::exception &e) {
        // Tried again at the next build; the flag stays as it was.
        qInfo().noquote() << "[MorePage] phones check failed:" << e.what();
        m_checkedStoreId.reset();
        return;
    }
    rebuild();
    emit factsChanged();
}

void OwnerMorePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}
