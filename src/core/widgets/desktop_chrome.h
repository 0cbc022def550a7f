#pragma once

#include "core/models/store_model.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class KivoElidedLabel;
class KivoPressable;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SecureStorageService;
class StoreBloc;

// Where the side bar reads from, each asked afresh when needed: the store state (the store's
// name and destinations), the local database (whether the store sells phones) and secure
// storage (the signed-in member's "employee_id"). A source that is unset, gives null or
// fails counts as nothing known.
struct SidebarSources {
    std::function<std::shared_ptr<StoreBloc>()> stores;
    std::function<std::shared_ptr<AppDatabase>()> database;
    std::function<std::shared_ptr<SecureStorageService>()> storage;
};

// What the side bar learns asynchronously about the store and the signed-in member.
struct SidebarFacts {
    std::optional<QString> employeeId; // the signed-in salesperson's id
    bool sellsPhones = false;
    bool operator==(const SidebarFacts &) const = default;
};

// Looks the facts up: whether the store sells phones (in the sources' database) and the
// stored "employee_id" (in the sources' secure storage). Never fails: a failed look-up
// counts as no phones, or no employee id.
QCoro::Task<SidebarFacts> sidebarFacts(SidebarSources sources, std::optional<QString> storeId);

// One destination of the side bar.
struct DesktopNavEntry {
    QString labelEn;
    QString labelFr;
    QString icon;      // glyph name of the Material Icons font
    QString iconStyle; // "rounded" or "outlined"
    QString target;
    QString label(bool french) const { return french ? labelFr : labelEn; }
};

// The destinations of the scrolling list, in order, for the current store (none when no
// store is current) and the facts.
QList<DesktopNavEntry> desktopNavEntries(const std::optional<StoreModel> &store, const SidebarFacts &facts);
// The settings entry below the list.
DesktopNavEntry desktopSettingsEntry();
// The entry whose target is `path`, among every entry the side bar can show (for any store
// and member), the settings entry included; none for other paths.
std::optional<DesktopNavEntry> desktopNavEntryFor(const QString &path);

// One entry: a rounded block (accent at 10 % when selected) with the icon and the label.
class DesktopNavItem : public QWidget {
    Q_OBJECT
public:
    DesktopNavItem(DesktopNavEntry entry, bool french, bool selected, std::function<void()> onTap,
                   QWidget *parent = nullptr);

    const DesktopNavEntry &entry() const { return m_entry; }
    // The whole label (on two lines when the side bar is too narrow for one).
    QString label() const;
    QLabel *labelWidget() const { return m_label; }
    bool isSelected() const { return m_selected; }
    KivoPressable *pressable() const { return m_pressable; }
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DesktopNavEntry m_entry;
    bool m_selected;
    KivoPressable *m_pressable = nullptr;
    QLabel *m_label = nullptr;
    QColor m_background;
};

// The side bar of wide windows: 250 wide, the product name and the store's name, the
// destinations of the store, and the settings entry at the bottom. Built again on every
// state of StoreBloc, on a language change and on a theme change.
class DesktopNavSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;

    explicit DesktopNavSidebar(QString currentPath, SidebarSources sources = {}, QWidget *parent = nullptr);

    QString currentPath() const { return m_currentPath; }
    // The entries of the list, then the settings entry.
    QList<DesktopNavItem *> items() const;
    QStringList entryTargets() const;
    QString storeNameShown() const;
    SidebarFacts facts() const { return m_facts; }
    bool factsComputed() const { return m_factsComputed; }
    // The scrolling list of entries (the settings entry stays below it).
    QScrollArea *entryList() const { return m_scroll; }

    // Reads the store, the language and the theme again and starts a new facts look-up.
    void rebuild();

signals:
    // A facts look-up finished and its entries are shown.
    void factsApplied();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void populate();
    void navigate(const QString &target);

    QString m_currentPath;
    SidebarSources m_sources;
    SidebarFacts m_facts;
    bool m_factsComputed = false;
    quint64 m_generation = 0;
    std::optional<StoreModel> m_store;
    QLabel *m_brand = nullptr;
    QLabel *m_storeName = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QVBoxLayout *m_settingsLayout = nullptr;
    QList<QPointer<DesktopNavItem>> m_items;
};

// The navigation of narrow windows, under the screen: "Dashboard", "Point of Sale" (a white
// till on an accent disc) and "More", which opens a sheet holding every destination of the
// side bar. The item of the current destination is marked; "More" stands for the others.
// A home screen builds the bar with the items it shows and takes the taps itself.
class DesktopNavBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    enum Item { dashboard = 0, pointOfSale = 1, more = 2 };
    using TapHandler = std::function<void(Item)>;

    explicit DesktopNavBottomBar(QString currentPath, SidebarSources sources = {}, QWidget *parent = nullptr);
    // A home screen's bar: `items` in that order, `current` marked, every tap (after the light
    // haptic tick) handed to `onTap`.
    DesktopNavBottomBar(QList<Item> items, Item current, TapHandler onTap, QWidget *parent = nullptr);

    Item currentItem() const { return m_current; }
    void setCurrentItem(Item item);
    QList<Item> items() const { return m_shown; }
    // Null for an item the bar does not show.
    KivoPressable *pressable(Item item) const;
    QString label(Item item) const;
    // The destinations sheet of "More" (its side bar), while it is open.
    DesktopNavSidebar *moreSheet() const { return m_moreSheet; }
    void openMore();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void applySelection();
    void retranslate();
    void tapped(Item item);

    QString m_currentPath;
    SidebarSources m_sources;
    QList<Item> m_shown;
    Item m_current = more;
    TapHandler m_onTap;
    QList<KivoPressable *> m_items;
    QList<KivoElidedLabel *> m_labels;
    QList<QWidget *> m_icons;
    QPointer<DesktopNavSidebar> m_moreSheet;
};

// The frame of the main destinations: on a window at least 900 wide, the side bar for the
// current path, a 1 px divider and the screen; narrower, the screen over the bottom bar.
class DesktopChrome : public QWidget {
    Q_OBJECT
public:
    DesktopChrome(QString currentPath, QWidget *child, SidebarSources sources = {}, QWidget *parent = nullptr);

    QString currentPath() const { return m_currentPath; }
    QWidget *child() const { return m_child; }
    // Null until the window was first wide.
    DesktopNavSidebar *sidebar() const { return m_sidebar; }
    bool showsSidebar() const;
    // Null until the window was first narrow.
    DesktopNavBottomBar *bottomBar() const { return m_bottomBar; }
    bool showsBottomBar() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateMode();

    QString m_currentPath;
    SidebarSources m_sources;
    QPointer<QWidget> m_child;
    QHBoxLayout *m_row = nullptr;
    DesktopNavSidebar *m_sidebar = nullptr;
    QWidget *m_divider = nullptr;
    DesktopNavBottomBar *m_bottomBar = nullptr;
};
