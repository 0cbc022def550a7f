/*
 * Searches the passport repository for whatever was typed or scanned and shows the matches as
 * cards, or a panel when there are none. A search runs from the field, the button or an initial
 * query, and leaves its matches in m_results. rebuild then derives the panel and the card rows
 * from that list. A language change goes through rebuild as well, so the cards are worded again
 * without a second search.
 */
#include "features/devices/presentation/screens/passport_lookup_screen.h"

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/imei.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card_list.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/presentation/passport_strings.h"
#include "features/devices/presentation/widgets/passport_list_model.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// The texts are set only after the widgets and the model exist, because retranslate writes to them
// and ends in rebuild. An initial query is put in the field last and searched for as if it had
// been entered by hand.
PassportLookupScreen::PassportLookupScreen(Dependencies deps, const QString &initialQuery, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("PassportLookupScreen"));
    Column c = makeColumn(KivoPage::kFormWidth, QStringLiteral("passportLookupColumn"));
    c.layout->setSpacing(12);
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
    auto *found = new QWidget(c.content);
    auto *foundColumn = new QVBoxLayout(found);
    foundColumn->setContentsMargins(0, 8, 0, 0);
    foundColumn->setSpacing(12);
    m_notFound = buildNotFound(found);
    foundColumn->addWidget(m_notFound);
    m_model = new PassportListModel(this);
    m_cards = new KivoCardList(found);
    m_cards->setObjectName(QStringLiteral("passportCards"));
    // The cards only display a passport, so they do not react to taps.
    m_cards->setTappable(false);
    m_cards->setModel(m_model);
    m_cards->setItemDelegate(new PassportCardDelegate(m_model, m_cards));
    foundColumn->addWidget(m_cards);
    c.layout->addWidget(found);
    c.layout->addStretch();
    setBody(c.root);
    retranslate();
    if (!initialQuery.trimmed().isEmpty()) {
        m_query->setText(initialQuery);
        // The search waits for the event loop, so it starts after the constructor has returned.
        // With this as the context, the call is dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this] { search(); });
    }
}

// Fills m_notFoundTitle and m_notFoundText as it builds, but leaves them without words until
// retranslate runs. It therefore has to be called before the first retranslate.
QWidget *PassportLookupScreen::buildNotFound(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("lookupNotFound"));
    auto *v = new QVBoxLayout(panel);
    auto *icon = new QLabel(panel);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("search_off"), QColor::fromRgba(KivoColors::muted), 44).pixmap(44, 44));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    m_notFoundTitle = new QLabel(panel);
    AppStyle::mark(m_notFoundTitle, AppStyle::Look::sectionTitle);
    v->addWidget(m_notFoundTitle, 0, Qt::AlignHCenter);
    m_notFoundText = new QLabel(panel);
    m_notFoundText->setWordWrap(true);
    m_notFoundText->setAlignment(Qt::AlignCenter);
    AppStyle::mark(m_notFoundText, AppStyle::Look::caption);
    v->addWidget(m_notFoundText);
    panel->hide();
    return panel;
}

bool PassportLookupScreen::showsNotFound() const
{
    // Asks whether the panel would show if this screen did, so the answer does not depend on the
    // screen being open.
    return m_notFound->isVisibleTo(this);
}

void PassportLookupScreen::retranslate()
{
    const PassportStrings s(l10nOf(this));
    setTitle(s.lookupTitle());
    m_intro->setText(s.lookupIntro());
    m_query->setHint(s.lookupHint());
    m_search->setLabel(s.search());
    m_notFoundTitle->setText(s.notFound());
    m_notFoundText->setText(s.notFoundText());
    rebuild();
}

// Tries the most exact key first: a full-length number is looked up as an IMEI, and only if that
// finds nothing are phone and receipt numbers tried. A blank query changes nothing, so the
// previous results stay.
void PassportLookupScreen::search()
{
    const QString query = m_query->text().trimmed();
    if (query.isEmpty() || !m_deps.passports)
        return;
    // The field keeps the keys, what was searched chosen whole: the next IMEI scanned at the
    // counter takes its place.
    m_query->lineEdit()->selectAll();
    KivoHaptics::lightImpact();
    m_searched = true;
    m_search->setLoading(true);
    // The digits serve the IMEI and phone lookups, while the receipt lookup gets the query as
    // typed because a receipt number need not be purely numeric.
    const QString digits = Imei::normalise(query);
    QList<DevicePassport> found;
    QSet<QString> seen;
    // The phone and receipt lookups can return the same device, so an IMEI already taken is
    // skipped and the order of first discovery is kept.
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
            // Without digits there is no phone number to look for, and the receipt lookup below
            // runs alone.
            if (!digits.isEmpty())
                for (const DevicePassport &p : m_deps.passports->findBy(digits, std::nullopt))
                    add(p);
            for (const DevicePassport &p : m_deps.passports->findBy(std::nullopt, query))
                add(p);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DeviceLookup] search failed:" << e.what();
    }
    // Reached after a failure too, so the button stops loading and matches collected before the
    // exception are still shown.
    m_results = found;
    m_search->setLoading(false);
    rebuild();
}

void PassportLookupScreen::rebuild()
{
    const bool notFound = m_searched && m_results.isEmpty();
    // The entrance plays only when the panel goes from hidden to shown. A language change or a
    // second fruitless search leaves it standing without repeating the animation.
    if (notFound && !m_notFound->isVisibleTo(this)) {
        m_notFound->show();
        playKivoEntrance(m_notFound, KivoEntrance::fadeRise(0.05, 280));
    } else if (!notFound) {
        m_notFound->hide();
    }
    const AppLocalizations &l = l10nOf(this);
    const QString own = m_deps.currentStoreId ? m_deps.currentStoreId() : QString();
    QList<PassportRowLook> rows;
    rows.reserve(m_results.size());
    // With no current store the flag is false for each row. The test for an empty id matters,
    // since a passport without a store would otherwise compare equal to it and count as the shop's
    // own.
    for (const DevicePassport &p : std::as_const(m_results))
        rows.append(PassportRowLook::of(l, p, !own.isEmpty() && p.storeId == own));
    m_model->setRows(rows);
}
