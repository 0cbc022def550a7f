#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// What a receipt can print, in declaration order. The JSON form of a value is its name.
enum class ReceiptBlock {
    logo,
    storeDetails,
    receiptMeta,
    servedBy,
    customerName,
    customerPhone,
    customerAddress,
    items,
    itemIdentifiers,
    warranty,
    totals,
    paymentMethod,
    balanceDue,
    customNotes,
    thanks,
    branding,
};

namespace ReceiptBlocks {
QString name(ReceiptBlock block);
// The block whose name equals `name` exactly (case-sensitive), or none.
std::optional<ReceiptBlock> fromName(const QString &name);
// All sixteen blocks in declaration order (what the layout editor offers).
QList<ReceiptBlock> selectable();
// The blocks every layout holds: storeDetails, items, totals.
bool isRequired(ReceiptBlock block);
} // namespace ReceiptBlocks

// The paper a receipt prints on: an A4 sheet, an 80 mm roll or a 58 mm roll.
enum class ReceiptPaper { a4, mm80, mm58 };
QString receiptPaperName(ReceiptPaper paper);

// Thrown by the JSON readers for a value of the wrong type.
class ReceiptTemplateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line of the shop's own text on the receipt.
struct ReceiptCustomLine {
    QString text;
    bool isBlankToFill = false; // stored and edited; prints as the text alone
    bool emphasise = false;     // prints in bold

    static ReceiptCustomLine fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const ReceiptCustomLine &) const = default;
};

// A store's receipt layout: the blocks in print order, the shop's own lines, the notes under
// the shop name and at the foot, and the paper. Immutable; copyWith gives changed copies.
class ReceiptTemplate {
public:
    ReceiptTemplate() = default;
    ReceiptTemplate(QList<ReceiptBlock> blocks, QList<ReceiptCustomLine> customLines, std::optional<QString> headerNote,
                    std::optional<QString> footerNote, ReceiptPaper paper,
                    std::optional<QDateTime> updatedAt = std::nullopt);

    // The standard layout shared by every store that has not designed its own.
    static const ReceiptTemplate &standard();

    // Reads a decoded JSON object; throws ReceiptTemplateFormatError on a value of the wrong
    // type. Unknown block names and custom lines that are not objects are dropped.
    static ReceiptTemplate fromJson(const QJsonObject &json);
    // Keys in the order blocks, customLines, headerNote, footerNote, paper (notes only when held).
    QJsonObject toJson() const;
    // The JSON text as stored locally and sent to the server.
    QString toJsonText() const;

    const QList<ReceiptBlock> &blocks() const { return m_blocks; }
    const QList<ReceiptCustomLine> &customLines() const { return m_customLines; }
    const std::optional<QString> &headerNote() const { return m_headerNote; }
    const std::optional<QString> &footerNote() const { return m_footerNote; }
    ReceiptPaper paper() const { return m_paper; }
    // Set by the editor when it saves; never written to JSON.
    const std::optional<QDateTime> &updatedAt() const { return m_updatedAt; }

    bool shows(ReceiptBlock block) const { return m_blocks.contains(block); }
    // The standard layout exactly: its eight blocks in order, no lines, no notes, A4.
    bool isDefault() const;

    struct Changes {
        std::optional<QList<ReceiptBlock>> blocks;
        std::optional<QList<ReceiptCustomLine>> customLines;
        std::optional<QString> headerNote; // absent keeps the note
        std::optional<QString> footerNote;
        std::optional<ReceiptPaper> paper;
        std::optional<QDateTime> updatedAt;
        bool clearHeaderNote = false; // removes the note whatever headerNote says
        bool clearFooterNote = false;
    };
    ReceiptTemplate copyWith(const Changes &changes) const;

    bool operator==(const ReceiptTemplate &) const = default;

private:
    QList<ReceiptBlock> m_blocks;
    QList<ReceiptCustomLine> m_customLines;
    std::optional<QString> m_headerNote;
    std::optional<QString> m_footerNote;
    ReceiptPaper m_paper = ReceiptPaper::a4;
    std::optional<QDateTime> m_updatedAt;
};
