#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/storage/database/unit_ops.h"
#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"
#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/swap/swap_engine.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"
#include "features/devices/presentation/widgets/swap_settle_step.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class CategoryIntakeController;
class CategoryTemplateRepository;
class DevicePassportRepository;
class DocumentOutput;
class KivoButton;
class ProductUnitRepository;
class QLabel;
class QStackedWidget;
class SwapIncomingStep;
class SwapOutgoingStep;

// The swap of "/swap" in three steps: the phone coming in (IMEI, network lookup, model,
// resale price, condition and the offer), the phone going out (one in-stock unit) and the
// settlement (the quote, what blocks it, the customer and the manual IMEI check). The commit
// writes the whole swap locally; the attestation then goes to print or share.
class SwapScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<DevicePassportRepository> passports;
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session;   // the current store (none while no store is loaded)
        DocumentOutput *documentOutput = nullptr; // null: the desktop dialog
        std::shared_ptr<Navigator> navigator;     // where the screen leads, and the way back
    };
    using CheckAnswer = SwapCheckAnswer;

    SwapScreen(Dependencies deps, std::optional<QString> preselectedUnitId, QWidget *parent = nullptr);
    ~SwapScreen() override;

    int step() const { return m_step; }
    bool isLoading() const { return m_loading; }
    const QList<ProductUnit> &units() const { return m_units; }
    const std::optional<ProductUnit> &chosenUnit() const { return m_chosen; }
    const std::optional<DevicePassport> &passport() const { return m_passport; }
    std::optional<Valuation> valuation() const;
    std::optional<SwapQuote> quote() const;
    std::optional<QString> imeiCheckNote() const;
    std::optional<CheckAnswer> checkAnswer() const { return m_answer; }
    bool primaryAllowed() const;
    // Why the main action is disabled, in the screen's language: what the step still needs, or
    // what keeps the swap from going ahead; empty when it may be pressed.
    QString waitingFor() const;
    // What the first step says about the typed IMEI ("" when nothing).
    QString imeiProblemText() const;
    bool committing() const { return m_committing; }

signals:
    // The screen is done: true after a committed swap.
    void finished(bool committed);

protected:
    void retranslate() override;

private:
    QCoro::Task<void> load(std::optional<QString> preselectedUnitId);
    QCoro::Task<void> commit();
    QCoro::Task<void> shareAttestation(SwapResult result, ProductUnit chosen);
    void buildBody();
    void buildConditionInputs();
    void buildUnitList();
    void refresh();
    void refreshSettle();
    void goNext();
    void goBack();
    void checkDevice();
    void scanImei();
    void copyImeiForManualCheck();
    void setAnswer(std::optional<CheckAnswer> answer);
    void leaveWith(bool committed);
    qint64 resalePrice() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    int m_step = 0;
    bool m_loading = true;
    QString m_storeId;
    QString m_storeName;
    std::optional<CategoryTemplate> m_template;
    CategoryIntakeController *m_intake = nullptr;
    QList<ProductUnit> m_units;
    std::optional<ProductUnit> m_chosen;
    std::optional<DevicePassport> m_passport;
    bool m_verdictShown = false;
    bool m_lookupRunning = false;
    std::optional<CheckAnswer> m_answer;
    bool m_committing = false;

    QWidget *m_stepBar = nullptr;
    QStackedWidget *m_steps = nullptr;
    SwapIncomingStep *m_incoming = nullptr;
    SwapOutgoingStep *m_outgoing = nullptr;
    SwapSettleStep *m_settle = nullptr;
    // Footer.
    DeviceIntakeUi::WaitingLine m_waiting; // why the main action waits
    KivoButton *m_back = nullptr;
    KivoButton *m_primary = nullptr;
};
