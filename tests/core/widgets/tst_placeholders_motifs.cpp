/*
 * Checks the loading placeholders and the line motifs drawn on cards. The shimmer tests take a
 * gradient computed from size, progress and two theme colours, then compare it with grabbed pixels
 * to show that one sweep runs through all the shapes of a placeholder. The motif tests read path
 * bounds and pen values directly, and only the last one looks at painted pixels. Tests that
 * compare shimmer pixels freeze the sweep first, because a running animation would give a
 * different picture at each grab.
 */
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_motif_card.h"
#include "core/widgets/shimmer_loading.h"
#include "support/test_main.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using CornerList = QList<MotifCorner>;

class TestPlaceholdersMotifs : public QObject {
    Q_OBJECT

    static bool near(const QColor &a, const QColor &b, int tol = 3)
    {
        // Compares red, green and blue one by one and ignores alpha. Each channel may differ by up
        // to tol, which absorbs rounding in gradients and blending.
        return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol && qAbs(a.blue() - b.blue()) <= tol;
    }

private slots:
    // ---- shimmer ----

    void shimmerColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<uint>("base");
        QTest::addColumn<uint>("highlight");
        QTest::newRow("light") << false << 0xFFE5E7EBu << 0xFFF9FAFBu;
        QTest::newRow("dark") << true << 0xFF1A1A2Eu << 0xFF2D2D4Au;
    }

    void shimmerColours()
    {
        QFETCH(bool, dark);
        QFETCH(uint, base);
        QFETCH(uint, highlight);
        QWidget page;
        AppTheme::setBrightness(&page, dark ? KivoBrightness::dark : KivoBrightness::light);
        // Both colours are looked up through a widget, so the brightness set on the page decides
        // which pair comes back.
        QCOMPARE(ThemeShimmer::base(&page).rgba(), QRgb(base));
        QCOMPARE(ThemeShimmer::highlight(&page).rgba(), QRgb(highlight));
    }

    void shimmerGradientTravelsAcrossTheChild()
    {
        const QColor base(QColor::fromRgba(KivoColors::borderLight)), hi(QColor::fromRgba(KivoColors::pageLight));
        // For a width of 100 the gradient line is 300 long and drops by half the height. It runs
        // from x = -200 to 100 at progress 0 and from 0 to 300 at progress 1, so it travels two
        // widths. The highlight at stop 0.5 sits near x = -50 at the start and near 150 at the
        // end, outside the child both times, which hides the jump when the loop restarts.
        const QLinearGradient g0 = ShimmerWrap::gradientFor(QSizeF(100, 40), 0.0, base, hi);
        QCOMPARE(g0.start(), QPointF(-200, 0));
        QCOMPARE(g0.finalStop(), QPointF(100, 20));
        const QGradientStops stops = g0.stops();
        QCOMPARE(stops.size(), 5);
        QCOMPARE(stops[0].first, 0.0);
        QCOMPARE(stops[1].first, 0.35);
        QCOMPARE(stops[2].first, 0.5);
        QCOMPARE(stops[2].second, hi);
        QCOMPARE(stops[3].first, 0.65);
        QCOMPARE(stops[4].second, base);
        const QLinearGradient g1 = ShimmerWrap::gradientFor(QSizeF(100, 40), 1.0, base, hi);
        QCOMPARE(g1.start(), QPointF(0, 0));
        QCOMPARE(g1.finalStop(), QPointF(300, 20));
    }

    void shimmerSweepsEvery1200Ms()
    {
        ShimmerWrap wrap(new ShimmerBox(100, 20));
        wrap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wrap));
        QCOMPARE(wrap.controller()->duration(), 1200);
        // In Qt a loop count of -1 means the animation repeats until it is stopped.
        QCOMPARE(wrap.controller()->loopCount(), -1);
        QCOMPARE(wrap.controller()->state(), QAbstractAnimation::Running);
        QTRY_VERIFY(wrap.progress() > 0); // the sweep moves on its own
        wrap.hide();
        // Hiding the wrap stops its animation, so an unseen placeholder does not keep a timer
        // running.
        QCOMPARE(wrap.controller()->state(), QAbstractAnimation::Stopped);
    }

    // Every pixel a shape covers shows the gradient's colour at that point (the shapes' own
    // white never shows), inner blocks included; outside the shapes nothing is painted.
    void sweepPaintsTheGradientThroughTheShapes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("progress");
        QTest::newRow("light, start") << false << 0.0;
        QTest::newRow("light, half way") << false << 0.5;
        QTest::newRow("light, late") << false << 0.7;
        QTest::newRow("dark, half way") << true << 0.5;
        QTest::newRow("dark, early") << true << 0.3;
    }

    void sweepPaintsTheGradientThroughTheShapes()
    {
        QFETCH(bool, dark);
        QFETCH(double, progress);
        const QSize size(400, 300);
        QWidget page;
        AppTheme::setBrightness(&page, dark ? KivoBrightness::dark : KivoBrightness::light);
        // The page fills itself with black, a colour in neither gradient, so any pixel the
        // placeholder leaves unpainted can be told from a shape.
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Qt::black);
        page.setPalette(pal);
        auto *shimmer = new ProductListShimmer(2, &page);
        shimmer->setGeometry(QRect(QPoint(0, 0), size));
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Holds the sweep at the row's progress, so the grab and the expected image use the same
        // gradient.
        shimmer->freezeAt(progress);
        // RGB32 pixels read back with full alpha, so they can be compared directly with qRgb(0, 0,
        // 0).
        const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);

        const QColor base = ThemeShimmer::base(shimmer), highlight = ThemeShimmer::highlight(shimmer);
        QImage expected(size, QImage::Format_RGB32);
        {
            // The expected image is one gradient over the whole placeholder, not one per card or
            // block. The extra scope ends the painter before the image is read.
            QPainter p(&expected);
            p.fillRect(expected.rect(), ShimmerWrap::gradientFor(QSizeF(size), progress, base, highlight));
        }
        const QRgb black = qRgb(0, 0, 0);
        int inside = 0, nearHighlight = 0;
        for (int y = 1; y < size.height() - 1; ++y) {
            for (int x = 1; x < size.width() - 1; ++x) {
                // Pixels well inside a shape: no background within two pixels (this leaves
                // out the anti-aliased rims).
                bool rim = false;
                // Looks at the 5 × 5 square around the pixel, the pixel itself included, so plain
                // background is skipped along with the rims. qBound keeps the lookups inside the
                // image.
                for (int dy = -2; dy <= 2 && !rim; ++dy)
                    for (int dx = -2; dx <= 2 && !rim; ++dx)
                        rim = shot.pixel(qBound(0, x + dx, size.width() - 1), qBound(0, y + dy, size.height() - 1)) ==
                              black;
                if (rim)
                    continue;
                ++inside;
                const QColor got = shot.pixelColor(x, y), want = expected.pixelColor(x, y);
                if (!near(got, want, 2))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3, the gradient there is %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got.name(), want.name())));
                if (near(got, highlight, 2))
                    ++nearHighlight;
            }
        }
        // Guards against a loop that skipped nearly everything and so compared nothing. Two cards
        // cover about 2 × 368 × 76 = 55936 pixels, which leaves ample room for the skipped rims.
        QVERIFY(inside > 20000); // two cards of about 368 × 76
        // The highlight has to be visible in the rows at 0.3, 0.5 and 0.7 and absent in the row at
        // 0.0, where it has not yet reached the cards.
        QCOMPARE(nearHighlight > 0, progress > 0.1 && progress < 0.9);
        QCOMPARE(shot.pixel(8, 150), black); // left of the cards
    }

    void boxOutsideAWrapIsPlainWhite()
    {
        ShimmerBox box(60, 30, 8);
        // With no wrap among its parents the box gets a null result, and it then paints its own
        // white.
        QCOMPARE(ShimmerWrap::around(&box), nullptr);
        const QImage img = box.grab().toImage();
        // Reads the centre of the 60 × 30 box, away from its corners.
        QCOMPARE(img.pixelColor(30, 15).rgb(), QColor(Qt::white).rgb());
    }

    void boxWithoutWidthSpansItsColumn()
    {
        QWidget column;
        auto *l = new QVBoxLayout(&column);
        l->setContentsMargins(0, 0, 0, 0);
        auto *full = new ShimmerBox(std::nullopt, 14);
        auto *fixed = new ShimmerBox(80, 10);
        l->addWidget(full);
        // The left alignment lets this box keep its own 80 pixels; the box above is added without
        // one and takes the full width.
        l->addWidget(fixed, 0, Qt::AlignLeft);
        column.resize(333, 100);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        // The column has no margins, so the box without a width gets all 333 pixels while its
        // height stays 14.
        QCOMPARE(full->width(), 333);
        QCOMPARE(full->height(), 14);
        QCOMPARE(fixed->size(), QSize(80, 10));
    }

    void productCardIsOneSilhouette()
    {
        QWidget page;
        AppTheme::setBrightness(&page, KivoBrightness::light);
        auto *shimmer = new ProductListShimmer(1, &page);
        shimmer->freezeAt(0.0); // the highlight is off to the left: every covered pixel is base
        shimmer->setGeometry(0, 0, 400, 300);
        page.resize(400, 300);
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Qt::black);
        page.setPalette(pal);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage img = page.grab().toImage();
        const QColor base = QColor::fromRgba(KivoColors::borderLight);
        // Card padding 14 at left 16 and top 8: the 48 × 48 block's centre, and a spot of the
        // card beside the block, are the same colour.
        const QColor block = img.pixelColor(16 + 14 + 24, 8 + 14 + 24);
        // The card starts at x = 16 and the block at 30, so x = 22 falls in the padding between
        // them. If the block were painted separately in its own colour, the two samples would
        // differ.
        const QColor cardOnly = img.pixelColor(16 + 6, 8 + 40);
        QVERIFY2(near(block, base), qPrintable(block.name()));
        QVERIFY2(near(cardOnly, base), qPrintable(cardOnly.name()));
        QVERIFY(near(img.pixelColor(5, 5), Qt::black)); // outside the card nothing is painted
    }

    void everyPlaceholderBuilds()
    {
        QWidget page;
        page.resize(420, 900);
        auto *l = new QVBoxLayout(&page);
        const QList<QWidget *> all = {new DashboardShimmer, new ProductListShimmer(6), new ListTileShimmer(6),
                                      new PosShimmer(8), new AnalyticsShimmer};
        // Adding a widget to the layout makes the page its parent, so the page deletes all five at
        // the end.
        for (QWidget *w : all)
            l->addWidget(w);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The search goes through all levels below the page. Five placeholders and five wraps mean
        // that the blocks inside a placeholder share a sweep instead of bringing their own.
        QCOMPARE(page.findChildren<ShimmerWrap *>().size(), 5);
        for (QWidget *w : all)
            QVERIFY(!w->findChildren<ShimmerBox *>().isEmpty());
    }

    void typingBubbleSizesFromTheWindow()
    {
        QWidget window;
        window.resize(800, 200);
        auto *typing = new AiTypingShimmer(&window);
        typing->setGeometry(0, 0, 800, typing->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // findChildren lists siblings in child order, so the indices below rely on the bars being
        // created from widest to narrowest.
        const QList<ShimmerBox *> bars = typing->bars()->findChildren<ShimmerBox *>();
        QCOMPARE(bars.size(), 3);
        // The 800-wide window gives 0.9 × 800 = 720, and three quarters of that is 540. The other
        // two bars, 480 and 360, are two thirds and one half of the same 720.
        QCOMPARE(bars[0]->width(), 540); // 0.9 × 0.75 × 800
        QCOMPARE(bars[1]->width(), 480);
        QCOMPARE(bars[2]->width(), 360);
        QCOMPARE(bars[0]->height(), 12);
        QCOMPARE(typing->bubbleColor().rgba(), QRgb(0xFFF9FAFB));
    }

    // ---- motifs ----

    void luminanceDecidesWhetherTheMotifShows()
    {
        QCOMPARE(MotifPainter::relativeLuminance(Qt::white), 1.0);
        // On a light background the painter returns an empty path, so nothing is drawn; the same
        // motif on navy gives a real path. A zero width or height also gives an empty path,
        // whatever the background.
        const MotifPainter onWhite(CardMotif::coin, MotifCorner::topRight, Qt::white, Qt::white);
        QVERIFY(onWhite.path(QSizeF(300, 160)).isEmpty());
        const MotifPainter onNavy(CardMotif::coin, MotifCorner::topRight, Qt::white,
                                  QColor::fromRgba(KivoColors::navy));
        QVERIFY(!onNavy.path(QSizeF(300, 160)).isEmpty());
        QVERIFY(onNavy.path(QSizeF(300, 0)).isEmpty()); // zero height
        QVERIFY(onNavy.path(QSizeF(0, 100)).isEmpty());
    }

    void penAndCoinGeometry()
    {
        const MotifPainter coin(CardMotif::coin, MotifCorner::topRight, Qt::white, QColor::fromRgba(KivoColors::navy));
        const QPen pen = coin.pen(300);
        // At width 300 the line is 0.0035 of the width: 0.0035 × 300 = 1.05.
        QCOMPARE(pen.widthF(), 1.05);
        QCOMPARE(pen.capStyle(), Qt::RoundCap);
        QCOMPARE(pen.joinStyle(), Qt::RoundJoin);
        QVERIFY(qAbs(pen.color().alphaF() - 0.08) < 0.005);
        // The outer circle (radius 150 about (6, 12)) lands at (294, 12) on the right.
        const QRectF bounds = coin.path(QSizeF(300, 160)).boundingRect();
        // Mirroring moves the centre from x = 6 to 300 - 6 = 294. The bounds are those of the
        // outer circle, so their width is its diameter, 2 × 150 = 300.
        QVERIFY(qAbs(bounds.center().x() - 294) < 0.5);
        QVERIFY(qAbs(bounds.center().y() - 12) < 0.5);
        QVERIFY(qAbs(bounds.width() - 300) < 0.5);
        const MotifPainter left(CardMotif::coin, MotifCorner::topLeft, Qt::white, QColor::fromRgba(KivoColors::navy));
        // The top left corner is the unmirrored case, so the centre stays at x = 6.
        QVERIFY(qAbs(left.path(QSizeF(300, 160)).boundingRect().center().x() - 6) < 0.5);
        const MotifPainter bottom(CardMotif::coin, MotifCorner::bottomRight, Qt::white,
                                  QColor::fromRgba(KivoColors::navy));
        const QPointF c = bottom.path(QSizeF(300, 160)).boundingRect().center();
        // A bottom corner mirrors vertically too: 160 - 12 = 148.
        QVERIFY(qAbs(c.x() - 294) < 0.5 && qAbs(c.y() - 148) < 0.5);
    }

    void barcodeEndsWithItsLastElement()
    {
        const MotifPainter bar(CardMotif::barcode, MotifCorner::topLeft, Qt::white, QColor::fromRgba(KivoColors::navy));
        // The top left corner leaves the path unmirrored, so its edges can be read as plain
        // fractions of the width 500: left 25, right 291, top -10, bottom 230. The vertical values
        // are fractions of the width as well, not of the height 200.
        const QRectF b = bar.path(QSizeF(500, 200)).boundingRect();
        QVERIFY(qAbs(b.left() - 25) < 0.01);           // 0.05w
        QVERIFY(qAbs(b.right() - 0.582 * 500) < 0.5);  // underline end
        QVERIFY(qAbs(b.top() + 10) < 0.01);            // −0.02w
        QVERIFY(qAbs(b.bottom() - 0.46 * 500) < 0.01); // underline
    }

    void growthAndCratesSitBottomRightForEveryCorner_data()
    {
        QTest::addColumn<int>("motif");
        QTest::newRow("growth") << int(CardMotif::growth);
        QTest::newRow("crates") << int(CardMotif::crates);
    }

    void growthAndCratesSitBottomRightForEveryCorner()
    {
        QFETCH(int, motif);
        const QSizeF size(300, 200);
        QRectF first;
        for (MotifCorner corner :
             {MotifCorner::topLeft, MotifCorner::topRight, MotifCorner::bottomLeft, MotifCorner::bottomRight}) {
            const MotifPainter p(CardMotif(motif), corner, Qt::white, QColor::fromRgba(KivoColors::navy));
            const QRectF b = p.path(size).boundingRect();
            // The first corner's bounds become the reference, and the other three have to equal
            // them. These two motifs ignore the corner they are given.
            if (first.isNull())
                first = b;
            QCOMPARE(b, first);
            QVERIFY(b.center().x() > size.width() / 2);
            QVERIFY(b.center().y() > size.height() / 2);
            QVERIFY(b.bottom() > size.height()); // runs just past the bottom edge
        }
    }

    void growthArrowPointsUpRight()
    {
        const MotifPainter p(CardMotif::growth, MotifCorner::topRight, Qt::white, QColor::fromRgba(KivoColors::navy));
        const QRectF b = p.path(QSizeF(300, 300)).boundingRect();
        // After the mirror the tallest bar (0.46w) is at the right edge region.
        QVERIFY(b.right() <= 300 - 0.04 * 300 + 0.5);
        // The tallest bar reaches up to 300 - 138 = 162. The path has to go higher than that,
        // which leaves the arrow above the bars.
        QVERIFY(b.top() < 300 - 0.46 * 300);
    }

    void repaintRules()
    {
        KivoMotifCard card(QColor::fromRgba(KivoColors::navy), Qt::white, CardMotif::coin,
                           new QLabel(QStringLiteral("Debt")));
        // The count adds up over the whole test, and building the card adds nothing to it.
        QCOMPARE(card.repaintRequests(), 0);
        // A new corner alone asks for no repaint, whereas a changed motif colour, motif or
        // background adds one request each.
        card.setCorner(MotifCorner::bottomLeft);
        QCOMPARE(card.repaintRequests(), 0); // the corner is not compared
        card.setMotifColor(QColor::fromRgba(KivoColors::accent));
        QCOMPARE(card.repaintRequests(), 1);
        card.setMotif(CardMotif::bearing);
        QCOMPARE(card.repaintRequests(), 2);
        card.setBackgroundColor(QColor::fromRgba(KivoColors::deepBlue));
        QCOMPARE(card.repaintRequests(), 3);
        card.setMotif(CardMotif::none);
        // Choosing no motif drops the painter altogether, and that change still asks for a
        // repaint, since the old lines have to disappear.
        QVERIFY(!card.painter());
        QCOMPARE(card.repaintRequests(), 4);
    }

    void motifCardPaintsTheMotifOnlyOnDarkBackgrounds()
    {
        // Returns how many pixels in a short strip differ from the background, so zero means that
        // no motif line crosses it.
        auto drawn = [](const QColor &bg) {
            KivoMotifCard card(bg, Qt::white, CardMotif::barcode);
            card.resize(300, 160);
            const QImage img = card.grab().toImage();
            // A bar of the barcode near the top right (mirrored from x = 0.05w).
            int differs = 0;
            // At width 300 the barcode's outer edge is 0.05 × 300 = 15 from the side, which
            // mirrors to x = 285. The strip covers x from 260 to 285 along one row.
            for (int x = 300 - 40; x < 300 - 14; ++x)
                if (img.pixelColor(x, 40).rgb() != bg.rgb())
                    ++differs;
            return differs;
        };
        QVERIFY(drawn(QColor::fromRgba(KivoColors::navy)) > 0);
        QCOMPARE(drawn(Qt::white), 0);
    }
};

// Has to come before the moc output included below, which defines the meta-object code for the
// test class above.
KIVO_TEST_MAIN(TestPlaceholdersMotifs)
#include "tst_placeholders_motifs.moc"
