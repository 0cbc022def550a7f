#include "core/theme/app_colors.h"
#include "core/widgets/kivo_motif_card.h"
#include "support/test_main.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

// The motif card draws its motif with its own rasteriser (each pixel's coverage worked out
// from circles and segments) instead of stroking the motif's path with QPainter. These
// tests hold the two drawings side by side, pixel by pixel: they may differ only on the
// anti-aliased rims of the lines (QPainter strokes circles as curves flattened into short
// chords), by a few levels at most on a line that is itself only 8% opaque.
class TestMotifPaint : public QObject {
    Q_OBJECT

    struct Difference {
        int largest = 0;    // largest difference in any channel
        int noticeable = 0; // pixels differing by more than 2 in some channel
        double ink = 0;     // the sum of all channels of one image over the other's
    };

    static Difference compare(const QImage &a, const QImage &b)
    {
        Difference d;
        const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        qint64 sumX = 0, sumY = 0;
        for (int row = 0; row < x.height(); ++row) {
            const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
            const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
            for (int col = 0; col < x.width(); ++col) {
                const int diff = std::max({qAbs(qRed(p[col]) - qRed(q[col])), qAbs(qGreen(p[col]) - qGreen(q[col])),
                                           qAbs(qBlue(p[col]) - qBlue(q[col])), qAbs(qAlpha(p[col]) - qAlpha(q[col]))});
                sumX += qRed(p[col]) + qGreen(p[col]) + qBlue(p[col]) + qAlpha(p[col]);
                sumY += qRed(q[col]) + qGreen(q[col]) + qBlue(q[col]) + qAlpha(q[col]);
                d.largest = std::max(d.largest, diff);
                if (diff > 2)
                    ++d.noticeable;
            }
        }
        d.ink = sumY ? double(sumX) / sumY : 1;
        return d;
    }

    static void check(const Difference &d, QSize size)
    {
        QVERIFY2(d.largest <= 14, qPrintable(QStringLiteral("a pixel differs by %1").arg(d.largest)));
        QVERIFY2(d.noticeable * 1000 < 6 * size.width() * size.height(),
                 qPrintable(QStringLiteral("%1 pixels differ by more than 2").arg(d.noticeable)));
        QVERIFY2(d.ink > 0.95 && d.ink < 1.05, qPrintable(QStringLiteral("%1 times the ink").arg(d.ink)));
    }

    // Pixels where the motif shows (differs from the bare card).
    static int motifPixels(const QImage &img, QRgb background)
    {
        int n = 0;
        for (int row = 0; row < img.height(); ++row)
            for (int col = 0; col < img.width(); ++col)
                if (img.pixel(col, row) != background)
                    ++n;
        return n;
    }

    // The card drawn the straightforward way: its rounded shape filled, then the motif's path
    // stroked through that shape.
    static QImage direct(QSize size, const MotifPainter &motif, const QColor &background, double radius = 16)
    {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(img.rect()), radius, radius);
        p.fillPath(outline, background);
        p.setClipPath(outline);
        motif.paint(p, QSizeF(size));
        return img;
    }

    static QImage rendered(KivoMotifCard &card)
    {
        QImage img(card.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        card.render(&img, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
        return img;
    }

    static void addRows()
    {
        QTest::addColumn<int>("motif");
        QTest::addColumn<int>("corner");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("color");
        const std::pair<const char *, CardMotif> motifs[] = {{"bearing", CardMotif::bearing},
                                                             {"coin", CardMotif::coin},
                                                             {"barcode", CardMotif::barcode},
                                                             {"growth", CardMotif::growth},
                                                             {"crates", CardMotif::crates}};
        // The dark theme's surface with a white motif, and the deep blue card with the accent.
        const std::tuple<const char *, QRgb, QRgb> colours[] = {{"dark", KivoColors::surfaceDark, 0xFFFFFFFF},
                                                                {"blue", KivoColors::deepBlue, KivoColors::accent}};
        for (const auto &[motifName, motif] : motifs)
            for (const auto &[colourName, background, color] : colours)
                for (QSize size : {QSize(1920, 300), QSize(300, 160), QSize(641, 483)}) {
                    const MotifCorner corner = size.width() == 641 ? MotifCorner::bottomLeft : MotifCorner::topRight;
                    QTest::addRow("%s %s %dx%d", motifName, colourName, size.width(), size.height())
                        << int(motif) << int(corner) << size << uint(background) << uint(color);
                }
    }

private slots:
    void cardMatchesTheStrokedPath_data() { addRows(); }

    void cardMatchesTheStrokedPath()
    {
        QFETCH(int, motif);
        QFETCH(int, corner);
        QFETCH(QSize, size);
        QFETCH(uint, background);
        QFETCH(uint, color);
        const QColor bg = QColor::fromRgba(background), fg = QColor::fromRgba(color);
        KivoMotifCard card(bg, fg, CardMotif(motif));
        card.setCorner(MotifCorner(corner));
        card.resize(size);
        const QImage got = rendered(card);
        const QImage want = direct(size, *card.painter(), bg);
        // Both drawings as PNGs, to look at side by side, when KIVO_SCREENSHOT_DIR is set.
        if (const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR"); !dir.isEmpty() && size.width() == 1920) {
            const QString name = QStringLiteral("%1/motif_%2_%3_%4.png")
                                     .arg(dir, QString::number(motif), QString::number(background, 16));
            QVERIFY(got.save(name.arg(QStringLiteral("card"))));
            QVERIFY(want.save(name.arg(QStringLiteral("stroked"))));
        }
        QVERIFY(motifPixels(want, background) > size.width()); // there is a drawing to compare
        check(compare(got, want), size);
        if (QTest::currentTestFailed())
            return;
        // The corners stay clear of the motif: nothing is drawn outside the rounded card.
        QCOMPARE(qAlpha(got.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(got.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    // The drawing made for one size is not left behind in the buffer the card keeps while it
    // is resized.
    void resizedCardMatchesTheStrokedPath_data()
    {
        QTest::addColumn<int>("motif");
        QTest::newRow("bearing") << int(CardMotif::bearing);
        QTest::newRow("barcode") << int(CardMotif::barcode);
        QTest::newRow("growth") << int(CardMotif::growth);
        QTest::newRow("crates") << int(CardMotif::crates);
    }

    void resizedCardMatchesTheStrokedPath()
    {
        QFETCH(int, motif);
        const QColor bg = QColor::fromRgba(KivoColors::navy);
        KivoMotifCard card(bg, Qt::white, CardMotif(motif));
        for (QSize size : {QSize(1200, 700), QSize(1199, 690), QSize(1000, 600), QSize(1210, 720)}) {
            card.resize(size);
            check(compare(rendered(card), direct(size, *card.painter(), bg)), size);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at %1x%2").arg(size.width()).arg(size.height())));
        }
    }

    // At a device pixel ratio of 2 the motif is drawn at twice the resolution, and at an
    // offset, just as a painter scaled by 2 draws it.
    void rasterizeFollowsTheDevicePixelRatio_data() { addRows(); }

    void rasterizeFollowsTheDevicePixelRatio()
    {
        QFETCH(int, motif);
        QFETCH(int, corner);
        QFETCH(QSize, size);
        QFETCH(uint, background);
        QFETCH(uint, color);
        if (size.width() == 1920)
            size = QSize(900, 240); // keeps the test quick; the ratio doubles it
        const MotifPainter painter(CardMotif(motif), MotifCorner(corner), QColor::fromRgba(color),
                                   QColor::fromRgba(background));
        const QPoint origin(7, 5);
        const QSize pixels = (size - QSize(origin.x(), origin.y())) * 2;
        QImage got(pixels + QSize(10, 10), QImage::Format_ARGB32_Premultiplied);
        got.setDevicePixelRatio(2);
        got.fill(Qt::transparent);
        QVERIFY(painter.rasterize(got, pixels, QSizeF(size), origin));
        QImage want(got.size(), QImage::Format_ARGB32_Premultiplied);
        want.setDevicePixelRatio(2);
        want.fill(Qt::transparent);
        {
            QPainter p(&want);
            p.setClipRect(QRectF(QPointF(0, 0), QSizeF(pixels) / 2));
            p.translate(-origin);
            painter.paint(p, QSizeF(size));
        }
        QVERIFY(motifPixels(want, 0) > size.width());
        check(compare(got, want), got.size());
    }

    void rasterizeDrawsNothingOnALightCard()
    {
        const MotifPainter painter(CardMotif::coin, MotifCorner::topRight, Qt::white, Qt::white);
        QImage img(300, 160, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QVERIFY(painter.rasterize(img, img.size(), QSizeF(300, 160), QPointF(0, 0)));
        QCOMPARE(motifPixels(img, 0), 0);
    }
};

KIVO_TEST_MAIN(TestMotifPaint)
#include "tst_motif_paint.moc"
