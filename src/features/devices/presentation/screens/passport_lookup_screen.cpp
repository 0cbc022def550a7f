#include "features/devices/presentation/screens/passport_lookup_screen.h"

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/imei.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/presentation/passport_strings.h"
#include "features/devices/presentation/widgets/device_passport_card.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

PassportLookupScreen::PassportLookupScreen(Dependencies deps, const QString &initialQuery, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("PassportLookupScreen"));
    Column c = makeColumn(KivoPage::kFormWidth, QStringLiteral("passportLookupColumn"));
    m_intro = new QLabel(c.content);
    m_intro->setWordWrap(true);
    AppStyle::mark(m_intro, AppStyle::Look::caption);
    c.layout->addWidget(m_intro);
    KivoTextFieldOptions o;
    o.keyboardType = KivoKeyboardType::text;
    m_query = new KivoTextField(o, c.content);
    m_query->setObjectName(QStringLiteral("lookupQuery"));
    AppStyle::mark(m_query->lineEdit(), AppStyle::Look::spacedField);
    connect(m_query, &KivoTextField::submitted, this, [this] { search(); });
    c.layout->addWidget(m_query);
    setInitialFocus(m_query);
    m_search = new KivoButton(
        {}, [this] { search(); }, c.content);
    m_search->setObjectName(QStringLiteral("lookupSearch"));
    c.layout->addWidget(m_search);
    m_list = new QWidget(c.content);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 8, 0, 0);
    m_listLayout->setSpacing(12);
    c.layout->addWidget(m_list);
    c.layout->addStretch();
    setBody(c.root);
    retranslate();
    if (!initialQuery.trimmed().isEmpty()) {
        m_query->setText(initialQuery);
        QTimer::singleShot(0, this, [this] { search(); });
    }
}

void PassportLookupScreen::retranslate()
{
    const PassportStrings s(l10nOf(this));
    setTitle(s.lookupTitle());
    m_intro->setText(s.lookupIntro());
    m_query->setHint(s.lookupHint());
    m_search->setLabel(s.search());
}

void PassportLookupScreen::search()
{
    const QString query = m_query->text().trimmed();
    if (query.isEmpty() || !m_deps.passports)
        return;
    m_query->lineEdit()->clearFocus();
    KivoHaptics::lightImpact();
    m_searched = true;
    m_search->setLoading(true);
    const QString digits = Imei::normalise(query);
    QList<DevicePassport> found;
    QSet<QString> seen;
    const auto add = [&](const DevicePassport &p) {
        if (!seen.contains(p.imei)) {
            seen.insert(p.imei);
            found.append(p);
        }
    };
    try {
        if (digits.size() == Imei::kLength)
            if (const auto p = m_deps.passports->byImei(digits))
                add(*p);
        if (found.isEmpty()) {
            if (!digits.isEmpty())
                for (const DevicePassport &p : m_deps.passports->findBy(digits, std::nullopt))
                    add(p);
            for (const DevicePassport &p : m_deps.passports->findBy(std::nullopt, query))
                add(p);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DeviceLookup] search failed:" << e.what();
    }
    m_results = found;
    m_search->setLoading(false);
    rebuild();
}

void PassportLookupScreen::rebuild()
{
    clearLayout(m_listLayout);
    m_cards.clear();
    m_notFound = nullptr;
    const PassportStrings s(l10nOf(this));
    if (m_searched && m_results.isEmpty()) {
        auto *panel = new QWidget(m_list);
        panel->setObjectName(QStringLiteral("lookupNotFound"));
        auto *v = new QVBoxLayout(panel);
        auto *icon = new QLabel(panel);
        icon->setPixmap(
            KivoIcons::material(QStringLiteral("search_off"), QColor::fromRgba(KivoColors::muted), 44).pixmap(44, 44));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = new QLabel(s.notFound(), panel);
        AppStyle::mark(title, AppStyle::Look::sectionTitle);
        v->addWidget(title, 0, Qt::AlignHCenter);
        auto *text = new QLabel(s.notFoundText(), panel);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        AppStyle::mark(text, AppStyle::Look::caption);
        v->addWidget(text);
        m_listLayout->addWidget(panel);
        playKivoEntrance(panel, KivoEntrance::fadeRise(0.05, 280));
        m_notFound = panel;
        return;
    }
    for (const DevicePassport &p : std::as_const(m_results)) {
        const QString own = m_deps.currentStoreId ? m_deps.currentStoreId() : QString();
        auto *card = new DevicePassportCard(p, !own.isEmpty() && p.storeId == own, m_list);
        m_listLayout->addWidget(card);
        playKivoEntrance(card, KivoEntrance::fadeRise(0.05, 280));
        m_cards.append(card);
    }
}
