#pragma once

#include "features/dashboard/presentation/widgets/home_menu.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class StockLedgerOps;
class Navigator;
class Session;

// The owner home's third tab on narrow windows: one tile for each feature the home's other
// tabs do not hold, chosen by the current store (business type, whether it sells phones,
// rights) and by the session's employee id. Rebuilt on every store state; the
// phones check runs once per store, after the frame that noticed the store, and a store
// switch keeps the previous store's answer until the new one is known.
class OwnerMorePage : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<StockLedgerOps> stock;  // whether the store sells phones
        std::shared_ptr<const Session> session; // the signed-in member's employee id
        std::shared_ptr<Navigator> navigator;   // opens the tiles' pages
    };

    explicit OwnerMorePage(Dependencies deps, QWidget *parent = nullptr);

    HomeMenuList *list() const { return m_list; }
    QVariantList routes() const { return m_list->routes(); }
    OwnerMoreFacts facts() const { return m_facts; }
    // The store whose phones check ran last (none before the first, or after a failed one).
    std::optional<QString> checkedStoreId() const { return m_checkedStoreId; }

signals:
    // The session's employee id changed, or a phones check finished.
    void factsChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void followMember();
    void loadSellsPhones(const QString &storeId);
    std::optional<StoreModel> currentStore() const;

    Dependencies m_deps;
    HomeMenuList *m_list = nullptr;
    OwnerMoreFacts m_facts;
    std::optional<QString> m_checkedStoreId;
};
