/*
 * Turns loosely spoken wording into values that the store's category templates know. One path
 * picks a template by counting shared words, with both sides cut by the same word splitter so that
 * case and French accents do not matter. The other takes a template and a map of spoken texts, and
 * converts each text by the type of the field that has the same key. The two paths share no state,
 * and a value that does not fit is dropped without an error.
 */
#include "features/voice_intake/domain/voice_category.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// Knows lower-case letters only, so the text must be lower-cased first. A letter not listed, such
// as ñ, comes back unchanged and later splits the word.
QChar folded(QChar c)
{
    switch (c.unicode()) {
    case u'à':
    case u'â':
    case u'ä':
        return u'a';
    case u'ç':
        return u'c';
    case u'é':
    case u'è':
    case u'ê':
    case u'ë':
        return u'e';
    case u'î':
    case u'ï':
        return u'i';
    case u'ô':
    case u'ö':
        return u'o';
    case u'ù':
    case u'û':
    case u'ü':
        return u'u';
    default:
        return c;
    }
}

// The minimum of four characters applies to both words: "bois" matches "boissons", but "riz"
// matches only "riz".
bool sameWord(const QString &spoken, const QString &word)
{
    if (spoken == word)
        return true;
    return spoken.size() >= 4 && word.size() >= 4 && (spoken.startsWith(word) || word.startsWith(spoken));
}

QStringList templateWords(const CategoryTemplate &t)
{
    QStringList words = VoiceCategory::wordsOf(t.nameEn);
    words += VoiceCategory::wordsOf(t.nameFr);
    // Of a dotted id only the last part counts: "food.drinks" gives "drinks". Without a dot the
    // whole id is used.
    const qsizetype dot = t.id.lastIndexOf(u'.');
    words += VoiceCategory::wordsOf(dot < 0 ? t.id : t.id.mid(dot + 1));
    return words;
}

std::optional<QString> optionFor(const CategoryField &field, const QString &text)
{
    const QString wanted = text.trimmed().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    // Stored values are tried across all options before any label, so a label cannot win over
    // another option's value. The option's own spelling is returned, not the spoken one.
    for (const CategoryFieldOption &o : field.options)
        if (o.value.toLower() == wanted)
            return o.value;
    for (const CategoryFieldOption &o : field.options)
        if (o.labelEn.toLower() == wanted || o.labelFr.value_or(QString()).toLower() == wanted)
            return o.value;
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const CategoryField &field, const QString &text)
{
    // Keeping the digits alone lets "9 000 francs" read as 9000.
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The conversion fails when the digits exceed the qint64 range; the value is then left out.
    const qint64 n = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if ((field.minValue && n < *field.minValue) || (field.maxValue && n > *field.maxValue))
        return std::nullopt;
    return n;
}

// An invalid QVariant means "leave this field out". The caller tests validity and not truth, so
// false and 0 still pass as real values.
QVariant converted(const CategoryField &field, const QString &text)
{
    switch (field.type) {
    case CategoryFieldType::Photos:
        return {};
    case CategoryFieldType::Select:
        if (auto value = optionFor(field, text))
            return *value;
        return {};
    case CategoryFieldType::MultiSelect: {
        QStringList values;
        for (const QString &piece : text.split(QRegularExpression(QStringLiteral("[,;]"))))
            if (auto value = optionFor(field, piece); value && !values.contains(*value))
                values.append(*value);
        // An empty list would still be a valid QVariant and would be stored, so it becomes an
        // invalid one here.
        if (values.isEmpty())
            return {};
        return values;
    }
    case CategoryFieldType::Number:
    case CategoryFieldType::Money:
    case CategoryFieldType::Percent:
        if (auto n = wholeNumber(field, text))
            return *n;
        return {};
    case CategoryFieldType::Toggle: {
        const QString word = text.toLower();
        if (QStringList{"true", "yes", "oui", "1"}.contains(word))
            return true;
        if (QStringList{"false", "no", "non", "0"}.contains(word))
            return false;
        return {};
    }
    case CategoryFieldType::Identifier: {
        QString id;
        for (QChar c : text)
            if (!c.isSpace())
                id.append(c);
        // For an identifier the bounds limit the number of characters, not a numeric value.
        if (id.isEmpty() || (field.minValue && id.size() < *field.minValue) ||
            (field.maxValue && id.size() > *field.maxValue))
            return {};
        return id;
    }
    case CategoryFieldType::Text:
    case CategoryFieldType::LongText:
    case CategoryFieldType::Date:
        return text;
    }
    return {};
}

} // namespace

QStringList VoiceCategory::wordsOf(const std::optional<QString> &text)
{
    static const QSet<QString> stopWords{"and", "the", "des", "les", "pour", "avec", "autre", "autres", "other"};
    if (!text)
        return {};
    QString plain = text->toLower();
    for (QChar &c : plain)
        c = folded(c);
    QStringList words;
    QString current;
    auto flush = [&] {
        if (current.size() >= 3 && !stopWords.contains(current))
            words.append(current);
        current.clear();
    };
    for (QChar c : plain) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            current.append(c);
        else
            flush();
    }
    // The text may end inside a word that no separator has closed.
    flush();
    return words;
}

std::optional<CategoryTemplate> VoiceCategory::matchSpokenCategory(const std::optional<QString> &spoken,
                                                                   const QList<CategoryTemplate> &templates)
{
    const QStringList words = wordsOf(spoken);
    if (words.isEmpty())
        return std::nullopt;
    std::optional<CategoryTemplate> choice;
    int best = 0;
    for (const CategoryTemplate &t : templates) {
        const QStringList own = templateWords(t);
        int score = 0;
        for (const QString &w : words)
            if (std::any_of(own.begin(), own.end(), [&](const QString &o) { return sameWord(w, o); }))
                ++score;
        // The strict comparison keeps the earlier template on a tie: scores of 1, 2 and 2 choose
        // the second. Starting from 0, a template without a match is never chosen.
        if (score > best) {
            best = score;
            choice = t;
        }
    }
    return choice;
}

QVariantMap VoiceCategory::seedableAttributes(const CategoryTemplate &categoryTemplate, const QVariantMap &spoken)
{
    // The pointers refer to fields inside categoryTemplate, which outlives this call, so the map
    // must not be kept beyond it. If two fields share a key, the later one replaces the earlier.
    QHash<QString, const CategoryField *> byKey;
    for (const CategoryField &f : categoryTemplate.fields)
        byKey.insert(f.key, &f);
    QVariantMap out;
    for (auto it = spoken.begin(); it != spoken.end(); ++it) {
        const CategoryField *field = byKey.value(it.key());
        if (!field)
            continue;
        const QString text = it.value().toString().trimmed();
        if (text.isEmpty())
            continue;
        const QVariant value = converted(*field, text);
        if (value.isValid())
            out.insert(it.key(), value);
    }
    return out;
}
