#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class KivoElidedLabel;
class KivoPressable;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// One destination of the side bar: its name (in the language asked), its icon (a glyph name
// of the Material Icons font, "rounded" or "outlined") and its location.
struct DesktopNavEntry {
    std::function<QString(const AppLocalizations &)> label;
    QString icon;
    QString iconStyle;
    QString target;
    QString labelIn(const AppLocalizations &l10n) const { return label ? label(l10n) : QString(); }
};

// What the side bar shows: the current store's name (empty: none), the destinations of the
// scrolling list in order, and the settings entry below it.
struct SidebarItems {
    QString storeName;
    QList<DesktopNavEntry> entries;
    std::optional<DesktopNavEntry> settings;
};

// The side bar's items as the application builds them (from its route table and its guard);
// every side bar of the window shows them and follows their changes.
class SidebarModel : public QObject {
    Q_OBJECT
public:
    explicit SidebarModel(QObject *parent = nullptr) : QObject(parent) {}
    const SidebarItems &items() const { return m_items; }
    // Takes the new items; every side bar showing them is built again.
    void setItems(SidebarItems items);

signals:
    void changed();

private:
    SidebarItems m_items;
};
// Where a side bar reads its items; none: an empty side bar.
using SidebarSources = std::shared_ptr<SidebarModel>;

// One entry: a rounded block (accent at 10 % when selected) with the icon and the label.
class DesktopNavItem : public QWidget {
    Q_OBJECT
public:
    DesktopNavItem(DesktopNavEntry entry, const AppLocalizations &l10n, bool selected, std::function<void()> onTap,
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
// destinations it is given, and the settings entry at the bottom. Built again on every change
// of its items, on a language change and on a theme change.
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
    // The scrolling list of entries (the settings entry stays below it).
    QScrollArea *entryList() const { return m_scroll; }

    // Reads the items, the language and the theme again.
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void populate();
    // Scrolls the list so that the current destination's entry shows, once after each build.
    void revealCurrent();
    void navigate(const QString &target);

    QString m_currentPath;
    SidebarSources m_sources;
    bool m_revealPending = false;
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
