#pragma once

#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QWidget>

// What the user reads on a screen, for the language tests.

// The texts of the labels and buttons of `root` that are shown on screen (plain texts with
// at least one letter), sorted.
inline QStringList visibleTexts(const QWidget *root)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    QStringList out;
    auto take = [&](const QWidget *w, const QString &text) {
        if (w->isVisibleTo(root) && root->isVisible() && text.contains(letter))
            out << text.trimmed();
    };
    for (const QLabel *l : root->findChildren<QLabel *>())
        take(l, l->text());
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>())
        take(b, b->text());
    for (const KivoButton *b : root->findChildren<KivoButton *>())
        take(b, b->label());
    out.sort();
    return out;
}

// Everything of `root` a person reads, shown or at a hover: the visible texts above, the tags,
// the tabs, the hints of empty fields and the tool tips of the widgets shown; sorted.
inline QStringList readableTexts(const QWidget *root)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    QStringList out = visibleTexts(root);
    auto take = [&](const QWidget *w, const QString &text) {
        if (w->isVisibleTo(root) && root->isVisible() && text.contains(letter))
            out << text.trimmed();
    };
    for (const KivoTag *tag : root->findChildren<KivoTag *>())
        take(tag, tag->label());
    for (const QTabBar *tabs : root->findChildren<QTabBar *>())
        for (int i = 0; i < tabs->count(); ++i)
            take(tabs, tabs->tabText(i));
    for (const QLineEdit *field : root->findChildren<QLineEdit *>())
        if (field->text().isEmpty())
            take(field, field->placeholderText());
    for (const QWidget *w : root->findChildren<QWidget *>())
        take(w, w->toolTip());
    out.sort();
    out.removeDuplicates();
    return out;
}

// Switches `scope` (a window, or the application object) to `l10n` and tells `window` (the
// scope itself when none is given) at once, as the application's root does when the
// language setting changes.
inline void switchLanguage(QObject *scope, const AppLocalizations &l10n, QObject *window = nullptr)
{
    AppLocalizations::provide(scope, l10n);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window ? window : scope, &change);
}

// The texts of `after` (read after a switch to another language) that were already shown
// before it (`before`) and that a screen built in the new language does not show either
// (`fresh`): texts left in the old language.
inline QStringList textsLeftBehind(const QStringList &before, const QStringList &after, const QStringList &fresh)
{
    const QSet<QString> old(before.begin(), before.end());
    const QSet<QString> neutral(fresh.begin(), fresh.end());
    QStringList left;
    for (const QString &text : after)
        if (old.contains(text) && !neutral.contains(text))
            left << text;
    return left;
}

// The texts of `french` (a screen built in French) that the same screen built in English
// shows too (`english`), less the texts that read the same in both languages (`same`).
inline QStringList englishLeftIn(const QStringList &french, const QStringList &english, const QStringList &same)
{
    const QSet<QString> en(english.begin(), english.end());
    const QSet<QString> allowed(same.begin(), same.end());
    QStringList left;
    for (const QString &text : french)
        if (en.contains(text) && !allowed.contains(text))
            left << text;
    return left;
}
