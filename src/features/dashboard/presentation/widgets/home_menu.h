#pragma once

#include "core/models/store_model.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class DashboardStrings;
class KivoPressable;
class Navigator;
class QLabel;

// One tile of a home's More page: a standard icon (by name) in the tile's colour on a square
// tinted with it, the label, and where it leads (a Place or a route value of the Navigator).
struct HomeMenuItem {
    QString icon;
    QString label;
    QVariant route;
    QColor color;
    bool operator==(const HomeMenuItem &) const = default;
};

// What the owner's More page learns apart from the store: the signed-in member's stored
// employee id, and whether the store sells phones.
struct OwnerMoreFacts {
    std::optional<QString> employeeId;
    bool sellsPhones = false;
    bool operator==(const OwnerMoreFacts &) const = default;
};

// The owner's More entries for the current store (none when no store is current). Business
// types decide the product and service entries (with no store the product entries show and
// the service entries do not); rights are the store's own check, and without a store nothing
// gated by a right shows.
QList<HomeMenuItem> ownerMoreEntries(const std::optional<StoreModel> &store, const OwnerMoreFacts &facts,
                                     const DashboardStrings &texts);

// The salesperson's More entries: Transactions and Settings always, the others by the current
// store's rights (none without a store).
QList<HomeMenuItem> salespersonMoreEntries(const std::optional<StoreModel> &store, const DashboardStrings &texts);

// A More page tile: a card of the theme holding the icon square, the label and a chevron,
// which shrinks a little while pressed; a tap gives a light haptic tick and runs `onTap`.
class HomeMenuTile : public QWidget {
    Q_OBJECT
public:
    // With `entrance`, the tile plays its entrance the first time it shows.
    HomeMenuTile(HomeMenuItem item, std::function<void()> onTap, bool entrance = false, QWidget *parent = nullptr);

    const HomeMenuItem &item() const { return m_item; }
    KivoPressable *pressable() const { return m_pressable; }
    // Fades in over 250 ms while sliding in from 4 % of its width (nothing with motion off).
    void playEntrance();

protected:
    void showEvent(QShowEvent *event) override;

private:
    HomeMenuItem m_item;
    KivoPressable *m_pressable = nullptr;
    bool m_entrance = false;
};

// A column of tiles in a scroll area; each tile opens its route through the navigator.
class HomeMenuList : public QWidget {
    Q_OBJECT
public:
    HomeMenuList(bool entrance, std::shared_ptr<Navigator> navigator, QWidget *parent = nullptr);

    void setItems(const QList<HomeMenuItem> &items);
    QList<HomeMenuItem> items() const { return m_items; }
    QVariantList routes() const;
    HomeMenuTile *tile(const QVariant &route) const;

signals:
    // A tile was tapped (the navigator opens its route as well).
    void opened(const QVariant &route);

private:
    void open(const QVariant &route);

    bool m_entrance;
    std::shared_ptr<Navigator> m_navigator;
    QList<HomeMenuItem> m_items;
    QWidget *m_column = nullptr;
    QList<HomeMenuTile *> m_tiles;
};
