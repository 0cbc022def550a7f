#pragma once

#include "core/widgets/kivo_page.h"
#include "features/devices/domain/device_passport.h"

#include <QList>
#include <functional>
#include <memory>

class DevicePassportRepository;
class KivoButton;
class KivoCardList;
class PassportListModel;
class KivoTextField;
class QVBoxLayout;

// "Find a device": looks a device up by IMEI, the owner's phone number or a receipt (sale)
// number and shows each passport found once, in the order found, as cards of one list.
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
    bool showsNotFound() const;
    // The passports' cards.
    KivoCardList *list() const { return m_cards; }

    void search();

protected:
    void retranslate() override;

private:
    // "No device found" with its icon and its sentence, hidden until a search finds nothing.
    QWidget *buildNotFound(QWidget *parent);
    void rebuild();

    Dependencies m_deps;
    QList<DevicePassport> m_results;
    bool m_searched = false;
    QLabel *m_intro = nullptr;
    KivoTextField *m_query = nullptr;
    KivoButton *m_search = nullptr;
    QWidget *m_notFound = nullptr;
    QLabel *m_notFoundTitle = nullptr;
    QLabel *m_notFoundText = nullptr;
    PassportListModel *m_model = nullptr;
    KivoCardList *m_cards = nullptr;
};
