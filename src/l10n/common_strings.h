#pragma once

#include "l10n/app_localizations.h"

// Texts shared by several features and the texts of the application core.
// Feature texts belong in the feature's own string table (see app_localizations.h).
class CommonStrings : public StringTable {
public:
    using StringTable::StringTable;

    // The name of a product that has neither a custom nor a catalogue name; the same
    // words in both languages.
    QString unknownProduct() const { return t("Unknown Product", "Unknown Product"); }
};
