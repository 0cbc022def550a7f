#include "core/widgets/kivo_confirm_dialog.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <coroutine>

namespace {

// The card of the question: the theme's card surface, radius 20.
class ConfirmCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::surfaceDark : KivoColors::surfaceLight));
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

QPushButton *textButton(const QString &text, const QColor &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:none;border-radius:10px;"
                                    "font-weight:600;font-size:14px;padding:0 14px;}"
                                    "QPushButton:hover,QPushButton:focus{background:%2;}")
                         .arg(color.name(), KivoColors::withOpacity(color, 0.1).name(QColor::HexArgb)));
    return b;
}

// Resumes the awaiting coroutine from `finished` (emitted by answer or by the destructor).
struct ConfirmAwaiter {
    explicit ConfirmAwaiter(KivoConfirmDialog *d) : dialog(d) {}
    KivoConfirmDialog *dialog;
    bool result = false;
    QMetaObject::Connection connection;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        connection = QObject::connect(dialog, &KivoConfirmDialog::finished, [this, handle](bool confirmed) {
            QObject::disconnect(connection);
            result = confirmed;
            handle.resume();
        });
    }
    bool await_resume() const { return result; }
};

} // namespace

KivoConfirmDialog *KivoConfirmDialog::open(QWidget *anyWidgetInWindow, const Options &options)
{
    if (!anyWidgetInWindow)
        return nullptr;
    return new KivoConfirmDialog(anyWidgetInWindow->window(), options);
}

QCoro::Task<bool> KivoConfirmDialog::ask(QWidget *anyWidgetInWindow, Options options)
{
    KivoConfirmDialog *dialog = open(anyWidgetInWindow, options);
    if (!dialog)
        co_return false;
    ConfirmAwaiter awaiter(dialog);
    const bool confirmed = co_await awaiter;
    co_return confirmed;
}

KivoConfirmDialog *KivoConfirmDialog::current(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    const auto all =
        anyWidgetInWindow->window()->findChildren<KivoConfirmDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (KivoConfirmDialog *d : all) {
        if (!d->m_answered)
            return d;
    }
    return nullptr;
}

KivoConfirmDialog::KivoConfirmDialog(QWidget *window, const Options &options) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("kivoConfirmDialog"));
    setFocusPolicy(Qt::StrongFocus);
    const bool dark = AppTheme::isDark(window);
    const QColor ink = QColor::fromRgba(dark ? KivoColors::textDark : KivoColors::textLight);

    m_card = new ConfirmCard(this);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 22, 16, 14);
    column->setSpacing(10);
    m_title = new QLabel(options.title, m_card);
    m_title->setWordWrap(true);
    m_title->setFont(AppTextStyles::heading4().font());
    m_message = new QLabel(options.message, m_card);
    m_message->setWordWrap(true);
    m_message->setFont(AppTextStyles::bodyMedium().font());
    QPalette pal = m_card->palette();
    pal.setColor(QPalette::WindowText, ink);
    m_title->setPalette(pal);
    QPalette muted = pal;
    muted.setColor(QPalette::WindowText, QColor::fromRgba(dark ? KivoColors::muted : KivoColors::secondaryText));
    m_message->setPalette(muted);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel =
        textButton(options.cancelLabel, QColor::fromRgba(dark ? KivoColors::muted : KivoColors::secondaryText), m_card);
    m_cancel->setObjectName(QStringLiteral("confirmCancel"));
    m_confirm = textButton(options.confirmLabel, options.confirmColor, m_card);
    m_confirm->setObjectName(QStringLiteral("confirmAccept"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { answer(true); });

    m_previousFocus = QApplication::focusWidget();
    window->installEventFilter(this);
    setGeometry(window->rect());
    layoutCard();
    show();
    raise();
    m_cancel->setFocus(Qt::PopupFocusReason);

    const int ms = KivoMotion::of(window).d(fadeMs);
    if (ms > 0) {
        m_fade.setStartValue(0.0);
        m_fade.setEndValue(1.0);
        m_fade.setDuration(ms);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            update();
        });
        m_fade.start();
    } else {
        m_progress = 1;
    }
}

KivoConfirmDialog::~KivoConfirmDialog()
{
    m_window->removeEventFilter(this);
    if (!m_answered) {
        m_answered = true;
        emit finished(false);
    }
}

QString KivoConfirmDialog::title() const
{
    return m_title->text();
}

QString KivoConfirmDialog::message() const
{
    return m_message->text();
}

void KivoConfirmDialog::answer(bool confirmed)
{
    if (m_answered)
        return;
    m_answered = true;
    m_fade.stop();
    hide();
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    deleteLater();
    emit finished(confirmed);
}

void KivoConfirmDialog::layoutCard()
{
    const int w = qMin(kMaxWidth, qMax(200, width() - 48));
    const int h = m_card->layout()->hasHeightForWidth() ? m_card->layout()->totalHeightForWidth(w)
                                                        : m_card->layout()->totalSizeHint().height();
    m_card->setGeometry((width() - w) / 2, qMax(0, (height() - h) / 2), w, h);
}

void KivoConfirmDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = QColor::fromRgba(KivoColors::scrim);
    scrim.setAlphaF(scrim.alphaF() * m_progress);
    p.fillRect(rect(), scrim);
}

void KivoConfirmDialog::mousePressEvent(QMouseEvent *event)
{
    m_scrimPressed = !m_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void KivoConfirmDialog::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_scrimPressed && !m_card->geometry().contains(event->position().toPoint()) &&
        event->button() == Qt::LeftButton)
        answer(false);
    m_scrimPressed = false;
}

void KivoConfirmDialog::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape)
        answer(false);
}

bool KivoConfirmDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}
