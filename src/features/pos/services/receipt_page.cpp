/*
 * Supplies the drawing layer for PDF receipts: a font lookup shared by the whole process, text
 * measuring and painting, page flow and the in-memory PDF. Canvas measures with the same font
 * metrics whether or not a painter is set, and Flow relies on this to learn an item's height
 * before placing it. PdfDocument has a fixed order: the constructor opens the buffer and writer,
 * begin starts the painter, and finish ends it before the bytes are read.
 */
#include "features/pos/services/receipt_page.h"

#include "features/pos/services/receipt_service.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <algorithm>
#include <cmath>

namespace ReceiptPdf {

// ---- fonts --------------------------------------------------------------------------------

namespace {

// One instance serves the process; the mutex guards every other field, so concurrent callers wait
// for a single lookup and share its result.
struct FontState {
    QMutex mutex;
    QStringList searchPaths{QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")};
    bool resolved = false;
    QString family; // empty: the writer's default fonts
};

FontState &fontState()
{
    static FontState state;
    return state;
}

// Folders are tried in list order, subfolders included, and the first match wins; an empty string
// means none was found.
QString findFontFile(const QStringList &paths, const QString &fileName)
{
    for (const QString &dir : paths) {
        QDirIterator it(dir, {fileName}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

} // namespace

QString documentFamily()
{
    FontState &state = fontState();
    QMutexLocker lock(&state.mutex);
    if (state.resolved)
        return state.family;
    // Set before the search, so a failed lookup is remembered too: later calls return the empty
    // family without scanning the folders again until setFontSearchPaths resets the flag.
    state.resolved = true;
    state.family.clear();
    const QString regular = findFontFile(state.searchPaths, QStringLiteral("NotoSans-Regular.ttf"));
    const QString bold = findFontFile(state.searchPaths, QStringLiteral("NotoSans-Bold.ttf"));
    if (regular.isEmpty() || bold.isEmpty())
        return {};
    const int regularId = QFontDatabase::addApplicationFont(regular);
    const int boldId = QFontDatabase::addApplicationFont(bold);
    if (regularId < 0 || boldId < 0)
        return {};
    // Only the regular face names the family; the bold face is reached later through the weight
    // set in Canvas::font.
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    if (families.isEmpty())
        return {};
    state.family = families.first();
    return state.family;
}

void setFontSearchPaths(const QStringList &paths)
{
    FontState &state = fontState();
    QMutexLocker lock(&state.mutex);
    state.searchPaths = paths;
    state.resolved = false;
    state.family.clear();
}

// ---- canvas -------------------------------------------------------------------------------

QFont Canvas::font(qreal size, bool bold, qreal letterSpacing) const
{
    QFont f = m_family.isEmpty() ? QFont() : QFont(m_family);
    f.setPointSizeF(size);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    if (letterSpacing > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QFont Canvas::mono(qreal size) const
{
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(size);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

qreal Canvas::width(const QFont &f, const QString &text) const
{
    // Measuring against the target device ties the result to its resolution, so widths agree with
    // what is painted there.
    return QFontMetricsF(f, m_device).horizontalAdvance(text);
}

qreal Canvas::lineHeight(const QFont &f) const
{
    return QFontMetricsF(f, m_device).height();
}

qreal Canvas::ascent(const QFont &f) const
{
    return QFontMetricsF(f, m_device).ascent();
}

qreal Canvas::text(qreal x, qreal y, qreal w, const QFont &f, const QColor &color, const QString &text,
                   Qt::Alignment align) const
{
    if (text.isEmpty())
        return 0;
    const int flags = int(align) | Qt::AlignTop | Qt::TextWordWrap;
    // The height of 1e6 leaves wrapping limited by width alone, and the width is kept at 1 or more
    // so a zero or negative column still gives a valid box.
    const QRectF bounds =
        QFontMetricsF(f, m_device).boundingRect(QRectF(0, 0, std::max<qreal>(w, 1), 1e6), flags, text);
    // Text that is not empty takes up at least one full line, so rows keep an even height.
    const qreal h = std::max(bounds.height(), lineHeight(f));
    if (painter) {
        painter->setFont(f);
        painter->setPen(color);
        // The extra unit of height leaves room for rounding; with top alignment it does not move
        // the text, and the returned height leaves it out.
        painter->drawText(QRectF(x, y, w, h + 1), flags, text);
    }
    return h;
}

void Canvas::fillRect(const QRectF &r, const QColor &c) const
{
    if (painter)
        painter->fillRect(r, c);
}

void Canvas::hline(qreal x, qreal y, qreal w, qreal thickness, const QColor &c) const
{
    fillRect(QRectF(x, y, w, thickness), c);
}

// ---- flow ---------------------------------------------------------------------------------

void Flow::add(const Item &item)
{
    // The item runs here once to measure and again below to paint, so it must return the same
    // height both times, even if a page break has changed y.
    const qreal h = m_canvas.measuring([&] { return item(y); });
    const bool painting = m_canvas.painter != nullptr;
    // With top 40, bottom 800 and y 780, an item 50 high would reach 830 and so moves to a new
    // page. The last test stops an item taller than a page from leaving an empty page behind: at
    // the top it is drawn anyway and runs past the bottom. While measuring there are no breaks, so
    // y simply adds up the total height.
    if (painting && m_newPage && y + h > m_bottom && y > m_top + 1) {
        m_newPage();
        y = m_top;
        // The head paints itself and returns its height, which moves the item below it.
        if (m_head)
            y += m_head(y);
    }
    if (painting)
        item(y);
    y += h;
}

// ---- the document -------------------------------------------------------------------------

PdfDocument::PdfDocument(const QString &title) : m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    // At 72 dots per inch one device unit is one point, so font sizes and coordinates share a
    // scale.
    m_writer->setResolution(72);
    m_writer->setCreator(QStringLiteral("Kivo"));
    m_writer->setTitle(title);
}

QPainter &PdfDocument::begin()
{
    if (!m_painter.begin(m_writer.get()))
        throw ReceiptBuildError("the PDF writer could not start the receipt");
    m_painter.setRenderHint(QPainter::Antialiasing);
    return m_painter;
}

QByteArray PdfDocument::finish()
{
    // Ending the painter makes the writer complete the PDF, so the bytes may only be read after
    // this.
    if (!m_painter.end())
        throw ReceiptBuildError("the PDF writer could not finish the receipt");
    m_buffer.close();
    if (m_bytes.isEmpty())
        throw ReceiptBuildError("the PDF writer produced no document");
    return m_bytes;
}

// ---- layout -------------------------------------------------------------------------------

ReceiptLayout::ReceiptLayout(const ReceiptRequest &request, const ReceiptStrings &strings, QString family,
                             bool limitRateTo100)
    : r(request), s(strings), m_family(std::move(family)), m_logo(decodeLogo(request.storeLogoBytes)),
      m_figures(ReceiptService::figures(request, limitRateTo100))
{
}

// ---- small helpers ------------------------------------------------------------------------

QColor overWhite(const QColor &c, qreal opacity)
{
    // Opacity 1 keeps the channel and 0 gives white; for example, channel 26 at 0.1 is 255 - 229 *
    // 0.1 = 232.1, rounded to 232. The alpha of the colour passed in is ignored.
    auto mix = [opacity](int channel) { return int(std::lround(255 - (255 - channel) * opacity)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

bool isBlank(const std::optional<QString> &text)
{
    // Text made only of whitespace counts as blank, just like a missing value.
    return !text || text->trimmed().isEmpty();
}

QImage decodeLogo(const std::optional<QByteArray> &bytes)
{
    if (!bytes || bytes->isEmpty())
        return {};
    return QImage::fromData(*bytes);
}

QString cutToLast(const QString &text, int n)
{
    // Length is counted in UTF-16 units: "12345678" with n = 4 gives "5678".
    return text.size() > n ? text.right(n) : text;
}

} // namespace ReceiptPdf
