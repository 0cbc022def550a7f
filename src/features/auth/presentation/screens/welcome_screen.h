#pragma once

#include "core/router/navigator.h"
#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class KivoButton;
class KivoPressable;
class LocaleCubit;
class QLabel;
class WovenBackground;

// The two-segment language pill of the welcome screen ("EN" | "FR"). The whole pill is
// one control: a click, Space or Enter asks to toggle; the selected segment slides over
// in 200 ms when the language changes.
class LanguageSwitch : public QWidget {
    Q_OBJECT
public:
    explicit LanguageSwitch(QWidget *parent = nullptr);

    bool frenchSelected() const { return m_french; }
    void setFrenchSelected(bool french);
    QSize sizeHint() const override { return {100, 36}; }

signals:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_french = false;
    bool m_down = false;
    QVariantAnimation m_slide; // 0 = EN selected, 1 = FR selected
};

// Where signed-out visitors land: the way in for owners ("Log In") and salespeople, the
// language choice and the support chat link, over the woven welcome background. A bare page:
// the column, the language switch and the help chip are placed over the woven background by
// the screen itself, at once on every resize (not through the page's body).
class WelcomeScreen : public KivoPage {
    Q_OBJECT
public:
    struct Options {
        // The support chat (a WhatsApp click-to-chat link); default: supportChatSetting().
        // The help chip is shown only when this can be opened.
        QUrl supportChatUrl;
        // Opens an address in an outside application; default: the desktop's handler.
        std::function<bool(const QUrl &)> openUrl;
    };

    explicit WelcomeScreen(std::shared_ptr<Navigator> navigator, LocaleCubit &locale, QWidget *parent = nullptr);
    WelcomeScreen(std::shared_ptr<Navigator> navigator, LocaleCubit &locale, Options options,
                  QWidget *parent = nullptr);

    // The configured support chat address: KIVO_SUPPORT_CHAT_URL from the environment
    // (empty when unset).
    static QUrl supportChatSetting();
    // Whether the platform can open `url` in an outside application (a valid web or
    // WhatsApp address).
    static bool canOpenSupportChat(const QUrl &url);

    LanguageSwitch *languageSwitch() const { return m_language; }
    KivoPressable *helpChip() const { return m_help; }
    KivoButton *loginButton() const { return m_login; }
    KivoPressable *salespersonLink() const { return m_salesperson; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *bodyColumn() const { return m_body; }
    QString helpText() const;
    QString salespersonText() const;
    // Progress of the entrance effects, 0..1.
    double entranceProgress() const;

    void openSupportChat();

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    void applyEntrance(double t);

    std::shared_ptr<Navigator> m_navigator;
    QPointer<LocaleCubit> m_locale;
    Options m_options;
    WovenBackground *m_background = nullptr;
    QWidget *m_body = nullptr;
    LanguageSwitch *m_language = nullptr;
    QWidget *m_languageWrap = nullptr;
    KivoPressable *m_help = nullptr;
    QWidget *m_helpWrap = nullptr;
    QWidget *m_helpChip = nullptr;
    QWidget *m_logoTile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    KivoButton *m_login = nullptr;
    QWidget *m_loginWrap = nullptr;
    KivoPressable *m_salesperson = nullptr;
    QWidget *m_salespersonWrap = nullptr;
    QWidget *m_salespersonLabel = nullptr;
    QVariantAnimation m_entrance;
    bool m_entranceStarted = false;
};
