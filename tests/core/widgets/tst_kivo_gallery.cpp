/*
 * Renders the kit's widgets in the light and dark themes, checks a few pixels of the result and
 * saves the pictures, and separately checks that the fonts can draw the French text and currency
 * signs. The build functions return a whole page for a given brightness; a test shows it, waits
 * for the window to be exposed, grabs it into an image and samples points whose colour follows
 * from the layout. Changing margins, sizes or paddings in the builders can therefore move those
 * points onto something else. The glyph test needs no page and lays out its samples character by
 * character.
 */
#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_animated_money.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_motif_card.h"
#include "core/widgets/kivo_ui.h"
#include "core/widgets/pin_dots.h"
#include "core/widgets/shimmer_loading.h"
#include "support/at_rest.h"
#include "support/test_main.h"

#include <QDir>
#include <QGlyphRun>
#include <QGridLayout>
#include <QLabel>
#include <QRawFont>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextLayout>

// Builds every kit widget on one page in each theme and grabs it. The pictures go to
// KIVO_GALLERY_DIR when set (to look at them), else to a temporary folder.
class TestKivoGallery : public QObject {
    Q_OBJECT

    static QLabel *caption(const QString &text, QWidget *context)
    {
        auto *l = new QLabel(text);
        l->setFont(AppTextStyles::labelSmall().font());
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(KivoColors::secondaryText));
        l->setPalette(p);
        Q_UNUSED(context);
        return l;
    }

    static QLabel *text(const QString &t, const KivoTextStyle &style, QWidget *context)
    {
        // The label has no parent yet, so its colour is resolved through context, which must
        // already carry the page's brightness.
        auto *l = new QLabel(t);
        l->setFont(style.font());
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, style.resolvedColor(context));
        l->setPalette(p);
        return l;
    }

    static QString frenchHeading() { return QString::fromUtf8("Reçus, ventes à crédit et œuvres"); }
    static QString frenchBody()
    {
        return QString::fromUtf8("Été : déjà payé, où ? Noël à côté — ÀÂÇÉÈÊËÎÏÔÙÛÜŸ àâçéèêëîïôùûüÿ « ok »");
    }
    // Every currency symbol the application shows.
    static QString currencyLine()
    {
        // Separated by spaces, which the glyph test skips. A currency added to the supported list
        // enters both the picture and that test without further change.
        QStringList symbols;
        for (const KivoCurrency &c : KivoCurrency::supportedCurrencies())
            symbols << c.symbol;
        return symbols.join(QLatin1Char(' '));
    }

    static QString galleryDir(const QTemporaryDir &tmp)
    {
        // An unset and an empty variable both lead to the temporary folder. tmp deletes its folder
        // when destroyed, so it has to stay alive until the picture is saved. A folder named by
        // the variable must exist already, as saving an image does not create it.
        const QByteArray dir = qgetenv("KIVO_GALLERY_DIR");
        return dir.isEmpty() ? tmp.path() : QString::fromLocal8Bit(dir);
    }

    // Every loading placeholder at a phone-like size, the sweep held half way, and the
    // typing bubble across the bottom.
    QWidget *buildPlaceholderGallery(KivoBrightness brightness)
    {
        auto *page = new QWidget;
        // The brightness has to be set first, because the background colour below is read from the
        // theme of this same page. The page is returned without a parent, so the caller owns it.
        AppTheme::setBrightness(page, brightness);
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, AppTheme::of(page).scaffoldBackground);
        page->setPalette(pal);
        // Five placeholders of 380, four gaps of 12 and two margins of 24: 1900 + 48 + 48 = 1996
        // wide. Adding a placeholder means changing the counts.
        page->resize(5 * 380 + 4 * 12 + 48, 1000);
        auto *outer = new QVBoxLayout(page);
        outer->setContentsMargins(24, 24, 24, 24);
        outer->setSpacing(12);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        const QList<ShimmerWrap *> all = {new DashboardShimmer, new ProductListShimmer(6), new ListTileShimmer(6),
                                          new PosShimmer(8), new AnalyticsShimmer};
        for (ShimmerWrap *w : all) {
            // Holding the sweep at a fixed point makes the picture independent of when it is
            // grabbed; the colour check relies on where the highlight is.
            w->freezeAt(0.5);
            w->setFixedSize(380, 860);
            row->addWidget(w);
        }
        // The placeholders had no parent until now. Adding the row to the page's layout hands them
        // to the page, which then deletes them.
        outer->addLayout(row);
        auto *typing = new AiTypingShimmer;
        typing->bars()->freezeAt(0.5);
        outer->addWidget(typing);
        outer->addStretch(1);
        return page;
    }

    QWidget *buildGallery(KivoBrightness brightness)
    {
        // The caller owns the returned page. Both callers switch animations off before calling, so
        // the widgets are created with motion already disabled.
        auto *page = new QWidget;
        AppTheme::setBrightness(page, brightness);
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, AppTheme::of(page).scaffoldBackground);
        page->setPalette(pal);
        page->resize(1280, 1020);

        // One row of three columns. Each column layout is filled first and then added to the grid,
        // which is when its widgets become children of the page.
        auto *grid = new QGridLayout(page);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(12);

        // Column 1: type, buttons, fields.
        auto *c1 = new QVBoxLayout;
        c1->setSpacing(10);
        c1->addWidget(text("Heading one", AppTextStyles::heading1(), page));
        c1->addWidget(text("Heading three · Outfit", AppTextStyles::heading3(), page));
        c1->addWidget(text("Body medium in Inter, the everyday text.", AppTextStyles::bodyMedium(), page));
        c1->addWidget(text("125,000 FCFA", AppTextStyles::currency(28, QColor::fromRgba(KivoColors::accent)), page));
        c1->addWidget(text("CODE 4F7K-22", AppTextStyles::mono(16), page));
        c1->addWidget(caption("Buttons", page));
        c1->addWidget(new KivoButton("Continue", [] {}));
        auto *outlined = new KivoButton("Cancel", [] {});
        outlined->setOutlined(true);
        c1->addWidget(outlined);
        auto *busy = new KivoButton("Saving", [] {});
        busy->setLoading(true);
        c1->addWidget(busy);
        auto *icon = new KivoButton("Print receipt", [] {});
        icon->setIcon(page->style()->standardIcon(QStyle::SP_DialogSaveButton));
        icon->setColor(QColor::fromRgba(KivoColors::success));
        c1->addWidget(icon);
        c1->addWidget(caption("Text fields", page));
        // The four fields show different states: empty with label and hint, filled in, in error,
        // and a hint without a label. Members left out of the designated initialisers keep their
        // defaults.
        auto *f1 = new KivoTextField({.label = "Full name", .hint = "e.g. Awa Ndiaye"});
        c1->addWidget(f1);
        auto *f2 = new KivoTextField({.label = "Phone", .hint = "6 12 34 56 78"});
        f2->setText("6 99 12 34 56");
        c1->addWidget(f2);
        auto *f3 = new KivoTextField({.label = "Amount"});
        f3->setText("12,5x");
        f3->setErrorText("Enter a valid amount");
        c1->addWidget(f3);
        auto *f4 = new KivoTextField({.hint = "Search products"});
        c1->addWidget(f4);
        c1->addStretch(1);
        grid->addLayout(c1, 0, 0);

        // Column 2: cards, tags, chips, list items, states.
        auto *c2 = new QVBoxLayout;
        c2->setSpacing(10);
        c2->addWidget(caption("Card", page));
        auto *cardBody = new QWidget;
        auto *cb = new QVBoxLayout(cardBody);
        cb->setContentsMargins(0, 0, 0, 0);
        cb->addWidget(text("Today's sales", AppTextStyles::label(QColor::fromRgba(KivoColors::secondaryText)), page));
        auto *money = new KivoAnimatedMoney(248500, AppTextStyles::currency(26));
        cb->addWidget(money);
        c2->addWidget(new KivoCard(cardBody));
        auto *accentCard = new KivoCard(text("Accent border card", AppTextStyles::bodyMedium(), page));
        accentCard->setBorderColor(QColor::fromRgba(KivoColors::accent));
        c2->addWidget(accentCard);
        c2->addWidget(caption("Tags and chips", page));
        auto *tags = new QHBoxLayout;
        tags->addWidget(new KivoTag("Paid", QColor::fromRgba(KivoColors::success)));
        tags->addWidget(new KivoTag("Pending", QColor::fromRgba(KivoColors::warning)));
        tags->addWidget(new KivoTag("Refunded", QColor::fromRgba(KivoColors::failure)));
        tags->addStretch(1);
        c2->addLayout(tags);
        auto *chips = new QHBoxLayout;
        chips->addWidget(new KivoFilterChip("All", true, [] {}));
        chips->addWidget(new KivoFilterChip("Phones", false, [] {}));
        chips->addWidget(new KivoFilterChip("Accessories", false, [] {}));
        chips->addStretch(1);
        c2->addLayout(chips);
        c2->addWidget(caption("List items", page));
        // The first pair is spelled out so that the element type of the list can be deduced; the
        // bare braces after it then convert to that type. The three rows differ in status, so the
        // indicator is drawn in three states.
        for (const auto &[name, status] :
             {std::pair{"iPhone 13 · 128 GB", "synced"}, {"Samsung A54", "pending"}, {"Charger 20 W", "failed"}}) {
            auto *rowW = new QWidget;
            auto *row = new QHBoxLayout(rowW);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(text(name, AppTextStyles::label(), page));
            row->addStretch(1);
            row->addWidget(new SyncIndicator(status));
            c2->addWidget(new KivoListItem(rowW, [] {}));
        }
        auto *topRow = new QHBoxLayout;
        auto *back = new KivoBackButton([] {});
        topRow->addWidget(back);
        topRow->addWidget(text("Product detail", AppTextStyles::heading4(), page));
        topRow->addStretch(1);
        topRow->addWidget(new KivoLoading(36));
        c2->addLayout(topRow);
        c2->addWidget(new KivoEmptyState(page->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                         "No products yet", "Add your first product to start selling.", "Add product",
                                         [] {}));
        c2->addWidget(caption("Accents and currencies", page));
        // The same strings are checked glyph by glyph further down; here they are for the eye.
        c2->addWidget(text(frenchHeading(), AppTextStyles::heading4(), page));
        c2->addWidget(text(frenchBody(), AppTextStyles::bodyMedium(), page));
        c2->addWidget(text(currencyLine(), AppTextStyles::currency(18, QColor::fromRgba(KivoColors::accent)), page));
        c2->addStretch(1);
        grid->addLayout(c2, 0, 1);

        // Column 3: PIN, numpad, motif cards, shimmer.
        auto *c3 = new QVBoxLayout;
        c3->setSpacing(10);
        c3->addWidget(caption("PIN", page));
        c3->addWidget(new PinDots(4, 2, false));
        c3->addWidget(new PinDots(4, 3, true));
        c3->addWidget(new CustomNumpad([](const QString &) {}, [] {}), 0, Qt::AlignHCenter);
        c3->addWidget(caption("Motif cards", page));
        auto *motifs = new QGridLayout;
        motifs->setSpacing(10);
        const std::pair<CardMotif, QRgb> kinds[] = {{CardMotif::coin, KivoColors::navy},
                                                    {CardMotif::growth, KivoColors::deepBlue},
                                                    {CardMotif::barcode, 0xFF252540},
                                                    {CardMotif::crates, KivoColors::accent}};
        int i = 0;
        for (const auto &[motif, bg] : kinds) {
            auto *label = text("Owed to you", AppTextStyles::labelSmall(QColor(255, 255, 255, 200)), page);
            auto *card = new KivoMotifCard(QColor::fromRgba(bg), Qt::white, motif, label);
            card->setMinimumSize(180, 100);
            // Fills two columns row by row: i = 0, 1, 2, 3 gives (0, 0), (0, 1), (1, 0), (1, 1).
            motifs->addWidget(card, i / 2, i % 2);
            ++i;
        }
        c3->addLayout(motifs);
        auto *shimmer = new ListTileShimmer(2);
        shimmer->freezeAt(0.5);
        shimmer->setMinimumHeight(150);
        c3->addWidget(shimmer);
        c3->addStretch(1);
        grid->addLayout(c3, 0, 2);
        return page;
    }

private slots:
    void galleryRendersInBothThemes_data()
    {
        // The other two theme tests call this function for their rows, so a change here reaches
        // all three.
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void galleryRendersInBothThemes()
    {
        QFETCH(bool, dark);
        KivoMotion::setAnimationsDisabledOverride(true);
        std::unique_ptr<QWidget> page(buildGallery(dark ? KivoBrightness::dark : KivoBrightness::light));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(waitAtRest(page.get())); // entrances finish
        // Grabbed after the window is exposed and at rest, since a picture taken during an
        // entrance would depend on timing.
        const QImage shot = page->grab().toImage();
        QVERIFY(!shot.isNull());
        // (3, 3) lies inside the margin of 24, where the layout places no widget, so it shows the
        // bare page background.
        const QColor corner = shot.pixelColor(3, 3);
        QCOMPARE(corner.rgb(), QColor::fromRgba(dark ? KivoColors::pageDark : KivoColors::pageLight).rgb());

        const QByteArray dir = qgetenv("KIVO_GALLERY_DIR");
        // Deleted with its contents when the function returns, so without the variable the save
        // shows just that the picture can be written. The file names differ by theme so that the
        // second row does not overwrite the first.
        QTemporaryDir tmp;
        const QString out = (dir.isEmpty() ? tmp.path() : QString::fromLocal8Bit(dir)) +
                            (dark ? QStringLiteral("/gallery-dark.png") : QStringLiteral("/gallery-light.png"));
        QVERIFY(shot.save(out));
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
    }

    void bottomSheetOverGalleryInBothThemes_data() { galleryRendersInBothThemes_data(); }

    void bottomSheetOverGalleryInBothThemes()
    {
        QFETCH(bool, dark);
        KivoMotion::setAnimationsDisabledOverride(true);
        const KivoBrightness brightness = dark ? KivoBrightness::dark : KivoBrightness::light;
        std::unique_ptr<QWidget> page(buildGallery(brightness));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));

        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(24, 32, 24, 24);
        layout->setSpacing(12);
        layout->addWidget(text("Payment method", AppTextStyles::heading3(), page.get()));
        layout->addWidget(new KivoFilterChip("Cash", true, [] {}));
        layout->addWidget(new KivoFilterChip("Mobile money", false, [] {}));
        layout->addWidget(new KivoButton("Confirm", [] {}));
        KivoBottomSheet *sheet = KivoBottomSheet::open(page.get(), content);
        QVERIFY(sheet);
        QVERIFY(waitAtRest(page.get())); // entrances finish

        const QImage shot = page->grab().toImage();
        // Relative to the sheet, which covers the whole window, so the rectangle can be used
        // directly on the picture of the page.
        const QRect panel = sheet->panel()->geometry();
        QCOMPARE(panel.width(), KivoBottomSheet::kMaxWidth);
        QCOMPARE(panel.bottom(), page->rect().bottom());
        // The sheet surface inside the panel, square at the bottom, rounded at the top.
        const QColor surface = AppTheme::of(sheet->panel()).bottomSheet.background;
        // The point 4 from the left and 2 above the bottom is surface only if that corner is
        // square. The next, 8 in and 40 down, is below the rounding and left of the content, whose
        // margin is 24. The last, 1 in and 1 down, is cut away by the rounding and must differ.
        QCOMPARE(shot.pixelColor(panel.left() + 4, panel.bottom() - 2).rgb(), surface.rgb());
        QCOMPARE(shot.pixelColor(panel.left() + 8, panel.top() + 40).rgb(), surface.rgb());
        QVERIFY(shot.pixelColor(panel.left() + 1, panel.top() + 1).rgb() != surface.rgb());
        // Compares with fixed values, because the checks above take the colour from the theme
        // itself and would also pass with the wrong one.
        QCOMPARE(surface.rgb(), QColor::fromRgba(dark ? 0xFF1A1A2E : 0xFFFFFFFF).rgb());
        // The scrim darkens the page around it.
        const QColor page0 = QColor::fromRgba(dark ? KivoColors::pageDark : KivoColors::pageLight);
        // Darker is demanded in the light theme; in the dark one it is enough that the pixel
        // differs, which the next check requires.
        QVERIFY(shot.pixelColor(3, 3).lightness() < page0.lightness() || dark);
        QVERIFY(shot.pixelColor(3, 3).rgb() != page0.rgb());

        const QByteArray dir = qgetenv("KIVO_GALLERY_DIR");
        QTemporaryDir tmp;
        const QString out = (dir.isEmpty() ? tmp.path() : QString::fromLocal8Bit(dir)) +
                            (dark ? QStringLiteral("/sheet-dark.png") : QStringLiteral("/sheet-light.png"));
        QVERIFY(shot.save(out));
        sheet->dismiss();
        KivoMotion::setAnimationsDisabledOverride(std::nullopt);
    }

    void placeholdersInBothThemes_data() { galleryRendersInBothThemes_data(); }

    void placeholdersInBothThemes()
    {
        QFETCH(bool, dark);
        std::unique_ptr<QWidget> page(buildPlaceholderGallery(dark ? KivoBrightness::dark : KivoBrightness::light));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QImage shot = page->grab().toImage();
        // The first KPI card of the dashboard placeholder (padding 16 inside the 24 margin)
        // shows the sweep's base colour left of the highlight.
        const QColor base = QColor::fromRgba(dark ? 0xFF1A1A2E : 0xFFE5E7EB);
        // Works out to (48, 100): margin 24 and padding 16 put the card's corner at (40, 40), then
        // 8 to the right and 60 down into it.
        QCOMPARE(shot.pixelColor(24 + 16 + 8, 24 + 16 + 60).rgb(), base.rgb());
        QTemporaryDir tmp;
        QVERIFY(shot.save(galleryDir(tmp) + (dark ? QStringLiteral("/placeholders-dark.png")
                                                  : QStringLiteral("/placeholders-light.png"))));
    }

    // French accents and the currency signs render with real glyphs (never the missing-glyph
    // box) in the three families; accents and the Latin signs come from the style's own face.
    void accentsAndCurrencySignsHaveGlyphs_data()
    {
        // Five styles with two samples each give ten rows, so a failure names both the style and
        // the kind of character.
        QTest::addColumn<QString>("styleName");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("sample");
        const QString french = frenchHeading() + frenchBody();
        // The formatted amount brings in whatever separators kivoMoney() inserts; digits, minus
        // sign and punctuation are added by themselves.
        const QString money = currencyLine() + kivoMoney(125000) + QStringLiteral("-0123456789,. ");
        const std::pair<const char *, KivoTextStyle> styles[] = {
            {"heading (Outfit)", AppTextStyles::heading2()}, {"body (Inter)", AppTextStyles::bodyMedium()},
            {"label (Inter)", AppTextStyles::label()},       {"currency (DM Mono)", AppTextStyles::currency(20)},
            {"mono (DM Mono)", AppTextStyles::mono(16)},
        };
        for (const auto &[name, style] : styles) {
            QTest::newRow(qPrintable(QStringLiteral("%1, French").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << style.font() << french;
            QTest::newRow(qPrintable(QStringLiteral("%1, currencies").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << style.font() << money;
        }
    }

    void accentsAndCurrencySignsHaveGlyphs()
    {
        QFETCH(QString, styleName);
        QFETCH(QFont, font);
        QFETCH(QString, sample);
        // The family the font really resolves to. When a wanted face is not available Qt picks
        // another one without an error, and the comparisons below would then hold the characters
        // to the wrong family.
        const QString intended = QRawFont::fromFont(font).familyName();
        // A longer resolved name is accepted: a request for Inter answered by Inter Medium passes,
        // one answered by an unrelated family fails here.
        QVERIFY2(font.family() == intended || intended.startsWith(font.family()),
                 qPrintable(QStringLiteral("%1 resolves to %2").arg(font.family(), intended)));
        QStringList fallbacks;
        // One character at a time, so that a glyph run can be traced back to its character. The
        // loop takes UTF-16 units, so a sample character has to fit in one.
        for (const QChar ch : sample) {
            if (ch.isSpace())
                continue;
            // glyphRuns() has nothing to return until a line has been laid out, hence the begin,
            // create and end steps. A width of 1000 is far more than one character needs.
            QTextLayout layout(QString(ch), font);
            layout.beginLayout();
            layout.createLine().setLineWidth(1000);
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY2(!runs.isEmpty(), qPrintable(QString(ch)));
            for (const QGlyphRun &run : runs) {
                // Index 0 is the missing-glyph box, so it means that neither the style's face nor
                // a fallback could supply the character.
                for (const quint32 glyph : run.glyphIndexes())
                    QVERIFY2(glyph != 0, qPrintable(QStringLiteral("%1 has no glyph for %2").arg(styleName, ch)));
                // The face that drew the run, which can be a fallback. The strict branch takes
                // code points up to U+00FF and the four listed: é is U+00E9, so it has to come
                // from the intended family. For other characters a nonzero glyph is enough, and a
                // different family is just noted.
                const QString family = run.rawFont().familyName();
                // Latin-1, the French ligatures and the euro sign are in every face we ship;
                // the naira and cedi signs may come from a fallback face.
                if (ch.unicode() <= 0xFF || ch == QChar(0x0152) || ch == QChar(0x0153) || ch == QChar(0x20AC) ||
                    ch == QChar(0x2014))
                    QVERIFY2(family == intended,
                             qPrintable(QStringLiteral("%1: %2 drawn in %3").arg(styleName, ch, family)));
                else if (family != intended)
                    fallbacks << QStringLiteral("%1 in %2").arg(ch, family);
            }
        }
        // Goes to the log and does not fail the test. A sign that occurs twice in the sample is
        // listed twice.
        if (!fallbacks.isEmpty())
            qInfo() << styleName << "signs from a fallback face:" << fallbacks.join(QStringLiteral(", "));
    }
};

KIVO_TEST_MAIN(TestKivoGallery)
#include "tst_kivo_gallery.moc"
