#pragma once

#include "core/models/customer_model.h"
#include "core/models/store_model.h"
#include "core/storage/database/ops_support.h"
#include "core/widgets/kivo_page.h"

#include <QColor>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class CustomerListModel;
class CustomerRepository;
class KivoCardList;
class Navigator;
class KivoTextField;
class Session;

// The colour of a customer's trust level: "good" green, "slow" amber, "defaulted" red, any
// other level grey.
QColor customerTrustColour(const QString &trustLevel);

// Every customer of the current store, biggest debt first, searchable by name or phone (the
// lower-cased trimmed text contained in the lower-cased name or phone). A tap opens the
// customer's profile. Debts show only to members allowed to view the credit book. Follows
// the customers table by itself; without a current store the page shows its loader.
class CustomersListScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<const Session> session;
        std::shared_ptr<Navigator> navigator; // where a customer's row leads
    };

    explicit CustomersListScreen(Dependencies deps, QWidget *parent = nullptr);

    KivoTextField *searchField() const { return m_search; }
    QString query() const { return m_query; }
    // The customers shown, in order (none before the first read).
    std::optional<QList<CustomerModel>> shown() const;
    // The rows shown and the list painting them (none before the store is known).
    CustomerListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
    bool showsDebts() const;
    void openCustomer(const CustomerModel &customer);

protected:
    void retranslate() override;

private:
    void watchStore();
    void rebuildList();

    Dependencies m_deps;
    QString m_storeId;
    QString m_query;
    OpsWatch<QList<CustomerModel>> m_watch;
    std::optional<QList<CustomerModel>> m_customers;
    KivoTextField *m_search = nullptr;
    QWidget *m_listHost = nullptr;
    QWidget *m_state = nullptr; // the loader or the no-customers line
    CustomerListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
};
