/*
 * Builds the caption for a disabled action and writes one reason text to both the action's tool
 * tip and that caption.
 */
#include "core/widgets/kivo_permission_reason.h"

#include "core/theme/app_text_styles.h"
#include "core/theme/kivo_qcolors.h"
#include "core/widgets/kivo_page.h"
#include "l10n/common_strings.h"

#include <QLabel>

QLabel *kivoPermissionCaption(const QString &objectName)
{
    QLabel *caption = kivoLabel(AppTextStyles::caption(KivoQColors::secondaryText), std::nullopt, objectName);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    caption->hide();
    return caption;
}

void kivoExplainPermission(const AppLocalizations &l10n, QWidget *action, const QString &permission, bool allowed,
                           QLabel *caption)
{
    // The empty text given when allowed also clears a reason set earlier, since Qt shows no tool
    // tip for an empty string.
    const QString reason = allowed ? QString() : CommonStrings(l10n).needsPermission(permission);
    if (action)
        action->setToolTip(reason);
    if (caption) {
        caption->setText(reason);
        caption->setVisible(!allowed);
    }
}
