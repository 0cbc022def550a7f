#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// A question with two answers: a title, a line of text and two text buttons, "cancel" and
// "confirm" (in red for a destructive action). It opens without blocking (QDialog::open):
// `answered` carries true for the confirm button only; closing it any other way (Escape,
// the window's close) answers false. Deletes itself once answered.
class KivoConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        QString cancel;
        QString confirm;
        bool destructive = false;
    };

    KivoConfirmDialog(QWidget *parent, const Texts &texts);

    // Opens the dialog over `parent`'s window and calls `done` with the answer.
    static KivoConfirmDialog *ask(QWidget *parent, const Texts &texts, std::function<void(bool)> done);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

signals:
    void answered(bool confirmed);

private:
    void restyle();

    bool m_destructive = false;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};
