#pragma once

#include "core/bloc/state_holder.h"
#include "core/router/keeps_place.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/kivo_page.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class KivoPageTransition;
class QLabel;
class QPushButton;

// What a route hands to the page it builds: the matched location (path without query),
// the path parameters by name, the extra object of the navigation (an invalid QVariant
// when none) and the key of the page in the stack.
struct RouteState {
    QString location;
    QHash<QString, QString> params;
    QVariant extra;
    QString pageKey;
};

// How a route's page comes in.
enum class PageKind {
    plain,       // shown at once
    pushed,      // the shared-axis depth transition, 320 ms in, 240 ms back
    section,     // wide window: at once inside the side-bar frame; narrow: as pushed
    sectionBare, // as section, without the frame (the dashboard draws its own side bar)
};

// What a screen builder receives: the screen's name, the route state and the route's typed
// value (one of the route values of navigator.h; invalid for a route that passes none).
struct ScreenArgs {
    QString screen;
    RouteState route;
    QVariant value;
    // The route's value as `T`; a default `T` when the route passed another kind or none.
    template <class T> T valueAs() const
    {
        return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T{};
    }
};
using ScreenFactory = std::function<QWidget *(const ScreenArgs &)>;

// One route: a path pattern (literal segments and ":name" parameters), the name of the
// screen it opens, how its page comes in, the typed value it hands its screen (from the
// navigation's value, or read back from the location when the page was opened by its path
// alone), child routes (patterns relative to it) and the builder of its screen (none: the
// screen's placeholder page).
struct RouteDef {
    QString pattern;
    QString screen;
    PageKind kind = PageKind::plain;
    std::function<QVariant(const RouteState &)> value;
    QList<RouteDef> children;
    ScreenFactory build;
    // A main destination's name and icon, as the side bar shows it; none for other routes.
    std::optional<DesktopNavEntry> nav;
};

// One page a location yields: its route (null for the not-found page) and its state.
struct MatchedPage {
    const RouteDef *route = nullptr;
    RouteState state;
};
// The pages of `path` in `routes` (a child location of a parent route gives the parent's
// page and the child's); empty when no route matches.
QList<MatchedPage> matchLocation(const QList<RouteDef> &routes, const QString &path, const QVariant &extra = {});

// Notifies its listeners on every state the source emits; the router listens and applies
// its redirect again to the current location.
class RouterRefreshStream : public QObject {
    Q_OBJECT
public:
    explicit RouterRefreshStream(StateHolderBase *source, QObject *parent = nullptr);
signals:
    void changed();
};

// Stands in for a screen that is not built yet: a plain page in the user's language (the
// destination's name when its route has a side-bar name, a short "not available yet" line) with a
// way on: "Back" when a page lies under it, else a button to the Point of Sale. It shows no
// internal names, paths or values; what the route passed stays readable through args(). A
// bare page.
class PlaceholderScreen : public KivoPage {
    Q_OBJECT
public:
    explicit PlaceholderScreen(ScreenArgs args, QWidget *parent = nullptr);
    QString screenName() const { return m_args.screen; }
    const ScreenArgs &args() const { return m_args; }
    const QVariant &value() const { return m_args.value; }
    template <class T> T valueAs() const { return m_args.valueAs<T>(); }
    QString titleText() const;
    QPushButton *actionButton() const { return m_action; }

protected:
    void retranslate() override;
    void showEvent(QShowEvent *event) override;

private:
    bool canGoBack() const;

    ScreenArgs m_args;
    QLabel *m_title = nullptr;
    QLabel *m_line = nullptr;
    QPushButton *m_action = nullptr;
};

// Shown for a location no route matches: "Page not found", the path, and a button to the
// dashboard (its way out). A bare page on the placeholder colour.
class NotFoundPage : public KivoPage {
    Q_OBJECT
public:
    explicit NotFoundPage(QString path, QWidget *parent = nullptr);
    QString path() const { return m_path; }
    QString titleText() const;
    QPushButton *dashboardButton() const { return m_button; }

protected:
    void retranslate() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    QLabel *m_title = nullptr;
    QPushButton *m_button = nullptr;
};

// The router: a stack of pages laid over each other inside this widget, the top one
// showing. Every location passes the redirect first (its result is not redirected again).
class AppRouter : public QWidget {
    Q_OBJECT
public:
    using Redirect = std::function<std::optional<QString>(const QString &path)>;
    using ResultCallback = std::function<void(const QVariant &result)>;

    // What the router is made of: its route table (in matching order), its redirect (none:
    // every location opens), what the side bar of section pages reads, and whether section
    // pages get that frame for the member signed in when the page is built (unset: always;
    // without it a section page is its screen alone).
    struct Setup {
        QList<RouteDef> routes;
        Redirect redirect;
        SidebarSources sidebar;
        std::function<bool()> sectionFrame;
    };

    explicit AppRouter(Setup setup, QWidget *parent = nullptr);
    ~AppRouter() override;

    // The router holding `context`, else the router in the window of `context` (a sheet or
    // dialog over the window finds the window's router); null when there is none.
    static AppRouter *of(const QObject *context);

    const QList<RouteDef> &routes() const { return m_routes; }

    // Replaces the page stack by the pages of `location`. Pages whose keys stay the same
    // are kept as they are.
    void go(const QString &location, const QVariant &extra = {});
    // Puts the page of `location`'s last matched route on top; `onResult` receives what
    // pop() hands back when that page leaves. A location the redirect sends elsewhere is not
    // put on top: the router goes there instead.
    void push(const QString &location, const QVariant &extra = {}, ResultCallback onResult = {});
    // Puts a page that has no route of its own on top (a form opened from a screen, shown
    // with the pushed transition): `factory` makes its screen, again after a suspension. The
    // location stays that of the page under it; `onResult` as for push.
    void pushScreen(const QString &screenName, ScreenFactory factory, ResultCallback onResult = {});
    // Removes the top page, when there is one under it.
    void pop(const QVariant &result = {});
    bool canPop() const;
    // Whether the page holding `widget` has a page under it.
    bool canPop(const QWidget *widget) const;

    // Applies the redirect again to the location of every page of the stack (the start
    // decision, the member or their permissions changed); the first one it sends elsewhere
    // replaces the stack, as a go there would. True when it did.
    bool refresh();
    void listenTo(RouterRefreshStream *stream);

    // While suspended no page widget exists (maintenance is shown instead); resuming builds
    // every page of the stack anew, and a screen that keeps its place gets it back.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }

    // The location of the top page ("" before the first navigation).
    QString location() const;
    int depth() const { return int(m_pages.size()); }
    QList<RouteState> stack() const;
    // The top page as placed in the stack (a frame, a transition-less section, or the
    // screen itself) and the screen inside it.
    QWidget *currentPage() const;
    QWidget *currentScreen() const;
    bool isTransitionRunning() const;
    // Ends a running transition at once.
    void finishTransition();

signals:
    void locationChanged(const QString &location);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Page {
        MatchedPage match;
        QString notFoundPath; // for the not-found page
        PageKind kind = PageKind::plain;
        QPointer<QWidget> widget;
        QPointer<QWidget> screen;
        ResultCallback onResult;
        std::shared_ptr<const RouteDef> ownRoute; // a page pushed without a route of the table
        QVariant keptPlace;                       // the screen's place while suspended
    };

    QString applyRedirect(const QString &location) const;
    QList<Page> pagesFor(const QString &path, const QVariant &extra) const;
    void build(Page &page);
    void placeTop(int previousTopIndex, QWidget *previousTop, bool forward, const QList<QWidget *> &leaving);
    bool animates(const Page &page) const;

    QList<RouteDef> m_routes;
    Redirect m_redirect;
    SidebarSources m_sidebar;
    std::function<bool()> m_sectionFrame;
    QList<Page> m_pages;
    QPointer<KivoPageTransition> m_transition;
    bool m_suspended = false;
    quint64 m_pushCounter = 0;
};
