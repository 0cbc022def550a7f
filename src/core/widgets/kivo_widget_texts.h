#pragma once

#include <QString>

#include <optional>

// The few texts the widget kit shows itself (accessible names and tool tips), in English
// and French. Without an explicit choice the language follows QLocale() (the application
// sets the default locale from the saved language).
enum class KivoWidgetText { back, deleteDigit, loading, synced, pending, failed, syncUnknown, dismiss };

QString kivoWidgetText(KivoWidgetText id, std::optional<bool> french = std::nullopt);
