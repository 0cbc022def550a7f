#pragma once

#include "features/settings/data/settings_api.h"

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class DevicePreferences;
class KivoSwitch;
class QLabel;

// The owner's card for listing the current store in the chat assistant's directory: the
// switch, and while listed the store's rating. Shows the last state this device saw at once,
// then the server's (kept in `preferences`; none: nothing is kept).
class AgentListingCard : public QWidget {
    Q_OBJECT
public:
    AgentListingCard(QString storeId, std::shared_ptr<SettingsApi> api, std::shared_ptr<DevicePreferences> preferences,
                     QWidget *parent = nullptr);
    ~AgentListingCard() override;

    bool isListed() const { return m_listed; }
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    KivoSwitch *toggle() const { return m_switch; }
    QString statusText() const;
    QString ratingText() const;

    QCoro::Task<> load();
    QCoro::Task<> setListed(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The card outlives the list's rebuilds: its texts follow a change of language itself.
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void retranslate();

    QString m_storeId;
    std::shared_ptr<SettingsApi> m_api;
    std::shared_ptr<DevicePreferences> m_preferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_listed = false;
    std::optional<double> m_average;
    qint64 m_count = 0;
    bool m_loaded = false;
    bool m_busy = false;
    KivoSwitch *m_switch = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_ratingPart = nullptr;
    QLabel *m_rating = nullptr;
    QLabel *m_countLabel = nullptr;
};
