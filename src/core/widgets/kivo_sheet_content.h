#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class KivoBottomSheet;
class QPushButton;
class QVBoxLayout;

// The usual content of a bottom sheet (KivoBottomSheet): a drag handle at the top, padded
// room for the sheet's widgets, the sheet's text colours, and buttons in the sheet's look.
// The sheet around it paints the surface; this widget paints only the handle.
//
// Made with the widget it is opened from as parent, so that the texts and the theme of that
// place are known while the content is built; open() moves it into a sheet over that
// widget's window, which then owns it (and deletes it after the sheet has slid away).
//
// accept() closes the sheet with a result, reject() dismisses it, as a click on the scrim or
// Escape do; `finished` is emitted once either way (also when the window goes away first).
class KivoSheetContent : public QWidget {
    Q_OBJECT
public:
    explicit KivoSheetContent(QWidget *openedFrom);
    ~KivoSheetContent() override;

    // Where the sheet's widgets go, under the handle.
    QVBoxLayout *body() const { return m_body; }
    bool isDark() const { return m_dark; }
    QColor textColor() const;
    QColor mutedColor() const;
    // Style-sheet text of the sheet's border colour (fields, outlined rows and chips).
    QString borderCss() const;
    // The style sheet of a one-line text field on the sheet: rounded, bordered and filled (the
    // look AppStyle::Look::sheetField gives a field from the application's style sheet).
    QString fieldStyleSheet() const;
    // What a sheet's button does, which sets its look.
    enum class ButtonKind {
        secondary,   // filled with the sheet's quiet fill
        primary,     // filled with the accent; Return in a field of the sheet presses it
        clearing,    // the quiet fill with text in the failure colour (clears or removes something)
        destructive, // filled with the failure colour; Return presses it as it does the primary
    };
    // A pill button in the sheet's look (primary: filled with the accent).
    QPushButton *makeButton(const QString &text, bool primary, const QString &objectName);
    QPushButton *makeButton(const QString &text, ButtonKind kind, const QString &objectName);
    // The widget that takes the focus when the sheet opens (else its first focusable one).
    void setInitialFocus(QWidget *widget);

    // Shows this content in a sheet over the window of `anyWidgetInWindow` (or the window
    // of the widget it was made with); queued behind a sheet already showing there.
    KivoBottomSheet *open(QWidget *anyWidgetInWindow = nullptr);
    // The sheet holding this content, once opened.
    KivoBottomSheet *sheet() const;
    // Opens this content as open() does and resumes once its sheet has closed, or is gone
    // with its window: on the next turn of the event loop, never inside the closing.
    // `onFinished` runs as it closes, while the content still exists (take its answer there).
    // Gives whether it was accepted; false when no sheet could open (the content is deleted
    // then). Nothing of the content is touched after it closes.
    QCoro::Task<bool> openAndWait(QWidget *anyWidgetInWindow = nullptr,
                                  std::function<void(bool accepted)> onFinished = {});

    void accept();
    void reject();
    bool isAccepted() const { return m_accepted; }
    bool isFinished() const { return m_finished; }

signals:
    // The sheet closed: accepted by the content, or dismissed.
    void finished(bool accepted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void finish(bool accepted);

    QVBoxLayout *m_body = nullptr;
    QPointer<QWidget> m_openedFrom;
    QPointer<KivoBottomSheet> m_sheet;
    bool m_dark = false;
    bool m_accepted = false;
    bool m_finished = false;
};
