// The woven backgrounds of the splash and welcome screens: zones, cells, colours, symbol
// grids, what an empty canvas shows, and that the background draws once per size.

#include "features/auth/presentation/widgets/woven_pattern.h"
#include "support/test_main.h"

#include <QImage>
#include <QPainter>

namespace {

// Paints onto a fully transparent image whose pixel size equals the canvas size handed to the
// painter, so a coordinate from the geometry tests can be used directly as a pixel position.
QImage render(const std::function<void(QPainter &, const QSizeF &)> &paint, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, QSizeF(size));
    // Painting must be finished before the image is handed back, so no painter is still active on
    // it.
    p.end();
    return image;
}

// The colour `over` drawn with its alpha on an opaque `under`.
QColor blend(QColor over, QColor under)
{
    // Source-over mixing: at alpha 0.36 each channel is 36% of the upper colour plus 64% of the
    // lower. The result is opaque, which is right only because the lower colour is.
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// Compares channel by channel on the 0 to 255 scale, leaving slack for the rounding of 8-bit
// blending. Alpha is not compared.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Layout is checked through the static geometry functions, and the painted result by sampling
// pixels at positions worked out from that same layout. Changing a step, a zone share or an alpha
// therefore means updating both kinds of expectation.
class TestWovenPattern : public QObject {
    Q_OBJECT

private slots:
    void splashZonesAndRows()
    {
        const QSizeF size(800, 600);
        // The zones stack without gap or overlap, taking 40%, 35% and 25% of the height: 0 to 240,
        // 240 to 450 and 450 to 600.
        QCOMPARE(KenteNsibidiSplashPainter::topZone(size), QRectF(0, 0, 800, 240));
        QCOMPARE(KenteNsibidiSplashPainter::middleZone(size), QRectF(0, 240, 800, 210));
        QCOMPARE(KenteNsibidiSplashPainter::bottomZone(size), QRectF(0, 450, 800, 150));

        const QRectF top = KenteNsibidiSplashPainter::topZone(size);
        const QList<WovenPattern::Cell> row0 = WovenPattern::bandRow(top, 0);
        // Cells are 34 wide with a gap of 2, so they start every 36. The 23rd starts at 22 * 36 =
        // 792, still inside 800; the next would start at 828.
        QCOMPARE(row0.size(), 23);
        QCOMPARE(row0.first().rect.left(), 0.0);
        QCOMPARE(row0.at(1).rect.left(), 36.0);
        QCOMPARE(row0.last().rect.left(), 792.0);
        QCOMPARE(row0.last().rect.right(), 792.0 + 34); // runs past the zone's right
        // Seven rows share the zone, about 34.29 each, and 2 of that is left as the gap below the
        // cell.
        QCOMPARE(row0.first().rect.height(), 240.0 / 7 - 2);
        const QList<WovenPattern::Cell> row1 = WovenPattern::bandRow(top, 1);
        // This row has 26-wide cells starting every 28: the 29th starts at 28 * 28 = 784, and the
        // next would be at 812, outside the zone.
        QCOMPARE(row1.size(), 29);
        QCOMPARE(row1.last().rect.left(), 784.0);
        QCOMPARE(row1.first().rect.top(), 240.0 / 7);
        QCOMPARE(row1.first().rect.width(), 26.0);
    }

    void cellColoursFollowThePaletteShiftedByRow()
    {
        const QRectF zone(0, 0, 800, 240);
        for (int row = 0; row < 7; ++row) {
            const QList<WovenPattern::Cell> cells = WovenPattern::bandRow(zone, row);
            // Seven cells are enough to see the five colours wrap: row 6, cell 6 gives 12 % 5 = 2.
            for (int i = 0; i < 7; ++i)
                QCOMPARE(cells.at(i).colorIndex, (row + i) % 5);
        }
        const WovenPattern::Cell first = WovenPattern::bandRow(zone, 0).first();
        const QColor even = WovenPattern::cellColor(first, 0, WovenPattern::splashBand);
        // rgb() leaves the alpha out, so the colour and its strength are checked separately. The
        // alpha gets a tolerance because QColor stores it as a rounded integer.
        QCOMPARE(even.rgb(), QColor::fromRgba(WovenPattern::palette[0]).rgb());
        QVERIFY(qAbs(even.alphaF() - 0.36) < 0.01);
        QVERIFY(qAbs(WovenPattern::cellColor(first, 1, WovenPattern::welcomeBand).alphaF() - 0.13) < 0.01);
    }

    void splashPictureShowsTheBandCells()
    {
        const QImage image =
            render([](QPainter &p, const QSizeF &s) { KenteNsibidiSplashPainter().paint(p, s); }, QSize(800, 600));
        const QColor background = QColor::fromRgba(WovenPattern::background);
        // Inside the third cell of row 0 (palette colour 2 at 0.36), away from the rules.
        QColor expected = QColor::fromRgba(WovenPattern::palette[2]);
        expected.setAlphaF(0.36);
        // Cell 2 starts at 2 * 36 = 72, so 17 further is its middle.
        QVERIFY(near(image.pixelColor(72 + 17, 17), blend(expected, background)));
        // The 2-wide gap after that cell shows the page colour.
        QVERIFY(near(image.pixelColor(72 + 35, 17), background));
        // Far from any symbol in the bottom zone: the page colour.
        QVERIFY(near(image.pixelColor(8 + 23 + 18, 450 + 8 + 23), background));
    }

    void splashSymbolsAndRings()
    {
        const QRectF middle = KenteNsibidiSplashPainter::middleZone(QSizeF(800, 600));
        const QList<QPointF> cells = KenteNsibidiSplashPainter::symbolCells(middle);
        QCOMPARE(cells.at(0), QPointF(10, 248));
        QCOMPARE(cells.at(1), QPointF(64, 248));
        QCOMPARE(cells.at(2), QPointF(118, 248));
        // The sum is the cell's x plus y, here 10 + 248, and the division drops the remainder.
        QVERIFY(!KenteNsibidiSplashPainter::symbolHasRing(cells.at(0))); // 258 / 10 = 25
        QVERIFY(!KenteNsibidiSplashPainter::symbolHasRing(cells.at(1))); // 312 / 10 = 31
        QVERIFY(KenteNsibidiSplashPainter::symbolHasRing(cells.at(2)));  // 366 / 10 = 36
        // Rows while y < 450 - 8, columns while x < 790.
        for (const QPointF &c : cells) {
            QVERIFY(c.y() < 442);
            QVERIFY(c.x() < 790);
        }
        // Cells are listed row by row, so the last is the bottom right one: x = 10 + 54 * 14,
        // since 820 would pass 790, and y = 438, since 476 would pass 442.
        QCOMPARE(cells.last(), QPointF(766, 248 + 38 * 5));

        const QList<QPointF> diamonds =
            KenteNsibidiSplashPainter::diamondCells(KenteNsibidiSplashPainter::bottomZone(QSizeF(800, 600)));
        QCOMPARE(diamonds.first(), QPointF(8, 458));
        // The last diamond starts at (790, 596), just inside the 800 by 600 canvas; one more step
        // either way would start outside it.
        QCOMPARE(diamonds.last(), QPointF(8 + 46 * 17, 458 + 46 * 3));
    }

    void welcomeBandAndField()
    {
        const QSizeF size(800, 600);
        QCOMPARE(WelcomeBackgroundPainter::bandZone(size).height(), 228.0);
        const QList<QPointF> cells = WelcomeBackgroundPainter::fieldCells(size);
        // Eleven rows of fourteen, 58 apart both ways: 10 + 13 * 58 = 764 and 14 + 10 * 58 = 594.
        QCOMPARE(cells.size(), 11 * 14);
        QCOMPARE(cells.first(), QPointF(10, 14));
        QCOMPARE(cells.last(), QPointF(764, 594));

        const QImage image =
            render([](QPainter &p, const QSizeF &s) { WelcomeBackgroundPainter().paint(p, s); }, QSize(800, 600));
        const QColor background = QColor::fromRgba(WovenPattern::background);
        // The band shows at the top and melts into the page at the bottom of its zone.
        QColor top = QColor::fromRgba(WovenPattern::palette[2]);
        top.setAlphaF(0.18);
        QVERIFY(near(image.pixelColor(72 + 17, 12), blend(top, background)));
        QVERIFY(near(image.pixelColor(72 + 17, 226), background, 2));
    }

    void anEmptyCanvasShowsNothing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("no width") << QSize(0, 300);
        QTest::newRow("no height") << QSize(300, 0);
    }

    void anEmptyCanvasShowsNothing()
    {
        QFETCH(QSize, size);
        // The image keeps a real size because a QImage with a zero side is null and cannot be
        // painted on. Only the size passed to the painters is empty, so a stray background fill
        // would show up in the sampled pixel.
        QImage image(QSize(10, 10), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        KenteNsibidiSplashPainter().paint(p, QSizeF(size));
        WelcomeBackgroundPainter().paint(p, QSizeF(size));
        p.end();
        QCOMPARE(image.pixelColor(5, 5).alpha(), 0);
        QVERIFY(WovenPattern::bandRow(QRectF(QPointF(0, 0), QSizeF(size)), 0).isEmpty());
    }

    void theBackgroundDrawsOncePerSize()
    {
        QWidget host;
        host.resize(400, 300);
        WovenBackground *background = WovenBackground::splash(&host);
        // Sized before the host is shown, so the first render already happens at the final size
        // and no later resize adds to the count.
        background->setGeometry(host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The first paint arrives through the event loop, so the count is polled rather than read
        // once.
        QTRY_COMPARE(background->renderCount(), 1);
        for (int i = 0; i < 5; ++i) {
            background->update(QRect(10, 10, 50, 50));
            // repaint() paints at once on a visible widget, so these paints have really happened
            // when the count is read; they must reuse the first render.
            background->repaint();
        }
        QCOMPARE(background->renderCount(), 1);
        // Only the width changes, which must be enough to cause exactly one new render.
        background->resize(500, 300);
        background->repaint();
        QCOMPARE(background->renderCount(), 2);
    }
};

KIVO_TEST_MAIN(TestWovenPattern)
#include "tst_woven_pattern.moc"
