#pragma once

#include <QString>

#include <optional>

class QObject;

// The few texts the widget kit shows itself (accessible names and tool tips), in English
// and French: in the language asked for, or in the language in force for `context` (its
// nearest localisation scope). A widget showing one words it again on a language change and
// when it is placed in a parent.
enum class KivoWidgetText { back, deleteDigit, loading, synced, pending, failed, syncUnknown, dismiss };

QString kivoWidgetText(KivoWidgetText id, bool french);
QString kivoWidgetText(KivoWidgetText id, const QObject *context);
