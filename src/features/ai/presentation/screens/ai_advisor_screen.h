#pragma once

#include "core/widgets/kivo_page.h"
#include "features/ai/data/ai_repository.h"

#include <QTextBrowser>
#include <functional>
#include <memory>

class JobServiceOps;
class KivoTextField;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The advisor's answer: Markdown drawn with the listed elements only. No image or other
// resource is ever loaded, and links are plain text that opens nothing.
class AdvisorMarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit AdvisorMarkdownView(const QString &markdown, QWidget *parent = nullptr);
    // Takes images and link targets out of a document read from Markdown.
    static void strip(QTextDocument *document);
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

// The business advisor as a chat: questions go to the backend with the conversation so far;
// the newest 80 messages of each store are kept on the device.
class AiAdvisorScreen : public KivoPage {
    Q_OBJECT
public:
    struct ChatMessage {
        QString text;
        bool isUser = false;
        static ChatMessage fromJson(const QVariantMap &json);
        QVariantMap toJson() const;
        bool operator==(const ChatMessage &) const = default;
    };
    static constexpr int kStoredMessages = 80;

    struct Dependencies {
        std::shared_ptr<AiRepository> repository;
        std::shared_ptr<JobServiceOps> conversations; // the store's conversation, kept between visits
        std::function<QString()> currentStoreId;      // empty: no current store
    };
    explicit AiAdvisorScreen(Dependencies deps, QWidget *parent = nullptr);

    QCoro::Task<> sendMessage(QString text);
    void clearConversation();

    const QList<ChatMessage> &messages() const { return m_messages; }
    bool isPending() const { return m_pending; }
    QString shownStoreId() const { return m_storeId; }
    KivoTextField *input() const { return m_input; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *clearButton() const { return m_clear; }
    QList<QWidget *> suggestionChips() const { return m_suggestions; }
    QScrollArea *chatArea() const { return m_chat; }
    QList<AdvisorMarkdownView *> advisorBubbles() const;

protected:
    void retranslate() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void readContext();
    void loadCachedConversation();
    void persistConversation();
    void rebuild();
    void scrollToBottom();
    QWidget *buildBubble(const ChatMessage &message);

    Dependencies m_deps;
    QList<ChatMessage> m_messages;
    bool m_pending = false;
    bool m_loaded = false;
    QString m_storeId;
    KivoTextField *m_input = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_clear = nullptr;
    QScrollArea *m_chat = nullptr;
    QWidget *m_content = nullptr;
    QList<QWidget *> m_suggestions;
};
