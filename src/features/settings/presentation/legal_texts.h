#pragma once

#include <QString>

// The two legal documents shipped with the application, as plain text: a first line naming
// the document, an empty line, then numbered sections ("1. HEADING") of paragraphs and "•"
// bullet lines, separated by empty lines.
namespace LegalTexts {
// Where users write to the operator (configuration of the documents).
inline constexpr const char *supportAddress = "support@kivo.app";
inline constexpr const char *privacyAddress = "privacy@kivo.app";
QString terms(bool french);
QString privacy(bool french);
} // namespace LegalTexts
