/*
 * Turns a device passport into what its card shows, then measures and paints that card.
 * PassportRowLook::of does the wording, colours and choice of rows once, so the model and the
 * delegate work from finished texts and never read the passport itself. The delegate cuts a look
 * into a list of blocks with heights; contentHeight adds them up and paintContent walks the same
 * list downwards, handing each block's box to a paint helper. Fonts, paddings and widths used for
 * measuring therefore have to agree with those used for painting, or text is clipped or leaves a
 * hole. An empty string in a look means that its part takes no room.
 */
#include "features/devices/presentation/widgets/passport_list_model.h"

#include "core/theme/app_colors.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_icons.h"
#include "features/devices/presentation/passport_strings.h"
#include "l10n/app_localizations.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Swapped and resold share the warning colour, so only the pill's text tells them apart.
QRgb passportStatusColour(PassportStatus status)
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
    // The switch has no default; a value outside the enumerators falls through to the neutral
    // grey.
    return KivoColors::secondaryText;
}

// A day as the card writes it, in the language shown.
QString passportDay(const QDateTime &t, const AppLocalizations &l)
{
    // The conversion to local time comes before the date is taken, because it can move the day:
    // 23:30 UTC on the 4th reads as the 5th in a zone two hours ahead.
    return mediumDate(t.toLocalTime().date(), l.isFrench());
}

// An event's note in the language shown when it is one this application writes itself;
// anything else as it was typed.
QString passportEventNote(const PassportStrings &s, const QString &note)
{
    // These comparisons are exact and case-sensitive against the stored English text, so the
    // literals are data to match, not wording to translate or polish.
    if (note == DevicePassport::kOffNetworkNote)
        return s.offNetworkIntakeNote();
    if (note == QLatin1String("Removed during intake"))
        return s.removedDuringIntakeNote();
    // Only the prefix is translated; what follows it is carried over unchanged. "Swapped in
    // against 123" drops the 19 characters of the prefix and passes "123" on.
    const QLatin1String swappedIn("Swapped in against ");
    if (note.startsWith(swappedIn))
        return s.swappedInAgainstNote(note.mid(swappedIn.size()));
    // A note that matches none of the forms above, typed by a person for instance, stays in the
    // language it was written in.
    return note;
}

// Pixel sizes shared by the measuring and the painting code. Changing one here moves both
// together, whereas the bare paddings inside blocks() are repeated by hand in the paint helpers.
constexpr int kPassportBorder = 1;
constexpr int kPassportRadius = 16;
constexpr int kPassportSpacing = 12; // between two cards
constexpr int kPassportSide = 14;    // inside the border, left and right
constexpr int kPassportGap = 8;      // between two parts
constexpr int kPassportBottom = 12;
constexpr int kPassportLineGap = 6; // between an icon and its texts, and the warranty's lines
constexpr int kPassportDot = 10;
// Room under a dot down to the next one. An event that has another below it is at least 10 + 22 =
// 32 high; the last one needs only its dot's 10.
constexpr int kPassportRail = 22;

// A pixel size of 0 keeps the size of the view's own font and changes only the weight.
QFont passportFont(const QWidget *view, int pixels, QFont::Weight weight)
{
    QFont font = view->font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Starts from the view's font, so the size stays the same. The style hint lets Qt pick another
// fixed-width face where no family called "monospace" exists.
QFont passportSerialFont(const QWidget *view)
{
    QFont font = view->font();
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// Used both to measure the pill and to draw its text, so the two cannot drift apart.
QFont passportPillFont(const QWidget *view)
{
    return passportFont(view, 11, QFont::Bold);
}

QFont passportHeadingFont(const QWidget *view)
{
    QFont font = passportFont(view, 11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// Height of the text when wrapped at word breaks to the given width. The rectangle is 1 << 20 high
// so that height never limits the result, and the width is kept at 1 or more because a very narrow
// view can make the caller's subtraction go to zero or below.
int passportWrapped(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// The text's size plus 10 at each side and 3 above and below; the text is later drawn centred in
// it, which turns the extra into even padding.
QSize passportPillSize(const QWidget *view, const QString &text)
{
    const QFontMetrics m(passportPillFont(view));
    return {m.horizontalAdvance(text) + 20, m.height() + 6};
}

} // namespace

// Three types are spelled out here; the others are the names of statuses, compared through
// passportStatusName so that they follow the spelling used there.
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
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

// Builds the card's whole content in one pass. Optional parts are left empty rather than flagged,
// and shownTexts and blocks() test for that emptiness, so a new optional part needs the same test
// in both.
PassportRowLook PassportRowLook::of(const AppLocalizations &l, const DevicePassport &passport, bool showOwner)
{
    const PassportStrings s(l);
    PassportRowLook look;
    look.id = passport.imei;
    if (passport.status == PassportStatus::blocked)
        look.banner = s.blockedBanner();
    look.model = passport.model.value_or(s.devicePassport());
    look.variant = passport.variantLabel.value_or(QString());
    look.status = passportStatusLabel(l, passport.status);
    look.statusColour = passportStatusColour(passport.status);
    look.imei = passport.imei;
    // Grey and the plain shield are the starting values; they remain only for a passport without a
    // warranty source, as the two other branches below replace both.
    look.warrantyColour = KivoColors::secondaryText;
    look.warrantyIcon = QStringLiteral("shield");
    // Validity is asked first, then the absence of a source, so "expired" is what remains: a
    // warranty that has a source but is no longer valid. A missing day count is shown as 0.
    if (passport.warrantyValid()) {
        look.warrantyColour = KivoColors::success;
        look.warrantyIcon = QStringLiteral("verified_user");
        look.warranty = s.warrantyValid(passport.warrantyDaysLeft().value_or(0));
    } else if (passport.warrantySource == WarrantySource::none) {
        look.warranty = s.noWarranty();
    } else {
        look.warrantyColour = KivoColors::warning;
        look.warrantyIcon = QStringLiteral("remove_moderator");
        look.warranty = s.warrantyExpired();
    }
    // Independent of the branches above: an expired warranty still names its source. A source that
    // is neither none nor network is worded as the shop's.
    if (passport.warrantySource != WarrantySource::none)
        look.warrantySource =
            passport.warrantySource == WarrantySource::network ? s.networkWarranty() : s.shopWarranty();
    // The receipt note is looked at only for a device of external origin; on other passports it is
    // not shown even if it is filled in.
    if (passport.origin == PassportOrigin::external) {
        look.noticeTitle = s.noKivoHistory();
        look.noticeText = s.outsideNetwork();
        if (passport.externalReceiptNote && !passport.externalReceiptNote->isEmpty())
            look.details.append({s.externalReceipt(), *passport.externalReceiptNote});
    }
    // Trimming serves only the test, so a name of blanks adds no row; a real name is shown as
    // stored.
    if (passport.soldByStoreName && !passport.soldByStoreName->trimmed().isEmpty())
        look.details.append({s.soldBy(), *passport.soldByStoreName});
    if (passport.saleDate)
        look.details.append({s.soldOn(), passportDay(*passport.saleDate, l)});
    // Either part may be missing: with both, the row reads "name  ·  phone", with one, just that
    // one without a separator.
    QStringList owner;
    if (passport.ownerName && !passport.ownerName->isEmpty())
        owner << *passport.ownerName;
    if (passport.ownerPhone && !passport.ownerPhone->isEmpty())
        owner << *passport.ownerPhone;
    // The caller decides through showOwner whether the owner may be seen. ownerShown is set only
    // when a row is really added, so it stays false if permission is given but neither name nor
    // phone is known.
    if (showOwner && !owner.isEmpty()) {
        look.ownerShown = true;
        look.details.append({s.currentOwner(), owner.join(QStringLiteral("  ·  "))});
    }
    if (!passport.history.isEmpty()) {
        look.historyHeading = s.history().toUpper();
        // Reversing works on a copy, which leaves the passport's own order alone. The cards show
        // the last stored event first, and paintHistoryEvent relies on this when it treats index 0
        // as the newest.
        QList<PassportEvent> events = passport.history;
        std::reverse(events.begin(), events.end());
        for (const PassportEvent &e : events) {
            // The label and the day always exist; store and note are appended to their line only
            // when present, so no separator is left hanging.
            Event shown{passportEventLabel(l, e.type), passportDay(e.at, l)};
            if (e.storeName && !e.storeName->isEmpty())
                shown.top += QStringLiteral("  ·  ") + *e.storeName;
            if (e.note && !e.note->isEmpty())
                shown.below += QStringLiteral("  ·  ") + passportEventNote(s, *e.note);
            look.events.append(shown);
        }
    }
    return look;
}

// ---- model ----------------------------------------------------------------------------------

QString PassportListModel::displayText(const PassportRowLook &look) const
{
    return look.model;
}

// Lists the texts in the order in which they stand on the card, under the same emptiness tests as
// blocks(). A text added to the look but not here would be painted without being reported.
QStringList PassportListModel::shownTexts(const PassportRowLook &look) const
{
    QStringList texts;
    if (!look.banner.isEmpty())
        texts << look.banner;
    texts << look.model;
    if (!look.variant.isEmpty())
        texts << look.variant;
    texts << look.status << look.imei << look.warranty;
    if (!look.warrantySource.isEmpty())
        texts << look.warrantySource;
    if (!look.noticeTitle.isEmpty())
        texts << look.noticeTitle << look.noticeText;
    for (const auto &[label, value] : look.details)
        texts << label << value;
    if (!look.historyHeading.isEmpty())
        texts << look.historyHeading;
    // An event reads as its two lines.
    for (const PassportRowLook::Event &e : look.events)
        texts << e.top + QLatin1Char('\n') + e.below;
    return texts;
}

// ---- delegate -------------------------------------------------------------------------------

PassportCardDelegate::PassportCardDelegate(const PassportListModel *model, KivoCardList *view)
    : KivoCardDelegate({{0, 0, 0, 0}, 0, kPassportSpacing, kPassportRadius, double(kPassportBorder)}, view),
      m_model(model), m_view(view)
{
}

// The viewport is narrower than the view when a scroll bar or frame takes room, and wrapping has
// to use the narrower width.
int PassportCardDelegate::cardWidth() const
{
    return m_view->viewport()->width();
}

// The one place that decides which parts a card has, their order and their heights. Header, IMEI
// and warranty are always there; the rest depend on the look. It is worked out afresh on each
// call, so a changed width or font is picked up the next time.
QList<PassportCardDelegate::Block> PassportCardDelegate::blocks(const PassportRowLook &look) const
{
    const QWidget *v = m_view;
    // Text width inside border and side padding: a viewport of 400 gives 400 - 2 * (1 + 14) = 370.
    // paintContent derives the same figure from the card's rectangle, so wrapped heights fit when
    // the card spans the viewport.
    const int inner = cardWidth() - 2 * (kPassportBorder + kPassportSide);
    const int line = QFontMetrics(v->font()).height();
    QList<Block> out;
    if (!look.banner.isEmpty()) {
        // The banner's text shares its row with an 18 wide icon and a gap of 6, so at an inner
        // width of 370 it wraps at 346. One short line still gives at least 10 + 18 + 10 = 38.
        const int text =
            passportWrapped(passportFont(v, 0, QFont::DemiBold), look.banner, inner - 18 - kPassportLineGap);
        out.append({Part::banner, 10 + std::max(18, text) + 10});
    }
    int names = QFontMetrics(passportFont(v, 16, QFont::Bold)).height();
    if (!look.variant.isEmpty())
        names += kPassportGap + line;
    // Names and pill stand side by side, so the taller of the two sets the height.
    out.append({Part::header, std::max(names, passportPillSize(v, look.status).height())});
    out.append({Part::imei, QFontMetrics(passportSerialFont(v)).height()});
    int warranty = QFontMetrics(passportFont(v, 0, QFont::DemiBold)).height();
    if (!look.warrantySource.isEmpty())
        warranty += kPassportLineGap + QFontMetrics(passportFont(v, 12, QFont::Normal)).height();
    // Padding of 8 above and below the taller of the icon, which is 20, and the text lines;
    // paintWarranty takes the same 8 off again.
    out.append({Part::warranty, 8 + std::max(20, warranty) + 8});
    if (!look.noticeTitle.isEmpty())
        out.append({Part::notice, passportWrapped(passportFont(v, 0, QFont::Bold), look.noticeTitle, inner) +
                                      passportWrapped(v->font(), look.noticeText, inner)});
    // The index goes along in the block, since a block otherwise says only what kind of part it
    // is.
    for (int i = 0; i < look.details.size(); ++i)
        out.append({Part::detail, line, i});
    if (!look.historyHeading.isEmpty())
        out.append({Part::heading, QFontMetrics(passportHeadingFont(v)).height()});
    // An event is one line in the view's font over one in the small font; neither wraps, as both
    // are elided when painted.
    const int eventText = line + QFontMetrics(passportFont(v, 11, QFont::Normal)).height();
    for (int i = 0; i < look.events.size(); ++i) {
        const int rail = kPassportDot + (i + 1 < look.events.size() ? kPassportRail : 0);
        out.append({Part::event, std::max(rail, eventText), i});
    }
    return out;
}

// The gaps number one less than the parts, and there are always at least three parts, so the count
// cannot go negative. Without a banner, parts of 27, 17 and 36 give 1 + 12 + 80 + 2 * 8 + 12 + 1 =
// 122.
int PassportCardDelegate::contentHeight(const QModelIndex &index) const
{
    const PassportRowLook &look = m_model->rowAt(index.row());
    const QList<Block> parts = blocks(look);
    // The banner runs to the border; the rest starts 12 under the border, or 4 under the banner.
    int height = kPassportBorder + (look.banner.isEmpty() ? 12 : kPassportGap + 4);
    for (const Block &b : parts)
        height += b.height;
    height += kPassportGap * int(parts.size() - 1);
    return height + kPassportBottom + kPassportBorder;
}

// The base class paints first and the red edge goes on top; the other way round, the card would
// cover it. An invalid index must be ruled out before its row is looked up.
void PassportCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    KivoCardDelegate::paint(p, option, index);
    if (!index.isValid() || m_model->rowAt(index.row()).banner.isEmpty())
        return;
    // A blocked device's card is edged in red.
    const QRectF box = QRectF(cardRect(option.rect, index)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pen, brush and antialiasing are put back afterwards, so they do not leak into the next card.
    // The half-pixel inset above lets a pen 1 wide fall on whole pixels instead of blurring over
    // two.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(KivoColors::withOpacity(KivoColors::failure, 0.5), kPassportBorder));
    p->drawRoundedRect(box, kPassportRadius, kPassportRadius);
    p->restore();
}

// Walks the blocks with y as the only running position. Each helper draws within the box it is
// given and returns nothing; the step to the next box is made here alone.
void PassportCardDelegate::paintContent(QPainter *p, const QRect &card, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const PassportRowLook &look = m_model->rowAt(index.row());
    const QColor text = textColour(option);
    const int left = card.left() + kPassportBorder + kPassportSide;
    const int width = card.width() - 2 * (kPassportBorder + kPassportSide);
    // With a banner the first box begins right at the border, since the red band has to touch it.
    int y = card.top() + kPassportBorder + (look.banner.isEmpty() ? 12 : 0);
    const QWidget *v = m_view;
    for (const Block &b : blocks(look)) {
        const QRect box(left, y, width, b.height);
        switch (b.part) {
        case Part::banner:
            // The banner gets the card as well as its box, because its band reaches past the side
            // padding that the box respects.
            paintBanner(p, card, box, look);
            y += 4; // the rest keeps a little more room under the banner
            break;
        case Part::header:
            paintHeader(p, box, text, look);
            break;
        case Part::imei:
            p->setFont(passportSerialFont(v));
            p->setPen(text);
            p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, look.imei);
            break;
        case Part::warranty:
            paintWarranty(p, box, look);
            break;
        case Part::notice:
            paintNotice(p, box, look);
            break;
        case Part::detail: {
            const auto &[label, value] = look.details[b.item];
            p->setFont(v->font());
            p->setPen(QColor::fromRgba(KivoColors::secondaryText));
            // The label is drawn in full at the left and the value gets what is left over,
            // shortened with an ellipsis. A label of 100 in a width of 370 leaves 370 - 100 - 6 =
            // 264; qMax keeps a long label from making this negative.
            const int labelWidth = QFontMetrics(v->font()).horizontalAdvance(label);
            p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
            p->setPen(text);
            const int room = qMax(0, width - labelWidth - kPassportLineGap);
            p->drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                        QFontMetrics(v->font()).elidedText(value, Qt::ElideRight, room));
            break;
        }
        case Part::heading:
            p->setFont(passportHeadingFont(v));
            p->setPen(QColor::fromRgba(KivoColors::secondaryText));
            p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, look.historyHeading);
            break;
        case Part::event:
            paintHistoryEvent(p, box, text, look, b.item);
            break;
        }
        // Runs after each part, whichever case was taken, so the cases must leave y alone apart
        // from the banner's extra 4.
        y += b.height + kPassportGap;
    }
}

void PassportCardDelegate::paintBanner(QPainter *p, const QRect &card, const QRect &box,
                                       const PassportRowLook &look) const
{
    // The band runs from border to border, its top corners following the card's.
    const QRectF band(card.left() + kPassportBorder, card.top() + kPassportBorder, card.width() - 2 * kPassportBorder,
                      box.height());
    // The band lies inside the border, so its corners need the card's radius less the border, 16 -
    // 1 = 15, to run parallel to the edge.
    const double r = kPassportRadius - kPassportBorder;
    QPainterPath path;
    // Starts at the bottom left and goes clockwise. Qt counts angles anticlockwise, hence the
    // sweeps of -90: from 180 to 90 for the top left corner, from 90 to 0 for the top right. The
    // bottom corners stay square, as the card goes on below.
    path.moveTo(band.left(), band.bottom());
    path.lineTo(band.left(), band.top() + r);
    path.arcTo(QRectF(band.left(), band.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(band.right() - r, band.top());
    path.arcTo(QRectF(band.right() - 2 * r, band.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(band.right(), band.bottom());
    path.closeSubpath();
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(KivoColors::failure));
    p->drawPath(path);
    // Takes off the 10 above and below that blocks() added, leaving the room for icon and text.
    const QRect inside = box.adjusted(0, 10, 0, -10);
    // QRect's centre is rounded down: for a height of 18 it is 8 below the top, so subtracting 8
    // centres the 18 high icon exactly.
    KivoIcons::material(QStringLiteral("block"), Qt::white, 18)
        .paint(p, QRect(inside.left(), inside.center().y() - 8, 18, 18));
    p->setFont(passportFont(m_view, 0, QFont::DemiBold));
    p->setPen(Qt::white);
    p->drawText(inside.adjusted(18 + kPassportLineGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                look.banner);
}

// The pill is placed first because its width, which follows the status text, decides how much room
// the model and variant have.
void PassportCardDelegate::paintHeader(QPainter *p, const QRect &box, const QColor &text,
                                       const PassportRowLook &look) const
{
    const QSize pill = passportPillSize(m_view, look.status);
    // QRect::right() is the last pixel inside, one less than left plus width, so 1 is added to
    // make the pill end flush with the box.
    const QRect pillBox(box.right() + 1 - pill.width(), box.top(), pill.width(), pill.height());
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(look.statusColour, 0.14));
    p->drawRoundedRect(pillBox, 9, 9);
    p->setFont(passportPillFont(m_view));
    p->setPen(QColor::fromRgba(look.statusColour));
    p->drawText(pillBox, Qt::AlignCenter, look.status);

    // In a box of 370, a pill of 80 leaves 370 - 80 - 8 = 282 for the names; in a very narrow card
    // the room stops at 0.
    const int room = qMax(0, box.width() - pill.width() - kPassportGap);
    const QFont modelFont = passportFont(m_view, 16, QFont::Bold);
    const int modelHeight = QFontMetrics(modelFont).height();
    int y = box.top();
    // A lone model name is centred in the box, which matters when the pill is the taller one. With
    // a variant below it, the name starts at the top, as measured in blocks().
    if (look.variant.isEmpty())
        y += (box.height() - modelHeight) / 2;
    p->setFont(modelFont);
    p->setPen(text);
    p->drawText(QRect(box.left(), y, room, modelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(modelFont).elidedText(look.model, Qt::ElideRight, room));
    if (!look.variant.isEmpty()) {
        p->setFont(m_view->font());
        p->setPen(QColor::fromRgba(KivoColors::secondaryText));
        const int line = QFontMetrics(m_view->font()).height();
        p->drawText(QRect(box.left(), y + modelHeight + kPassportGap, room, line), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_view->font()).elidedText(look.variant, Qt::ElideRight, room));
    }
}

void PassportCardDelegate::paintWarranty(QPainter *p, const QRect &box, const PassportRowLook &look) const
{
    const QColor colour = QColor::fromRgba(look.warrantyColour);
    p->setPen(Qt::NoPen);
    p->setBrush(KivoColors::withOpacity(look.warrantyColour, 0.1));
    p->drawRoundedRect(box, 12, 12);
    // The 8 above and below match the padding in blocks(); the 12 at the sides affects only the
    // width of the text, which does not wrap here.
    const QRect inside = box.adjusted(12, 8, -12, -8);
    // The 20 high icon is centred as in the banner: the rounded-down centre is 9 below the top.
    KivoIcons::material(look.warrantyIcon, colour, 20).paint(p, QRect(inside.left(), inside.center().y() - 9, 20, 20));
    const int left = inside.left() + 20 + kPassportLineGap;
    const int width = inside.right() + 1 - left;
    const QFont first = passportFont(m_view, 0, QFont::DemiBold);
    const QFont second = passportFont(m_view, 12, QFont::Normal);
    // One height goes in for each line that will be drawn. The second entry depends on the
    // warranty source, and lines[1] is read further down only under that same test.
    QList<int> heights{QFontMetrics(first).height()};
    if (!look.warrantySource.isEmpty())
        heights << QFontMetrics(second).height();
    const auto lines = spread(inside.top(), inside.height(), heights, kPassportLineGap);
    // An unknown warranty reads in the caption's grey, a known one in its colour.
    p->setFont(first);
    p->setPen(colour);
    p->drawText(QRectF(left, lines[0].top(), width, lines[0].height()), Qt::AlignLeft | Qt::AlignVCenter,
                look.warranty);
    if (!look.warrantySource.isEmpty()) {
        p->setFont(second);
        p->setPen(QColor::fromRgba(KivoColors::secondaryText));
        p->drawText(QRectF(left, lines[1].top(), width, lines[1].height()), Qt::AlignLeft | Qt::AlignVCenter,
                    look.warrantySource);
    }
}

void PassportCardDelegate::paintNotice(QPainter *p, const QRect &box, const PassportRowLook &look) const
{
    const QFont bold = passportFont(m_view, 0, QFont::Bold);
    // The title is measured again with the font and wrapping used in blocks(), and the text begins
    // right below it, so a title of two lines pushes the text down instead of being overprinted.
    const int titleHeight = passportWrapped(bold, look.noticeTitle, box.width());
    p->setPen(QColor::fromRgba(KivoColors::warning));
    p->setFont(bold);
    p->drawText(QRect(box.left(), box.top(), box.width(), titleHeight), Qt::AlignLeft | Qt::TextWordWrap,
                look.noticeTitle);
    p->setFont(m_view->font());
    // The pen is still the warning colour set for the title, so both texts share it; only the font
    // changes.
    p->drawText(box.adjusted(0, titleHeight, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, look.noticeText);
}

void PassportCardDelegate::paintHistoryEvent(QPainter *p, const QRect &box, const QColor &text,
                                             const PassportRowLook &look, int at) const
{
    // The rail: the newest event's dot in the accent, the others faint, with room down to the
    // next.
    p->setPen(Qt::NoPen);
    // Events arrive newest first, so index 0 is the latest one.
    p->setBrush(at == 0 ? QColor::fromRgba(KivoColors::accent) : KivoColors::withOpacity(KivoColors::muted, 0.5));
    p->drawEllipse(QRectF(box.left(), box.top(), kPassportDot, kPassportDot));
    const int left = box.left() + kPassportDot + kPassportGap;
    const int width = box.right() + 1 - left;
    const PassportRowLook::Event &e = look.events[at];
    const QFont small = passportFont(m_view, 11, QFont::Normal);
    const int line = QFontMetrics(m_view->font()).height();
    const int smallLine = QFontMetrics(small).height();
    // The pair of lines is centred in the box. With lines of 17 and 14 in a box of 36 they start
    // (36 - 31) / 2 = 2 below its top, while the dot stays at the top edge.
    const int top = box.top() + (box.height() - line - smallLine) / 2;
    p->setFont(m_view->font());
    p->setPen(text);
    // The two lines read as written text: a run of spaces shows as one.
    p->drawText(QRect(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_view->font()).elidedText(e.top.simplified(), Qt::ElideRight, width));
    p->setFont(small);
    p->setPen(QColor::fromRgba(KivoColors::secondaryText));
    p->drawText(QRect(left, top + line, width, smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(e.below.simplified(), Qt::ElideRight, width));
}
