#pragma once

#include "features/devices/domain/device_passport.h"
#include "features/devices/domain/valuation_engine.h"

#include <QString>
#include <QWidget>
#include <optional>

class CategoryIntakeController;
class DeviceIntakeStrings;
class KivoTextField;
class QLabel;
class QToolButton;
class QVBoxLayout;
struct CategoryTemplate;
namespace DeviceIntakeUi {
class NoticeBox;
class OfferCard;
} // namespace DeviceIntakeUi

// The first step of the swap: the phone coming in. Its IMEI (typed or scanned, with the network
// lookup and the manual check), its model, the resale price and its condition, and the offer
// that follows from them.
class SwapIncomingStep : public QWidget {
    Q_OBJECT
public:
    // What the step shows besides what is typed into it.
    struct State {
        QString imeiProblem;   // "" when the IMEI says nothing wrong
        bool goodImei = false; // a complete, valid IMEI
        bool lookupRunning = false;
        bool verdictShown = false;              // the network lookup has answered
        std::optional<DevicePassport> passport; // what it found
        bool conditionShown = false;            // the phones template gives condition inputs
        std::optional<Valuation> valuation;     // the offer
    };

    explicit SwapIncomingStep(QWidget *parent = nullptr);

    QString imei() const;
    void setImei(const QString &imei);
    std::optional<QString> incomingImei() const;
    std::optional<QString> model() const;
    // Fills the model from the network lookup when none was typed.
    void offerModel(const QString &model);
    QString resaleText() const;
    void addConditionInputs(const CategoryTemplate &category, CategoryIntakeController *intake);

    void update(const State &state, const DeviceIntakeStrings &s);
    void retranslate(const DeviceIntakeStrings &s);

signals:
    // The IMEI was edited: what was looked up belongs to the previous phone.
    void imeiEdited();
    void resaleEdited();
    void scanAsked();
    void lookupAsked();
    void copyAsked();

private:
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
};
