#pragma once

#include "core/models/store_model.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/ops_support.h"
#include "core/storage/database/tables.h"
#include "core/widgets/kivo_page.h"
#include "features/sales/data/sale_receipt_service.h"

#include <QDateTime>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DocumentOutput;
class KivoButton;
class Navigator;
enum class Place;
class QLabel;
class SaleConfetti;
class SaleInfoChip;
class SaleChipWrap;

// The screen after a sale: a check mark and a confetti burst, the grand total, the number of
// items and whether the sale reached the server (following the sale row live), and the next
// steps: a new sale, the receipt (print or save), the dashboard, a change IOU or a credit. The
// sale row and the receipt come from a SaleReceiptService. A bare page: its next steps are its
// ways out.
class SaleCompletedScreen : public KivoPage {
    Q_OBJECT
public:
    // What the route passes: the sale's route value.
    using Inputs = SaleCompletedRoute;
    struct Dependencies {
        std::shared_ptr<SaleReceiptService> receipts; // none: no sync chip, and no receipt
        std::shared_ptr<const Session> session;       // the current store, its currency and the role
        DocumentOutput *output = nullptr;             // none: the print-and-share dialog
        std::shared_ptr<Navigator> navigator;         // where the next steps lead
    };
    enum class SyncChip { none, offline, synced };

    SaleCompletedScreen(Dependencies deps, Inputs inputs, QWidget *parent = nullptr);
    ~SaleCompletedScreen() override;

    const Inputs &inputs() const { return m_inputs; }
    SyncChip syncChip() const { return m_chip; }
    bool sharingReceipt() const { return m_sharing; }
    // The receipt number of the last receipt built here (empty before).
    QString lastReceiptNumber() const { return m_lastReceiptNumber; }

    // "Share Receipt": builds the receipt and hands it to the print-or-save dialog.
    QCoro::Task<> shareReceipt();

    // "New Sale": back to the sale screen under this one, else to the sale screen of the
    // signed-in member (the owner's sale screen for the owner or an admin, the
    // salesperson's home otherwise). Only the first press counts.
    void newSale();
    void backToDashboard();
    void issueChangeIou();
    void recordCredit();

signals:
    // A receipt was handed out, or could not be built (the snack bar shows).
    void receiptShared(const QString &receiptNumber);
    void receiptFailed();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void applyChip();
    void startEntrance();
    void guardedShare();
    void relayoutChips();
    QString languageCode() const;
    Place saleScreen() const;

    Dependencies m_deps;
    Inputs m_inputs;
    SyncChip m_chip = SyncChip::none;
    bool m_sharing = false;
    bool m_leaving = false;
    QString m_lastReceiptNumber;
    OpsWatch<std::optional<LocalSale>> m_watch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_total = nullptr;
    SaleChipWrap *m_chips = nullptr;
    SaleInfoChip *m_itemsChip = nullptr;
    SaleInfoChip *m_syncChip = nullptr;
    KivoButton *m_newSale = nullptr;
    KivoButton *m_share = nullptr;
    KivoButton *m_dashboard = nullptr;
    QWidget *m_dashboardGap = nullptr;
    KivoButton *m_changeIou = nullptr;
    KivoButton *m_credit = nullptr;
    SaleConfetti *m_confetti = nullptr;
};
