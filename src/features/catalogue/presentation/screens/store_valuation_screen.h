#pragma once

#include "core/widgets/kivo_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <memory>
#include <optional>

class ApiClient;
class Session;
class QVBoxLayout;

// "Store Worth": what the current store's stock is worth at selling price, what it cost,
// the potential profit, the stock counts, the most valuable products and the latest
// restocks, as the backend computes them. Nothing is kept locally: without a connection
// the screen says so and offers to retry.
class StoreValuationScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        std::shared_ptr<const Session> session;
    };
    explicit StoreValuationScreen(Dependencies deps, QWidget *parent = nullptr);
    ~StoreValuationScreen() override;

    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    // A shown text by object name ("revenueValue", "costValue", "profitValue", "inStockCount",
    // "lowStockCount", "outOfStockCount"); "" when not shown.
    QString shownText(const QString &name) const;
    QWidget *retryButton() const;

    void load();

protected:
    void retranslate() override;

private:
    QCoro::Task<> fetch(quint64 generation, QString storeId);
    void rebuild();

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<QJsonObject> m_summary;
    QJsonArray m_top;
    QJsonArray m_restocks;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QWidget *m_bodyBox = nullptr;
};
