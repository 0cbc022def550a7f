#pragma once

#include "features/categories/domain/category_template.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// A spoken category and spoken field values against the store's category templates. Neither
// function fails: what cannot be matched or converted is left out.
namespace VoiceCategory {

// The words compared: lower-cased, French accents folded, split at anything but a-z and
// 0-9, pieces of at least three characters that are not filler words ("and", "les", ...).
QStringList wordsOf(const std::optional<QString> &text);

// The template whose names and id share the most words with the spoken category (a word of
// four characters or more also matches a longer word it begins, or that begins it); the
// earliest of equal scores; none without one matching word.
std::optional<CategoryTemplate> matchSpokenCategory(const std::optional<QString> &spoken,
                                                    const QList<CategoryTemplate> &templates);

// The spoken values that fit the template's fields, converted to each field's kind: the
// option value (select), the list of option values (multi-select), a whole number within the
// field's bounds (number, money, percent), true or false (toggle), the text without spaces
// within the length bounds (identifier), the trimmed text (text, long text, date). Photo
// fields, unknown keys and blank values are left out.
QVariantMap seedableAttributes(const CategoryTemplate &categoryTemplate, const QVariantMap &spoken);

} // namespace VoiceCategory
