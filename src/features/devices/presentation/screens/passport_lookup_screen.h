#pragma once

#include "core/widgets/kivo_page.h"
#include "features/devices/domain/device_passport.h"

#include <QList>
#include <functional>
#include <memory>

class DevicePassportRepository;
class DevicePassportCard;
class KivoButton;
class KivoTextField;
class QVBoxLayout;

// "Find a device": looks a device up by IMEI, the owner's phone number or a receipt (sale)
// number and shows each passport found once, in the order found.
class PassportLookupScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<DevicePassportRepository> passports;
        // The shop's current store: owner details show only on its own passports.
        std::function<QString()> currentStoreId;
    };
    PassportLookupScreen(Dependencies deps, const QString &initialQuery = {}, QWidget *parent = nullptr);

    KivoTextField *queryField() const { return m_query; }
    KivoButton *searchButton() const { return m_search; }
    const QList<DevicePassport> &results() const { return m_results; }
    bool hasSearched() const { return m_searched; }
    bool showsNotFound() const { return m_notFound != nullptr; }
    QList<DevicePassportCard *> cards() const { return m_cards; }

    void search();

protected:
    void retranslate() override;

private:
    void rebuild();

    Dependencies m_deps;
    QList<DevicePassport> m_results;
    bool m_searched = false;
    QLabel *m_intro = nullptr;
    KivoTextField *m_query = nullptr;
    KivoButton *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_notFound = nullptr;
    QList<DevicePassportCard *> m_cards;
};
