/*
 * Builds one centred column of badge, title, message and button on a navy background, and hands a
 * click on the button to the callback given by the caller. The constructor does all the building
 * and reads the wording once from BootstrapStrings, so a later language change does not reach the
 * labels. The text accessors read back from the labels themselves, and the paint handler takes its
 * colour from the palette set in the constructor.
 */
#include "app/fatal_startup_screen.h"

#include "core/error/bootstrap_strings.h"
#include "core/theme/app_colors.h"
#include "core/widgets/friendly_error.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

FatalStartupScreen::FatalStartupScreen(std::function<void()> onRetry, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_onRetry(std::move(onRetry))
{
    const BootstrapStrings strings = BootstrapStrings::forDevice();
    setObjectName(QStringLiteral("fatalStartupScreen"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(KivoColors::navy));
    // The title sets no colour of its own and relies on inheriting this white; the message and the
    // button set theirs by style sheet.
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // column centred vertically.
    layout->addStretch(1);

    auto *icon = new GlyphBadge(QLatin1Char('!'), QColor::fromRgba(KivoColors::accent), 72, content);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(strings.couldNotStart(), content);
    m_title->setObjectName(QStringLiteral("fatalTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_message = new QLabel(strings.storageUnavailable(), content);
    m_message->setObjectName(QStringLiteral("fatalMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFixedWidth(420);
    m_message->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(KivoColors::css(KivoColors::white, 0.75)));
    // A wrapped label keeps its full height only when its row is not aligned.
    auto *messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(m_message);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);

    m_retry = new QPushButton(strings.tryAgain(), content);
    m_retry->setObjectName(QStringLiteral("fatalRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setMinimumSize(200, 48);
    m_retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                          " border-radius: 12px; font-size: 15px; font-weight: 600; padding: 0 24px; }"
                                          "QPushButton:pressed { background: %2; }")
                               .arg(KivoColors::css(KivoColors::accent), KivoColors::css(KivoColors::accentPressed)));
    // An empty callback is allowed: calling an empty std::function would throw, so the click then
    // does nothing.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    layout->addSpacing(8);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setBody(content);
}

QString FatalStartupScreen::titleText() const
{
    return m_title->text();
}

QString FatalStartupScreen::messageText() const
{
    return m_message->text();
}

void FatalStartupScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}
