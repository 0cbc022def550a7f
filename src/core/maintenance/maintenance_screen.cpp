/*
 * Draws the maintenance page and polls the backend's health until it answers with status 200. The
 * constructor builds the widgets, then starts a timer; the timer, the button and the constructor
 * itself call checkHealth. That coroutine uses setChecking to show its progress and to shut out a
 * second check, and on success it stops the timer and tells the cubit to leave maintenance. Since
 * the screen can be destroyed while a reply is awaited, the coroutine looks at a QPointer before
 * it touches members again.
 */
#include "core/maintenance/maintenance_screen.h"

#include "core/error/guarded.h"
#include "core/maintenance/maintenance_cubit.h"
#include "core/network/http_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
const QColor kBackground(0x0A, 0x0A, 0x0F);
const QColor kAccent(0xE9, 0x45, 0x60);

// A rounded tile with an engineer's spanner drawn in the accent colour.
class EngineerTile : public QWidget {
public:
    explicit EngineerTile(QWidget *parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tile = kAccent;
        tile.setAlpha(0x26);
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(rect(), 20, 20);
        QPen pen(kAccent, 5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(26, 46), QPointF(44, 28));
        // Qt counts arc angles in sixteenths of a degree, hence the factor 16: the arc starts at
        // 200° and spans 270°, and the 90° left open form the spanner's jaw.
        p.drawArc(QRectF(38, 16, 18, 18), 200 * 16, 270 * 16);
    }
};

} // namespace

// A small turning arc shown while a check runs.
class MaintenanceSpinner : public QWidget {
public:
    explicit MaintenanceSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // 30° every 50 ms makes a full turn in 12 steps, or 600 ms; the modulo brings 330 + 30
            // back to 0.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    void setRunning(bool running)
    {
        running ? m_timer.start() : m_timer.stop();
        setVisible(running);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kAccent, 2));
        // The 2 px inset keeps the 2 px pen inside the widget, which would otherwise clip the arc.
        p.drawArc(rect().adjusted(2, 2, -2, -2), m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

MaintenanceScreen::MaintenanceScreen(MaintenanceCubit *cubit, bool french, const QString &baseUrl, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_cubit(cubit), m_baseUrl(baseUrl)
{
    setObjectName(QStringLiteral("maintenanceScreen"));
    auto *page = new QWidget;

    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->setAlignment(Qt::AlignCenter);

    auto *tile = new EngineerTile(page);
    column->addWidget(tile, 0, Qt::AlignHCenter);

    auto *title = new QLabel(french ? QStringLiteral("En maintenance") : QStringLiteral("Down for maintenance"), page);
    title->setObjectName(QStringLiteral("maintenanceTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    title->setFont(titleFont);
    AppStyle::mark(title, AppStyle::Look::onDarkTitle);
    column->addWidget(title);

    auto *line =
        new QLabel(QStringLiteral("We're making improvements to serve you better. We'll be back shortly."), page);
    line->setObjectName(QStringLiteral("maintenanceBody"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    QFont lineFont = line->font();
    lineFont.setPixelSize(14);
    line->setFont(lineFont);
    AppStyle::mark(line, AppStyle::Look::onDarkText);
    column->addWidget(line);

    auto *statusRow = new QHBoxLayout;
    statusRow->setAlignment(Qt::AlignCenter);
    m_spinner = new MaintenanceSpinner(page);
    m_spinner->setObjectName(QStringLiteral("maintenanceSpinner"));
    m_spinner->setRunning(false);
    auto *statusIcon = new KivoTint(QStringLiteral("●"), page);
    statusIcon->setTextColour(KivoColors::withOpacity(KivoColors::white, 0.3));
    QFont dotFont = statusIcon->font();
    dotFont.setPixelSize(8);
    statusIcon->setFont(dotFont);
    m_statusIcon = statusIcon;
    m_statusText = new QLabel(page);
    m_statusText->setObjectName(QStringLiteral("maintenanceStatus"));
    QFont statusFont = m_statusText->font();
    statusFont.setPixelSize(12);
    m_statusText->setFont(statusFont);
    AppStyle::mark(m_statusText, AppStyle::Look::onDarkText);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_statusText);
    column->addLayout(statusRow);

    m_button = new QPushButton(french ? QStringLiteral("Réessayer maintenant") : QStringLiteral("Try again now"), page);
    m_button->setObjectName(QStringLiteral("tryAgainButton"));
    m_button->setMinimumHeight(56);
    m_button->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_button, AppStyle::Look::outlineButton);
    column->addWidget(m_button);

    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *holder = new QWidget(page);
    // setLayout makes the holder the parent of the widgets in the column, which were created on
    // the page, so the width limit below applies to them together.
    holder->setLayout(column);
    holder->setMaximumWidth(420);
    // Stretches 1, 4 and 1 give the holder two thirds of the width, up to 420 px: about 400 of
    // 600, but 420 of 900, with the rest split evenly at the sides.
    outer->addWidget(holder, 4);
    outer->addStretch(1);
    setBody(page);

    connect(m_button, &QPushButton::clicked, this, [this] { checkHealth(); });
    m_timer.setInterval(30s);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkHealth(); });

    // Needs the button, label, icon and spinner to exist already, as it writes to all four.
    setChecking(false);
    m_timer.start();
    // A QCoro task starts running at once, so the page shows a check in progress before the
    // constructor returns.
    checkHealth();
}

MaintenanceScreen::~MaintenanceScreen() = default;

void MaintenanceScreen::setCheckInterval(std::chrono::milliseconds interval)
{
    const bool active = m_timer.isActive();
    m_timer.setInterval(interval);
    // A stopped timer stays stopped, so changing the interval does not resume polling after
    // maintenance has ended.
    if (active)
        m_timer.start();
}

void MaintenanceScreen::setChecking(bool checking)
{
    m_checking = checking;
    m_button->setEnabled(!checking);
    m_statusText->setText(checking ? QStringLiteral("Checking status…") : QStringLiteral("Checking every 30 s"));
    m_statusIcon->setVisible(!checking);
    m_spinner->setRunning(checking);
}

QCoro::Task<> MaintenanceScreen::checkHealth()
{
    // The event loop runs while a reply is awaited, so a timer tick can arrive during a check; it
    // ends here.
    if (m_checking)
        co_return;
    setChecking(true);
    // Lives in the coroutine frame and turns null when the screen is destroyed, whereas the plain
    // this pointer would dangle.
    QPointer<MaintenanceScreen> self(this);
    HttpClientOptions options;
    options.baseUrl = m_baseUrl;
    options.connectTimeout = 8s;
    options.receiveTimeout = 8s;
    auto client = std::make_shared<HttpClient>(options);
    bool healthy = false;
    try {
        const ApiResponse response = co_await client->get("/health");
        healthy = response.statusCode == 200;
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Maintenance] health check"), std::current_exception());
        // Any failure leaves maintenance on; the next check follows.
    }
    if (!self)
        co_return;
    if (healthy && m_cubit) {
        // Stopped before the cubit is told, because listeners to the state change may destroy this
        // screen; that is also why self is tested again below.
        m_timer.stop();
        m_cubit->exitMaintenance();
    }
    if (self)
        setChecking(false);
}

void MaintenanceScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    QColor stroke(255, 255, 255, 0x0E);
    QColor dot = kAccent;
    dot.setAlpha(0x0C);
    const int w = width();
    const int h = height();
    // Cells of 64 px start at (8, 12) and their centres lie 32 px further, so the first two
    // diamonds sit at (40, 44) and (104, 44). A cell that starts inside the widget but ends
    // outside is still drawn and gets clipped.
    for (int y = 12; y < h; y += 64) {
        for (int x = 8; x < w; x += 64) {
            const QPointF c(x + 32, y + 32);
            QPainterPath diamond;
            diamond.moveTo(c.x(), c.y() - 10);
            diamond.lineTo(c.x() + 10, c.y());
            diamond.lineTo(c.x(), c.y() + 10);
            diamond.lineTo(c.x() - 10, c.y());
            diamond.closeSubpath();
            p.setPen(QPen(stroke, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(diamond);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(c, 1.8, 1.8);
        }
    }
    // The thin accent line along the top edge.
    p.fillRect(QRect(0, 0, w, 2), kAccent);
}
