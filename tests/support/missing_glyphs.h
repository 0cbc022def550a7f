#pragma once

#include "core/widgets/kivo_button.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

// The texts shown under a widget that would draw the font's missing-glyph box (an empty
// rectangle): a character that neither the text's font nor any font of the machine holds,
// and a symbol or emoji (Unicode "other symbol") that the text's own font does not hold, so
// that it would come from whatever font the desktop happens to have, or from none.
// Each entry names the widget, the text and the code point.
namespace MissingGlyphs {

inline bool anyFontHolds(char32_t codePoint)
{
    static QHash<char32_t, bool> known;
    if (const auto it = known.constFind(codePoint); it != known.constEnd())
        return *it;
    bool held = false;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontMetrics(QFont(family)).inFontUcs4(codePoint)) {
            held = true;
            break;
        }
    }
    known.insert(codePoint, held);
    return held;
}

inline QStringList inText(const QString &text, const QFont &font, const QString &where)
{
    QStringList out;
    const QFontMetrics own(font);
    for (const char32_t cp : text.toUcs4()) {
        const QChar::Category category = QChar::category(cp);
        if (QChar::isSpace(cp) || category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Mark_NonSpacing || (cp >= 0xFE00 && cp <= 0xFE0F))
            continue;
        if (own.inFontUcs4(cp))
            continue;
        if (category != QChar::Symbol_Other && anyFontHolds(cp))
            continue;
        out << QStringLiteral("%1 \"%2\": U+%3").arg(where, text, QString::number(cp, 16).toUpper());
    }
    return out;
}

// Every shown label, button and KivoButton under `root` (itself included).
inline QStringList in(const QWidget *root)
{
    QStringList out;
    QList<const QWidget *> widgets{root};
    for (const QWidget *w : root->findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        const QString where =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            QString text = label->text();
            if (label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            out << inText(text, label->font(), where);
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            out << inText(button->text(), button->font(), where);
        } else if (const auto *kivo = qobject_cast<const KivoButton *>(w)) {
            out << inText(kivo->label(), kivo->font(), where);
        }
    }
    return out;
}

} // namespace MissingGlyphs
