#pragma once

#include <QDialog>

class QVBoxLayout;

// A modal bottom sheet: a frameless dialog with curved top corners and a drag handle,
// placed at the bottom centre of its parent's window (at most 560 wide), light or dark by
// the theme. Escape or a click outside dismisses it (rejected). Shown with open(), so it
// never blocks the event loop; callers read the result on finished().
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit SheetDialog(QWidget *parent);

    // Where the sheet's content goes, under the drag handle.
    QVBoxLayout *body() const { return m_body; }
    bool isDark() const { return m_dark; }
    QColor surface() const;
    QColor textColor() const;
    QColor mutedColor() const;

    // A pill button in the sheet's look (primary: accent filled).
    QWidget *makeButton(const QString &text, bool primary, const QString &objectName);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QVBoxLayout *m_body = nullptr;
    bool m_dark = false;
};
