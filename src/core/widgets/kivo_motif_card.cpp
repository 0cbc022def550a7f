/*
 * Paints a rounded card with a faint line drawing running off one of its corners, and keeps that
 * drawing in an image between repaints. MotifPainter builds the outline for the top-left corner in
 * fractions of the card's width, then mirrors it into place. On a paint, KivoMotifCard asks
 * motifLayer for the image, which is redrawn when its key no longer matches: first through
 * rasterize, which computes coverage per pixel, and through paint() if that returns false. The
 * setters that affect the motif go through changePainter, which compares the painters before and
 * after to decide on a repaint.
 */
#include "core/widgets/kivo_motif_card.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {
double linear(double c)
{
    // Undoes the sRGB gamma of one channel in 0..1, with a straight piece near black; a channel of
    // 0.5 becomes about 0.214.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void circle(QPainterPath &p, QPointF c, double r)
{
    p.addEllipse(c, r, r);
}

QPointF polar(QPointF c, double r, double degrees)
{
    // As y grows downwards, angles run clockwise on screen: 90 degrees is straight below the
    // centre.
    const double a = degrees * M_PI / 180.0;
    return QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
}

// A motif outline taken apart into the two kinds of stroke it is made of.
struct Ring {
    QPointF centre;
    double radius;
};
struct Strokes {
    QList<QLineF> segments;
    QList<int> subpaths; // which subpath each segment belongs to
    QList<Ring> rings;
};

// Splits a path into straight segments (each line of each subpath, closing lines included)
// and circles (subpaths made of curves only, as addEllipse builds them). Anything else, such
// as an ellipse or a curve mixed with lines, gives nothing.
std::optional<Strokes> strokesOf(const QPainterPath &path)
{
    Strokes out;
    const int n = path.elementCount();
    int i = 0;
    while (i < n) {
        if (path.elementAt(i).type != QPainterPath::MoveToElement)
            return std::nullopt;
        // The index of the subpath's MoveTo element also serves as its id in `subpaths`.
        const int start = i++;
        if (i < n && path.elementAt(i).type == QPainterPath::CurveToElement) {
            // A circle: runs of (curve, data, data) whose end points go round it.
            const QPointF first = path.elementAt(start);
            double left = first.x(), right = first.x(), top = first.y(), bottom = first.y();
            QPointF last = first;
            while (i < n && path.elementAt(i).type == QPainterPath::CurveToElement) {
                if (i + 2 >= n || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement ||
                    path.elementAt(i + 2).type != QPainterPath::CurveToDataElement)
                    return std::nullopt;
                last = path.elementAt(i + 2);
                left = std::min(left, last.x());
                right = std::max(right, last.x());
                top = std::min(top, last.y());
                bottom = std::max(bottom, last.y());
                i += 3;
            }
            // The curves of an ellipse end at its four extreme points, so the bounds of the end
            // points alone give both radii.
            const double rx = (right - left) / 2, ry = (bottom - top) / 2;
            const double tolerance = 1e-6 * std::max(1.0, rx);
            // A full circle is one move and four curves of three elements each, hence 13. Unequal
            // radii or an open end mean it is not a circle that Ring can describe.
            if (std::abs(rx - ry) > tolerance || QLineF(first, last).length() > tolerance || i - start != 13)
                return std::nullopt;
            out.rings.append(Ring{QPointF((left + right) / 2, (top + bottom) / 2), rx});
            // Whatever follows must open a new subpath: a line drawn on from the curves fails the
            // MoveTo test at the top of the loop.
            continue;
        }
        QPointF from = path.elementAt(start);
        while (i < n && path.elementAt(i).type == QPainterPath::LineToElement) {
            const QPointF to = path.elementAt(i);
            out.segments.append(QLineF(from, to));
            out.subpaths.append(start);
            from = to;
            ++i;
        }
        if (i < n && path.elementAt(i).type != QPainterPath::MoveToElement)
            return std::nullopt;
    }
    return out;
}

// Writes the coverage of round-capped strokes of one colour into a premultiplied image.
// Where strokes overlap their coverages add up (to full at most), as they do when QPainter
// fills a stroked path: two lines crossing, touching or drawn twice show the same. Within
// one subpath a line leaves its round end at a joint to the line before (that end lies
// inside the earlier line's stroke anyway), as a stroked subpath has no overlap there.
class StrokeRaster {
public:
    StrokeRaster(QImage &image, QSize pixels, QRgb premultiplied, double halfWidth)
        : m_image(image), m_w(pixels.width()), m_h(pixels.height()), m_half(halfWidth),
          m_coverage(size_t(std::max(0, m_w)) * size_t(std::max(0, m_h)), 0)
    {
        // The stroke colour at each of the 256 coverage levels, worked out once. All four channels
        // are scaled alike, so the entries stay premultiplied. `mul` is a rounded division by 255
        // without dividing: 200 at coverage 128 gives 100.
        for (uint c = 0; c < 256; ++c) {
            auto mul = [c](uint v) {
                const uint t = v * c + 0x80;
                return (t + (t >> 8)) >> 8;
            };
            m_shade[c] = qRgba(mul(qRed(premultiplied)), mul(qGreen(premultiplied)), mul(qBlue(premultiplied)),
                               mul(qAlpha(premultiplied)));
        }
    }

    void ring(const Ring &ring)
    {
        const double cx = ring.centre.x(), cy = ring.centre.y();
        // The band to visit reaches one pixel past the stroke on both sides, so partly covered
        // edge pixels are included.
        const double outer = ring.radius + m_half + 1, inner = ring.radius - m_half - 1;
        const int y0 = std::max(0, int(std::floor(cy - outer))), y1 = std::min(m_h - 1, int(std::ceil(cy + outer)));
        for (int y = y0; y <= y1; ++y) {
            const double dy = y + 0.5 - cy;
            if (dy * dy >= outer * outer)
                continue;
            const double xo = std::sqrt(outer * outer - dy * dy);
            Row row = rowAt(y);
            // When the hole is narrow, the rounded ends of the two runs can overlap. Coverage adds
            // up, so a pixel visited twice would come out too dark; `next` makes the second run
            // begin after the first. If the first ends at 11, the second starts at 12 or later.
            int next = 0; // each pixel once
            auto run = [&](double a, double b) {
                const int xa = std::max(next, int(std::floor(a))), xb = std::min(m_w - 1, int(std::ceil(b)));
                for (int x = xa; x <= xb; ++x) {
                    const double dx = x + 0.5 - cx;
                    row.add(x, coverage(std::abs(std::sqrt(dx * dx + dy * dy) - ring.radius)));
                }
                next = std::max(next, xb + 1);
            };
            // Rows that cross the hole are done as a left and a right run, skipping the empty
            // middle; the others are done in one go.
            if (inner > 0 && dy * dy < inner * inner) {
                const double xi = std::sqrt(inner * inner - dy * dy);
                run(cx - xo, cx - xi);
                run(cx + xi, cx + xo);
            } else {
                run(cx - xo, cx + xo);
            }
        }
    }

    // `startCap` and `endCap` say whether the round ends are drawn.
    void segment(const QLineF &line, bool startCap, bool endCap)
    {
        const double x0 = line.x1(), y0 = line.y1(), dx = line.dx(), dy = line.dy();
        const double length2 = dx * dx + dy * dy, length = std::sqrt(length2);
        // A segment of no length gets 0 here, which keeps t at 0 below, so it is drawn as a round
        // dot instead of dividing by zero.
        const double inverse = length2 > 0 ? 1 / length2 : 0;
        const double reach = m_half + 1;
        const double xmin = std::min(x0, line.x2()), xmax = std::max(x0, line.x2());
        const double ymin = std::min(y0, line.y2()), ymax = std::max(y0, line.y2());
        const int ya = std::max(0, int(std::floor(ymin - reach))), yb = std::min(m_h - 1, int(std::ceil(ymax + reach)));
        // Each row meets the stroke within the band around its line, inside its bounds.
        const bool steep = std::abs(dy) * 8 > length;
        // Half the width of the band measured along a row: at 45 degrees it is about 1.41 times
        // `reach`. For nearly flat lines the band would span most of the row, and dy may be 0, so
        // those use the bounds alone.
        const double spread = steep ? reach * length / std::abs(dy) : 0;
        // Along the middle of a vertical stroke every row is the same.
        QVarLengthArray<uint, 64> column;
        const int cxa = std::max(0, int(std::floor(x0 - reach))), cxb = std::min(m_w - 1, int(std::ceil(x0 + reach)));
        // Coverage depends on x alone here, so it is computed once per column, indexed from cxa.
        if (dx == 0 && dy != 0)
            for (int x = cxa; x <= cxb; ++x)
                column.append(coverage(std::abs(x + 0.5 - x0)));
        for (int y = ya; y <= yb; ++y) {
            const double py = y + 0.5;
            Row row = rowAt(y);
            // Only rows whose centre lies between the two ends may use the ready column; the rows
            // beyond them hold the round caps and take the general way below.
            if (!column.isEmpty() && py >= ymin && py <= ymax) {
                for (int x = cxa; x <= cxb; ++x)
                    row.add(x, column[x - cxa]);
                continue;
            }
            double a = xmin - reach, b = xmax + reach;
            if (steep) {
                // Where the line, extended if need be, crosses the middle of this row.
                const double xl = x0 + (py - y0) * dx / dy;
                a = std::max(a, xl - spread);
                b = std::min(b, xl + spread);
            }
            const int xa = std::max(0, int(std::floor(a))), xb = std::min(m_w - 1, int(std::ceil(b)));
            // Along the middle of a horizontal stroke every pixel of the row is the same.
            const uint across = dy == 0 ? coverage(std::abs(py - y0)) : 0;
            for (int x = xa; x <= xb; ++x) {
                const double px = x + 0.5;
                if (dy == 0 && px >= xmin && px <= xmax) {
                    row.add(x, across);
                    continue;
                }
                // Position of the pixel's projection along the line: 0 at the start, 1 at the end,
                // outside that range in a cap.
                double t = ((px - x0) * dx + (py - y0) * dy) * inverse;
                if ((t < 0 && !startCap) || (t > 1 && !endCap))
                    continue;
                // Clamping turns the distance into one to the nearest point of the segment, and
                // that is what makes the ends round.
                t = std::clamp(t, 0.0, 1.0);
                const double ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
                row.add(x, coverage(std::sqrt(ex * ex + ey * ey)));
            }
        }
    }

private:
    struct Row {
        QRgb *pixels;
        quint8 *coverage;
        const QRgb *shade;

        void add(int x, uint c)
        {
            if (c == 0)
                return;
            const uint was = coverage[x];
            // The pixel is replaced by the shade for the summed coverage, not blended with what it
            // held. This is why the image has to be transparent beforehand. Coverages of 200 and
            // 100 stop at 255.
            const uint now = std::min(255u, was + c);
            if (now != was) {
                coverage[x] = quint8(now);
                pixels[x] = shade[now];
            }
        }
    };

    Row rowAt(int y)
    {
        // The coverage rows are m_w wide, while the image's own rows can be longer, because only
        // its top-left part may be in use.
        return Row{reinterpret_cast<QRgb *>(m_image.scanLine(y)), m_coverage.data() + size_t(y) * size_t(m_w), m_shade};
    }

    // `distance` is from a pixel's centre to the middle of the stroke; the pixel's coverage
    // is the part of it, across the stroke, that the stroke's width covers.
    uint coverage(double distance) const
    {
        // Overlap of two intervals: the pixel, one wide around `distance`, and the stroke, from
        // -m_half to m_half. With m_half 0.7, distance 0 gives 1 (255), and distance 1 gives 0.2
        // (51).
        const double covered = std::min(distance + 0.5, m_half) - std::max(distance - 0.5, -m_half);
        return covered <= 0 ? 0 : uint(std::min(covered, 1.0) * 255 + 0.5);
    }

    QImage &m_image;
    int m_w, m_h;
    double m_half;
    std::vector<quint8> m_coverage;
    QRgb m_shade[256];
};
} // namespace

double MotifPainter::relativeLuminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

bool MotifPainter::drawsOn(const QSizeF &size) const
{
    // path, paint, rasterize and the card's paintEvent all ask this first, so they agree on when
    // there is nothing to draw.
    return m_motif != CardMotif::none && size.width() > 0 && size.height() > 0 &&
           relativeLuminance(m_background) <= 0.82;
}

QPen MotifPainter::pen(double w) const
{
    QColor c = m_color;
    // The 8% multiplies the colour's own alpha: a half-transparent motif colour ends at 4%. The
    // width follows the card, 1.4 on a card 400 wide.
    c.setAlphaF(m_color.alphaF() * 0.08);
    return QPen(c, w * 0.0035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool MotifPainter::shouldRepaint(const MotifPainter &old) const
{
    // The corner is left out on purpose of this comparison's result: see setCorner for what then
    // happens.
    return old.m_motif != m_motif || old.m_color != m_color || old.m_background != m_background;
}

QTransform MotifPainter::cornerTransform(double w, double h) const
{
    QTransform t;
    // These two stand on the bottom edge at the left in drawingPath, so mirroring x to w - x puts
    // them at the bottom right whatever m_corner says.
    if (m_motif == CardMotif::growth || m_motif == CardMotif::crates) {
        t.translate(w, 0);
        t.scale(-1, 1);
        return t;
    }
    switch (m_corner) {
    case MotifCorner::topLeft:
        break;
    case MotifCorner::topRight:
        t.translate(w, 0);
        t.scale(-1, 1);
        break;
    case MotifCorner::bottomLeft:
        t.translate(0, h);
        t.scale(1, -1);
        break;
    case MotifCorner::bottomRight:
        t.translate(w, h);
        t.scale(-1, -1);
        break;
    }
    return t;
}

// Builds the motif as it looks in the top-left corner (growth and crates: bottom left). Lengths
// are fractions of the width, so the height only shifts the two that stand on the bottom edge.
// Parts may lie outside the card and are cut off later. Stay with circles, lines, rectangles and
// polygons here: other curves make strokesOf give up, and the motif then takes the slower way.
QPainterPath MotifPainter::drawingPath(double w, double h) const
{
    QPainterPath p;
    switch (m_motif) {
    case CardMotif::none:
        break;
    case CardMotif::bearing: {
        const QPointF c(0.02 * w, 0.04 * w);
        const double R = 0.5 * w;
        for (double f : {1.0, 0.86, 0.58, 0.44})
            circle(p, c, R * f);
        // Ten circles that exactly fill the gap between two of the rings: 0.72 - 0.14 = 0.58 and
        // 0.72 + 0.14 = 0.86.
        for (int i = 0; i < 10; ++i)
            circle(p, polar(c, 0.72 * R, 36.0 * i), 0.14 * R);
        for (double deg : {45.0, 135.0, 225.0, 315.0})
            circle(p, polar(c, 0.52 * 0.44 * R, deg), 0.11 * 0.44 * R);
        break;
    }
    case CardMotif::coin: {
        const QPointF c(0.02 * w, 0.04 * w);
        const double R = 0.5 * w;
        for (double f : {1.0, 0.88, 0.66, 0.61})
            circle(p, c, R * f);
        // Short radial ticks every 5 degrees, kept between the rings at 0.88 and 1.
        for (int i = 0; i < 72; ++i) {
            p.moveTo(polar(c, 0.91 * R, 5.0 * i));
            p.lineTo(polar(c, 0.97 * R, 5.0 * i));
        }
        for (int i = 0; i < 24; ++i)
            circle(p, polar(c, 0.77 * R, 15.0 * i), 0.018 * R);
        break;
    }
    case CardMotif::barcode: {
        // Widths in units of m, bars at even places and gaps at odd ones. They add up to 38 units,
        // so x ends at 0.05w + 38 * 0.014w = 0.582w, which is also where the line below the bars
        // stops.
        static const int pattern[] = {2, 1, 1, 2, 3, 1, 1, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 2, 1, 1, 2};
        const double m = 0.014 * w;
        double x = 0.05 * w;
        for (int i = 0; i < 24; ++i) {
            const double ew = pattern[i] * m;
            if (i % 2 == 0)
                p.addRect(QRectF(QPointF(x, -0.02 * w), QPointF(x + ew, 0.42 * w)));
            x += ew;
        }
        p.moveTo(0.05 * w, 0.46 * w);
        p.lineTo(x, 0.46 * w);
        break;
    }
    case CardMotif::growth: {
        static const double heights[] = {0.46, 0.37, 0.29, 0.22, 0.16};
        QPointF markers[5];
        for (int i = 0; i < 5; ++i) {
            const double left = 0.04 * w + 0.12 * w * i;
            const double top = h - heights[i] * w;
            // The bar runs 0.02w past the bottom edge, so its lower side falls outside the card.
            p.addRect(QRectF(QPointF(left, top), QPointF(left + 0.085 * w, h + 0.02 * w)));
            markers[i] = QPointF(left + 0.0425 * w, top - 0.07 * w);
        }
        // The line runs from the lowest bar to the tallest, which ends up at the right after
        // mirroring, so it climbs to the right there.
        p.moveTo(markers[4]);
        for (int i = 3; i >= 0; --i)
            p.lineTo(markers[i]);
        const QPointF d = markers[0] - markers[1];
        const double dir = std::atan2(d.y(), d.x());
        // The arrowhead: two strokes from the tip, each 150 degrees off the line's direction, so
        // they point back at 30 degrees to it.
        for (double off : {150.0, -150.0}) {
            const double a = dir + off * M_PI / 180.0;
            p.moveTo(markers[0]);
            p.lineTo(markers[0] + QPointF(std::cos(a), std::sin(a)) * 0.045 * w);
        }
        break;
    }
    case CardMotif::crates: {
        const double c = 0.16 * w;
        // Edges of an isometric cube of side c: 0.866 and 0.5 are the cosine and sine of 30
        // degrees, and y is negative because up is towards smaller y.
        const QPointF r(0.866 * c, -0.5 * c), l(-0.866 * c, -0.5 * c), u(0, -c);
        const QPointF B(0.24 * w, h + 0.02 * w);
        // A is the bottom corner nearest the viewer, and both faces share the edge above it.
        // `full` adds the two far edges of the top and a line up the left face and across the top;
        // the crate with another standing on it goes without them.
        auto crate = [&](QPointF A, bool full) {
            QPolygonF left{A, A + l, A + l + u, A + u};
            QPolygonF right{A, A + r, A + r + u, A + u};
            p.addPolygon(left);
            p.closeSubpath();
            p.addPolygon(right);
            p.closeSubpath();
            if (full) {
                p.moveTo(A + u + l);
                p.lineTo(A + u + l + r);
                p.moveTo(A + u + r);
                p.lineTo(A + u + l + r);
                p.moveTo(A + l / 2);
                p.lineTo(A + u + l / 2);
                p.lineTo(A + u + l / 2 + r);
            }
        };
        crate(B + r, true);
        crate(B, false);
        crate(B + u, true);
        break;
    }
    }
    return p;
}

QPainterPath MotifPainter::path(const QSizeF &size) const
{
    if (!drawsOn(size))
        return {};
    return cornerTransform(size.width(), size.height()).map(drawingPath(size.width(), size.height()));
}

void MotifPainter::paint(QPainter &painter, const QSizeF &size) const
{
    if (!drawsOn(size))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Combined with the painter's present transform, so a translation set by the caller, as in
    // motifLayer, still holds.
    painter.setTransform(cornerTransform(size.width(), size.height()), true);
    painter.setPen(pen(size.width()));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drawingPath(size.width(), size.height()));
    painter.restore();
}

bool MotifPainter::rasterize(QImage &image, QSize pixels, const QSizeF &size, QPointF origin) const
{
    // Nothing to draw counts as done, so the caller does not go on to paint().
    if (!drawsOn(size))
        return true;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const std::optional<Strokes> strokes = strokesOf(path(size));
    if (!strokes)
        return false;
    const qreal dpr = image.devicePixelRatio();
    QTransform toPixels;
    // Points are shifted first and scaled after, although the calls read the other way: card point
    // (210, 10) with origin (200, 0) at ratio 2 lands on pixel (20, 20).
    toPixels.scale(dpr, dpr);
    toPixels.translate(-origin.x(), -origin.y());
    const QPen stroke = pen(size.width());
    StrokeRaster raster(image, pixels.boundedTo(image.size()), stroke.color().rgba64().premultiplied().toArgb32(),
                        stroke.widthF() * dpr / 2);
    for (const Ring &r : strokes->rings)
        raster.ring(Ring{toPixels.map(r.centre), r.radius * dpr});
    const QList<QLineF> &segments = strokes->segments;
    auto same = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; };
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // Tells whether an earlier segment of the same subpath already ends at p. Of a rectangle's
        // four sides, the first keeps both caps, the next two lose the start cap and the last
        // loses both; otherwise the added coverage would darken the corners.
        auto joinsEarlier = [&](QPointF p) {
            for (qsizetype j = i - 1; j >= 0 && strokes->subpaths[j] == strokes->subpaths[i]; --j)
                if (same(segments[j].p1(), p) || same(segments[j].p2(), p))
                    return true;
            return false;
        };
        raster.segment(toPixels.map(segments[i]), !joinsEarlier(segments[i].p1()), !joinsEarlier(segments[i].p2()));
    }
    return true;
}

KivoMotifCard::KivoMotifCard(const QColor &background, const QColor &motifColor, CardMotif motif, QWidget *child,
                             QWidget *parent)
    : QWidget(parent), m_background(background), m_motifColor(motifColor), m_motif(motif)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    // Needs the layout made above, since setChild adds to it.
    setChild(child);
}

void KivoMotifCard::setChild(QWidget *child)
{
    // Null is ignored, and a further child goes below those already there; none is removed.
    if (child)
        layout()->addWidget(child);
}

std::optional<MotifPainter> KivoMotifCard::painter() const
{
    if (m_motif == CardMotif::none)
        return std::nullopt;
    return MotifPainter(m_motif, m_corner, m_motifColor, m_background);
}

void KivoMotifCard::changePainter(const std::function<void()> &change)
{
    // The old painter must be taken before `change` runs, as painter() reads the fields that
    // `change` writes. Gaining or losing the motif counts as a change too.
    const std::optional<MotifPainter> old = painter();
    change();
    const std::optional<MotifPainter> now = painter();
    if (bool(old) != bool(now) || (old && now && now->shouldRepaint(*old))) {
        ++m_repaintRequests;
        update();
    }
}

void KivoMotifCard::setBackgroundColor(const QColor &c)
{
    changePainter([&] { m_background = c; });
}

void KivoMotifCard::setMotifColor(const QColor &c)
{
    changePainter([&] { m_motifColor = c; });
}

void KivoMotifCard::setMotif(CardMotif motif)
{
    changePainter([&] { m_motif = motif; });
}

void KivoMotifCard::setCorner(MotifCorner corner)
{
    // The layer's key does contain the corner, so the next repaint, whatever its cause, draws the
    // motif in its new place.
    changePainter([&] { m_corner = corner; });
}

void KivoMotifCard::setRadius(double radius)
{
    // The radius is part of the layer's key, so the motif is cut again to the new outline at the
    // next paint.
    m_radius = radius;
    update();
}

void KivoMotifCard::setBoxShadow(std::optional<KivoBoxShadow> shadow)
{
    if (!shadow) {
        setGraphicsEffect(nullptr);
        return;
    }
    // A new effect is made each time; setGraphicsEffect deletes the one installed before.
    auto *effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(shadow->color);
    effect->setOffset(shadow->offset);
    effect->setBlurRadius(shadow->blurRadius);
    setGraphicsEffect(effect);
}

void KivoMotifCard::setBorder(std::optional<KivoBorderSide> border)
{
    // The border is drawn over the motif at each paint and is not part of the layer, so the layer
    // stays valid.
    m_border = border;
    update();
}

void KivoMotifCard::setPadding(const QMargins &padding)
{
    layout()->setContentsMargins(padding);
}

const QImage &KivoMotifCard::motifLayer(const MotifPainter &motif)
{
    const qreal dpr = devicePixelRatioF();
    const LayerKey key{size(), dpr, motif.motif(), motif.corner(), m_motifColor.rgba(), m_background.rgba(), m_radius};
    // The key alone is not enough: paintEvent drops the image when there is no motif to draw but
    // leaves the key as it was.
    if (key == m_layerKey && !m_layer.isNull())
        return m_layer;
    m_layerKey = key;
    // Only the part of the card the drawing reaches (the rest of the card stays bare).
    const double halfPen = motif.pen(width()).widthF() / 2 + 1;
    const QRect area = motif.path(QSizeF(size()))
                           .boundingRect()
                           .adjusted(-halfPen, -halfPen, halfPen, halfPen)
                           .toAlignedRect()
                           .intersected(rect());
    m_layerArea = area;
    // While the card is resized the buffer is kept as long as the drawing fits in it (and
    // is not much smaller): only its top-left part is used.
    const QSize pixels = area.size() * dpr;
    // Twice the needed pixels is the limit: for 300 x 100, a 400 x 140 buffer is kept (56000
    // against 60000) and a 400 x 160 one is replaced.
    const bool fits = m_layer.width() >= pixels.width() && m_layer.height() >= pixels.height() &&
                      qint64(m_layer.width()) * m_layer.height() <= 2 * qint64(pixels.width()) * pixels.height();
    if (!fits || m_layer.devicePixelRatio() != dpr) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
    }
    // An empty area leaves a null image, which cannot be painted on.
    if (area.isEmpty())
        return m_layer;
    QPainter p(&m_layer);
    // A kept buffer still holds the last drawing. Source mode overwrites it, whereas blending a
    // transparent colour over it would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(QPoint(0, 0), area.size()), Qt::transparent);
    // The painter lets go of the image here, because rasterize writes to its scan lines directly.
    p.end();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (motif.rasterize(m_layer, pixels, QSizeF(size()), area.topLeft())) {
        // Cut to the rounded outline: clear whatever lies in the card's corners.
        QPainterPath corners;
        corners.addRect(QRectF(rect()));
        // The rectangle less the rounded outline leaves the four corner pieces; DestinationOut
        // then erases what they cover, with soft edges.
        corners = corners.subtracted(outline);
        p.begin(&m_layer);
        p.translate(-area.topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(corners, Qt::black);
        return m_layer;
    }
    p.begin(&m_layer);
    p.translate(-area.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn through the card's rounded outline as a clip. Besides cutting the corners, the
    // clip makes the raster engine rasterise the wide anti-aliased strokes many times
    // faster than it does unclipped.
    p.setClipPath(outline);
    motif.paint(p, QSizeF(size()));
    return m_layer;
}

void KivoMotifCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(outline, m_background);
    // Background first, then the motif, then the border, so the border lies on top of lines that
    // reach the card's edge.
    if (auto mp = painter(); mp && mp->drawsOn(QSizeF(size()))) {
        const QImage &layer = motifLayer(*mp);
        // The source rectangle is in image pixels and the target in card units: an area of 200 x
        // 80 at ratio 2 reads 400 x 160. Naming the source also keeps out the unused rest of a
        // larger buffer.
        p.drawImage(QRectF(m_layerArea), layer,
                    QRectF(QPointF(0, 0), QSizeF(m_layerArea.size()) * layer.devicePixelRatio()));
    } else {
        m_layer = QImage();
    }
    if (m_border) {
        const double bw = m_border->width;
        p.setPen(QPen(m_border->color, bw));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its line, so the rectangle is drawn in by half the border's width to
        // keep the whole stroke inside the card: by 1 on each side for a width of 2.
        p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), m_radius, m_radius);
    }
}
