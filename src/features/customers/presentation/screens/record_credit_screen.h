#pragma once

#include "core/models/store_model.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CreditPaymentChip;
class CustomerRepository;
class KivoButton;
class KivoTextField;
class QLabel;
class QLineEdit;

// Records that a customer owes the shop money: the customer's name and optional phone, the
// amount and an optional description. The customer is found by phone (or created) and given
// the credit through the credit book; a confirmation then shows whom and how much, and "Done"
// goes to the user's home. Opened from the after-sale screen (the sale's total and id), from a
// customer's profile (name and phone) and from the credit book (nothing filled in).
//
// With a current store that refuses "can_record_credit" the page is a no-permission page;
// without a current store it shows its loader.
class RecordCreditScreen : public KivoPage {
    Q_OBJECT
public:
    // What the route passes (each optional).
    using Inputs = RecordCreditRoute;
    struct Dependencies {
        std::shared_ptr<CustomerRepository> customers;
        std::shared_ptr<const Session> session; // the current store, the employee, the currency
        std::shared_ptr<Navigator> navigator;   // "Done" goes home through it
    };
    enum class View { loading, noPermission, form, confirmation };

    RecordCreditScreen(Dependencies deps, Inputs inputs, QWidget *parent = nullptr);
    ~RecordCreditScreen() override;

    View view() const { return m_view; }
    bool isSaving() const { return m_saving; }
    QString expectedMethod() const { return m_method; }

    // "Record Credit": checks the form (an invalid one is ignored without a word), then finds
    // or creates the customer and gives the credit.
    QCoro::Task<> recordCredit();
    void done();

protected:
    void retranslate() override;

private:
    View wantedView() const;
    void showView(View view);
    QWidget *buildForm();
    QWidget *buildConfirmation();
    void chooseMethod(const QString &id);
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;

    Dependencies m_deps;
    Inputs m_inputs;
    View m_view = View::loading;
    bool m_saving = false;
    QString m_method = QStringLiteral("cash");
    QString m_savedName;
    qint64 m_savedAmount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    KivoTextField *m_name = nullptr;
    KivoTextField *m_phone = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLabel *m_symbol = nullptr;
    KivoTextField *m_description = nullptr;
    QList<CreditPaymentChip *> m_chips;
    KivoButton *m_record = nullptr;
    QList<QLabel *> m_captions;
};
