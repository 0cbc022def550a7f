/*
 * Asks a yes-or-no question in a window-modal dialog and reports the choice as one bool. Both
 * buttons, and Escape too, end in QDialog::finished, which the constructor turns into answered().
 * ask() ties that signal to the caller's callback, and restyle() gives the parts their looks at
 * the start and after a theme change.
 */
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

// The owner is the top-level window of `parent`, so the dialog can outlive the widget that asked;
// a null parent gives a dialog without an owner.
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
        // Otherwise Enter could press whichever button the dialog took as its default, and confirm
        // by accident.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Any result other than Accepted counts as false, so dismissing the dialog is a refusal.
    connect(this, &QDialog::finished, this, [this](int result) { emit answered(result == QDialog::Accepted); });
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
}

KivoConfirmDialog *KivoConfirmDialog::ask(QWidget *parent, const Texts &texts, std::function<void(bool)> done)
{
    auto *dialog = new KivoConfirmDialog(parent, texts);
    // The dialog deletes itself once closed, so the returned pointer must not be used after the
    // answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &KivoConfirmDialog::answered, dialog, [done = std::move(done)](bool confirmed) {
        if (done)
            done(confirmed);
    });
    // open() returns at once and the answer comes later through `done`, so whatever `done`
    // captures must still be valid then.
    dialog->open();
    return dialog;
}

void KivoConfirmDialog::restyle()
{
    AppStyle::mark(this, AppStyle::Look::surface);
    AppStyle::mark(m_message, AppStyle::Look::caption);
    AppStyle::mark(m_cancel, AppStyle::Look::quietDialogButton);
    AppStyle::mark(m_confirm, m_destructive ? AppStyle::Look::dangerDialogButton : AppStyle::Look::dialogButton);
}
