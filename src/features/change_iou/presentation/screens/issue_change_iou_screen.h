#pragma once

#include "core/models/change_iou_model.h"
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

class ChangeIouRepository;
class KivoButton;
class KivoTextField;
class QLabel;
class QLineEdit;

// Gives a customer a change note: the member enters the change the shop owes (at most the
// change known from the route, when there is one) and the customer's name; the note is issued
// with a fresh four-digit code, which the page then shows in large type for the customer.
// "Generate Code" needs "can_issue_iou" of the current store (and a current store).
class IssueChangeIouScreen : public KivoPage {
    Q_OBJECT
public:
    // What the route passes.
    // (changeAmount: the change owed, when known; 0: the member sets it)
    using Inputs = IssueChangeIouRoute;
    struct Dependencies {
        std::shared_ptr<ChangeIouRepository> notes;
        std::shared_ptr<const Session> session; // the current store, the employee, the currency
        std::shared_ptr<Navigator> navigator;   // "Done" goes home through it
    };

    IssueChangeIouScreen(Dependencies deps, Inputs inputs, QWidget *parent = nullptr);
    ~IssueChangeIouScreen() override;

    const Inputs &inputs() const { return m_inputs; }
    bool isManualIssue() const { return m_inputs.changeAmount < 1; }
    bool isBusy() const { return m_busy; }
    std::optional<ChangeIouModel> issued() const { return m_issued; }
    QString errorText() const;
    bool mayIssue() const;

    // The amount typed (trimmed, "," removed), or none when it is not a whole number.
    std::optional<qint64> parseAmount() const;
    // The first problem with the amount, or none.
    std::optional<QString> validateAmount() const;
    // "Generate Code".
    QCoro::Task<> generateCode();
    void done();

protected:
    void retranslate() override;

private:
    QWidget *buildForm();
    QWidget *buildSuccess();
    void applyTexts();
    void applyButton();
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;

    Dependencies m_deps;
    Inputs m_inputs;
    bool m_busy = false;
    std::optional<ChangeIouModel> m_issued;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_symbol = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_error = nullptr;
    KivoTextField *m_name = nullptr;
    KivoButton *m_generate = nullptr;
    QLabel *m_generateReason = nullptr;
};
