#include "features/settings/presentation/screens/help_screens.h"

#include "core/theme/app_colors.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_icons.h"
#include "features/settings/presentation/legal_texts.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

QList<FaqScreen::Entry> FaqScreen::entries(bool french)
{
    if (french)
        return {
            {QStringLiteral("Comment ajouter un vendeur ?"),
             QStringLiteral(
                 "Allez dans Employés, appuyez sur Ajouter un vendeur, entrez l'email et le nom (optionnel), "
                 "puis partagez le PIN temporaire reçu dans l'email d'invitation.")},
            {QStringLiteral("Pourquoi mes rapports ne se mettent-ils pas à jour ?"),
             QStringLiteral("Ouvrez Paramètres > Synchronisation et vérifiez les éléments en attente ou en échec. "
                            "Gardez Internet activé quelques secondes pour vider la file.")},
            {QStringLiteral("Comment changer de boutique ?"),
             QStringLiteral("Utilisez Gérer les boutiques dans les paramètres, ou ouvrez le sélecteur de boutique en "
                            "haut de l'application et choisissez la boutique voulue.")},
            {QStringLiteral("Puis-je récupérer mon PIN ?"),
             QStringLiteral("Les propriétaires peuvent le réinitialiser via le flux de connexion. Les vendeurs doivent "
                            "contacter le propriétaire pour réinitialiser leur PIN temporaire.")},
            {QStringLiteral("Comment fonctionnent les alertes de notification ?"),
             QStringLiteral("Les préférences de notification se gèrent dans Paramètres et sont synchronisées avec "
                            "votre compte pour rester cohérentes sur tous vos appareils.")},
        };
    return {
        {QStringLiteral("How do I add a salesperson?"),
         QStringLiteral("Go to Employees, tap Add Salesperson, enter email and optional name, then share the temporary "
                        "PIN that appears in the invite email.")},
        {QStringLiteral("Why are my reports not updating?"),
         QStringLiteral("Open Settings > Sync and check pending or failed items. Keep your internet on for a few "
                        "seconds to let the sync queue flush.")},
        {QStringLiteral("How do I switch stores?"),
         QStringLiteral("Use Manage Stores in Settings or open Store Picker from the top app area and select the store "
                        "you want to work in.")},
        {QStringLiteral("Can I recover my PIN?"),
         QStringLiteral("Owners can reset via login flow. Salespersons should contact the store owner to reset their "
                        "temporary PIN.")},
        {QStringLiteral("How do notification alerts work?"),
         QStringLiteral("Notification preferences are controlled in Settings and synced to your account so your alert "
                        "types stay consistent across devices.")},
    };
}

FaqScreen::FaqScreen(QWidget *parent) : KivoPage(parent)
{
    setObjectName(QStringLiteral("faqScreen"));
    retranslate();
}

void FaqScreen::retranslate()
{
    const bool french = l10nOf(this).isFrench();
    setTitle(french ? QStringLiteral("Aide et FAQ") : QStringLiteral("Help & FAQ"));
    m_questions.clear();
    m_answers.clear();
    const Column column = makeColumn(560, QStringLiteral("faqList"));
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
        question->setLayoutDirection(Qt::RightToLeft);
        question->setIcon(KivoIcons::material(QStringLiteral("expand_more"), grey));
        question->setFont(AppTextStyles::label().font());
        question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        question->setCursor(Qt::PointingHandCursor);
        question->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;text-align:left;"
                                               "padding:6px 0;}"));
        QLabel *answer = kivoLabel(AppTextStyles::bodySmall(grey), std::nullopt, QStringLiteral("faqAnswer%1").arg(i));
        answer->setText(e.a);
        answer->setWordWrap(true);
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
    const bool privacy = which == QLatin1String("privacy");
    Document d;
    if (privacy) {
        d.title = french ? QStringLiteral("Politique de confidentialité") : QStringLiteral("Privacy Policy");
        d.lastUpdated = french ? QStringLiteral("9 juin 2026") : QStringLiteral("9 June 2026");
        d.body = LegalTexts::privacy(french);
    } else {
        d.title = french ? QStringLiteral("Conditions d'utilisation") : QStringLiteral("Terms of Service");
        d.lastUpdated = french ? QStringLiteral("15 mai 2026") : QStringLiteral("15 May 2026");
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
    const Column column = makeColumn(720, QStringLiteral("legalText"));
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
    m_updated->setText((french ? QStringLiteral("Dernière mise à jour : ") : QStringLiteral("Last updated: ")) +
                       d.lastUpdated);
    m_updated->setAlignment(Qt::AlignCenter);
    column.layout->addWidget(m_updated);
    column.layout->addSpacing(24);
    column.layout->addStretch(1);
    setBody(column.root);
}
