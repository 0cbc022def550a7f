#pragma once

#include <QString>

class AppLocalizations;
class QLabel;
class QWidget;

// An action a member may not use for want of a permission stays in its place, disabled, and
// says which permission it needs (the name the member screen gives the flag): in its tool tip
// and, where the screen has room for it, in a caption under it. The screen enables or
// disables the action itself; this words the reason in the action's language.

// The caption that stands under such an action, hidden until a reason is shown in it.
QLabel *kivoPermissionCaption(const QString &objectName = QStringLiteral("permissionReason"));

// Shows in `l10n`'s language, or clears when `allowed`, the reason `action` is disabled: it
// needs the permission `permission` (a flag key such as "can_issue_iou"). Call it again when
// the language changes.
void kivoExplainPermission(const AppLocalizations &l10n, QWidget *action, const QString &permission, bool allowed,
                           QLabel *caption = nullptr);
