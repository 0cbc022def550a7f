#pragma once

#include "core/models/change_iou_model.h"
#include "core/models/credit_transaction_model.h"
#include "core/models/customer_model.h"
#include "core/router/navigator.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/sales_ops.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class ChangeIouRepository;
class CustomerRepository;
class KivoButton;
class KivoListItem;
class KivoTextField;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class Session;

// The sheet that edits a customer's name, phone, e-mail, address and birthday. Save with a
// blank name does nothing; otherwise the profile is written (notes kept as they are) and the
// sheet closes. A failure leaves the sheet open.
class EditCustomerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    EditCustomerSheet(const CustomerModel &customer, std::shared_ptr<CustomerRepository> customers,
                      QWidget *openedFrom);

    KivoTextField *nameField() const { return m_name; }
    KivoTextField *phoneField() const { return m_phone; }
    KivoTextField *emailField() const { return m_email; }
    KivoTextField *addressField() const { return m_address; }
    QPushButton *birthdayButton() const { return m_birthdayButton; }
    QPushButton *saveButton() const { return m_save; }
    std::optional<QDate> birthday() const { return m_birthday; }
    // What the date picker gives (none: cancelled, the date stays).
    void pickBirthday(std::optional<QDate> picked);
    void save();
    // The date picker, a sheet over this one (the birthday button opens it): a calendar on
    // the birthday shown (else 1 January 2000) from 1 January 1900 to today, OK and Cancel.
    KivoSheetContent *openBirthdayPicker();

private:
    void showBirthday();

    CustomerModel m_customer;
    std::shared_ptr<CustomerRepository> m_customers;
    KivoTextField *m_name = nullptr;
    KivoTextField *m_phone = nullptr;
    KivoTextField *m_email = nullptr;
    KivoTextField *m_address = nullptr;
    QPushButton *m_birthdayButton = nullptr;
    QPushButton *m_save = nullptr;
    std::optional<QDate> m_birthday;
    bool m_french = false; // the birthday is written in the language of the screen it opened from
};

// One customer of the credit book in four tabs: OVERVIEW (name, phone, trust, debt), PURCHASES
// (till sales matched by name and invoices, with the total spent), CREDIT (the customer's
// credits; a credit with something left opens its repayment) and CHANGE IOU (the notes issued
// to the customer). The customer, the credits and the notes follow their tables; the purchases
// are read again at each rebuild. Debts show only with "can_view_credit".
class CustomerProfileScreen : public KivoPage {
    Q_OBJECT
public:
    enum Tab { overview = 0, purchases = 1, credit = 2, changeIou = 3 };

    struct Dependencies {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<ChangeIouRepository> notes;
        std::shared_ptr<const Session> session;
        std::shared_ptr<Navigator> navigator; // where its rows and its button lead
    };

    CustomerProfileScreen(Dependencies deps, QString customerId, int initialTab = 0, QWidget *parent = nullptr);

    // The tab first shown for the route: its tab clamped to 0 .. 2 (the change note tab is
    // never the first); none gives OVERVIEW.
    static int initialTabOf(const CustomerProfileRoute &route);

    QString customerId() const { return m_customerId; }
    const std::optional<CustomerModel> &customer() const { return m_customer; }
    int currentTab() const;
    void setCurrentTab(int tab);
    QTabBar *tabBar() const { return m_tabs; }
    QToolButton *editButton() const { return m_edit; }
    KivoButton *floatingButton() const { return m_fab; }
    // The purchases last read (none before the first read).
    const std::optional<QList<CustomerPurchase>> &purchaseList() const { return m_purchases; }
    QList<KivoListItem *> purchaseRows() const { return m_purchaseRows; }
    QList<KivoListItem *> creditRows() const { return m_creditRows; }
    QList<KivoListItem *> noteRows() const { return m_noteRows; }
    bool showsDebts() const;
    bool mayRecordCredit() const;
    // Opens the edit sheet.
    EditCustomerSheet *editCustomer();
    void pressFloatingButton();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchCustomer();
    void watchLists();
    void rebuild();
    void rebuildTab(int tab);
    void fillOverview(QVBoxLayout *col);
    void fillPurchases(QVBoxLayout *col);
    void fillCredits(QVBoxLayout *col);
    void fillNotes(QVBoxLayout *col);
    void placeFloatingButton();
    QString storeId() const;

    Dependencies m_deps;
    QString m_customerId;
    int m_initialTab = 0;
    OpsWatch<std::optional<CustomerModel>> m_customerWatch;
    OpsWatch<QList<CreditTransactionModel>> m_creditsWatch;
    OpsWatch<QList<ChangeIouModel>> m_notesWatch;
    QString m_notesKey; // the store and name the notes watch follows
    std::optional<CustomerModel> m_customer;
    std::optional<QList<CreditTransactionModel>> m_credits;
    std::optional<QList<ChangeIouModel>> m_notes;
    std::optional<QList<CustomerPurchase>> m_purchases;
    QToolButton *m_edit = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_tabsBody = nullptr;
    KivoButton *m_fab = nullptr;
    QList<KivoListItem *> m_purchaseRows;
    QList<KivoListItem *> m_creditRows;
    QList<KivoListItem *> m_noteRows;
    bool m_overviewPlayed = false;
};
