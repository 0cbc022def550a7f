#include "features/dashboard/presentation/widgets/owner_more_page.h"

#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/storage/database/app_database.h"
#include "core/storage/secure_storage_service.h"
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
    if (m_deps.stores)
        connect(m_deps.stores, &StateHolderBase::stateChanged, this, &OwnerMorePage::rebuild);
    loadEmployeeId();
    if (const auto store = currentStore())
        loadSellsPhones(store->id);
    rebuild();
}

std::optional<StoreModel> OwnerMorePage::currentStore() const
{
    return m_deps.stores ? m_deps.stores->state().currentStore() : std::nullopt;
}

void OwnerMorePage::rebuild()
{
    const std::optional<StoreModel> store = currentStore();
    if (store && !store->id.isEmpty() && store->id != m_checkedStoreId.value_or(QString())) {
        // Checked after the frame that noticed the store.
        QPointer<OwnerMorePage> self = this;
        const QString id = store->id;
        QTimer::singleShot(0, this, [self, id] {
            if (self && id != self->m_checkedStoreId.value_or(QString()))
                self->loadSellsPhones(id);
        });
    }
    m_list->setItems(ownerMoreEntries(store, m_facts, DashboardStrings::of(this)));
}

void OwnerMorePage::loadEmployeeId()
{
    if (!m_deps.storage)
        return;
    Guarded::startDetached(
        [](QPointer<OwnerMorePage> self, std::shared_ptr<SecureStorageService> storage) -> QCoro::Task<> {
            std::optional<QString> id;
            try {
                id = co_await storage->read(SecureStorageService::employeeIdKey);
            } catch (const std::exception &e) {
                qInfo().noquote() << "[MorePage] employee id unavailable:" << e.what();
            }
            if (!self)
                co_return;
            self->m_facts.employeeId = id && !id->isEmpty() ? id : std::nullopt;
            self->rebuild();
            emit self->factsChanged();
        }(this, m_deps.storage));
}

void OwnerMorePage::loadSellsPhones(const QString &storeId)
{
    if (storeId.isEmpty() || storeId == m_checkedStoreId.value_or(QString()))
        return;
    m_checkedStoreId = storeId;
    if (!m_deps.database)
        return;
    try {
        m_facts.sellsPhones = m_deps.database->sellsPhones(storeId);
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
