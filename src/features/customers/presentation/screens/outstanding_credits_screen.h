#pragma once

#include "core/models/credit_transaction_model.h"
#include "core/models/customer_model.h"
#include "core/storage/database/ops_support.h"
#include "core/widgets/kivo_page.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class CustomerListModel;
class CustomerRepository;
class Navigator;
class KivoButton;
class KivoCardList;
class KivoEmptyState;
class KivoFilterChip;
class QLabel;
class QScrollArea;
class Session;

// The current store's credit book: the customers who owe, under the total they owe, filtered by
// the state of their credits ("all": a debt above 0; "outstanding" / "partial": at least one
// credit in that state; "settled": credits, all settled). A tap opens the customer's profile on
// its credit tab; the add button (with "can_record_credit") opens the record-credit page.
// Without "can_view_credit" only the no-permission page shows. Follows the customers and
// credits tables by itself.
class OutstandingCreditsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<const Session> session;
        std::shared_ptr<Navigator> navigator; // where a customer's row leads
    };

    explicit OutstandingCreditsScreen(Dependencies deps, QWidget *parent = nullptr);

    static QStringList filterKeys();
    QString filter() const { return m_filter; }
    void setFilter(const QString &key);
    // The customers kept by the filter, in debt order (none before the first read).
    std::optional<QList<CustomerModel>> kept() const;
    bool mayView() const;
    bool mayRecord() const;
    // The rows of the customers kept, and the list painting them (none while the book does
    // not show).
    CustomerListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
    QList<KivoFilterChip *> chips() const { return m_chips; }
    KivoButton *addButton() const { return m_add; }
    QLabel *totalLabel() const { return m_total; }
    void openCustomer(const CustomerModel &customer);
    void addCredit();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchStore();
    void rebuild();
    void buildBook();
    void fillChips();
    void placeAddButton();

    Dependencies m_deps;
    QString m_storeId;
    QString m_filter = QStringLiteral("all");
    OpsWatch<QList<CustomerModel>> m_customersWatch;
    OpsWatch<QList<CreditTransactionModel>> m_creditsWatch;
    std::optional<QList<CustomerModel>> m_customers;
    std::optional<QList<CreditTransactionModel>> m_credits;
    QString m_shownTotal;
    // What the body shows: "loading", "locked" or "book".
    QString m_shown;
    CustomerListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    QList<KivoFilterChip *> m_chips;
    QScrollArea *m_chipsScroll = nullptr;
    KivoButton *m_add = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_count = nullptr;
    KivoEmptyState *m_empty = nullptr;
    QWidget *m_room = nullptr; // the room under the list for the add button
};
