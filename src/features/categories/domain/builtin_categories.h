#pragma once

#include "features/categories/domain/category_template.h"

#include <QList>
#include <QString>

// The five templates that ship with the application, the same for every store. They are
// never stored in the template table, never uploaded and never changed; a store that
// wants a variant clones one.

namespace BuiltInCategoryIds {
inline constexpr auto phones = "kivo.builtin.phones";
inline constexpr auto accessories = "kivo.builtin.accessories";
inline constexpr auto computers = "kivo.builtin.computers";
inline constexpr auto groceries = "kivo.builtin.groceries";
inline constexpr auto fashion = "kivo.builtin.fashion";
} // namespace BuiltInCategoryIds

// Phones, accessories, computers, groceries, fashion. The five values are built once per
// process on first use and shared; each call returns a new list over them.
QList<CategoryTemplate> builtInCategories();

// The built-in with exactly that id (case matters), or null for an empty or unknown id.
// The pointer stays valid for the whole process.
const CategoryTemplate *builtInCategoryById(const QString &id);
