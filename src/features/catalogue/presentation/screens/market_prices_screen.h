#pragma once

#include "core/widgets/kivo_page.h"

#include <QJsonObject>
#include <QList>
#include <memory>

class ApiClient;
class KivoTextField;
class QVBoxLayout;

// "Market Prices": reference prices (average, lowest, highest, number of records) of
// products across the market, filtered by product name or category as the user types.
class MarketPricesScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ApiClient> api;
    };
    explicit MarketPricesScreen(Dependencies deps, QWidget *parent = nullptr);
    ~MarketPricesScreen() override;

    bool isLoading() const { return m_loading; }
    KivoTextField *searchField() const { return m_search; }
    const QList<QJsonObject> &items() const { return m_items; }
    // The names of the rows shown, in order.
    QStringList shownNames() const;
    bool showsEmptyState() const { return m_empty != nullptr; }

    void load();

protected:
    void retranslate() override;

private:
    QCoro::Task<> fetch(quint64 generation);
    void rebuild();

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<QJsonObject> m_items;
    bool m_loading = true;
    quint64 m_generation = 0;
    KivoTextField *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_empty = nullptr;
    QStringList m_shown;
};
