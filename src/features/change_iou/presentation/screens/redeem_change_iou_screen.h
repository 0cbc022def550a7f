#pragma once

#include "core/models/change_iou_model.h"
#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ChangeIouRepository;
class KivoButton;
class QLabel;
class QLineEdit;
class ShakeWidget;

// Pays a change note out at the counter: the member types the customer's four-digit code (the
// look-up runs as the fourth character is typed), the page shows whom and how much the pending
// note is for, and "Mark as Settled" settles it; the page then closes by itself 2 s later.
// A code that is no pending note of the store gives a message and shakes the boxes. Settling
// needs "can_settle_iou" of the current store (and a current store).
class RedeemChangeIouScreen : public KivoPage {
    Q_OBJECT
public:
    static constexpr int kCloseAfterMs = 2000;

    struct Dependencies {
        std::shared_ptr<ChangeIouRepository> notes;
        std::shared_ptr<const Session> session; // the current store, the employee, the currency
    };

    // `code`: the route's code; four characters fill the boxes and are looked up at once.
    RedeemChangeIouScreen(Dependencies deps, std::optional<QString> code, QWidget *parent = nullptr);
    ~RedeemChangeIouScreen() override;

    QString currentCode() const;
    QString message() const { return m_message; }
    std::optional<ChangeIouModel> found() const { return m_found; }
    bool isSettled() const { return m_settled; }
    bool isBusy() const { return m_busy; }
    bool maySettle() const;
    QList<QLineEdit *> boxes() const { return m_boxes; }
    ShakeWidget *shaker() const { return m_shaker; }
    KivoButton *actionButton() const { return m_action; }

    // Finds the store's pending note for the code typed.
    QCoro::Task<> lookupCode();
    // Settles the note found.
    QCoro::Task<> settleAmount();

protected:
    void retranslate() override;

private:
    void onDigitEntered(int index, const QString &text);
    void setMessage(const QString &message);
    void refresh();
    void restyleBoxes();
    void rebuildCard();
    std::optional<StoreModel> currentStore() const;
    KivoCurrency currency() const;

    Dependencies m_deps;
    QString m_message;
    std::optional<ChangeIouModel> m_found;
    bool m_busy = false;
    bool m_settled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTimer m_closeTimer;

    QLabel *m_heading = nullptr;
    QLabel *m_subtitle = nullptr;
    QList<QLineEdit *> m_boxes;
    ShakeWidget *m_shaker = nullptr;
    QLabel *m_messageLabel = nullptr;
    QWidget *m_cardSlot = nullptr;
    QWidget *m_card = nullptr;
    KivoButton *m_action = nullptr;
    QLabel *m_actionReason = nullptr;
};
