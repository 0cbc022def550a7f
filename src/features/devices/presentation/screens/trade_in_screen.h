#pragma once

#include "core/models/store_model.h"
#include "core/storage/database/tables.h"
#include "core/widgets/kivo_page.h"
#include "features/categories/domain/category_template.h"
#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/valuation_engine.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Navigator;
class CategoryIntakeController;
class CategoryTemplateRepository;
class DevicePassportRepository;
class KivoButton;
class KivoTextField;
class ProductUnitRepository;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class Session;
class StockLedgerOps;
namespace DeviceIntakeUi {
class NoticeBox;
class OfferCard;
} // namespace DeviceIntakeUi

// The trade-in of "/trade-in": a customer sells a phone to the shop. The phone is looked up
// on the network, valued from its condition and the price it will sell for, filed under one
// of the store's products and taken into stock. A phone reported stolen or barred is
// refused.
class TradeInScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock; // the store's products a phone is filed under
        std::shared_ptr<ProductUnitRepository> units;
        std::shared_ptr<DevicePassportRepository> passports;
        std::shared_ptr<CategoryTemplateRepository> templates;
        std::shared_ptr<const Session> session; // the current store (none while no store is loaded)
        std::shared_ptr<Navigator> navigator;   // where the screen leads, and the way back
    };

    explicit TradeInScreen(Dependencies deps, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool hasTemplate() const { return m_template.has_value(); }
    const QList<LocalProduct> &products() const { return m_products; }
    const std::optional<DevicePassport> &passport() const { return m_passport; }
    bool isBlocked() const;
    bool canCommit() const;
    // What the take-in button waits for, worded for the screen (empty when it waits for nothing).
    QString waitingFor() const;
    qint64 resaleValue() const;
    std::optional<Valuation> valuation() const;
    // The products' entries as the picker shows them.
    static QString productLabel(const LocalProduct &product);

signals:
    void finished(bool committed);

protected:
    void retranslate() override;

private:
    void load();
    void buildForm();
    void refresh();
    void check();
    void commit();
    void leaveWith(bool committed);

    Dependencies m_deps;
    bool m_loading = true;
    QString m_storeId;
    QString m_storeName;
    std::optional<CategoryTemplate> m_template;
    CategoryIntakeController *m_intake = nullptr;
    QList<LocalProduct> m_products;
    std::optional<DevicePassport> m_passport;
    bool m_verdictShown = false;
    bool m_committing = false;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_noCategory = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_intro = nullptr;
    QLabel *m_imeiCaption = nullptr;
    KivoTextField *m_imei = nullptr;
    QToolButton *m_lookup = nullptr;
    DeviceIntakeUi::NoticeBox *m_verdict = nullptr;
    QWidget *m_rest = nullptr;
    QLabel *m_modelCaption = nullptr;
    KivoTextField *m_model = nullptr;
    QLabel *m_productCaption = nullptr;
    QComboBox *m_product = nullptr;
    QLabel *m_resaleCaption = nullptr;
    KivoTextField *m_resale = nullptr;
    QLabel *m_conditionCaption = nullptr;
    QVBoxLayout *m_conditionBox = nullptr;
    QLabel *m_receiptCaption = nullptr;
    KivoTextField *m_receipt = nullptr;
    DeviceIntakeUi::OfferCard *m_offer = nullptr;
    DeviceIntakeUi::NoticeBox *m_margin = nullptr;
    QWidget *m_bottom = nullptr;
    DeviceIntakeUi::WaitingLine m_waiting; // why the button waits
    KivoButton *m_takeIn = nullptr;
};
