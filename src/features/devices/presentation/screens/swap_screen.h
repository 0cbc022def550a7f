#pragma once

#include "core/models/store_model.h"
#include "core/session/session.h"
#include "core/storage/database/unit_ops.h"
#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"
#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/swap/swap_engine.h"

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
class KivoTextField;
class ProductUnitRepository;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
namespace DeviceIntakeUi {
class NoticeBox;
class OfferCard;
} // namespace DeviceIntakeUi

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
    enum class CheckAnswer { yes, no };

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
    QWidget *buildIncoming();
    QWidget *buildOutgoing();
    QWidget *buildSettle();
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
    // First step.
    QLabel *m_intro = nullptr;
    QLabel *m_imeiCaption = nullptr;
    KivoTextField *m_imei = nullptr;
    QToolButton *m_scan = nullptr;
    QToolButton *m_lookup = nullptr;
    QLabel *m_imeiProblem = nullptr;
    DeviceIntakeUi::NoticeBox *m_notVerified = nullptr;
    QToolButton *m_copyLink = nullptr;
    DeviceIntakeUi::NoticeBox *m_verdict = nullptr;
    QLabel *m_modelCaption = nullptr;
    KivoTextField *m_model = nullptr;
    QLabel *m_resaleCaption = nullptr;
    KivoTextField *m_resale = nullptr;
    QLabel *m_conditionCaption = nullptr;
    QVBoxLayout *m_conditionBox = nullptr;
    DeviceIntakeUi::OfferCard *m_offer = nullptr;
    // Second step.
    QVBoxLayout *m_outgoingBox = nullptr;
    QList<QWidget *> m_unitRows;
    // Third step.
    QLabel *m_noQuote = nullptr;
    QWidget *m_quoteArea = nullptr;
    QWidget *m_blockedCard = nullptr;
    QLabel *m_blockedHeading = nullptr;
    QLabel *m_blockedLines = nullptr;
    QWidget *m_settlement = nullptr;
    DeviceIntakeUi::OfferCard *m_settleOffer = nullptr;
    QLabel *m_customerCaption = nullptr;
    KivoTextField *m_customerName = nullptr;
    KivoTextField *m_customerPhone = nullptr;
    KivoTextField *m_customerCni = nullptr;
    QLabel *m_cniNote = nullptr;
    KivoTextField *m_note = nullptr;
    QLabel *m_checkQuestion = nullptr;
    QToolButton *m_chipOk = nullptr;
    QToolButton *m_chipProblem = nullptr;
    QToolButton *m_chipNone = nullptr;
    DeviceIntakeUi::NoticeBox *m_settleWarning = nullptr;
    // Footer.
    QLabel *m_footerHint = nullptr;
    KivoButton *m_back = nullptr;
    KivoButton *m_primary = nullptr;
};
