#pragma once

#include "core/router/navigator.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class RootProviders;

// The application's Navigator: turns the place or route value a screen names into the
// location of the route table (the route value rides along unchanged, for the screen's
// factory), and moves the router of the window holding the screen.
class AppNavigator : public Navigator {
public:
    // Where the places that depend on the member signed in now lead: that member's home and
    // settings. Unset: the owner's.
    struct Member {
        std::function<QString()> home;
        std::function<QString()> settings;
    };
    explicit AppNavigator(Member member = {});

    // A router location and the typed route value the navigation passes to it.
    struct Location {
        QString path;
        QVariant extra;
    };
    // The location of `route` (a Place or a route value); none for a value no route takes.
    std::optional<Location> locationOf(const QVariant &route) const;

    void openPage(QWidget *from, const QString &screenName, PageFactory build, ResultCallback onResult = {}) override;
    bool canGoBack(const QWidget *from) const override;
    void back(QWidget *from, const QVariant &result = {}) override;

protected:
    void openRoute(QWidget *from, const QVariant &route, ResultCallback onResult) override;
    void goToRoute(QWidget *from, const QVariant &route) override;

private:
    Member m_member;
};

// The navigator of the screens the root builds: "home" and "settings" are the signed-in member's.
std::shared_ptr<Navigator> appNavigator(RootProviders &providers);
