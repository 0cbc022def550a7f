#include "app/fatal_startup_screen.h"

#include "core/error/bootstrap_strings.h"
#include "core/widgets/friendly_error.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr QRgb kAccent = 0xFFE94560;
constexpr QRgb kNavy = 0xFF1A1A2E;
} // namespace

FatalStartupScreen::FatalStartupScreen(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry))
{
    const BootstrapStrings strings = BootstrapStrings::forDevice();
    setObjectName(QStringLiteral("fatalStartupScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kNavy));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    layout->addStretch(1);

    auto *icon = new GlyphBadge(QLatin1Char('!'), QColor::fromRgba(kAccent), 72, this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(strings.couldNotStart(), this);
    m_title->setObjectName(QStringLiteral("fatalTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_message = new QLabel(strings.storageUnavailable(), this);
    m_message->setObjectName(QStringLiteral("fatalMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFixedWidth(420);
    m_message->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.75); font-size: 14px;"));
    // A wrapped label keeps its full height only when its row is not aligned.
    auto *messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(m_message);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);

    m_retry = new QPushButton(strings.tryAgain(), this);
    m_retry->setObjectName(QStringLiteral("fatalRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setMinimumSize(200, 48);
    m_retry->setStyleSheet(QStringLiteral("QPushButton { background: #E94560; color: white; border: none;"
                                          " border-radius: 12px; font-size: 15px; font-weight: 600; padding: 0 24px; }"
                                          "QPushButton:pressed { background: #D13A53; }"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    layout->addSpacing(8);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString FatalStartupScreen::titleText() const
{
    return m_title->text();
}

QString FatalStartupScreen::messageText() const
{
    return m_message->text();
}
