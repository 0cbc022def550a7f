/*
 * Turns a device passport into a card, and its stored statuses, event types and notes into words
 * in the language shown. The constructor builds the card from top to bottom in one pass: blocked
 * banner, model and status pill, IMEI, warranty, outside-network notice, sale and owner rows, then
 * the history with the last stored event first. Optional values that are missing leave their row
 * out. Along the way it records the warranty text, the timeline lines and whether the owner was
 * shown, so these match what was drawn at that moment.
 */
#include "features/devices/presentation/widgets/device_passport_card.h"

#include "core/motion/kivo_entrance.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/devices/presentation/passport_strings.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The pill uses this colour for its text and, at low opacity, for its fill. The switch has no
// default, which lets a compiler warn when a new status is not handled; the return after it covers
// a value outside the enum.
QRgb statusColour(PassportStatus status)
{
    switch (status) {
    case PassportStatus::active:
        return KivoColors::success;
    case PassportStatus::inStock:
        return KivoColors::information;
    case PassportStatus::swapped:
    case PassportStatus::resold:
        return KivoColors::warning;
    case PassportStatus::blocked:
        return KivoColors::failure;
    }
    return KivoColors::secondaryText;
}

// A day as the card writes it, in the language shown.
QString day(const QDateTime &t, const AppLocalizations &l)
{
    // The time is made local before the date is taken, because the day can differ: 23:30 UTC is
    // already the next day at UTC+1.
    return mediumDate(t.toLocalTime().date(), l.isFrench());
}

// An event's note in the language shown when it is one this application writes itself;
// anything else as it was typed.
QString eventNote(const PassportStrings &s, const QString &note)
{
    // Notes are recognised by their exact stored English text, so changing that wording where it
    // is written, or here, makes the note fall through and appear untranslated.
    if (note == DevicePassport::kOffNetworkNote)
        return s.offNetworkIntakeNote();
    if (note == QLatin1String("Removed during intake"))
        return s.removedDuringIntakeNote();
    // Just the prefix is translated and the rest is carried over as stored: "Swapped in against
    // X1" passes "X1" to the localized sentence.
    const QLatin1String swappedIn("Swapped in against ");
    if (note.startsWith(swappedIn))
        return s.swappedInAgainstNote(note.mid(swappedIn.size()));
    return note;
}

// Adds a label on the left and a right-aligned value that takes the spare width. `parent` owns
// both labels, and the value label is returned so that the caller can give it an object name.
QLabel *detailRow(QVBoxLayout *into, QWidget *parent, const QString &label, const QString &value)
{
    auto *row = new QHBoxLayout;
    auto *l = new QLabel(label, parent);
    AppStyle::mark(l, AppStyle::Look::caption);
    auto *v = new QLabel(value, parent);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(l);
    row->addWidget(v, 1);
    into->addLayout(row);
    return v;
}

} // namespace

// `type` may be one of three event words or the stored name of a status, so both kinds are tried
// in turn. A type that matches none gets the general "other" label instead of an empty line.
QString passportEventLabel(const AppLocalizations &l, const QString &type)
{
    const PassportStrings s(l);
    if (type == QLatin1String("intake"))
        return s.eventIntake();
    if (type == QLatin1String("sold"))
        return s.eventSold();
    if (type == QLatin1String("written_off"))
        return s.eventWrittenOff();
    if (type == passportStatusName(PassportStatus::active))
        return s.eventWithCustomer();
    if (type == passportStatusName(PassportStatus::inStock))
        return s.eventBackInStock();
    if (type == passportStatusName(PassportStatus::swapped))
        return s.eventSwapped();
    if (type == passportStatusName(PassportStatus::resold))
        return s.eventResold();
    if (type == passportStatusName(PassportStatus::blocked))
        return s.eventBlocked();
    return s.eventOther();
}

// Gives an empty string for a value outside the enum.
QString passportStatusLabel(const AppLocalizations &l, PassportStatus status)
{
    const PassportStrings s(l);
    switch (status) {
    case PassportStatus::active:
        return s.withCustomer();
    case PassportStatus::inStock:
        return s.inStock();
    case PassportStatus::swapped:
        return s.swapped();
    case PassportStatus::resold:
        return s.resold();
    case PassportStatus::blocked:
        return s.blocked();
    }
    return {};
}

DevicePassportCard::DevicePassportCard(const DevicePassport &passport, bool showOwner, QWidget *parent)
    : QFrame(parent), m_passport(passport)
{
    setObjectName(QStringLiteral("devicePassportCard"));
    // The language is looked up through the parent, so the card should be created with the parent
    // whose language it is to follow.
    const AppLocalizations &l = l10nOf(parent);
    const PassportStrings s(l);
    const bool blocked = passport.status == PassportStatus::blocked;
    AppStyle::mark(this, AppStyle::Look::card);
    // A blocked device's card is edged in red over the card's own look.
    AppStyle::setErred(this, blocked);
    auto *column = new QVBoxLayout(this);
    // There is no side or top margin here so that the banner can reach the card's edges; the inner
    // layout below adds the padding for the rest.
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);

    if (blocked) {
        auto *banner = new QWidget(this);
        banner->setObjectName(QStringLiteral("blockedBanner"));
        AppStyle::mark(banner, AppStyle::Look::failureBanner);
        auto *bh = new QHBoxLayout(banner);
        bh->setContentsMargins(14, 10, 14, 10);
        auto *icon = new QLabel(banner);
        icon->setPixmap(KivoIcons::material(QStringLiteral("block"), Qt::white, 18).pixmap(18, 18));
        auto *text = new QLabel(s.blockedBanner(), banner);
        text->setObjectName(QStringLiteral("blockedText"));
        text->setWordWrap(true);
        AppStyle::mark(text, AppStyle::Look::whiteText);
        QFont textFont = text->font();
        textFont.setWeight(QFont::DemiBold);
        text->setFont(textFont);
        bh->addWidget(icon);
        bh->addWidget(text, 1);
        column->addWidget(banner);
        playKivoEntrance(banner, KivoEntrance::fade(220));
        m_banner = banner;
    }

    auto *inner = new QVBoxLayout;
    // Both cases leave 12 pixels above the content: under a banner the column's spacing of 8 adds
    // to the 4 here, while without one the inner layout is the column's first item and gets no
    // spacing.
    inner->setContentsMargins(14, blocked ? 4 : 12, 14, 0);
    inner->setSpacing(8);
    column->addLayout(inner);

    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    auto *model = new QLabel(passport.model.value_or(s.devicePassport()), this);
    AppStyle::mark(model, AppStyle::Look::sectionTitle);
    names->addWidget(model);
    if (passport.variantLabel && !passport.variantLabel->isEmpty()) {
        auto *variant = new QLabel(*passport.variantLabel, this);
        variant->setObjectName(QStringLiteral("passportVariant"));
        AppStyle::mark(variant, AppStyle::Look::caption);
        names->addWidget(variant);
    }
    header->addLayout(names, 1);
    const QRgb colour = statusColour(passport.status);
    auto *pill = new KivoTint(passportStatusLabel(l, passport.status), this);
    pill->setObjectName(QStringLiteral("passportStatus"));
    pill->setFill(QColor::fromRgba(colour), 0.14);
    pill->setTextColour(QColor::fromRgba(colour));
    pill->setRadius(9);
    pill->setPadding(10, 3);
    QFont pillFont = pill->font();
    pillFont.setPixelSize(11);
    pillFont.setWeight(QFont::Bold);
    pill->setFont(pillFont);
    header->addWidget(pill, 0, Qt::AlignTop);
    inner->addLayout(header);

    auto *imei = new QLabel(passport.imei, this);
    imei->setObjectName(QStringLiteral("passportImei"));
    imei->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppStyle::mark(imei, AppStyle::Look::serialText);
    inner->addWidget(imei);

    // The warranty row.
    QRgb wColour = KivoColors::secondaryText;
    // These defaults already fit a passport without a warranty, so that branch below sets just the
    // text.
    AppStyle::Look wLook = AppStyle::Look::caption;
    QString wIcon = QStringLiteral("shield");
    // Validity is tested first, then the absence of a warranty; what remains is a passport that
    // names a warranty source but is no longer valid, which is shown as expired. The 0 stands in
    // when no number of days is given.
    if (passport.warrantyValid()) {
        wColour = KivoColors::success;
        wLook = AppStyle::Look::successText;
        wIcon = QStringLiteral("verified_user");
        m_warranty = s.warrantyValid(passport.warrantyDaysLeft().value_or(0));
    } else if (passport.warrantySource == WarrantySource::none) {
        m_warranty = s.noWarranty();
    } else {
        wColour = KivoColors::warning;
        wLook = AppStyle::Look::warningText;
        wIcon = QStringLiteral("remove_moderator");
        m_warranty = s.warrantyExpired();
    }
    auto *warranty = new KivoTint(this);
    warranty->setObjectName(QStringLiteral("warrantyRow"));
    warranty->setFill(QColor::fromRgba(wColour), 0.1);
    warranty->setRadius(12);
    auto *wh = new QHBoxLayout(warranty);
    wh->setContentsMargins(12, 8, 12, 8);
    auto *wi = new QLabel(warranty);
    wi->setPixmap(KivoIcons::material(wIcon, QColor::fromRgba(wColour), 20).pixmap(20, 20));
    wh->addWidget(wi);
    auto *wv = new QVBoxLayout;
    auto *first = new QLabel(m_warranty, warranty);
    first->setObjectName(QStringLiteral("warrantyText"));
    AppStyle::mark(first, wLook);
    QFont firstFont = first->font();
    firstFont.setWeight(QFont::DemiBold);
    first->setFont(firstFont);
    wv->addWidget(first);
    // The source is named for an expired warranty too. Any source other than none and network is
    // worded as the shop's.
    if (passport.warrantySource != WarrantySource::none) {
        auto *second = new QLabel(
            passport.warrantySource == WarrantySource::network ? s.networkWarranty() : s.shopWarranty(), warranty);
        AppStyle::mark(second, AppStyle::Look::smallCaption);
        wv->addWidget(second);
    }
    wh->addLayout(wv, 1);
    inner->addWidget(warranty);

    if (passport.origin == PassportOrigin::external) {
        // Giving both texts to one arg() call fills the placeholders in a single pass, so a "%2"
        // inside the first text would not be replaced by the second.
        auto *notice = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(s.noKivoHistory(), s.outsideNetwork()), this);
        notice->setObjectName(QStringLiteral("externalNotice"));
        notice->setWordWrap(true);
        AppStyle::mark(notice, AppStyle::Look::warningText);
        inner->addWidget(notice);
        // The receipt note is shown for external passports alone, since this test sits inside the
        // origin branch.
        if (passport.externalReceiptNote && !passport.externalReceiptNote->isEmpty())
            detailRow(inner, this, s.externalReceipt(), *passport.externalReceiptNote)
                ->setObjectName(QStringLiteral("externalReceipt"));
    }

    // Trimming serves the test: a name made of spaces gives no row, while a real name is shown as
    // stored.
    if (passport.soldByStoreName && !passport.soldByStoreName->trimmed().isEmpty())
        detailRow(inner, this, s.soldBy(), *passport.soldByStoreName)->setObjectName(QStringLiteral("passportSoldBy"));
    if (passport.saleDate)
        detailRow(inner, this, s.soldOn(), day(*passport.saleDate, l));
    // Name and phone are collected first so that the separator appears just when both are present;
    // with one of them, it stands alone.
    QStringList owner;
    if (passport.ownerName && !passport.ownerName->isEmpty())
        owner << *passport.ownerName;
    if (passport.ownerPhone && !passport.ownerPhone->isEmpty())
        owner << *passport.ownerPhone;
    if (showOwner && !owner.isEmpty()) {
        // Set when the row is really drawn, so asking for the owner is not enough if the passport
        // has neither name nor phone.
        m_ownerShown = true;
        detailRow(inner, this, s.currentOwner(), owner.join(QStringLiteral("  ·  ")));
    }

    if (!passport.history.isEmpty()) {
        auto *heading = new QLabel(s.history().toUpper(), this);
        AppStyle::mark(heading, AppStyle::Look::quietGroupCaption);
        inner->addWidget(heading);
        // A copy is reversed because the passport is const. Nothing is sorted by date here, so
        // newest-first order relies on the history being stored oldest first.
        QList<PassportEvent> events = passport.history;
        std::reverse(events.begin(), events.end());
        for (int i = 0; i < events.size(); ++i) {
            const PassportEvent &e = events[i];
            auto *row = new QHBoxLayout;
            auto *rail = new QVBoxLayout;
            rail->setSpacing(0);
            auto *dot = new QLabel(this);
            dot->setFixedSize(10, 10);
            AppStyle::mark(dot, i == 0 ? AppStyle::Look::accentDot : AppStyle::Look::faintDot);
            rail->addWidget(dot);
            // The connecting line is left out after the last row. With three events, rows 0 and 1
            // get a line and row 2 does not, and row 0 alone has the accent dot.
            if (i + 1 < events.size()) {
                auto *line = new QWidget(this);
                line->setFixedSize(2, 22);
                AppStyle::mark(line, AppStyle::Look::divider);
                rail->addWidget(line, 0, Qt::AlignHCenter);
            }
            rail->addStretch();
            row->addLayout(rail);
            QString top = passportEventLabel(l, e.type);
            if (e.storeName && !e.storeName->isEmpty())
                top += QStringLiteral("  ·  ") + *e.storeName;
            QString below = day(e.at, l);
            if (e.note && !e.note->isEmpty())
                below += QStringLiteral("  ·  ") + eventNote(s, *e.note);
            // Keeps the upper line as plain text, before escaping, in the order shown.
            m_timeline << top;
            // Store names and notes are free text placed inside markup, so they are escaped;
            // otherwise a "<" in a note could be read as a tag and swallow part of the line.
            auto *texts = new QLabel(
                QStringLiteral("%1<br><span style='color:%2;font-size:11px;'>%3</span>")
                    .arg(top.toHtmlEscaped(), KivoColors::css(KivoColors::secondaryText), below.toHtmlEscaped()),
                this);
            texts->setObjectName(QStringLiteral("timelineEvent"));
            row->addWidget(texts, 1);
            inner->addLayout(row);
        }
    }
}

// Returns the wording settled in the constructor, so the number of days left does not count down
// while the card stays open.
QString DevicePassportCard::warrantyText() const
{
    return m_warranty;
}
