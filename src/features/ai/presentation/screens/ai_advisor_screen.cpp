/*
 * Shows the business advisor as a chat and carries each question from the input field to a stored
 * answer. A question joins the message list and goes out through the repository; the reply or a
 * failure text joins the list after it, and the list is saved under the store's id. The message
 * list and the pending flag are the state: rebuild() makes new widgets from them, so a change to
 * either shows only after that call. The conversation is read from storage when the current
 * store's id differs from the one shown. Answers are drawn by a Markdown view that fits its height
 * to its text.
 */
#include "features/ai/presentation/screens/ai_advisor_screen.h"

#include "core/error/guarded.h"
#include "core/storage/database/job_service_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_chat.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "core/widgets/shimmer_loading.h"
#include "l10n/app_localizations.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

// Each text is given to t() in English first and in French second; swapping the two would show the
// wrong language.
class Texts : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("AI Advisor", "Conseiller IA"); }
    QString clear() const { return t("Clear chat", "Effacer la conversation"); }
    QString hint() const { return t("Ask a question...", "Poser une question..."); }
    QString empty() const
    {
        return t("Ask Kivo anything about your business.",
                 "Posez à Kivo n'importe quelle question sur votre activité.");
    }
    // rebuild() lays these out two to a row and stretches the fifth (index 4) over both columns,
    // so changing their number means changing that grid too.
    QStringList suggestions() const
    {
        return {t("How can I increase sales?", "Comment augmenter mes ventes ?"),
                t("What products should I restock?", "Quels produits dois-je réapprovisionner ?"),
                t("How is my business doing?", "Comment se porte mon activité ?"),
                t("Tips to reduce expenses", "Conseils pour réduire les dépenses"),
                t("Best pricing strategy", "Meilleure stratégie de prix")};
    }
    QString noStore() const { return t("No active store selected.", "Aucune boutique active sélectionnée."); }
    QString noAnswer() const
    {
        return t("No answer returned. Please retry.", "Aucune réponse reçue. Veuillez réessayer.");
    }
    // sendMessage() puts a blank line and the failure's own sentence after this text.
    QString failed() const
    {
        return t("I could not answer right now. Please try again in a moment.",
                 "Je ne peux pas répondre maintenant. Réessayez dans un instant.");
    }
};

} // namespace

// ---- the advisor's Markdown -------------------------------------------------------------

AdvisorMarkdownView::AdvisorMarkdownView(const QString &markdown, QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("advisorText"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars are needed: resizeEvent() fixes the height to that of the whole text, and the
    // chat around it does the scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    viewport()->setAutoFillBackground(false);
    AppStyle::mark(this, AppStyle::Look::transparent);
    setFont(AppTextStyles::bodyMedium().font());
    QTextDocument *doc = document();
    // The bubble's layout already sets the space around the text, so the document adds none of its
    // own.
    doc->setDocumentMargin(0);
    // Plain CommonMark leaves out the GitHub extensions such as tables, and MarkdownNoHTML keeps
    // HTML tags in an answer from being read as markup. strip() has to come after this call,
    // because it works on the parsed document.
    doc->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectCommonMark) |
                                   QTextDocument::MarkdownNoHTML);
    strip(doc);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Works in two passes over the document: the first handles images and links, the second sets
// fonts. Image positions are only collected while the blocks are walked, and the removal waits
// until the walk is over, since deleting text would change the blocks being iterated.
void AdvisorMarkdownView::strip(QTextDocument *document)
{
    // Images become their alternative text; links lose their target and their look.
    QList<std::pair<int, int>> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // Images are tested before links, so a picture that is also a link is collected for
            // removal and not treated as link text.
            if (format.isImageFormat()) {
                images.append({fragment.position(), fragment.length()});
            } else if (format.isAnchor() || !format.anchorHref().isEmpty()) {
                QTextCursor cursor(document);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                // The new format starts as a copy and replaces the old one, so bold or italic link
                // text stays as it was while the anchor, colour and underline go. The characters
                // stay in place, which keeps the collected image positions valid.
                QTextCharFormat plain = format;
                plain.setAnchor(false);
                plain.setAnchorHref(QString());
                plain.setAnchorNames({});
                plain.clearForeground();
                plain.setFontUnderline(false);
                cursor.setCharFormat(plain);
            }
        }
    }
    // Removal runs from the last image to the first, because deleting text shifts all that follows
    // it. With images at 5 and 12, taking out 12 first leaves 5 correct; the other way round the
    // second would have moved to 11.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        QTextCursor cursor(document);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // Headings in the screen's text styles; inline code small, on a faint background.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        // Levels 1 and 2 share one style and level 3 has a smaller role of its own; levels 4 to 6
        // keep the look the Markdown reader gave them. Ordinary paragraphs report level 0 and are
        // passed over.
        if (level >= 1 && level <= 3) {
            QTextCursor cursor(block);
            cursor.select(QTextCursor::BlockUnderCursor);
            QTextCharFormat heading;
            heading.setFont(level <= 2 ? AppTextStyles::heading4().font() : AppTextStyles::label().font());
            cursor.mergeCharFormat(heading);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The Markdown reader marks code with a fixed-pitch font, and that mark is how code is
            // recognised here.
            if (!fragment.isValid() || !fragment.charFormat().fontFixedPitch())
                continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat code;
            QFont mono = AppTextStyles::caption().font();
            mono.setFamilies({QStringLiteral("monospace")});
            mono.setStyleHint(QFont::Monospace);
            // The caption font replaces the font settings of the fragment, so the fixed pitch has
            // to be set again for the code to keep its mark.
            mono.setFixedPitch(true);
            code.setFont(mono);
            code.setBackground(KivoColors::withOpacity(KivoColors::navy, 0.06));
            cursor.mergeCharFormat(code);
        }
    }
}

// QTextBrowser asks here for images and style sheets while it lays out a document, so the empty
// answer covers whatever strip() did not remove.
QVariant AdvisorMarkdownView::loadResource(int, const QUrl &)
{
    return {}; // nothing is fetched, from the network or the disk
}

// Gives the text's height at a width and remembers the last pair, as layouts ask repeatedly. The
// stored width starts at -1, so the first real request is measured. The cache depends on the width
// alone: code that changes the text after construction would also have to reset it.
int AdvisorMarkdownView::heightForWidth(int width) const
{
    if (width != m_measuredWidth) {
        // A copy is measured, so asking about some other width does not lay out the document on
        // display again. The height is rounded up with 2 pixels to spare: 40.3 gives 41 + 2 = 43.
        std::unique_ptr<QTextDocument> doc(document()->clone());
        doc->setTextWidth(width);
        m_measuredWidth = width;
        m_measuredHeight = int(std::ceil(doc->size().height())) + 2;
    }
    return m_measuredHeight;
}

// Offers the width the text would like to have, rounded up with 2 pixels to spare, and the height
// that belongs to that width.
QSize AdvisorMarkdownView::sizeHint() const
{
    const int w = int(std::ceil(document()->idealWidth())) + 2;
    return {w, heightForWidth(w)};
}

void AdvisorMarkdownView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    const int h = heightForWidth(width());
    // setFixedHeight() sets the minimum and the maximum alike, so the minimum tells which height
    // is in force. Skipping an equal height stops the resize it causes from setting off another
    // one.
    if (minimumHeight() != h)
        setFixedHeight(h);
}

// ---- the screen -------------------------------------------------------------------------

AiAdvisorScreen::ChatMessage AiAdvisorScreen::ChatMessage::fromJson(const QVariantMap &json)
{
    const QVariant text = json.value(QStringLiteral("text"));
    const QVariant user = json.value(QStringLiteral("isUser"));
    return {text.isNull() ? QString() : text.toString(), user.isNull() ? false : user.toBool()};
}

QVariantMap AiAdvisorScreen::ChatMessage::toJson() const
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("isUser"), isUser}};
}

AiAdvisorScreen::AiAdvisorScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("aiAdvisorScreen"));
    // The cast is unchecked and relies on the app bar being laid out by a QHBoxLayout.
    auto *bar = static_cast<QHBoxLayout *>(appBar()->layout());
    auto *mark = new KivoTint(appBar());
    mark->setObjectName(QStringLiteral("advisorMark"));
    mark->setFixedSize(28, 28);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFill(QColor::fromRgba(KivoColors::accent));
    mark->setRadius(8);
    mark->setPixmap(KivoIcons::material(QStringLiteral("auto_awesome"), Qt::white, 16).pixmap(16, 16));
    // Inserting at the title's own index pushes the title one place on, so the mark stands before
    // it.
    bar->insertWidget(bar->indexOf(titleLabel()), mark);
    m_clear = new QToolButton(appBar());
    m_clear->setObjectName(QStringLiteral("clearChat"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setIcon(
        KivoIcons::material(QStringLiteral("delete_outline"), QColor::fromRgba(KivoColors::secondaryText)));
    connect(m_clear, &QToolButton::clicked, this, [this] { clearConversation(); });
    bar->addWidget(m_clear);
    // This makes the first drawing and comes last: it sets the tool tip of m_clear, then reads the
    // store and builds the body.
    retranslate();
}

void AiAdvisorScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    const int maxWidth = qMax(200, int(width() * 0.82));
    // Bubbles are recognised by the names buildBubble() gives them. The name test is needed
    // because labels and text browsers are QFrames too, so the search also returns the text inside
    // the bubbles.
    if (m_content)
        for (QFrame *bubble : m_content->findChildren<QFrame *>())
            if (bubble->objectName() == QLatin1String("userBubble") ||
                bubble->objectName() == QLatin1String("advisorBubble"))
                bubble->setMaximumWidth(maxWidth);
}

void AiAdvisorScreen::showEvent(QShowEvent *event)
{
    KivoPage::showEvent(event);
    readContext();
}

// Follows the current store: a new id loads that store's conversation, an unchanged one leaves the
// messages in memory alone. m_loaded marks the first call; without it, starting with no store
// would compare two empty ids and return before anything was loaded.
void AiAdvisorScreen::readContext()
{
    const QString id = m_deps.currentStoreId ? m_deps.currentStoreId() : QString();
    if (m_loaded && id == m_storeId)
        return;
    m_loaded = true;
    m_storeId = id;
    loadCachedConversation();
}

void AiAdvisorScreen::loadCachedConversation()
{
    QList<ChatMessage> loaded;
    if (!m_storeId.isEmpty() && m_deps.conversations) {
        try {
            for (const QVariantMap &row : m_deps.conversations->loadAiConversation(m_storeId))
                loaded << ChatMessage::fromJson(row);
        } catch (const std::exception &e) {
            qInfo().noquote() << "[Advisor] the saved conversation could not be read:" << e.what();
        }
    }
    // The list is replaced even when reading failed or there is no store, so the messages of the
    // store shown before do not stay under the new id.
    m_messages = loaded;
    rebuild();
    scrollToBottom();
}

// Saves the newest kStoredMessages rows and leaves the list in memory whole. With 83 messages the
// loop starts at 3 and writes indexes 3 to 82; with 10 the qMax keeps the start at 0. A failed
// save is logged and the chat goes on.
void AiAdvisorScreen::persistConversation()
{
    if (m_storeId.isEmpty() || !m_deps.conversations)
        return;
    QVariantList rows;
    const qsizetype from = qMax<qsizetype>(0, m_messages.size() - kStoredMessages);
    for (qsizetype i = from; i < m_messages.size(); ++i)
        rows << m_messages.at(i).toJson();
    try {
        m_deps.conversations->saveAiConversation(m_storeId, rows);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Advisor] the conversation could not be saved:" << e.what();
    }
}

// Clears the stored copy first. If that throws, the messages stay on screen, so the user does not
// see an empty chat that would come back on the next load.
void AiAdvisorScreen::clearConversation()
{
    if (m_storeId.isEmpty())
        return;
    try {
        if (m_deps.conversations)
            m_deps.conversations->clearAiConversation(m_storeId);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Advisor] the conversation could not be cleared:" << e.what();
        return;
    }
    m_messages.clear();
    rebuild();
}

// Runs one question through to its answer. Blank text and a question asked while another is
// pending are dropped without a message; a missing store shows a snack bar. The text is taken by
// value because the input field it came from is replaced on the way.
QCoro::Task<> AiAdvisorScreen::sendMessage(QString text)
{
    if (m_pending || text.trimmed().isEmpty())
        co_return;
    const Texts s(l10nOf(this));
    if (m_storeId.isEmpty()) {
        kivoShowSnackBar(this, s.noStore(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    const QString question = text.trimmed();
    // The history is gathered before the new question joins the list, since the question travels
    // as its own argument and would otherwise be sent twice.
    QList<AiRepository::Message> history;
    for (const ChatMessage &m : std::as_const(m_messages))
        history << AiRepository::Message{
            {QStringLiteral("role"), m.isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
            {QStringLiteral("content"), m.text}};
    KivoHaptics::lightImpact();
    m_messages << ChatMessage{question, true};
    m_pending = true;
    // The field is emptied before rebuild(), which carries the old field's text over into the new
    // one.
    m_input->setText(QString());
    rebuild();
    scrollToBottom();

    // The screen may be closed during the wait. The guarded pointer shows that afterwards, and the
    // local copies of the store id and the repository do not depend on the screen still existing.
    QPointer<AiAdvisorScreen> self = this;
    const QString storeId = m_storeId;
    std::shared_ptr<AiRepository> repository = m_deps.repository;
    // The result starts as a failure, so without a repository the user gets the failure text.
    std::expected<QJsonObject, Failure> result = std::unexpected(Failure{});
    if (repository) {
        auto request = repository->chat(history, question, storeId);
        result = co_await std::move(request);
    }
    if (!self)
        co_return;
    if (result) {
        const QJsonValue reply = result->value(QStringLiteral("reply"));
        // A missing "reply", one that is not a string and one with only spaces all lead to the "no
        // answer" text.
        if (reply.isString() && !reply.toString().trimmed().isEmpty())
            m_messages << ChatMessage{reply.toString(), false};
        else
            m_messages << ChatMessage{s.noAnswer(), false};
    } else {
        m_messages << ChatMessage{s.failed() + QStringLiteral("\n\n") + failureText(result.error(), s), false};
    }
    // The flag is lowered before rebuild(), which reads it to drop the typing sign and enable the
    // input again. Saving happens only at this point, so a question is stored together with its
    // answer.
    m_pending = false;
    rebuild();
    persistConversation();
    scrollToBottom();
}

QList<AdvisorMarkdownView *> AiAdvisorScreen::advisorBubbles() const
{
    return m_content ? m_content->findChildren<AdvisorMarkdownView *>() : QList<AdvisorMarkdownView *>();
}

void AiAdvisorScreen::retranslate()
{
    const Texts s(l10nOf(this));
    setTitle(s.title());
    m_clear->setToolTip(s.clear());
    // rebuild() below is still needed when the store is unchanged, because the texts in the body
    // are written when its widgets are made.
    readContext(); // the store may have changed since the screen last looked
    rebuild();
}

QWidget *AiAdvisorScreen::buildBubble(const ChatMessage &message)
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *bubble = new QFrame;
    const QString name = message.isUser ? QStringLiteral("userBubble") : QStringLiteral("advisorBubble");
    bubble->setObjectName(name);
    bubble->setAttribute(Qt::WA_StyledBackground, true);
    AppStyle::mark(bubble, message.isUser ? AppStyle::Look::myBubble : AppStyle::Look::theirBubble);
    auto *inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    if (message.isUser) {
        QLabel *text =
            kivoLabel(AppTextStyles::bodyMedium(QColor(Qt::white)), std::nullopt, QStringLiteral("userText"));
        text->setText(message.text);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inner->addWidget(text);
    } else {
        inner->addWidget(new AdvisorMarkdownView(message.text));
    }
    // A bubble takes at most 82 percent of the screen, but its limit is not set below 200 pixels:
    // a width of 1000 gives 820, and 200 gives 200 instead of 164. resizeEvent() uses the same
    // formula, so change both together.
    const int maxWidth = qMax(200, int(width() * 0.82));
    bubble->setMaximumWidth(maxWidth);
    if (message.isUser) {
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble);
    } else {
        // An advisor bubble asks for 320 pixels, or for its maximum where that is smaller: on a
        // screen 360 wide the maximum is 295, and so is the minimum.
        bubble->setMinimumWidth(qMin(maxWidth, 320));
        rowLayout->addWidget(bubble);
        rowLayout->addStretch(1);
    }
    return row;
}

// Replaces the whole body, the input bar included. Pointers such as m_chat, m_content, m_input and
// m_send are set anew here, so none of them should be kept across a call. Before the constructor
// has made m_clear there is nothing to draw.
void AiAdvisorScreen::rebuild()
{
    if (!m_clear)
        return;
    const Texts s(l10nOf(this));
    m_clear->setVisible(!m_messages.isEmpty());
    m_suggestions.clear();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("advisorChat"));
    m_chat = column.root;
    m_content = column.content;
    if (m_messages.isEmpty()) {
        // One part of the spare height goes above and two parts below, which puts the greeting a
        // little over the middle.
        column.layout->addStretch(1);
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(KivoIcons::material(QStringLiteral("auto_awesome"), QColor::fromRgba(KivoColors::accent), 56)
                            .pixmap(56, 56));
        column.layout->addWidget(icon);
        column.layout->addSpacing(12);
        QLabel *line = kivoLabel(AppTextStyles::bodyLarge(), std::nullopt, QStringLiteral("advisorEmpty"));
        line->setText(s.empty());
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        column.layout->addWidget(line);
        column.layout->addSpacing(16);
        auto *wrap = new QWidget;
        auto *chips = new QGridLayout(wrap);
        chips->setSpacing(8);
        int i = 0;
        for (const QString &suggestion : s.suggestions()) {
            // The suggestion is captured by value, because the loop variable is gone by the time
            // the chip is pressed.
            auto *chip = new KivoFilterChip(suggestion, false,
                                            [this, suggestion] { Guarded::startDetached(sendMessage(suggestion)); });
            chip->setObjectName(QStringLiteral("suggestion%1").arg(i));
            // Index 3 lands in row 1, column 1; index 4 starts row 2 and spans both columns, which
            // centres it.
            chips->addWidget(chip, i / 2, i % 2, i == 4 ? 1 : 1, i == 4 ? 2 : 1, Qt::AlignCenter);
            m_suggestions << chip;
            ++i;
        }
        column.layout->addWidget(wrap, 0, Qt::AlignHCenter);
        column.layout->addStretch(2);
    } else {
        column.layout->addSpacing(12);
        for (const ChatMessage &m : std::as_const(m_messages)) {
            column.layout->addWidget(buildBubble(m));
            column.layout->addSpacing(12);
        }
        if (m_pending) {
            column.layout->addSpacing(16);
            auto *typing = new AiTypingShimmer;
            typing->setObjectName(QStringLiteral("advisorTyping"));
            column.layout->addWidget(typing, 0, Qt::AlignLeft);
            column.layout->addSpacing(16);
        }
        column.layout->addStretch(1);
    }
    layout->addWidget(column.root, 1);

    // The input bar.
    const QString kept = m_input ? m_input->text() : QString();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("advisorInputBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(24, 8, 24, 16);
    barLayout->setSpacing(8);
    KivoTextField::Options options;
    options.hint = s.hint();
    m_input = new KivoTextField(options);
    m_input->setObjectName(QStringLiteral("advisorInput"));
    m_input->setText(kept);
    m_input->setEnabled(!m_pending);
    connect(m_input, &KivoTextField::submitted, this, [this] { Guarded::startDetached(sendMessage(m_input->text())); });
    barLayout->addWidget(m_input, 1);
    m_send = new QToolButton;
    m_send->setObjectName(QStringLiteral("advisorSend"));
    m_send->setAutoRaise(true);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setIconSize(QSize(26, 26));
    m_send->setIcon(KivoIcons::material(QStringLiteral("send"), QColor::fromRgba(KivoColors::accent), 26));
    m_send->setEnabled(!m_pending);
    connect(m_send, &QToolButton::clicked, this, [this] { Guarded::startDetached(sendMessage(m_input->text())); });
    barLayout->addWidget(m_send);
    layout->addWidget(bar);
    setBody(body);
    // The new field needs the focus again after each rebuild. It is left out while an answer is
    // pending, as the field is disabled then, and while the screen is hidden.
    if (!m_pending && isVisible())
        m_input->editor()->setFocus();
}

// Call this after rebuild(), since m_chat then points at the new scroll area.
void AiAdvisorScreen::scrollToBottom()
{
    kivoScrollToEnd(m_chat, 220);
}
