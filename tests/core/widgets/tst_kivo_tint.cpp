#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_tint.h"
#include "support/test_main.h"
#include "support/theme_scope.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

// Tints painted from colours that come from data: each widget in its own colour, whatever
// the theme, and through a change of theme.
class TestKivoTint : public QObject {
    Q_OBJECT

    // A window colour no tint uses, under the tints.
    static constexpr QRgb kUnder = 0xFF123456;

    // `colour` at `opacity` laid over the window's colour, as the screen shows it.
    static QColor over(QRgb colour, double opacity)
    {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgba(kUnder));
        QPainter p(&image);
        p.fillRect(image.rect(), KivoColors::withOpacity(colour, opacity));
        p.end();
        return image.pixelColor(0, 0);
    }

    static bool near(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }

    // Whether some pixel of `box` in `shot` is `colour`.
    static bool shows(const QImage &shot, const QRect &box, const QColor &colour)
    {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (near(shot.pixelColor(x, y), colour))
                    return true;
        return false;
    }

    // Where the dark text is inked, on a light fill.
    static QRect inkBox(const QImage &image)
    {
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    }

private slots:
    void tintsKeepTheirOwnColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("opacity");
        QTest::newRow("light, solid") << false << 1.0;
        QTest::newRow("light, at 10 %") << false << 0.10;
        QTest::newRow("dark, solid") << true << 1.0;
        QTest::newRow("dark, at 10 %") << true << 0.10;
    }
    void tintsKeepTheirOwnColours()
    {
        QFETCH(bool, dark);
        QFETCH(double, opacity);
        const ThemeScope theme(dark);

        QWidget window;
        window.resize(300, 120);
        QPalette under = window.palette();
        under.setColor(QPalette::Window, QColor::fromRgba(kUnder));
        window.setPalette(under);
        window.setAutoFillBackground(true);
        // Two of the same shape, each in a category's colour, its text in that colour.
        const QList<QRgb> colours{KivoColors::violet, KivoColors::success};
        QList<KivoTint *> tints;
        for (int i = 0; i < colours.size(); ++i) {
            auto *tint = new KivoTint(QStringLiteral("■"), &window);
            tint->setFill(QColor::fromRgba(colours[i]), opacity);
            tint->setTextColour(QColor::fromRgba(colours[i]));
            tint->setRadius(16);
            QFont big = tint->font();
            big.setPixelSize(28);
            tint->setFont(big);
            tint->setAlignment(Qt::AlignCenter);
            tint->setGeometry(10 + i * 140, 10, 120, 100);
            tints << tint;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto check = [&] {
            const QImage shot = window.grab().toImage();
            for (int i = 0; i < tints.size(); ++i) {
                const QRect box = tints[i]->geometry();
                // Its fill between the text and the edge.
                const QColor fill = shot.pixelColor(box.left() + 20, box.center().y());
                if (!near(fill, over(colours[i], opacity)))
                    return QStringLiteral("tint %1's fill is %2, not %3")
                        .arg(i)
                        .arg(fill.name(), over(colours[i], opacity).name());
                // Its text in its own colour.
                if (!shows(shot, box.adjusted(30, 20, -30, -20), QColor::fromRgba(colours[i])))
                    return QStringLiteral("tint %1's text is not in its colour").arg(i);
                // Its corners rounded: the window shows there.
                if (!near(shot.pixelColor(box.topLeft()), QColor::fromRgba(kUnder)))
                    return QStringLiteral("tint %1's corner is not rounded").arg(i);
            }
            return QString();
        };
        QCOMPARE(check(), QString());

        // The other theme: the tints keep their colours.
        ThemeScope::set(!dark);
        QCOMPARE(check(), QString());
    }

    void anOutlineShowsOnTheEdge()
    {
        QWidget window;
        window.resize(200, 80);
        QPalette under = window.palette();
        under.setColor(QPalette::Window, QColor::fromRgba(kUnder));
        window.setPalette(under);
        window.setAutoFillBackground(true);
        auto *tint = new KivoTint(&window);
        tint->setFill(QColor::fromRgba(KivoColors::information), 0.10);
        tint->setOutline(QColor::fromRgba(KivoColors::information), 1, 2);
        tint->setRadius(12);
        tint->setGeometry(10, 10, 180, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        const QRect box = tint->geometry();
        QVERIFY(near(shot.pixelColor(box.center().x(), box.top()), QColor::fromRgba(KivoColors::information)));
        QVERIFY(near(shot.pixelColor(box.center()), over(KivoColors::information, 0.10)));
        // What it holds stays inside the outline.
        QCOMPARE(tint->contentsMargins(), QMargins(2, 2, 2, 2));
        tint->setPadding(10, 3);
        QCOMPARE(tint->contentsMargins(), QMargins(12, 5, 12, 5));
    }

    // A card edged in a colour of its data keeps the edge and takes each theme's surface.
    void aCardFillFollowsTheThemeUnderItsOwnEdge()
    {
        const ThemeScope theme(false);
        QWidget window;
        window.resize(200, 100);
        QPalette under = window.palette();
        under.setColor(QPalette::Window, QColor::fromRgba(kUnder));
        window.setPalette(under);
        window.setAutoFillBackground(true);
        auto *card = new KivoTint(&window);
        card->setCardFill();
        card->setOutline(QColor::fromRgba(KivoColors::warning));
        card->setRadius(16);
        card->setGeometry(10, 10, 180, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (bool dark : {false, true}) {
            ThemeScope::set(dark);
            const QImage shot = window.grab().toImage();
            const QRect box = card->geometry();
            QCOMPARE(shot.pixelColor(box.center()).name(),
                     QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight).name());
            QCOMPARE(shot.pixelColor(box.center().x(), box.top()).name(), QColor::fromRgba(KivoColors::warning).name());
        }
    }

    // A badge takes the room a label dressed in a style sheet of the same padding, outline and
    // font took: screens that moved to tints keep their sizes.
    void aBadgeIsAsLargeAsTheSameLabelInAStyleSheet_data()
    {
        QTest::addColumn<int>("padX");
        QTest::addColumn<int>("padY");
        QTest::addColumn<int>("outline");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("counter") << 8 << 1 << 0 << 12 << 700;
        QTest::newRow("status pill") << 10 << 3 << 0 << 11 << 700;
        QTest::newRow("stock badge") << 10 << 3 << 0 << 0 << 600;
        QTest::newRow("outlined") << 6 << 2 << 1 << 11 << 600;
        QTest::newRow("no padding") << 0 << 0 << 0 << 13 << 600;
        QTest::newRow("outline, no padding") << 0 << 0 << 2 << 13 << 600;
    }
    void aBadgeIsAsLargeAsTheSameLabelInAStyleSheet()
    {
        QFETCH(int, padX);
        QFETCH(int, padY);
        QFETCH(int, outline);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QLabel dressed(QStringLiteral("0/5 in stock"));
        QString sheet = QStringLiteral("background:#fde68a;border-radius:9px;padding:%1px %2px;font-weight:%3;")
                            .arg(padY)
                            .arg(padX)
                            .arg(weight);
        if (pixelSize)
            sheet += QStringLiteral("font-size:%1px;").arg(pixelSize);
        if (outline)
            sheet += QStringLiteral("border:%1px solid #f59e0b;").arg(outline);
        dressed.setStyleSheet(sheet);
        auto *tint = new KivoTint(QStringLiteral("0/5 in stock"), &window);
        tint->setFill(QColor(0xfde68a));
        tint->setRadius(9);
        tint->setPadding(padX, padY);
        if (outline)
            tint->setOutline(QColor(0xf59e0b), 1, outline);
        QFont font = tint->font();
        if (pixelSize)
            font.setPixelSize(pixelSize);
        font.setWeight(QFont::Weight(weight));
        tint->setFont(font);
        row->addWidget(&dressed);
        row->addWidget(tint);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(tint->sizeHint(), dressed.sizeHint());
        QCOMPARE(tint->minimumSizeHint(), dressed.minimumSizeHint());
        // The text where the dressed label has it.
        dressed.resize(dressed.sizeHint());
        tint->resize(tint->sizeHint());
        QCOMPARE(inkBox(tint->grab().toImage()), inkBox(dressed.grab().toImage()));
    }

    // A tinted box holding other widgets is as large as they ask, with its padding.
    void aBoxIsAsLargeAsWhatItHolds()
    {
        KivoTint box;
        box.setPadding(10, 8);
        auto *row = new QHBoxLayout(&box);
        auto *label = new QLabel(QStringLiteral("A price that is long enough"), &box);
        row->addWidget(label);
        QVERIFY(box.sizeHint().width() >= label->sizeHint().width() + 20);
        QVERIFY(box.sizeHint().height() >= label->sizeHint().height() + 16);
        QVERIFY(box.minimumSizeHint().width() >= label->minimumSizeHint().width() + 20);
    }
};

KIVO_TEST_MAIN(TestKivoTint)
#include "tst_kivo_tint.moc"
