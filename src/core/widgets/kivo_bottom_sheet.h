#pragma once

#include "core/theme/app_colors.h"

#include <QPointer>
#include <QQueue>
#include <QVariant>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVariantAnimation;
class KivoBottomSheetPanel;
class KivoBottomSheetHost;

// A modal sheet over the window that holds a given widget (usually a KivoSheetContent): a dimmed scrim over the whole
// window and, sliding up from its bottom edge, a panel in the theme's sheet surface (top
// corners rounded, bottom corners square) holding the caller's content. On wide windows the
// panel is centred and at most kMaxWidth wide; it is as tall as the content asks, at most
// kMaxHeightFactor of the window. A content taller than that scrolls inside the panel (a
// visible scroll bar), and Tab brings the widget it moves to into view, so that every action
// of a sheet stays within reach on a small window.
//
// The sheet closes on a click on the scrim, on Escape, or when the content calls
// close(result) (KivoBottomSheet::of(this)->close(...) from inside the content). `finished`
// carries the result (nullopt when dismissed) as the closing starts; the overlay removes
// itself when its closing motion ends. Nothing here runs a nested event loop.
//
// One sheet at a time per window: a sheet asked for while another is showing (or still
// sliding away) waits and opens once the earlier one is gone, in the order asked. The
// exception is a sheet asked for from inside the showing sheet (a question that sheet asks):
// it opens over it at once, and the sheet below shows again once it is gone.
//
// Focus moves into the content when the sheet opens (the content's focus proxy when it has
// one, else its first focusable widget, else the sheet itself), Tab cycles within the sheet, and the focus returns to
// the widget that held it before once the sheet closes; when that widget is gone or hidden, to
// the page (the form) that held it, else to the page the sheet was opened from, so that the
// page's keys (Escape going back) work at once.
class KivoBottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;
    static constexpr double kMaxHeightFactor = 0.9;
    static constexpr QRgb kScrimColor = KivoColors::scrim;

    // Opens `content` (the sheet takes ownership) over the window of `anyWidgetInWindow`, or
    // queues it behind the sheet showing there (unless `anyWidgetInWindow` is inside that
    // sheet: then over it). Returns the sheet; nullptr without a widget. `finished` tells the
    // result.
    static KivoBottomSheet *open(QWidget *anyWidgetInWindow, QWidget *content);

    // The sheet holding `widget` (the content or anything inside it), or nullptr.
    static KivoBottomSheet *of(const QWidget *widget);
    // The sheet showing over the window of `anyWidgetInWindow` (not one waiting), or nullptr.
    static KivoBottomSheet *current(QWidget *anyWidgetInWindow);

    ~KivoBottomSheet() override;

    QWidget *content() const { return m_content; }
    QWidget *panel() const;
    // The scrolling area of the panel that holds the content.
    QScrollArea *scrollArea() const { return m_scroll; }
    // Closes the sheet with a result; later calls while closing are ignored.
    void close(const QVariant &result);
    // Closes the sheet without a result (as a scrim click or Escape do).
    void dismiss();
    bool isClosing() const { return m_closing; }
    // 0 hidden .. 1 fully shown; follows the motion.
    double progress() const { return m_progress; }

signals:
    void finished(std::optional<QVariant> result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    KivoBottomSheet(QWidget *window, QWidget *content);
    friend class KivoBottomSheetHost;

    void present();
    void finish(std::optional<QVariant> result);
    void animateTo(double target);
    void setProgress(double p);
    void layoutPanel();
    QList<QWidget *> focusables() const;

    QWidget *m_window;
    QPointer<KivoBottomSheetHost> m_host;
    QPointer<QWidget> m_content;
    KivoBottomSheetPanel *m_panel;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_previousFocus;
    // The form that held the focus before, and the widget the sheet was opened from.
    QPointer<QWidget> m_previousForm;
    QPointer<QWidget> m_openedFrom;
    void giveFocusBack(QWidget *focus);
    QPointer<QVariantAnimation> m_animation;
    double m_progress = 0;
    bool m_presented = false;
    bool m_closing = false;
    bool m_finishedEmitted = false;
    bool m_scrimPressed = false;
};

// The sheets of one window: the one showing and the ones waiting behind it.
class KivoBottomSheetHost : public QObject {
    Q_OBJECT
public:
    static KivoBottomSheetHost *of(QWidget *window);
    KivoBottomSheet *current() const { return m_current; }
    int queuedCount() const { return int(m_queue.size()); }

private:
    explicit KivoBottomSheetHost(QWidget *window);
    friend class KivoBottomSheet;
    void enqueue(KivoBottomSheet *sheet);
    void stack(KivoBottomSheet *sheet);
    void removed(KivoBottomSheet *sheet);
    void showNext();

    QWidget *m_window;
    QPointer<KivoBottomSheet> m_current;
    // The sheets the current one was opened over, the nearest last.
    QList<QPointer<KivoBottomSheet>> m_below;
    QQueue<QPointer<KivoBottomSheet>> m_queue;
};
