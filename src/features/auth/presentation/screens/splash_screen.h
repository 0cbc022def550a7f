#pragma once

#include "core/router/navigator.h"
#include "core/widgets/kivo_page.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>

#include <chrono>
#include <memory>

class AppStartCubit;
class AppStartWatchdog;
class LocaleCubit;
class Session;
class WovenBackground;

// The first screen of every run, at "/". It starts the start decision, shows the brand
// over the woven splash background for at least the minimum time, then replaces itself
// (once) with the salesperson's home (the session's member signed in as a salesperson, once the
// sign-in holder has read the stored sign-in back), the owner's home or the welcome screen. A decision
// still pending after the watchdog's limit is forced through emergencyComplete. A bare page:
// the painted brand is its body, over the woven background.
class SplashScreen : public KivoPage {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds minimumShown{1500};
        std::chrono::milliseconds watchdog{9000};
        // The launcher icon shown in the logo tile; the word "Kivo" stands in when it
        // cannot be loaded.
        QString logoPath = QStringLiteral(":/assets/launcher/icon.png");
    };

    SplashScreen(std::shared_ptr<Navigator> navigator, AppStartCubit &appStart, std::shared_ptr<const Session> session,
                 LocaleCubit *locale = nullptr, QWidget *parent = nullptr);
    SplashScreen(std::shared_ptr<Navigator> navigator, AppStartCubit &appStart, std::shared_ptr<const Session> session,
                 LocaleCubit *locale, Options options, QWidget *parent = nullptr);
    ~SplashScreen() override;

    bool hasNavigated() const { return m_navigated; }
    bool watchdogActive() const;
    bool watchdogFired() const;
    bool showsLogoImage() const { return !m_logo.isNull(); }
    QString taglineText() const { return m_tagline; }
    QString footerText() const { return m_footer; }
    // The line under the tagline while the start waits for the keyring, else empty.
    QString statusText() const;
    // The centre group's current opacity (entrance) and scale (breathing).
    double groupOpacity() const;
    double groupScale() const;

signals:
    // The route the splash is leaving for, emitted once just before it goes there.
    void navigated(Place place);

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onDecision();
    void routeSignedInUser();
    void navigateWithMinimumDelay(Place route);
    QRectF groupRect() const;
    void paintContent(QPainter &p) const;

    std::shared_ptr<Navigator> m_navigator;
    QPointer<AppStartCubit> m_appStart;
    std::shared_ptr<const Session> m_session;
    QMetaObject::Connection m_memberWait;
    QPointer<LocaleCubit> m_locale;
    Options m_options;
    WovenBackground *m_background = nullptr;
    QWidget *m_content = nullptr;
    AppStartWatchdog *m_watchdog = nullptr;
    QVariantAnimation m_fadeController;
    QVariantAnimation m_breatheController;
    QElapsedTimer m_shownAt;
    bool m_navigated = false;
    QPixmap m_logo;
    QString m_tagline;
    QString m_footer;
    QString m_waitingForKeyring;
};
