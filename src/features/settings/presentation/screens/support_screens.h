#pragma once

#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"
#include "features/settings/data/support_api.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <functional>
#include <memory>

class Navigator;
class KivoButton;
class KivoTextField;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

// The user's conversations with the support team; a new one is opened from the floating
// button. With exactly one open conversation the page gives way to its thread when it opens.
class ContactSupportScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<SupportApi> api;
        std::function<QDateTime()> now;       // unset: the clock
        std::shared_ptr<Navigator> navigator; // opens a conversation
    };
    explicit ContactSupportScreen(Dependencies deps, QWidget *parent = nullptr);

    // "14:05" today, "5 Mar" earlier this year, "5/3/25" before; the time as written.
    static QString formatTime(const QDateTime &time, const QDateTime &now, bool french);

    QCoro::Task<> load(bool autoRedirect = false);
    void openNewTicket();

    const QList<QJsonObject> &tickets() const { return m_tickets; }
    bool isLoading() const { return m_loading; }
    QWidget *card(const QString &id) const { return m_cards.value(id); }
    KivoButton *newButton() const { return m_fab; }

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void openThread(const QString &id);
    QWidget *buildCard(const QJsonObject &ticket);

    Dependencies m_deps;
    QList<QJsonObject> m_tickets;
    bool m_loading = true;
    quint64 m_loadGeneration = 0;
    QHash<QString, QWidget *> m_cards;
    KivoButton *m_fab = nullptr;
};

// The sheet that opens a conversation: a subject and a first message.
class NewTicketSheet : public KivoSheetContent {
    Q_OBJECT
public:
    NewTicketSheet(QWidget *openedFrom, std::shared_ptr<SupportApi> api, std::function<void(QString)> created);

    QCoro::Task<> submit();
    KivoTextField *subjectField() const { return m_subject; }
    KivoTextField *messageField() const { return m_message; }
    KivoButton *sendButton() const { return m_send; }
    QString errorText() const;

private:
    void setError(const QString &text);
    std::shared_ptr<SupportApi> m_api;
    std::function<void(QString)> m_created;
    KivoTextField *m_subject = nullptr;
    KivoTextField *m_message = nullptr;
    QLabel *m_error = nullptr;
    KivoButton *m_send = nullptr;
    bool m_submitting = false;
};

// One conversation with the support team, refreshed every 10 s while it is on screen.
class SupportChatScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<SupportApi> api;
        int pollMs = 10000;
    };
    SupportChatScreen(Dependencies deps, QString ticketId, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> poll();
    QCoro::Task<> send();

    QString ticketId() const { return m_ticketId; }
    const QList<QJsonObject> &messages() const { return m_messages; }
    const QJsonObject &ticket() const { return m_ticket; }
    bool isLoading() const { return m_loading; }
    bool isSending() const { return m_sending; }
    bool isClosed() const;
    QPlainTextEdit *input() const { return m_input; }
    QToolButton *sendButton() const { return m_send; }
    QLabel *captionLabel() const { return m_caption; }
    QTimer &pollTimer() { return m_poll; }

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void scrollToBottom();

    Dependencies m_deps;
    QString m_ticketId;
    QList<QJsonObject> m_messages;
    QJsonObject m_ticket;
    bool m_loading = true;
    bool m_sending = false;
    // Counts the reads of the thread and the messages sent: only the latest read is applied.
    quint64 m_generation = 0;
    QString m_draft;
    QTimer m_poll;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_send = nullptr;
    QLabel *m_caption = nullptr;
    QScrollArea *m_list = nullptr;
};
