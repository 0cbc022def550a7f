/*
 * Builds two read-only help pages: a list of questions that unfold their answers, and a legal text
 * with its update date. Each constructor calls retranslate(), which makes a fresh column of
 * widgets in the current language and hands it to setBody(), so building again in another language
 * is the same step as the first build. The texts come from static functions that take the language
 * as an argument and can be called without a screen. The label and button pointers a screen keeps
 * belong to its latest build, so callers must fetch them again after a retranslation.
 */
#include "features/settings/presentation/screens/help_screens.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_icons.h"
#include "features/settings/presentation/legal_texts.h"
#include "features/settings/presentation/settings_strings.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

SettingsStrings stringsIn(bool french)
{
    return SettingsStrings(french ? AppLocalizations::french() : AppLocalizations::english());
}

} // namespace

QList<FaqScreen::Entry> FaqScreen::entries(bool french)
{
    QList<Entry> out;
    for (const auto &[question, answer] : stringsIn(french).faqEntries())
        out.append({question, answer});
    return out;
}

FaqScreen::FaqScreen(QWidget *parent) : KivoPage(parent)
{
    setObjectName(QStringLiteral("faqScreen"));
    // The first build has to be started here: a virtual call made while the base constructor runs
    // cannot reach this override.
    retranslate();
}

void FaqScreen::retranslate()
{
    const bool french = l10nOf(this).isFrench();
    setTitle(stringsIn(french).faq());
    // The old buttons and labels go out of use with the old body, so both lists start empty. They
    // are filled in step: answer i belongs to question i.
    m_questions.clear();
    m_answers.clear();
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("faqList"));
    column.layout->setContentsMargins(0, 12, 0, 24);
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
    int i = 0;
    for (const Entry &e : entries(french)) {
        auto *inner = new QWidget;
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        auto *question = new QToolButton;
        question->setObjectName(QStringLiteral("faqQuestion%1").arg(i));
        question->setText(e.q);
        question->setCheckable(true);
        question->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Right-to-left direction puts the arrow after the text instead of in front of it.
        question->setLayoutDirection(Qt::RightToLeft);
        question->setIcon(KivoIcons::material(QStringLiteral("expand_more"), grey));
        question->setFont(AppTextStyles::label().font());
        question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        question->setCursor(Qt::PointingHandCursor);
        AppStyle::mark(question, AppStyle::Look::plainToolButton);
        QLabel *answer = kivoLabel(AppTextStyles::bodySmall(grey), std::nullopt, QStringLiteral("faqAnswer%1").arg(i));
        answer->setText(e.a);
        answer->setWordWrap(true);
        // Hidden matches the button's unchecked state. The toggled signal comes on a change, so
        // the two must start in step; a rebuild therefore closes the tiles again.
        answer->setVisible(false);
        connect(question, &QToolButton::toggled, answer, [answer, question, grey](bool open) {
            answer->setVisible(open);
            question->setIcon(
                KivoIcons::material(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), grey));
        });
        l->addWidget(question);
        l->addWidget(answer);
        auto *card = new KivoCard(inner);
        card->setPadding(QMargins(16, 8, 16, 10));
        column.layout->addWidget(card);
        column.layout->addSpacing(8);
        m_questions << question;
        m_answers << answer;
        ++i;
    }
    column.layout->addStretch(1);
    setBody(column.root);
}

LegalScreen::Document LegalScreen::document(const QString &which, bool french)
{
    // The match is exact and case-sensitive: "privacy" selects the policy, while "terms", and also
    // a misspelling such as "Privacy", selects the terms.
    const bool privacy = which == QLatin1String("privacy");
    const SettingsStrings s = stringsIn(french);
    Document d;
    if (privacy) {
        d.title = s.privacy();
        d.lastUpdated = s.privacyUpdatedOn();
        d.body = LegalTexts::privacy(french);
    } else {
        d.title = s.terms();
        d.lastUpdated = s.termsUpdatedOn();
        d.body = LegalTexts::terms(french);
    }
    return d;
}

LegalScreen::LegalScreen(QString which, QWidget *parent) : KivoPage(parent), m_which(std::move(which))
{
    setObjectName(QStringLiteral("legalScreen"));
    retranslate();
}

void LegalScreen::retranslate()
{
    const bool french = l10nOf(this).isFrench();
    const Document d = document(m_which, french);
    setTitle(d.title);
    titleLabel()->setFont(AppTextStyles::heading4().font());
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("legalText"));
    column.layout->setContentsMargins(0, 24, 0, 24);
    KivoTextStyle style = AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText));
    style.height = 1.6;
    m_body = kivoLabel(style, std::nullopt, QStringLiteral("legalBody"));
    m_body->setText(d.body);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column.layout->addWidget(m_body);
    column.layout->addSpacing(48);
    m_updated = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::muted)), std::nullopt,
                          QStringLiteral("legalUpdated"));
    m_updated->setText(stringsIn(french).lastUpdated(d.lastUpdated));
    m_updated->setAlignment(Qt::AlignCenter);
    column.layout->addWidget(m_updated);
    column.layout->addSpacing(24);
    // Takes up the spare height, so a short text stays at the top of the page.
    column.layout->addStretch(1);
    setBody(column.root);
}
