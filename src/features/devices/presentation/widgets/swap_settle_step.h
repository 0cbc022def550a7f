#pragma once

#include "features/devices/domain/swap/swap_engine.h"

#include <QString>
#include <QWidget>
#include <optional>

class DeviceIntakeStrings;
class KivoTextField;
class QLabel;
class QToolButton;
namespace DeviceIntakeUi {
class NoticeBox;
class OfferCard;
} // namespace DeviceIntakeUi

// The shop's answer to its manual check of the incoming IMEI.
enum class SwapCheckAnswer { yes, no };

// The third step of the swap: the quote (what blocks it, the money that moves and the offer),
// the customer and the answer of the manual IMEI check.
class SwapSettleStep : public QWidget {
    Q_OBJECT
public:
    explicit SwapSettleStep(QWidget *parent = nullptr);

    std::optional<QString> customerName() const;
    std::optional<QString> customerPhone() const;
    std::optional<QString> customerCni() const;
    std::optional<QString> note() const;

    // `step`: the step shown; the settlement card (and its count-up) is there only on this one.
    void update(const std::optional<SwapQuote> &quote, std::optional<SwapCheckAnswer> answer, int step,
                const DeviceIntakeStrings &s);
    void retranslate(const DeviceIntakeStrings &s);

signals:
    void answerChosen(std::optional<SwapCheckAnswer> answer);

private:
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
};
