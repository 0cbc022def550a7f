#pragma once

#include "core/widgets/kivo_sheet_content.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The ready answer to a customer, editable, with the customer's WhatsApp number: "Open
// chat" hands the number and the answer as edited to the send callback and closes the
// sheet; "Copy answer" puts the edited answer on the clipboard and keeps the sheet open.
class WhatsAppAnswerSheet : public KivoSheetContent {
    Q_OBJECT
public:
    using Send = std::function<void(const QString &number, const QString &text)>;
    WhatsAppAnswerSheet(QWidget *openedFrom, const QString &answer, Send send);

    QPlainTextEdit *answerField() const { return m_answer; }
    QLineEdit *numberField() const { return m_number; }
    QPushButton *openChatButton() const { return m_open; }
    QPushButton *copyButton() const { return m_copy; }

    // The made-up number shown in the hint.
    static inline const QString kSampleNumber = QStringLiteral("237690000000");

private:
    QPlainTextEdit *m_answer = nullptr;
    QLineEdit *m_number = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_copy = nullptr;
    Send m_send;
};
