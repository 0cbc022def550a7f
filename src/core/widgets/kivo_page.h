#pragma once

#include "core/theme/app_text_styles.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class KivoBackButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The frame of every page: the theme's page background, an app bar (the back button, shown
// when the router can go back, then the title in the heading style) and under it the body the
// screen sets. The back button leaves the page (the router pops it) unless the screen gives an
// action of its own. A bare page (the way-in steps) has no app bar: its body fills the whole
// page and brings its own way back. Screens set their texts in retranslate(), which runs again
// when the language changes or the page moves to another parent.
class KivoPage : public QWidget {
    Q_OBJECT
public:
    // The widest a page's app bar and body get: on a wider window both keep to this width,
    // centred, as the home's columns keep to theirs (a bare page's body keeps to its own).
    static constexpr int kMaxContentWidth = 1200;
    // The width rule of each kind of page: a list (and the sale screen) takes the content
    // width; a form keeps to its column, this wide.
    static constexpr int kListWidth = kMaxContentWidth;
    static constexpr int kFormWidth = 560;
    // How far a page's own content stands in from the side of its body, where it lays out its
    // rows itself (a column keeps its own side, see makeColumn).
    static constexpr int kPageSide = 16;

    enum class Frame { withAppBar, bare };

    explicit KivoPage(QWidget *parent = nullptr);
    explicit KivoPage(Frame frame, QWidget *parent = nullptr);

    // The app bar and what it holds (none on a bare page).
    void setTitle(const QString &title);
    QLabel *titleLabel() const { return m_title; }
    KivoBackButton *backButton() const { return m_back; }
    QWidget *appBar() const { return m_appBar; }
    void setBackAction(std::function<void()> action);
    // The widget that takes the keys when the page comes in (else the page itself): the field
    // a page exists to be typed into.
    void setInitialFocus(QWidget *widget);

    // Replaces what the page shows under the app bar; the previous body leaves the page at once
    // and is deleted later.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }

    // A scrolling column to give to setBody: its content is at most `maxWidth` wide (a form's
    // kFormWidth, a list's kListWidth) and centred when the window is at least 900 wide (and
    // wider than that), else 24 from each side. Blocks go into `layout`. The app bar's title
    // stands over the column's content.
    struct Column {
        QScrollArea *root = nullptr;
        QWidget *content = nullptr;
        QVBoxLayout *layout = nullptr;
    };
    static Column makeColumn(int maxWidth = kFormWidth, const QString &objectName = QString());
    // Where the page's content begins, from its left edge: the column's content, else the
    // body's side; the app bar puts its title there.
    int contentLeft() const;

    // Pops the page holding this one from its router (nothing when there is none under it).
    void leave();

    // Keeps a screen that is not a page to a page's width (or to `maxWidth`): on a wider
    // window its layout gets side margins (beyond its own) that centre its content, as a page
    // keeps its app bar and body. Call once the screen's layout is set.
    static void keepToContentWidth(QWidget *screen, int maxWidth = kMaxContentWidth);
    // The part of such a screen its content keeps to (its whole height): where a floating
    // button anchors so that it stays with the content on a wide window.
    static QRect contentRect(const QWidget *screen);
    // Places a page's floating button (its add or main action) `size` big at the foot of the
    // page's content, on its right, 24 from both, over the rest.
    static void placeFloating(const QWidget *screen, QWidget *button, QSize size);

protected:
    virtual void retranslate() {}
    // For a page whose blocks exist only once its own constructor has run: retranslate() waits
    // (a language or parent change before then sets nothing) until textsReady(), which runs it.
    void holdTexts() { m_textsHeld = true; }
    void textsReady();
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAppBar();

    QWidget *m_appBar = nullptr;
    KivoBackButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_root = nullptr;
    QWidget *m_body = nullptr;
    std::function<void()> m_backAction;
    bool m_textsHeld = false;
};

// A plain-text label in a text style, in `colour` (none: the theme's text colour), named
// `objectName`.
QLabel *kivoLabel(const KivoTextStyle &style, std::optional<QColor> colour = std::nullopt,
                  const QString &objectName = QString(), QWidget *parent = nullptr);
