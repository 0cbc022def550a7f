/*
 * Reads, writes and copies a store's receipt layout. fromJson builds a layout that is sure to hold
 * the three required blocks, and toJson and toJsonText write the same content back, as an object
 * and as text. Both directions name the blocks through one table indexed by the enum value. A
 * text, flag or note of the wrong type throws through wrongType, whereas unusable entries in the
 * block list are skipped.
 */
#include "features/pos/domain/receipt_template.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>

namespace {

// The order must match the declaration of ReceiptBlock, because name and fromName cast between
// index and value: `items` is value 7 and entry 7. The names are also what stored layouts contain,
// so a renamed block would be dropped when an older layout is read.
constexpr std::array<const char *, 16> kBlockNames = {
    "logo",   "storeDetails",    "receiptMeta", "servedBy", "customerName",  "customerPhone", "customerAddress",
    "items",  "itemIdentifiers", "warranty",    "totals",   "paymentMethod", "balanceDue",    "customNotes",
    "thanks", "branding"};

// The constructor of the standard layout, the fallback in fromJson and isDefault all use this
// list, so they agree on what standard means.
const QList<ReceiptBlock> &standardBlocks()
{
    static const QList<ReceiptBlock> blocks = {
        ReceiptBlock::storeDetails, ReceiptBlock::receiptMeta,   ReceiptBlock::customerName, ReceiptBlock::items,
        ReceiptBlock::totals,       ReceiptBlock::paymentMethod, ReceiptBlock::thanks,       ReceiptBlock::branding};
    return blocks;
}

[[noreturn]] void wrongType(const char *key)
{
    throw ReceiptTemplateFormatError(std::string("receipt layout: \"") + key + "\" has the wrong type");
}

// An absent key gives no value. A JSON null is present but is not a string, so it throws, unlike
// in optionalBool.
std::optional<QString> optionalText(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        wrongType(key);
    return v.toString();
}

bool optionalBool(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        wrongType(key);
    return v.toBool();
}

// A JSON string literal (quotes and escapes included).
QString jsonText(const QString &text)
{
    // QJsonDocument holds only an array or an object at its top level, so the text goes into an
    // array of one and the outer brackets are cut off: a"b is written as ["a\"b"] and leaves
    // "a\"b".
    QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

} // namespace

QString ReceiptBlocks::name(ReceiptBlock block)
{
    // The value is used as an index without a range check, so it must be one of the declared
    // blocks.
    return QString::fromLatin1(kBlockNames[std::size_t(block)]);
}

std::optional<ReceiptBlock> ReceiptBlocks::fromName(const QString &name)
{
    for (std::size_t i = 0; i < kBlockNames.size(); ++i)
        if (name == QLatin1String(kBlockNames[i]))
            return ReceiptBlock(i);
    return std::nullopt;
}

QList<ReceiptBlock> ReceiptBlocks::selectable()
{
    QList<ReceiptBlock> all;
    for (std::size_t i = 0; i < kBlockNames.size(); ++i)
        all.append(ReceiptBlock(i));
    return all;
}

bool ReceiptBlocks::isRequired(ReceiptBlock block)
{
    // fromJson lists the same three blocks when it fills in missing ones; a change here has to be
    // made there as well.
    return block == ReceiptBlock::storeDetails || block == ReceiptBlock::items || block == ReceiptBlock::totals;
}

QString receiptPaperName(ReceiptPaper paper)
{
    switch (paper) {
    case ReceiptPaper::mm80:
        return QStringLiteral("mm80");
    case ReceiptPaper::mm58:
        return QStringLiteral("mm58");
    case ReceiptPaper::a4:
        // Leaves the switch for the return below, so every path returns a name, and without a
        // default case the compiler can still warn about a paper that is not handled.
        break;
    }
    return QStringLiteral("a4");
}

ReceiptCustomLine ReceiptCustomLine::fromJson(const QJsonObject &json)
{
    ReceiptCustomLine line;
    const QJsonValue text = json.value(QLatin1String("text"));
    if (!text.isUndefined() && !text.isNull() && !text.isString())
        wrongType("text");
    // An absent or null text becomes an empty string.
    line.text = text.toString();
    line.isBlankToFill = optionalBool(json, "isBlankToFill");
    line.emphasise = optionalBool(json, "emphasise");
    return line;
}

QJsonObject ReceiptCustomLine::toJson() const
{
    QJsonObject json{{QStringLiteral("text"), text}};
    // A flag is written only when true; optionalBool reads an absent key as false, so the line
    // survives the round trip.
    if (isBlankToFill)
        json.insert(QStringLiteral("isBlankToFill"), true);
    if (emphasise)
        json.insert(QStringLiteral("emphasise"), true);
    return json;
}

ReceiptTemplate::ReceiptTemplate(QList<ReceiptBlock> blocks, QList<ReceiptCustomLine> customLines,
                                 std::optional<QString> headerNote, std::optional<QString> footerNote,
                                 ReceiptPaper paper, std::optional<QDateTime> updatedAt)
    : m_blocks(std::move(blocks)), m_customLines(std::move(customLines)), m_headerNote(std::move(headerNote)),
      m_footerNote(std::move(footerNote)), m_paper(paper), m_updatedAt(std::move(updatedAt))
{
}

const ReceiptTemplate &ReceiptTemplate::standard()
{
    static const ReceiptTemplate layout(standardBlocks(), {}, std::nullopt, std::nullopt, ReceiptPaper::a4);
    return layout;
}

ReceiptTemplate ReceiptTemplate::fromJson(const QJsonObject &json)
{
    QList<ReceiptBlock> blocks;
    const QJsonValue blocksValue = json.value(QLatin1String("blocks"));
    // A missing `blocks` or one that is not an array does not throw; it ends in the standard list
    // below.
    if (blocksValue.isArray()) {
        for (const QJsonValue &element : blocksValue.toArray()) {
            if (!element.isString())
                continue; // numbers, nulls and objects name no block
            if (auto block = ReceiptBlocks::fromName(element.toString()))
                blocks.append(*block);
        }
    }
    // This must come before the required blocks are added, or the list would no longer be empty. A
    // list with only unknown names thus gives the eight standard blocks.
    if (blocks.isEmpty())
        blocks = standardBlocks();
    // Missing required blocks go to the end in this order: thanks, items becomes thanks, items,
    // storeDetails, totals.
    for (ReceiptBlock required : {ReceiptBlock::storeDetails, ReceiptBlock::items, ReceiptBlock::totals})
        if (!blocks.contains(required))
            blocks.append(required);

    QList<ReceiptCustomLine> lines;
    const QJsonValue linesValue = json.value(QLatin1String("customLines"));
    // Only an absent key is accepted as no lines; a null is not an array and throws.
    if (!linesValue.isUndefined()) {
        if (!linesValue.isArray())
            wrongType("customLines");
        for (const QJsonValue &element : linesValue.toArray())
            if (element.isObject())
                lines.append(ReceiptCustomLine::fromJson(element.toObject()));
    }

    const std::optional<QString> header = optionalText(json, "headerNote");
    const std::optional<QString> footer = optionalText(json, "footerNote");
    const std::optional<QString> paperName = optionalText(json, "paper");
    // An absent or unknown paper name falls back to A4, while a value that is not a string has
    // already thrown.
    ReceiptPaper paper = ReceiptPaper::a4;
    if (paperName == QLatin1String("mm80"))
        paper = ReceiptPaper::mm80;
    else if (paperName == QLatin1String("mm58"))
        paper = ReceiptPaper::mm58;
    return ReceiptTemplate(std::move(blocks), std::move(lines), header, footer, paper);
}

QJsonObject ReceiptTemplate::toJson() const
{
    QJsonArray blocks;
    for (ReceiptBlock block : m_blocks)
        blocks.append(ReceiptBlocks::name(block));
    QJsonArray lines;
    for (const ReceiptCustomLine &line : m_customLines)
        lines.append(line.toJson());
    QJsonObject json{{QStringLiteral("blocks"), blocks}, {QStringLiteral("customLines"), lines}};
    // The test is whether a note is held, not whether it has text, so an empty note is still
    // written.
    if (m_headerNote)
        json.insert(QStringLiteral("headerNote"), *m_headerNote);
    if (m_footerNote)
        json.insert(QStringLiteral("footerNote"), *m_footerNote);
    json.insert(QStringLiteral("paper"), receiptPaperName(m_paper));
    return json;
}

// Must write the same keys as toJson and omit the same ones, so a new field belongs in both. A
// layout with only `items`, one bold line and the 58 mm roll gives
// {"blocks":["items"],"customLines":[{"text":"Hi","emphasise":true}],"paper":"mm58"}.
QString ReceiptTemplate::toJsonText() const
{
    // Written by hand so that the keys keep their documented order.
    QStringList blockNames;
    for (ReceiptBlock block : m_blocks)
        blockNames.append(jsonText(ReceiptBlocks::name(block)));
    QStringList lines;
    for (const ReceiptCustomLine &line : m_customLines) {
        QString l = QStringLiteral("{\"text\":") + jsonText(line.text);
        if (line.isBlankToFill)
            l += QStringLiteral(",\"isBlankToFill\":true");
        if (line.emphasise)
            l += QStringLiteral(",\"emphasise\":true");
        lines.append(l + QLatin1Char('}'));
    }
    QString text = QStringLiteral("{\"blocks\":[") + blockNames.join(QLatin1Char(',')) +
                   QStringLiteral("],\"customLines\":[") + lines.join(QLatin1Char(',')) + QLatin1Char(']');
    if (m_headerNote)
        text += QStringLiteral(",\"headerNote\":") + jsonText(*m_headerNote);
    if (m_footerNote)
        text += QStringLiteral(",\"footerNote\":") + jsonText(*m_footerNote);
    text += QStringLiteral(",\"paper\":") + jsonText(receiptPaperName(m_paper)) + QLatin1Char('}');
    return text;
}

// The order of the blocks counts, but updatedAt does not: a standard layout with a save time is
// still the default, although operator== tells the two apart.
bool ReceiptTemplate::isDefault() const
{
    return m_customLines.isEmpty() && !m_headerNote && !m_footerNote && m_paper == ReceiptPaper::a4 &&
           m_blocks == standardBlocks();
}

// An empty optional means "keep", which is why removing a note needs its own flag, and that flag
// wins over a new text. The blocks are taken as given: unlike fromJson, this does not add missing
// required ones. A save time can be replaced here but not removed.
ReceiptTemplate ReceiptTemplate::copyWith(const Changes &c) const
{
    ReceiptTemplate copy = *this;
    if (c.blocks)
        copy.m_blocks = *c.blocks;
    if (c.customLines)
        copy.m_customLines = *c.customLines;
    if (c.clearHeaderNote)
        copy.m_headerNote.reset();
    else if (c.headerNote)
        copy.m_headerNote = c.headerNote;
    if (c.clearFooterNote)
        copy.m_footerNote.reset();
    else if (c.footerNote)
        copy.m_footerNote = c.footerNote;
    if (c.paper)
        copy.m_paper = *c.paper;
    if (c.updatedAt)
        copy.m_updatedAt = c.updatedAt;
    return copy;
}
