#pragma once

// What the receipt layouts (A4 and roll) draw with: the document fonts, a canvas that
// measures or paints text and rules, a top-to-bottom flow of measured items, and the PDF
// written into memory.

#include "features/pos/services/receipt_service.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ReceiptPdf {

// The colours of the documents.
inline const QColor kInk(0x1A, 0x1A, 0x2E);
inline const QColor kAccent(0xE9, 0x45, 0x60);
inline const QColor kAmber(0xF5, 0x9E, 0x0B);
inline const QColor kGreen(0x10, 0xB9, 0x81);
inline const QColor kPanel(0xF9, 0xFA, 0xFB);
inline const QColor kMuted(0x9C, 0xA3, 0xAF);
inline const QColor kHairline(0xE5, 0xE7, 0xEB);

// `c` at `opacity` over the white sheet, as an opaque colour (the PDF writer draws some fills,
// gradients among them, opaque).
QColor overWhite(const QColor &c, qreal opacity);

// The family of the document fonts (Noto Sans, loaded once from the font folders); empty
// when either face is missing, and the writer's default fonts are used.
QString documentFamily();
// The folders searched for NotoSans-Regular.ttf and NotoSans-Bold.ttf; the next document
// looks again.
void setFontSearchPaths(const QStringList &paths);

// Text and rules on a paint device in the document fonts. While `painter` is null nothing is
// drawn and every call only measures.
class Canvas {
public:
    Canvas(QPaintDevice *device, QString family) : m_device(device), m_family(std::move(family)) {}

    QPainter *painter = nullptr; // null while measuring

    QFont font(qreal size, bool bold = false, qreal letterSpacing = 0) const;
    // Courier, always in its regular face.
    QFont mono(qreal size) const;

    qreal width(const QFont &f, const QString &text) const;
    qreal lineHeight(const QFont &f) const;
    qreal ascent(const QFont &f) const;

    // Text in a box `w` wide at (x, y), wrapped at word boundaries (long words broken);
    // returns its height. Draws only when painting.
    qreal text(qreal x, qreal y, qreal w, const QFont &f, const QColor &color, const QString &text,
               Qt::Alignment align = Qt::AlignLeft) const;

    void fillRect(const QRectF &r, const QColor &c) const;
    void hline(qreal x, qreal y, qreal w, qreal thickness, const QColor &c) const;

    // Runs `fn` with drawing off (it only measures) and returns what it returns.
    template <class F> auto measuring(F &&fn)
    {
        QPainter *const saved = painter;
        painter = nullptr;
        auto result = std::forward<F>(fn)();
        painter = saved;
        return result;
    }

private:
    QPaintDevice *m_device;
    QString m_family;
};

// Content placed top to bottom. An item is measured first (painter null) and then drawn; on
// paged documents an item that does not fit the rest of the page starts a new one.
class Flow {
public:
    using Item = std::function<qreal(qreal y)>;

    Flow(Canvas &canvas, qreal top, qreal bottom, std::function<void()> newPage)
        : y(top), m_canvas(canvas), m_top(top), m_bottom(bottom), m_newPage(std::move(newPage))
    {
    }

    void gap(qreal h) { y += h; }
    void add(const Item &item);
    // Drawn at the top of every page the flow starts while it is set (a table's header row
    // on the pages the table continues on); an empty item clears it.
    void setPageHead(Item head) { m_head = std::move(head); }

    qreal y;

private:
    Canvas &m_canvas;
    qreal m_top;
    qreal m_bottom;
    std::function<void()> m_newPage;
    Item m_head;
};

// A PDF written into memory at 72 dots per inch, made by Kivo and titled `title`. Set the page
// layout on writer() before begin(); finish() ends the painting and returns the document.
// Both throw ReceiptBuildError when the writer fails.
class PdfDocument {
public:
    explicit PdfDocument(const QString &title);

    QPdfWriter &writer() { return *m_writer; }
    QPainter &begin();
    QByteArray finish();

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter; // ended before the writer goes
};

// What a layout keeps of the receipt it builds: the request, its texts, the document font
// family, the decoded logo and the figures of the totals.
class ReceiptLayout {
protected:
    // `limitRateTo100`: the tax rate is kept within 0 to 100 %.
    ReceiptLayout(const ReceiptRequest &request, const ReceiptStrings &strings, QString family, bool limitRateTo100);

    QString money(qint64 amount) const { return ReceiptService::amountText(r.currency, amount); }

    const ReceiptRequest &r;
    const ReceiptStrings &s;
    QString m_family;
    QImage m_logo;
    ReceiptService::Figures m_figures;
};

bool isBlank(const std::optional<QString> &text);
// The logo's image; a null image without bytes or for bytes that are no image.
QImage decodeLogo(const std::optional<QByteArray> &bytes);
// The last `n` characters of the text (all of a shorter one).
QString cutToLast(const QString &text, int n);

} // namespace ReceiptPdf
