#include "core/widgets/kivo_confirm_dialog.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString buttonSheet(const QColor &color)
{
    return QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px; "
                          "padding: 8px 14px; color: %1; font-weight: 600; }"
                          "QPushButton:hover, QPushButton:focus { background: %2; }")
        .arg(color.name(QColor::HexArgb), KivoColors::withOpacity(color, 0.1).name(QColor::HexArgb));
}

} // namespace

KivoConfirmDialog::KivoConfirmDialog(QWidget *parent, const Texts &texts)
    : QDialog(parent ? parent->window() : nullptr), m_destructive(texts.destructive)
{
    setObjectName(QStringLiteral("kivoConfirmDialog"));
    setWindowTitle(texts.title);
    setModal(true);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(320);
    setMaximumWidth(440);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 16, 12);
    column->setSpacing(12);
    m_title = new QLabel(texts.title, this);
    m_title->setObjectName(QStringLiteral("confirmTitle"));
    m_title->setWordWrap(true);
    m_title->setFont(AppTextStyles::heading4().font());
    m_message = new QLabel(texts.message, this);
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(AppTextStyles::bodyMedium().font());
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(4);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch();
    m_cancel = new QPushButton(texts.cancel, this);
    m_cancel->setObjectName(QStringLiteral("confirmCancel"));
    m_confirm = new QPushButton(texts.confirm, this);
    m_confirm->setObjectName(QStringLiteral("confirmAccept"));
    for (QPushButton *b : {m_cancel, m_confirm}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(AppTextStyles::label().font());
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this](int result) { emit answered(result == QDialog::Accepted); });
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
}

KivoConfirmDialog *KivoConfirmDialog::ask(QWidget *parent, const Texts &texts, std::function<void(bool)> done)
{
    auto *dialog = new KivoConfirmDialog(parent, texts);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &KivoConfirmDialog::answered, dialog, [done = std::move(done)](bool confirmed) {
        if (done)
            done(confirmed);
    });
    dialog->open();
    return dialog;
}

void KivoConfirmDialog::restyle()
{
    const KivoThemeData &theme = AppTheme::of(this);
    const QColor secondary = QColor::fromRgba(KivoColors::secondaryText);
    setStyleSheet(QStringLiteral("QDialog#kivoConfirmDialog { background: %1; }").arg(theme.card.color.name()));
    AppStyle::mark(m_message, AppStyle::Look::caption);
    m_cancel->setStyleSheet(buttonSheet(secondary));
    m_confirm->setStyleSheet(
        buttonSheet(m_destructive ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::accent)));
}
