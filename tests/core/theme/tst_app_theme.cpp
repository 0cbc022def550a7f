/*
 * Checks that the light and dark themes hold the expected colours, shapes and fonts, and that
 * widgets really draw them. The first tests mostly compare theme and text style values, while the
 * later ones build small windows, grab their pictures and compare single pixels or whole images.
 * Most tests come in pairs: the slot ending in _data fills a table, and its partner runs once for
 * each row. The application's theme is shared by the whole run, so a test that changes it directly
 * sets it back to light at its end, and the others hold a ThemeScope or give a brightness to their
 * own page. Pictures are taken after the window is exposed, and where a focus ring is judged,
 * after it has come to rest.
 */
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "support/at_rest.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"
#include "support/theme_scope.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>

using StyleFn = KivoTextStyle (*)(std::optional<QColor>);
// Test table columns travel through QVariant, so the function pointer and the look enum must be
// declared as metatypes before any addColumn or QFETCH names them. The macro has to stand at
// global scope.
Q_DECLARE_METATYPE(StyleFn)
Q_DECLARE_METATYPE(AppStyle::Look)

// Whether `text` drawn large in `font` puts ink in the middle of its inked box (the middle
// fifth across, a fifth down): a slashed or dotted zero does, a plain one leaves its counter
// empty there.
static bool inkInTheMiddle(QFont font, const QString &text)
{
    // The size is overridden here, so an amount style of 14 and one of 36 are drawn equally large
    // and only family and weight make a difference. The font is taken by value, so the caller's
    // copy keeps its own size.
    font.setPixelSize(120);
    QImage image(240, 200, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Without the white fill the search for ink would pick up
    // whatever was in memory.
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 240, 200), Qt::AlignCenter, text);
    }
    // Starts as a null rectangle and grows by one pixel square for each dark pixel, which leaves
    // the bounding box of the ink. Uniting a null rectangle with another gives the other, so the
    // first dark pixel needs no special case.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    // Text that leaves no dark pixel counts as having an empty middle. A false result therefore
    // does not prove that a glyph was drawn, which is why the caller also tries glyphs that must
    // give true.
    if (ink.isEmpty())
        return false;
    // Integer arithmetic throughout. For ink 50 wide and 100 high starting at (95, 50), the probe
    // starts at 95 + 20 = 115 and 50 + 40 = 90 and is 10 by 20, so it covers x 115 to 124 and y 90
    // to 109.
    const QRect middle(ink.left() + ink.width() * 2 / 5, ink.top() + ink.height() * 2 / 5, ink.width() / 5,
                       ink.height() / 5);
    // The limit of 160 is looser than the 128 used for the box, so a thin, smoothed stroke across
    // the counter still counts as ink. Ink less than five pixels wide or high gives an empty
    // probe, and the loop then finds nothing.
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    // Reached when each probed pixel is lighter than the limit, which is the open counter of a
    // plain zero or an O.
    return false;
}

// A control as it is drawn once its window is still (a focus ring fades in).
static QImage pictureAtRest(QWidget *control)
{
    // The result of the wait is dropped and the picture is taken either way. Callers compare
    // pictures, so a window still in motion would show as a mismatch there.
    [[maybe_unused]] const bool still = waitAtRest(control->window());
    return control->grab().toImage();
}

// Qt Test calls each private slot as a test, and one named like another plus _data first, to fill
// that test's table. Widgets are created on the stack with their children parented to them, so
// each row starts from fresh widgets and frees them at its end. Colours are compared as QRgb
// values, which hold alpha, red, green and blue, so a wrong alpha fails as well.
class TestAppTheme : public QObject {
    Q_OBJECT

    static QRgb rgb(const QColor &c) { return c.rgba(); }
    // A window colour no look uses, put under the looks that show what is under them.
    static constexpr QRgb kUnder = 0xFF123456;

private slots:
    // A switch set while its signals are blocked (as a page shows stored values) draws the
    // state it holds; a click afterwards still slides it across.
    void aSwitchSetQuietlyDrawsItsState_data()
    {
        // The two rows cover both directions. They need different starting states, which the test
        // itself arranges, since setting a switch to the state it already has would change
        // nothing.
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off again") << false;
    }
    // Checks the quiet change in three ways: the logical state, the thumb's position and the drawn
    // picture. The state alone would pass even if the thumb had stayed behind, because the thumb's
    // position is a value of its own, running from 0.0 for off to 1.0 for on.
    void aSwitchSetQuietlyDrawsItsState()
    {
        QFETCH(bool, on);
        QWidget window;
        window.resize(200, 80);
        auto *toggle = new KivoSwitch(&window);
        toggle->move(20, 20);
        toggle->adjustSize();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The row that ends in off first brings the switch to on, also quietly. Only then is the
        // later setChecked(false) a real change with an old picture to differ from.
        if (!on) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(true);
        }
        // Taken in the state opposite to the one about to be set, so that an equal picture
        // afterwards means the switch was not redrawn for its new state.
        const QImage before = toggle->grab().toImage();
        {
            // The blocker is confined to this block. Signals flow again before the click below,
            // which has to work as it would for a user.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        }
        QCOMPARE(toggle->isChecked(), on);
        // Compared at once, without waiting: a quiet change has to put the thumb at its end
        // directly. A slide still under way would give a value between 0.0 and 1.0 and fail.
        QCOMPARE(toggle->position(), on ? 1.0 : 0.0);
        QVERIFY2(toggle->grab().toImage() != before, "the switch still draws its old state");
        QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, toggle->rect().center());
        QCOMPARE(toggle->isChecked(), !on);
        // After a click the state flips at once but the thumb takes time to cross, so the position
        // is polled until it reaches the other end.
        QTRY_COMPARE(toggle->position(), on ? 0.0 : 1.0);
    }

    // One row for each colour role: a key, then the colour expected in the light and in the dark
    // theme. The key must be spelled as in the table that colorScheme() builds, where it is looked
    // up by name.
    void colorScheme_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<uint>("light");
        QTest::addColumn<uint>("dark");
        // Values are written as alpha, red, green, blue. The leading FF stands for fully opaque,
        // and since the comparison includes alpha, leaving it out would fail the row.
        QTest::newRow("primary") << "primary" << 0xFF1A1A2Eu << 0xFFE94560u;
        QTest::newRow("on primary") << "onPrimary" << 0xFFFFFFFFu << 0xFFFFFFFFu;
        QTest::newRow("secondary") << "secondary" << 0xFFE94560u << 0xFF0F3460u;
        QTest::newRow("on secondary") << "onSecondary" << 0xFFFFFFFFu << 0xFFFFFFFFu;
        QTest::newRow("error") << "error" << 0xFFEF4444u << 0xFFEF4444u;
        QTest::newRow("on error") << "onError" << 0xFFFFFFFFu << 0xFF000000u;
        QTest::newRow("surface") << "surface" << 0xFFFFFFFFu << 0xFF1A1A2Eu;
        QTest::newRow("on surface") << "onSurface" << 0xFF111827u << 0xFFF9FAFBu;
        QTest::newRow("outline") << "outline" << 0xFFE5E7EBu << 0xFF2D2D4Au;
        QTest::newRow("background") << "background" << 0xFFFFFFFFu << 0xFF121212u;
        QTest::newRow("on background") << "onBackground" << 0xFF000000u << 0xFFFFFFFFu;
        QTest::newRow("scaffold") << "scaffold" << 0xFFF9FAFBu << 0xFF0D0D1Au;
        QTest::newRow("text theme") << "text" << 0xFF111827u << 0xFFF9FAFBu;
        QTest::newRow("app bar background") << "appBarBg" << 0xFFFFFFFFu << 0xFF0D0D1Au;
        QTest::newRow("app bar foreground") << "appBarFg" << 0xFF111827u << 0xFFF9FAFBu;
        QTest::newRow("elevated button") << "elevatedBg" << 0xFFE94560u << 0xFFE94560u;
        QTest::newRow("outlined button text") << "outlinedFg" << 0xFF1A1A2Eu << 0xFFF9FAFBu;
        QTest::newRow("outlined button border") << "outlinedBorder" << 0xFFE5E7EBu << 0xFF2D2D4Au;
        QTest::newRow("text button") << "textButton" << 0xFFE94560u << 0xFFE94560u;
        QTest::newRow("input fill") << "inputFill" << 0xFFFFFFFFu << 0xFF252540u;
        QTest::newRow("input border") << "inputBorder" << 0xFFE5E7EBu << 0xFF2D2D4Au;
        QTest::newRow("input focused") << "inputFocused" << 0xFFE94560u << 0xFFE94560u;
        QTest::newRow("hint") << "hint" << 0xFF9CA3AFu << 0xFF9CA3AFu;
        QTest::newRow("card") << "card" << 0xFFFFFFFFu << 0xFF1A1A2Eu;
        QTest::newRow("card border") << "cardBorder" << 0xFFE5E7EBu << 0xFF2D2D4Au;
        QTest::newRow("bottom nav") << "bottomNav" << 0xFFFFFFFFu << 0xFF1A1A2Eu;
        QTest::newRow("bottom nav selected") << "navSelected" << 0xFFE94560u << 0xFFE94560u;
        QTest::newRow("bottom nav unselected") << "navUnselected" << 0xFF9CA3AFu << 0xFF9CA3AFu;
        QTest::newRow("divider") << "divider" << 0xFFF3F4F6u << 0xFF2D2D4Au;
        QTest::newRow("bottom sheet") << "sheet" << 0xFFFFFFFFu << 0xFF1A1A2Eu;
    }

    // Looks one role up in both themes. Each pass builds a table from role name to the theme's
    // colour, and the theme's own isDark() decides whether the light or the dark column is
    // expected, so a theme that reports the wrong brightness fails here too.
    void colorScheme()
    {
        QFETCH(QString, role);
        QFETCH(uint, light);
        QFETCH(uint, dark);
        for (const KivoThemeData &t : {AppTheme::light(), AppTheme::dark()}) {
            // The whole table is built for each row, so the optional values dereferenced in it
            // (the elevated button's background, the outlined button's border and the hint's
            // colour) must be set in both themes, whichever role the row asks for.
            const QHash<QString, QColor> roles = {
                {"primary", t.scheme.primary},
                {"onPrimary", t.scheme.onPrimary},
                {"secondary", t.scheme.secondary},
                {"onSecondary", t.scheme.onSecondary},
                {"error", t.scheme.error},
                {"onError", t.scheme.onError},
                {"surface", t.scheme.surface},
                {"onSurface", t.scheme.onSurface},
                {"outline", t.scheme.outline},
                {"background", t.scheme.background},
                {"onBackground", t.scheme.onBackground},
                {"scaffold", t.scaffoldBackground},
                {"text", t.textColor},
                {"appBarBg", t.appBar.background},
                {"appBarFg", t.appBar.foreground},
                {"elevatedBg", *t.elevatedButton.background},
                {"outlinedFg", t.outlinedButton.foreground},
                {"outlinedBorder", t.outlinedButton.border->color},
                {"textButton", t.textButton.foreground},
                {"inputFill", t.input.fill},
                {"inputBorder", t.input.enabledBorder.color},
                {"inputFocused", t.input.focusedBorder.color},
                {"hint", *t.input.hintStyle.color},
                {"card", t.card.color},
                {"cardBorder", t.card.border.color},
                {"bottomNav", t.bottomNav.background},
                {"navSelected", t.bottomNav.selected},
                {"navUnselected", t.bottomNav.unselected},
                {"divider", t.divider.color},
                {"sheet", t.bottomSheet.background},
            };
            // An unknown key would make value() return an invalid colour, which reads as opaque
            // black and could match a row that expects black. The check reports the misspelled
            // role by its name instead.
            QVERIFY2(roles.contains(role), qPrintable(role));
            QCOMPARE(rgb(roles.value(role)), QRgb(t.isDark() ? dark : light));
        }
    }

    // Covers what the colour table leaves out: measures both themes share, checked in one loop,
    // and optional parts that one theme sets and the other leaves empty. An empty part is a result
    // in its own right here, because code reading the theme has to fall back to a default for it.
    void componentShapesAndOptionalRoles()
    {
        const KivoThemeData light = AppTheme::light();
        const KivoThemeData dark = AppTheme::dark();
        QVERIFY(!light.isDark());
        QVERIFY(dark.isDark());
        QCOMPARE(rgb(*light.scheme.tertiary), QRgb(0xFF0F3460));
        // The dark theme has no tertiary colour at all, so code that reads it must test it before
        // dereferencing.
        QVERIFY(!dark.scheme.tertiary);
        // Takes the addresses of the two named themes, so both are checked by the same lines
        // without another copy. The optional radius, padding and label of the elevated button must
        // be set in each of them, as they are dereferenced unchecked.
        for (const KivoThemeData *t : {&light, &dark}) {
            QCOMPARE(*t->elevatedButton.radius, 14.0);
            QCOMPARE(*t->elevatedButton.padding, QMarginsF(24, 16, 24, 16));
            QCOMPARE(t->elevatedButton.label->size, 16.0);
            QCOMPARE(t->elevatedButton.label->weight, 600);
            QCOMPARE(t->input.focusedBorder.width, 1.5);
            QCOMPARE(t->input.radius, 14.0);
            QCOMPARE(t->card.radius, 16.0);
            QCOMPARE(t->card.border.width, 0.5);
            QCOMPARE(t->snackBar.radius, 12.0);
            QVERIFY(t->snackBar.floating);
            QCOMPARE(t->bottomSheet.topRadius, 24.0);
            // The sheet is rounded at its top corners and square at the bottom.
            QCOMPARE(t->bottomSheet.bottomRadius, 0.0);
            QCOMPARE(t->bottomNav.elevation, 8.0);
            QCOMPARE(t->appBar.title.size, 18.0);
            QCOMPARE(t->appBar.title.weight, 600);
            QCOMPARE(t->appBar.title.family, AppFonts::outfit());
        }
        // Light sets the error border, content padding and label; dark keeps the defaults.
        QCOMPARE(rgb(light.input.errorBorder->color), QRgb(0xFFEF4444));
        // These optional parts are set in the light theme and empty in the dark one. Dereferencing
        // them for the dark theme, as is done here for the light one, would read an empty
        // optional.
        QCOMPARE(*light.input.contentPadding, 16.0);
        QCOMPARE(rgb(*light.input.labelStyle->color), QRgb(0xFF6B7280));
        QVERIFY(!dark.input.errorBorder);
        QVERIFY(!dark.input.contentPadding);
        QVERIFY(!dark.input.labelStyle);
        // With no error border of its own, the dark theme's input resolves one from the colour
        // handed in, here the error colour of its own scheme.
        QCOMPARE(rgb(dark.input.resolvedErrorBorder(dark.scheme.error).color), QRgb(0xFFEF4444));
        // Chips: the light theme's grey pill; the dark theme uses the default look.
        QVERIFY(light.chip);
        QCOMPARE(rgb(light.chip->background), QRgb(0xFFF3F4F6));
        QCOMPARE(light.chip->padding, QMarginsF(12, 6, 12, 6));
        QCOMPARE(light.chip->radius, 20.0);
        QCOMPARE(light.chip->label.weight, 500);
        QVERIFY(!dark.chip);
        QVERIFY(!dark.outlinedButton.label);
        QVERIFY(!dark.textButton.label);
        // The text button's label style is set in the light theme with size 14, and is empty in
        // the dark one, as checked just above.
        QCOMPARE(light.textButton.label->size, 14.0);
    }

    // Pairs each style function with the family, size, weight and line height factor it should
    // give. Qt Test checks each value's type against its column, so sizes are written as doubles
    // (32.0) and weights as ints (700).
    void textStyles_data()
    {
        QTest::addColumn<StyleFn>("style");
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("height");
        const QString outfit = AppFonts::outfit(), inter = AppFonts::inter();
        QTest::newRow("heading1") << StyleFn(&AppTextStyles::heading1) << outfit << 32.0 << 700 << 1.2;
        QTest::newRow("heading2") << StyleFn(&AppTextStyles::heading2) << outfit << 24.0 << 700 << 1.25;
        QTest::newRow("heading3") << StyleFn(&AppTextStyles::heading3) << outfit << 20.0 << 600 << 1.3;
        QTest::newRow("heading4") << StyleFn(&AppTextStyles::heading4) << outfit << 18.0 << 600 << 1.3;
        QTest::newRow("bodyLarge") << StyleFn(&AppTextStyles::bodyLarge) << inter << 16.0 << 400 << 1.5;
        QTest::newRow("bodyMedium") << StyleFn(&AppTextStyles::bodyMedium) << inter << 14.0 << 400 << 1.5;
        QTest::newRow("bodySmall") << StyleFn(&AppTextStyles::bodySmall) << inter << 12.0 << 400 << 1.5;
        QTest::newRow("label") << StyleFn(&AppTextStyles::label) << inter << 14.0 << 500 << 1.4;
        QTest::newRow("labelSmall") << StyleFn(&AppTextStyles::labelSmall) << inter << 12.0 << 500 << 1.4;
        QTest::newRow("caption") << StyleFn(&AppTextStyles::caption) << inter << 11.0 << 400 << 1.4;
    }

    // Calls the row's style function twice: without a colour, to see that the style leaves the
    // colour open, and with one, to see that it is taken over. In between it checks that the size
    // and weight arrive unchanged in the QFont made from the style.
    void textStyles()
    {
        QFETCH(StyleFn, style);
        QFETCH(QString, family);
        QFETCH(double, size);
        QFETCH(int, weight);
        QFETCH(double, height);
        const KivoTextStyle s = style(std::nullopt);
        QCOMPARE(s.family, family);
        QCOMPARE(s.size, size);
        QCOMPARE(s.weight, weight);
        // The height is a factor of the font size, not a number of pixels. It is optional and has
        // to be set for each style in this table.
        QCOMPARE(*s.height, height);
        QVERIFY(!s.letterSpacing);
        QVERIFY(!s.color); // inherits
        // Sizes are pixel sizes, not points, so the font does not grow with the screen's
        // resolution setting. The cast loses nothing, as the sizes in the table are whole numbers.
        QCOMPARE(s.font().pixelSize(), int(size));
        QCOMPARE(int(s.font().weight()), weight);
        // The factor becomes pixels here: for heading1, 32 * 1.2 gives a line of 38.4 pixels.
        QCOMPARE(s.lineHeight(), size * height);
        const KivoTextStyle red = style(QColor::fromRgba(KivoColors::failure));
        QCOMPARE(rgb(*red.color), QRgb(0xFFEF4444));
    }

    // These three differ from the styles in the table above. The button style has white as its
    // colour when none is given, and the currency and mono styles take their size from the caller.
    void buttonCurrencyAndMonoStyles()
    {
        QCOMPARE(rgb(*AppTextStyles::button().color), QRgb(0xFFFFFFFF));
        // A colour given by the caller replaces the default white.
        QCOMPARE(rgb(*AppTextStyles::button(QColor::fromRgba(KivoColors::navy)).color), QRgb(0xFF1A1A2E));
        QCOMPARE(AppTextStyles::button().size, 16.0);
        QCOMPARE(AppTextStyles::button().weight, 600);
        QCOMPARE(*AppTextStyles::button().height, 1.25);

        const KivoTextStyle currency = AppTextStyles::currency(28);
        QCOMPARE(currency.size, 28.0);
        QCOMPARE(currency.weight, 700);
        // Amounts leave line height and letter spacing unset, unlike the mono style below, which
        // sets its spacing.
        QVERIFY(!currency.height);
        QVERIFY(!currency.letterSpacing);
        QCOMPARE(currency.family, AppFonts::outfit());

        const KivoTextStyle mono = AppTextStyles::mono(13, QColor(Qt::red));
        QCOMPARE(mono.size, 13.0);
        QCOMPARE(mono.weight, 500);
        QCOMPARE(*mono.letterSpacing, 2.0);
        QCOMPARE(mono.font().letterSpacing(), 2.0);
        // The spacing type matters as much as the number. As an absolute spacing, 2.0 adds two
        // pixels after each letter; read as a percentage, where 100 means unchanged, it would
        // squeeze the letters together.
        QCOMPARE(mono.font().letterSpacingType(), QFont::AbsoluteSpacing);
        // The weight of 500 is reached through a family name of its own. The same typeface at 400
        // goes by the plain name, as the test of the bundled fonts checks.
        QCOMPARE(mono.family, QStringLiteral("DM Mono Medium"));
    }

    // Amounts draw a plain zero: a slashed one reads as "Ø" at small sizes.
    void amountsDrawAPlainZero_data()
    {
        // The sizes choose the style that is asked for, while the drawing itself is enlarged to
        // one common size. The third row tries a lighter weight, whose strokes are thinner.
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("14") << 14.0 << 700;
        QTest::newRow("36") << 36.0 << 700;
        QTest::newRow("lighter") << 16.0 << 400;
    }
    // Measures two glyphs that must have ink in the middle before trusting the measure on the one
    // that must not. If a font drew nothing, the measure would report an empty middle and the zero
    // would seem plain, but the first two checks would then fail.
    void amountsDrawAPlainZero()
    {
        QFETCH(double, size);
        QFETCH(int, weight);
        const QFont amount = AppTextStyles::currency(size).withWeight(weight).font();
        // The measure tells the two apart: DM Mono's zero and a struck "Ø" have ink in the middle.
        QVERIFY(inkInTheMiddle(AppTextStyles::currency(size).withWeight(weight).font(), QStringLiteral("\u00D8")));
        // The size is passed on for the style, but the measure draws both fonts at the same
        // height, so the results can be compared.
        QVERIFY(inkInTheMiddle(AppTextStyles::mono(size).font(), QStringLiteral("0")));
        // On failure the message names the family Qt really used, which shows whether a substitute
        // font drew the zero.
        QVERIFY2(!inkInTheMiddle(amount, QStringLiteral("0")), qPrintable(QFontInfo(amount).family()));
        QVERIFY(!inkInTheMiddle(amount, QStringLiteral("O"))); // as a plain letter O
    }

    // Checks the fonts at three levels: the loader reports success, Qt's font database knows the
    // family, and a font made from a style resolves to it. Asking for a family by name succeeds
    // even when it is not installed, so the names alone would prove little.
    void bundledFontsAreLoadedFromResources()
    {
        QVERIFY(AppFonts::bundledFontsLoaded());
        QCOMPARE(AppFonts::outfit(), QStringLiteral("Outfit"));
        QCOMPARE(AppFonts::dmMono(400), QStringLiteral("DM Mono"));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Outfit")));
        // QFontInfo gives the family a font was matched to, whereas QFont::family() repeats the
        // name that was asked for. A substitute would be noticed here.
        QCOMPARE(QFontInfo(AppTextStyles::heading1().font()).family(), QStringLiteral("Outfit"));
        QCOMPARE(QFontInfo(AppTextStyles::bodyMedium().font()).family(), AppFonts::inter());
    }

    // A style without a colour takes the text colour of the theme around the widget it is drawn
    // on. The child sets no brightness and reads its parent's, while two separate pages can hold
    // different themes at the same time.
    void inheritedColourFollowsTheSurroundingTheme()
    {
        QWidget darkPage;
        AppTheme::setBrightness(&darkPage, KivoBrightness::dark);
        auto *inner = new QWidget(&darkPage);
        QCOMPARE(rgb(AppTextStyles::bodyMedium().resolvedColor(inner)), QRgb(0xFFF9FAFB));
        QWidget lightPage;
        AppTheme::setBrightness(&lightPage, KivoBrightness::light);
        // Shows the other theme while the dark page still exists, so the colour must come from the
        // widget handed in and not from whichever brightness was set last.
        QCOMPARE(rgb(AppTextStyles::bodyMedium().resolvedColor(&lightPage)), QRgb(0xFF111827));
        QVERIFY(AppTheme::isDark(inner));
        QVERIFY(!AppTheme::isDark(&lightPage));
    }

    // Changes the brightness of the whole application, not of a single page: the palette and the
    // font are read from QApplication. It ends on light, which is the state the tests after it
    // start from.
    void currentBrightnessInstallsThePalette()
    {
        AppTheme::setCurrentBrightness(KivoBrightness::dark);
        // The palette's window colour is the theme's scaffold colour and its text colour the
        // theme's text colour, the same values the table of colour roles lists for dark.
        QCOMPARE(rgb(QApplication::palette().color(QPalette::Window)), QRgb(0xFF0D0D1A));
        QCOMPARE(rgb(QApplication::palette().color(QPalette::WindowText)), QRgb(0xFFF9FAFB));
        // A widget without a parent and without a brightness of its own follows the application.
        QWidget plain;
        QVERIFY(AppTheme::isDark(&plain));
        AppTheme::setCurrentBrightness(KivoBrightness::light);
        QCOMPARE(rgb(QApplication::palette().color(QPalette::Window)), QRgb(0xFFF9FAFB));
        // The application's font is the body typeface, not the one used for headings.
        QCOMPARE(QApplication::font().family(), AppFonts::inter());
    }

    // Widgets hear of a theme change through one announcement: the application's reaches
    // every widget, a subtree's only the widgets inside it; a widget gone hears nothing.
    void themeChangesReachTheWidgetsConcerned()
    {
        // Page and other are two separate windows. A change on the first must not reach the
        // second, while a change of the application must reach both.
        QWidget page, other;
        auto *inside = new QWidget(&page);
        auto *gone = new QWidget(&page);
        int pageHeard = 0, insideHeard = 0, otherHeard = 0, goneHeard = 0, currencyHeard = 0;
        // Each watcher counts its own announcements, so the test sees widgets told twice as well
        // as widgets left out. The counters are captured by reference and must outlive the
        // announcements, which they do as locals of the test.
        WidgetChange::watch(&page, WidgetChange::theme, [&] { ++pageHeard; });
        WidgetChange::watch(inside, WidgetChange::theme, [&] {
            ++insideHeard;
            // Built anew on the change: the reaction may delete other widgets.
            delete gone;
            gone = nullptr;
        });
        // This watcher must stay silent, which requires that inside is told before gone during the
        // first announcement and that the deleted widget is then skipped. A walk over a list of
        // raw pointers gathered beforehand would touch freed memory here.
        WidgetChange::watch(gone, WidgetChange::theme, [&] { ++goneHeard; });
        WidgetChange::watch(&other, WidgetChange::theme, [&] { ++otherHeard; });
        // A second watcher on the same widget for another kind of change. It has to stay at zero,
        // which shows that announcements are told apart by kind.
        WidgetChange::watch(&other, WidgetChange::currency, [&] { ++currencyHeard; });

        // Reaches the page and its child but not the other window, so the counts become 1, 1 and
        // 0. The child's reaction also deletes its sibling; the pointer is cleared afterwards, so
        // the later reactions delete a null pointer, which does nothing.
        AppTheme::setBrightness(&page, KivoBrightness::dark);
        QCOMPARE(pageHeard, 1);
        QCOMPARE(insideHeard, 1);
        QCOMPARE(otherHeard, 0);
        QVERIFY(AppTheme::isDark(inside));

        // Two changes of the application, each heard everywhere: the page and its child go from 1
        // to 3 and the other window from 0 to 2. The page hears them although it was given a
        // brightness of its own. The last call also leaves the application light.
        AppTheme::setCurrentBrightness(KivoBrightness::dark);
        AppTheme::setCurrentBrightness(KivoBrightness::light);
        QCOMPARE(pageHeard, 3);
        QCOMPARE(insideHeard, 3);
        QCOMPARE(otherHeard, 2);
        QCOMPARE(goneHeard, 0);
        QCOMPARE(currencyHeard, 0);
    }

    // The theme matters for the resting border alone. The colours for focus and error are expected
    // to be the same in both rows.
    void focusedAndInvalidFieldBorders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Walks one field through rest, focus and error, and reads the border's colour and width from
    // the field itself, not from pixels. The brightness is set on the page, so the field has to
    // pick it up from its parent.
    void focusedAndInvalidFieldBorders()
    {
        QFETCH(bool, dark);
        QWidget page;
        AppTheme::setBrightness(&page, dark ? KivoBrightness::dark : KivoBrightness::light);
        auto *field = new KivoTextField({.label = QStringLiteral("Name")}, &page);
        field->setGeometry(10, 10, 300, field->sizeHint().height());
        page.resize(400, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        field->editor()->clearFocus(); // the window gives its only input the focus
        QTRY_VERIFY(!field->editorHasFocus());
        // The field must be without focus here, or the accent border of the focused state would be
        // read in place of the resting one.
        QCOMPARE(rgb(field->borderColor()), dark ? QRgb(0xFF2D2D4A) : QRgb(0xFFE5E7EB));
        QCOMPARE(field->borderWidth(), 1.0);
        field->editor()->setFocus();
        // Focus depends on the window being active, which the window system may report a little
        // later, so it is polled before the border is read.
        QTRY_VERIFY(field->editorHasFocus());
        QCOMPARE(rgb(field->borderColor()), QRgb(0xFFE94560));
        // The focused border is thicker as well as coloured: 1.5 against 1.0 at rest.
        QCOMPARE(field->borderWidth(), 1.5);
        field->editor()->clearFocus();
        // The error is set after the focus was cleared. The width of 1.0 thus belongs to an error
        // on a resting field, where the colour changes and the thickness does not.
        field->setErrorText(QStringLiteral("Required"));
        QCOMPARE(rgb(field->borderColor()), QRgb(0xFFEF4444));
        QCOMPARE(field->borderWidth(), 1.0);
    }

    // A field, card or tile found wrong is edged in red over its look, and back in its look's
    // edge once it is right again.
    void erredWidgetsAreEdgedInRed_data()
    {
        // The strength is the share of red expected in the edge pixel, the rest being the window's
        // colour: a field's edge is fully red, while a card's and a tile's are half and two fifths
        // red. Three kinds in two themes make six rows.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("strength");
        for (bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s field", theme) << dark << QStringLiteral("field") << 1.0;
            QTest::addRow("%s card", theme) << dark << QStringLiteral("card") << 0.5;
            QTest::addRow("%s tile", theme) << dark << QStringLiteral("tile") << 0.4;
        }
    }
    // Reads one pixel in the middle of the widget's top edge before, during and after the error.
    // The first and last readings must not be red, so a widget that is red from the start, or one
    // that stays red, fails as well.
    void erredWidgetsAreEdgedInRed()
    {
        QFETCH(bool, dark);
        QFETCH(QString, kind);
        QFETCH(double, strength);
        // Declared before the window, so it is destroyed after the window and its children, and
        // the theme stays in place for as long as they exist.
        const ThemeScope theme(dark);
        QWidget window;
        window.resize(320, 120);
        QWidget *marked = nullptr;
        // A line edit is styled without being marked, while a plain frame wears no card or tile
        // look until it is marked with one.
        if (kind == QLatin1String("field")) {
            marked = new QLineEdit(QStringLiteral("Name"), &window);
        } else {
            marked = new QFrame(&window);
            AppStyle::mark(marked, kind == QLatin1String("card") ? AppStyle::Look::card : AppStyle::Look::tile);
        }
        marked->setGeometry(10, 20, 300, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With the geometry set above, this is the point (159, 20). The window's own colour is
        // read ten pixels higher, at (159, 10), outside the widget.
        const QPoint edge(marked->geometry().center().x(), marked->geometry().top());
        // The edge is laid over the window's colour (smoothed, partly over the widget's own fill).
        const QColor under = window.grab().toImage().pixelColor(edge + QPoint(0, -10));
        const QColor red = QColor::fromRgba(KivoColors::failure);
        // A mix of red and the window's colour by the row's strength. For red EF4444 at 0.5 over a
        // window of F9FAFB the channels are (239 + 249) / 2 = 244, (68 + 250) / 2 = 159 and (68 +
        // 251) / 2 = 159.5, rounded to 160.
        const QColor want(qRound(red.red() * strength + under.red() * (1 - strength)),
                          qRound(red.green() * strength + under.green() * (1 - strength)),
                          qRound(red.blue() * strength + under.blue() * (1 - strength)));
        // Allows a difference of 10 in each channel, as a smoothed edge also takes in some of the
        // widget's fill. All three channels have to fit, so a grey of similar brightness does not
        // pass as red.
        const auto isRed = [&](const QColor &at) {
            return qAbs(at.red() - want.red()) <= 10 && qAbs(at.green() - want.green()) <= 10 &&
                   qAbs(at.blue() - want.blue()) <= 10;
        };
        // Makes sure the look's normal edge is not already within the tolerance. Without this the
        // check after setErred() could pass with nothing changed.
        QVERIFY(!isRed(window.grab().toImage().pixelColor(edge)));
        AppStyle::setErred(marked, true);
        // The error is kept as a property on the widget, so it can be read back without a picture.
        QVERIFY(marked->property(AppStyle::kErredProperty).toBool());
        const QColor erred = window.grab().toImage().pixelColor(edge);
        QVERIFY2(isRed(erred), qPrintable(erred.name() + QStringLiteral(" instead of ") + want.name()));
        AppStyle::setErred(marked, false);
        // Clearing the error has to repaint the edge too, not just reset the property.
        QVERIFY(!isRed(window.grab().toImage().pixelColor(edge)));
    }

    // The desktop's stock widgets wear the theme through the one application style: a scroll
    // bar's thumb stands out from its track (a contrast of at least 3:1) in the theme's colour,
    // a ticked check box's box is in the accent colour, and a modal dialog shows over a dimmed
    // window.
    void stockWidgetsWearTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Takes one picture of a window holding a scroll bar and a ticked check box and reads single
    // pixels from it, then opens a dialog to look at its backdrop. The colours are checked twice:
    // against each other for contrast, and against the colours the style says it uses.
    void stockWidgetsWearTheTheme()
    {
        QFETCH(bool, dark);
        const ThemeScope theme(dark);
        // Asking for the theme of no widget gives the application's current one, which the scope
        // above has just set.
        const AppStyle::ScrollColours colours = AppStyle::scrollColours(AppTheme::of(nullptr));

        QWidget window;
        window.resize(320, 300);
        auto *bar = new QScrollBar(Qt::Vertical, &window);
        // Makes a short thumb: its share of the track is about page step over range plus page
        // step, 100 / 1100 of 300 pixels or some 27 pixels, unless the style keeps it longer. The
        // point read 14 pixels from the top then lies within it, and the one 40 pixels above the
        // bottom lies on the track.
        bar->setRange(0, 1000);
        bar->setPageStep(100);
        bar->setGeometry(300, 0, 20, 300);
        auto *box = new QCheckBox(QStringLiteral("Tick"), &window);
        box->setChecked(true);
        box->move(10, 10);
        box->adjustSize();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();

        // The thumb sits at the top (value 0), the track is below it.
        const QColor thumb = shot.pixelColor(bar->geometry().center().x(), bar->geometry().top() + 14);
        const QColor track = shot.pixelColor(bar->geometry().center().x(), bar->geometry().bottom() - 40);
        // Relative luminance as the WCAG contrast rules define it: each channel is turned from its
        // sRGB value into linear light and weighted, green counting most. Black gives 0 and white
        // gives 1.
        auto luminance = [](const QColor &c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double a = luminance(thumb), b = luminance(track);
        // The lighter colour goes on top, so the ratio is the same whether the thumb is darker or
        // lighter than its track. It runs from 1 for equal colours to 1.05 / 0.05 = 21 for black
        // on white.
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(
            contrast >= 3.0,
            qPrintable(
                QStringLiteral("thumb %1 on track %2: %3:1").arg(thumb.name(), track.name()).arg(contrast, 0, 'f', 2)));
        // Adds up the differences of the three channels, so 8 in each just passes (24) and 25 in a
        // single one fails. This leaves room for smoothing and rounding, but not for another
        // colour of the theme.
        auto near = [](const QColor &x, const QColor &y) {
            return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue()) <= 24;
        };
        // The style hands out its scroll colours as text, which QColor parses here and the message
        // prints as it is.
        QVERIFY2(near(thumb, QColor(colours.thumb)), qPrintable(thumb.name() + QStringLiteral(" ") + colours.thumb));
        QVERIFY2(near(track, QColor(colours.track)), qPrintable(track.name() + QStringLiteral(" ") + colours.track));

        // Asks the style itself where it puts the box within the check box. The option has to be
        // filled from the widget first, as it carries the rectangle and state the style works
        // from.
        QStyleOptionButton option;
        option.initFrom(box);
        option.state |= QStyle::State_On;
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // An empty rectangle would send the probe below to a point that has nothing to do with the
        // box, so this is settled first.
        QVERIFY(!indicator.isEmpty());
        // The rectangle is in the check box's coordinates and the picture in the window's, hence
        // the mapping. Three pixels in from the corner is meant to hit the fill, inside the edge
        // and away from the tick in the middle.
        const QColor ticked = shot.pixelColor(box->mapTo(&window, QPoint(indicator.left() + 3, indicator.top() + 3)));
        QVERIFY2(near(ticked, QColor::fromRgba(KivoColors::accent)), qPrintable(ticked.name()));

        // A child on the stack has to be declared after its parent: it is then destroyed first and
        // takes itself off the window, which would otherwise try to delete it.
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QWidget *backdrop = nullptr;
        // The backdrop may appear a moment after the dialog, so the lookup is repeated until it
        // gives a visible widget. The assignment inside the condition keeps the pointer for the
        // two checks that follow.
        QTRY_VERIFY((backdrop = AppStyle::backdropOf(&dialog)) && backdrop->isVisible());
        QCOMPARE(backdrop->parentWidget(), &window);
        // It belongs to the window under the dialog and covers all of it, from the window's own
        // origin.
        QCOMPARE(backdrop->geometry(), window.rect());
        dialog.hide();
        // Hiding the dialog is enough to take the backdrop away; the dialog itself still exists at
        // this point.
        QTRY_VERIFY(!AppStyle::backdropOf(&dialog));
    }

    // Buttons of one kind look alike wherever a screen puts them: an "add" floating over a list
    // is the primary button, one adding a line is the secondary button.
    void buttonsOfOneKindLookAlike_data()
    {
        // The kind is the look that serves as the model, and the look is the one that must come
        // out the same.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<AppStyle::Look>("kind");
        QTest::addColumn<AppStyle::Look>("look");
        using L = AppStyle::Look;
        // Each pair is tried in both themes, since two looks could agree in one and differ in the
        // other.
        for (bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s: floating button as primary", theme) << dark << L::filledButton << L::floatingButton;
            QTest::addRow("%s: floating pill as primary", theme) << dark << L::filledButton << L::floatingPill;
            QTest::addRow("%s: adding a line as secondary", theme) << dark << L::outlineButton << L::dashedButton;
        }
    }
    // Builds two buttons that differ in nothing but their look and compares their whole pictures,
    // which covers fill, edge, corners and text at once.
    void buttonsOfOneKindLookAlike()
    {
        QFETCH(bool, dark);
        QFETCH(AppStyle::Look, kind);
        QFETCH(AppStyle::Look, look);
        const ThemeScope theme(dark);
        QWidget window;
        window.resize(460, 100);
        // Text and size are fixed here because the pictures are compared pixel by pixel: a button
        // of another size or caption would differ for reasons that have nothing to do with its
        // look.
        const auto make = [&window](AppStyle::Look marked, int x) {
            auto *button = new QPushButton(QStringLiteral("Add product"), &window);
            AppStyle::mark(button, marked);
            button->setGeometry(x, 20, 200, 56);
            return button;
        };
        // The model takes up x 10 to 209 and the other starts at 240, so neither overlaps the
        // other.
        QPushButton *model = make(kind, 10);
        QPushButton *other = make(look, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The font is compared first, so that a wrong size or weight is reported as such and not
        // just as two pictures that differ.
        QCOMPARE(other->font().pixelSize(), model->font().pixelSize());
        QCOMPARE(other->font().weight(), model->font().weight());
        QVERIFY2(other->grab().toImage() == model->grab().toImage(),
                 qPrintable(QString::fromLatin1(AppStyle::lookName(look)) + QStringLiteral(" differs from ") +
                            QString::fromLatin1(AppStyle::lookName(kind))));
    }

    // An icon whose menu drops at a tap (the ⋮ of a page, the devices menu) shows its icon
    // alone, as the same icon without a menu does: no arrow beside it.
    void menuIconsShowNoArrow_data()
    {
        // A flat tool button draws its frame only under the mouse, a raised one has it at rest
        // too, so the two rows take different ways through the style's drawing.
        QTest::addColumn<bool>("autoRaise");
        QTest::newRow("flat") << true;
        QTest::newRow("raised") << false;
    }
    // The button without a menu is the reference. Both get the same icon, size and flatness, so
    // that the menu is the one thing that can make the pictures differ.
    void menuIconsShowNoArrow()
    {
        QFETCH(bool, autoRaise);
        QWidget window;
        window.resize(200, 80);
        const auto make = [&window, autoRaise](int x) {
            auto *button = new QToolButton(&window);
            QPixmap dot(20, 20);
            dot.fill(Qt::black);
            button->setIcon(QIcon(dot));
            button->setIconSize(QSize(20, 20));
            button->setAutoRaise(autoRaise);
            button->setGeometry(x, 10, 44, 44);
            return button;
        };
        QToolButton *plain = make(10);
        QToolButton *withMenu = make(80);
        // In this mode a press anywhere on the button opens the menu. Qt's own styles mark such a
        // button with a small arrow, which is what must not show here.
        withMenu->setPopupMode(QToolButton::InstantPopup);
        // The button is passed as the menu's parent because setMenu() does not take ownership;
        // without it nobody would delete the menu.
        withMenu->setMenu(new QMenu(withMenu));
        withMenu->menu()->addAction(QStringLiteral("Scan"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(withMenu->grab().toImage() == plain->grab().toImage(), "an arrow shows beside the menu's icon");
    }

    // The choice boxes, calendars and tables screens take from Qt wear the application's look,
    // not the desktop's: a choice box and a table are rounded like the fields and cards (their
    // corners show the window under them), a table's column names sit on the theme's fill, and
    // a calendar shows its days without week numbers and its month arrows in the text colour.
    void choicesCalendarsAndTablesWearTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Puts a choice box, a table and a calendar side by side and reads chosen pixels from one
    // picture of the window. Rounded corners are told from square ones by the window's colour
    // showing through them, so the window is given a colour that no look uses.
    void choicesCalendarsAndTablesWearTheTheme()
    {
        QFETCH(bool, dark);
        const ThemeScope theme(dark);
        const KivoThemeData &colours = AppTheme::of(nullptr);
        QWidget window;
        window.resize(700, 320);
        // Changes a copy of the window's palette and only its window role, so the other colours
        // remain those of the theme under test.
        QPalette under = window.palette();
        under.setColor(QPalette::Window, QColor::fromRgba(kUnder));
        window.setPalette(under);
        window.setAutoFillBackground(true);
        auto *box = new QComboBox(&window);
        box->addItems({QStringLiteral("Not mapped"), QStringLiteral("Column 1")});
        box->setGeometry(10, 10, 220, 40);
        // One of the four cells gets an item and the rest stay empty. The table owns the item once
        // it is set.
        auto *table = new QTableWidget(2, 2, &window);
        table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Price")});
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Tea")));
        table->setGeometry(10, 70, 300, 200);
        auto *calendar = new QCalendarWidget(&window);
        calendar->setGeometry(330, 10, 340, 280);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        auto near = [](const QColor &x, const QColor &y) {
            return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue()) <= 24;
        };
        const QColor underColour = QColor::fromRgba(kUnder);
        // One pixel in from the corner, at (11, 11): inside the widget's rectangle but outside the
        // curve of a rounded corner. A square box would show its edge or fill here.
        const QColor boxCorner = shot.pixelColor(box->geometry().topLeft() + QPoint(1, 1));
        QVERIFY2(near(boxCorner, underColour), qPrintable(QStringLiteral("choice box corner ") + boxCorner.name()));
        // Four pixels below the top edge, which is past the border and above the line of text.
        const QColor boxFill = shot.pixelColor(box->geometry().center().x(), box->geometry().top() + 4);
        QVERIFY2(near(boxFill, colours.scheme.surface), qPrintable(QStringLiteral("choice box ") + boxFill.name()));
        const QColor tableCorner = shot.pixelColor(table->geometry().topLeft());
        QVERIFY2(near(tableCorner, underColour), qPrintable(QStringLiteral("table corner ") + tableCorner.name()));
        const QHeaderView *header = table->horizontalHeader();
        // Near the right end of the first column's heading and close to its top, so that the point
        // misses both the heading's text and the line between the columns. Section sizes are in
        // the header's coordinates, hence the mapping to the window.
        const QPoint inHeader = header->mapTo(&window, QPoint(header->sectionSize(0) - 6, 4));
        const QColor headerFill = shot.pixelColor(inHeader);
        QVERIFY2(near(headerFill, QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::fillLight)),
                 qPrintable(QStringLiteral("column names on ") + headerFill.name()));
        // The test sets neither this nor the grid on the calendar, so both must come from the
        // application's look.
        QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QVERIFY(!calendar->isGridVisible());
        // The month arrows are chevrons in the text colour, not the desktop style's green arrows.
        for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            // These are the names Qt gives the calendar's own arrow buttons, as there is no public
            // access to them. The lookup returns null if a name does not match, so it is checked
            // before use.
            auto *arrow = calendar->findChild<QToolButton *>(QLatin1String(name));
            QVERIFY(arrow);
            // Reads the icon itself rather than a picture of the button, which leaves the button's
            // background out. The pixel ratio of 2.0 gives a picture of 40 by 40 pixels for an
            // icon of 20 by 20.
            const QImage drawn = arrow->icon().pixmap(QSize(20, 20), 2.0).toImage();
            int inText = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    // Skips empty pixels and the soft rim of the strokes, where little of the
                    // colour is left to judge.
                    if (c.alpha() < 200)
                        continue;
                    QVERIFY2(near(c, colours.textColor),
                             qPrintable(QLatin1String(name) + QStringLiteral(" ") + c.name()));
                    ++inText;
                }
            // An icon that is blank or very faint would pass the loop above without a single
            // comparison, so a minimum of drawn pixels is required as well.
            QVERIFY2(inText > 10, name);
        }
        // Also keeps the picture for a person to look at, one file for each theme. The path has to
        // be writable, as a failed save fails the test.
        QVERIFY(window.grab().save(QDir(buildScreenshotDir(QStringLiteral("look")))
                                       .filePath(QStringLiteral("stock-controls-%1.png")
                                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")))));
    }

    // A control shows that it has the focus only when a key brought it there: a click on a
    // chip, a switch or the back button draws it as it was, Tab draws its focus ring.
    void focusFramesFollowTheKeyboard_data()
    {
        // The strings choose which control the test builds. The last one, the switch, is what the
        // test's final branch builds for any name it does not recognise.
        QTest::addColumn<QString>("control");
        QTest::newRow("a filter chip") << "filterChip";
        QTest::newRow("a chip button") << "chipButton";
        QTest::newRow("the back button") << "back";
        QTest::newRow("a switch") << "switch";
    }
    // Compares pictures of one control in four situations: without focus, focused by Tab, after a
    // click while focused, and focused by the click itself. Each picture is taken at rest, because
    // a ring caught halfway through its fade would match neither state.
    void focusFramesFollowTheKeyboard()
    {
        QFETCH(QString, control);
        QWidget window;
        window.resize(320, 120);
        // Created before the control under test, so it comes first in the tab order and one Tab
        // leads from it to the control. It is also the place the focus is sent to whenever the
        // control has to lose it.
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        before->setGeometry(10, 10, 100, 36);
        QWidget *shown = nullptr;
        if (control == QLatin1String("filterChip")) {
            shown = new KivoFilterChip(
                QStringLiteral("Phones"), false, [] {}, &window);
        } else if (control == QLatin1String("chipButton")) {
            auto *chip = new QPushButton(QStringLiteral("Phones"), &window);
            AppStyle::mark(chip, AppStyle::Look::chip);
            shown = chip;
        } else if (control == QLatin1String("back")) {
            shown = new KivoBackButton([] {}, &window);
        } else {
            shown = new KivoSwitch(&window);
        }
        shown->move(140, 20);
        shown->adjustSize();
        window.show();
        // Waits for an active window, not just a visible one, since keyboard focus is given within
        // the active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(waitAtRest(&window));
        const auto picture = [shown] { return pictureAtRest(shown); };

        // The reference without a frame, used for the Tab check alone. It is of no use after the
        // click, which may have changed the control's state.
        const QImage unfocused = picture();
        // Tab brings the focus, and its frame.
        before->setFocus(Qt::OtherFocusReason);
        // A real key press, not a call to setFocus(), so that the focus arrives the way the user's
        // keyboard would bring it.
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(shown->hasFocus());
        QVERIFY2(picture() != unfocused, "Tab draws no focus frame");
        // A click puts the frame away (a switch turns, too): it looks as it does with the focus
        // elsewhere.
        QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->rect().center());
        // Taken while the control still has the focus from Tab. It is compared with a picture made
        // after the focus has gone, in the same state: a switch that was turned on by the click is
        // on in both pictures, so only a frame can make them differ.
        const QImage clicked = picture();
        // Neither a Tab nor a mouse reason, so sending the focus away does not itself count as
        // keyboard use.
        before->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!shown->hasFocus());
        QVERIFY2(clicked == picture(), "a click leaves the focus frame drawn");
        // A click that brings the focus (where a click does) draws none either.
        if (shown->focusPolicy() & Qt::ClickFocus) {
            QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->rect().center());
            QTRY_VERIFY(shown->hasFocus());
            // The control had lost the focus before this click, so the click is what brought it. A
            // switch has turned once more, which is why the comparison again uses a fresh picture
            // without focus.
            const QImage focusedByClick = picture();
            before->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(!shown->hasFocus());
            QVERIFY2(focusedByClick == picture(), "a click draws a focus frame");
        }
    }

    // A screen that rebuilds after a click hides the button that was clicked, and Qt passes the
    // focus on to the next control as if by Tab. That is still the mouse's doing: the control
    // that takes the focus draws no frame. After a real Tab, the same hand-over draws one.
    void aFocusPassedOnAfterAClickDrawsNoFrame_data()
    {
        // Two controls, each reached by mouse and by keyboard. The rows with Return guard against
        // a cure that is too strong, one that would drop the frame for keyboard users as well.
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("the back button, after a click") << "back" << false;
        QTest::newRow("a button, after a click") << "button" << false;
        QTest::newRow("the back button, after Return") << "back" << true;
        QTest::newRow("a button, after Return") << "button" << true;
    }
    // The clicked button hides itself in its own handler, and Qt then moves the focus on to the
    // next widget in the tab order. Whether a frame belongs there depends on how the button was
    // pressed, not on the reason Qt gives for the hand-over, which is the same in both cases.
    void aFocusPassedOnAfterAClickDrawsNoFrame()
    {
        QFETCH(QString, next);
        QFETCH(bool, byKeys);
        QWidget window;
        window.resize(420, 120);
        // The two branches create different classes, so each is cast to QWidget to give the
        // expression one type.
        QWidget *shown = next == QLatin1String("back") ? static_cast<QWidget *>(new KivoBackButton([] {}, &window))
                                                       : static_cast<QWidget *>(new KivoButton(
                                                             QStringLiteral("Done"), [] {}, &window));
        shown->setGeometry(20, 20, 120, 44);
        auto *clicked = new KivoButton(QStringLiteral("Import"), {}, &window);
        clicked->setGeometry(200, 20, 160, 44);
        // Set after construction because the handler needs the pointer to the button it hides,
        // which does not exist until the constructor has returned.
        clicked->setOnPressed([clicked] { clicked->hide(); });
        // Creation order would put the shown control before the clicked one. This places it right
        // after, so that it is the next in line when the clicked button disappears.
        QWidget::setTabOrder(clicked, shown);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(waitAtRest(&window));
        const auto picture = [shown] { return pictureAtRest(shown); };
        clicked->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(clicked->hasFocus());
        // The reference for both outcomes: the focus is on the other button, so the control is
        // drawn without a frame.
        const QImage unfocused = picture();

        // Both ways press the same button and run the same handler, so the rows differ in the
        // input device and nothing else.
        if (byKeys) {
            clicked->setFocus(Qt::TabFocusReason);
            QTest::keyClick(clicked, Qt::Key_Return);
        } else {
            QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, clicked->rect().center());
        }
        QTRY_VERIFY(clicked->isHidden());
        // The focus must have arrived before any picture counts. Without this check a control that
        // was never focused would pass the mouse rows for the wrong reason.
        QTRY_VERIFY(shown->hasFocus());
        // First the style's own answer, then the picture: a right answer that is not drawn, or a
        // frame drawn in spite of the answer, is caught by the comparison below.
        QCOMPARE(AppStyle::showsFocusFrame(shown), byKeys);
        if (byKeys)
            QVERIFY2(picture() != unfocused, "the keyboard's hand-over draws no focus frame");
        else
            QVERIFY2(picture() == unfocused, "a click's hand-over draws a focus frame");
    }

    // Widgets a screen marks with a look wear it from the one application style, in the
    // colours of the current theme, also when the mark comes after the widget was shown.
    // Each look in each theme: the marked widget's text colour (a frame's fill where it has one,
    // an outline's edge where it has none) and, where the look sets them, its font's pixel size
    // and weight (0 where it leaves them). A look that dresses two kinds of widget is also tried
    // on its other kind (a label for a panel, a check box for a label's look).
    void markedWidgetsWearTheirLook_data()
    {
        // The flag for a late mark moves the marking to after the window is shown. The checked
        // flag is used by the toggle chip, and the other kind picks a second sort of widget for a
        // look that dresses two. The expected colour may be translucent, and the test then mixes
        // it with the window's colour itself.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<AppStyle::Look>("look");
        QTest::addColumn<bool>("markedLate");
        QTest::addColumn<QRgb>("expected");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("otherKind");
        using L = AppStyle::Look;
        // The whole list is added once for each theme, so a new row is tested in light and dark
        // without further work.
        for (bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            // Colours that depend on the theme are chosen here, once for each pass. Rows that name
            // a KivoColors value directly expect it in both themes.
            const QRgb text = dark ? KivoColors::textDark : KivoColors::textLight;
            const QRgb border = dark ? KivoColors::borderDark : KivoColors::borderLight;
            const QRgb surface = dark ? KivoColors::surfaceDark : KivoColors::surfaceLight;
            // Adds one row under a name that starts with the theme, such as "dark card". The
            // defaults suit a look that sets no font: a size or weight of 0 is not checked, and
            // neither special flag is set.
            auto row = [&](const char *name, L look, bool late, QRgb expected, int pixelSize = 0, int weight = 0,
                           bool checked = false, bool otherKind = false) {
                QTest::addRow("%s %s", theme, name)
                    << dark << look << late << expected << pixelSize << weight << checked << otherKind;
            };
            row("text button", L::textButton, false, KivoColors::accent);
            row("text button marked late", L::textButton, true, KivoColors::accent);
            row("quiet text button", L::quietTextButton, false, KivoColors::secondaryText);
            // Size and weight are given together here, so the look is held to a 15 pixel font of
            // weight 600 as well as to its colour.
            row("dashed button", L::dashedButton, false, KivoColors::accent, 15, 600);
            row("caption", L::caption, false, KivoColors::secondaryText);
            row("faint", L::faint, true, KivoColors::muted);
            row("divider", L::divider, false, border);
            row("sheet field", L::sheetField, false, text);
            row("divider marked late", L::divider, true, border);
            row("small caption", L::smallCaption, false, KivoColors::secondaryText, 12);
            row("small faint", L::smallFaint, false, KivoColors::muted, 12);
            row("small faint marked late", L::smallFaint, true, KivoColors::muted, 12);
            row("error text", L::errorText, false, KivoColors::failure, 12);
            row("field label", L::fieldLabel, false, text, 0, 600);
            row("strong label", L::strongLabel, false, text, 0, 700);
            row("card title", L::cardTitle, false, text, 15, 700);
            row("section title", L::sectionTitle, false, text, 16, 700);
            row("heading", L::heading, false, text, 18, 700);
            row("heading marked late", L::heading, true, text, 18, 700);
            row("group caption", L::groupCaption, false, text, 11, 700);
            row("quiet group caption", L::quietGroupCaption, false, KivoColors::secondaryText, 11, 700);
            row("quiet label", L::quietLabel, false, KivoColors::secondaryText, 0, 600);
            row("quiet label marked late", L::quietLabel, true, KivoColors::secondaryText, 0, 600);
            row("card", L::card, false, surface);
            row("tile", L::tile, false, surface);
            row("tile marked late", L::tile, true, surface);
            row("outlined tile", L::outlinedTile, false, border);
            row("danger text button", L::dangerTextButton, false, KivoColors::failure, 0, 600);
            row("danger text button marked late", L::dangerTextButton, true, KivoColors::failure, 0, 600);
            row("tiny faint", L::tinyFaint, false, KivoColors::muted, 11);
            row("chip", L::chip, false, border);
            row("chip marked late", L::chip, true, border);
            row("chosen chip", L::chosenChip, false, KivoColors::white, 0, 600);
            // A translucent fill: the amber over the window's own colour.
            row("warning panel", L::warningPanel, false, KivoColors::withAlpha(KivoColors::warning, 26));
            row("warning panel marked late", L::warningPanel, true, KivoColors::withAlpha(KivoColors::warning, 26));
            // A toggle chip's edge: the border colour, the accent once checked.
            row("toggle chip", L::toggleChip, false, border);
            row("toggle chip checked", L::toggleChip, false, KivoColors::accent, 0, 0, true);
            row("toggle chip checked, marked late", L::toggleChip, true, KivoColors::accent, 0, 0, true);
            // The tint is stronger on dark: an alpha of 41 is about 16 percent of the accent, 26
            // about 10 percent.
            row("tinted icon button", L::tintedIconButton, false,
                KivoColors::withAlpha(KivoColors::accent, dark ? 41 : 26));
            row("tinted icon button marked late", L::tintedIconButton, true,
                KivoColors::withAlpha(KivoColors::accent, dark ? 41 : 26));
            row("failure text", L::failureText, false, KivoColors::failure);
            row("failure text marked late", L::failureText, true, KivoColors::failure);
            // The page's colour over a window painted in another.
            row("page", L::page, false, dark ? KivoColors::pageDark : KivoColors::pageLight);
            row("page marked late", L::page, true, dark ? KivoColors::pageDark : KivoColors::pageLight);
            // An option row's edge: the border colour, the accent once chosen.
            row("option row", L::optionRow, false, border);
            row("chosen option row", L::chosenOptionRow, false, KivoColors::accent);
            row("chosen option row marked late", L::chosenOptionRow, true, KivoColors::accent);
            row("accent panel", L::accentPanel, false, KivoColors::withAlpha(KivoColors::accent, 20));
            row("accent panel marked late", L::accentPanel, true, KivoColors::withAlpha(KivoColors::accent, 20));
            // A flat button shows the window under it, in its middle and on its edge.
            row("flat button", L::flatButton, false, kUnder);
            row("flat button marked late", L::flatButton, true, kUnder);
            // An outlined field's edge: the border colour.
            row("outlined field", L::outlinedField, false, border);
            row("outlined field marked late", L::outlinedField, true, border);
            row("success figure", L::successFigure, false, KivoColors::success, 0, 700);
            row("success figure marked late", L::successFigure, true, KivoColors::success, 0, 700);
            // A translucent fill: the information colour over the window's own colour.
            row("info panel", L::infoPanel, false, KivoColors::withAlpha(KivoColors::information, dark ? 46 : 20));
            row("info panel marked late", L::infoPanel, true,
                KivoColors::withAlpha(KivoColors::information, dark ? 46 : 20));
            row("field label on a check box", L::fieldLabel, false, text, 0, 600, false, true);
            // A translucent fill: the failure colour over the window's own colour; on a label, its
            // text bold in the failure colour.
            row("failure panel", L::failurePanel, false, KivoColors::withAlpha(KivoColors::failure, dark ? 41 : 20));
            row("failure panel marked late", L::failurePanel, true,
                KivoColors::withAlpha(KivoColors::failure, dark ? 41 : 20));
            // The same look as in the two rows above, but a label is judged by its text. The
            // expected value is therefore the full colour and a weight, not the pale fill of the
            // panel.
            row("failure panel on a label", L::failurePanel, false, KivoColors::failure, 0, 600, false, true);
            row("info chip", L::infoChip, false, KivoColors::information, 0, 600);
            row("info chip marked late", L::infoChip, true, KivoColors::information, 0, 600);
            row("warning chip", L::warningChip, false, KivoColors::warning, 0, 600);
            row("warning chip marked late", L::warningChip, true, KivoColors::warning, 0, 600);
            row("failure chip", L::failureChip, false, KivoColors::failure, 0, 600);
            row("failure chip marked late", L::failureChip, true, KivoColors::failure, 0, 600);
            row("success chip", L::successChip, false, KivoColors::success, 0, 600);
            row("success chip marked late", L::successChip, true, KivoColors::success, 0, 600);
            // A dashed edge in the border colour; on a label, its text in the secondary colour.
            row("dashed panel", L::dashedPanel, false, border);
            row("dashed panel marked late", L::dashedPanel, true, border);
            row("dashed panel on a label", L::dashedPanel, false, KivoColors::secondaryText, 0, 0, false, true);
            // A plain tool button shows the window under it, in its middle and on its edge.
            row("plain tool button", L::plainToolButton, false, kUnder);
            row("plain tool button marked late", L::plainToolButton, true, kUnder);
            row("photo pill", L::photoPill, false, KivoColors::white, 0, 600);
            row("photo pill marked late", L::photoPill, true, KivoColors::white, 0, 600);
            // Text in the theme's colour, in a font whose letters all have one width.
            row("serial text", L::serialText, false, text);
            row("serial text marked late", L::serialText, true, text);
            row("failure figure", L::failureFigure, false, KivoColors::failure, 0, 700);
            row("failure figure marked late", L::failureFigure, true, KivoColors::failure, 0, 700);
            // A translucent fill: the success colour over the window's own colour.
            row("success panel", L::successPanel, false, KivoColors::withAlpha(KivoColors::success, dark ? 41 : 20));
            row("success panel marked late", L::successPanel, true,
                KivoColors::withAlpha(KivoColors::success, dark ? 41 : 20));
            // Text in a colour at the label's own size and weight (set on it before it is marked).
            row("info text", L::infoText, false, KivoColors::information, 12);
            row("info text marked late", L::infoText, true, KivoColors::information, 0, 700);
            // For these looks the size and weight are what the test gives the label before marking
            // it. Unusual pairs such as 24 and 800 would expose a look that puts a font of its own
            // in place.
            row("warning text", L::warningText, false, KivoColors::warning, 24, 800);
            row("warning text marked late", L::warningText, true, KivoColors::warning, 12);
            row("accent figure", L::accentFigure, false, KivoColors::accent, 0, 700);
            row("accent figure marked late", L::accentFigure, true, KivoColors::accent, 0, 700);
            // A filled button's fill in its middle; tried on a button with text, its text's colour,
            // size and weight.
            const QRgb fill = dark ? KivoColors::fillDark : KivoColors::fillLight;
            row("filled button", L::filledButton, false, KivoColors::accent);
            row("filled button marked late", L::filledButton, true, KivoColors::accent);
            row("filled button's text", L::filledButton, false, KivoColors::white, 15, 600, false, true);
            row("danger button", L::dangerButton, false, KivoColors::failure);
            row("danger button marked late", L::dangerButton, true, KivoColors::failure);
            row("danger button's text", L::dangerButton, false, KivoColors::white, 15, 600, false, true);
            row("quiet button", L::quietButton, false, fill);
            row("quiet button marked late", L::quietButton, true, fill);
            row("quiet button's text", L::quietButton, false, text, 15, 600, false, true);
            row("clearing button", L::clearingButton, false, fill);
            row("clearing button's text", L::clearingButton, false, KivoColors::failure, 15, 600, false, true);
            row("clearing button's text marked late", L::clearingButton, true, KivoColors::failure, 15, 600, false,
                true);
            // White on a page dark in any theme.
            row("on-dark title", L::onDarkTitle, false, KivoColors::white, 0, 700);
            row("on-dark title marked late", L::onDarkTitle, true, KivoColors::white, 0, 700);
            // The alpha of 153, or 60 percent, is part of the text colour itself. It is read back
            // from the palette and not mixed with a background.
            row("on-dark text", L::onDarkText, false, KivoColors::withAlpha(KivoColors::white, 153));
            row("on-dark text marked late", L::onDarkText, true, KivoColors::withAlpha(KivoColors::white, 153));
            row("my bubble", L::myBubble, false, KivoColors::accent);
            row("my bubble marked late", L::myBubble, true, KivoColors::accent);
            row("their bubble", L::theirBubble, false, fill);
            row("their bubble marked late", L::theirBubble, true, fill);
            // A row button shows the window under it, in its middle and on its edge.
            row("row button", L::rowButton, false, kUnder);
            row("row button marked late", L::rowButton, true, kUnder);
            // Link buttons: text in their own colour.
            row("link button", L::linkButton, false, KivoColors::accent);
            row("link button marked late", L::linkButton, true, KivoColors::accent);
            row("info link button", L::infoLinkButton, false, KivoColors::information);
            row("danger link button", L::dangerLinkButton, false, KivoColors::failure);
            row("inline link", L::inlineLink, false, KivoColors::accent);
            row("info inline link", L::infoInlineLink, true, KivoColors::information);
            // Text in a colour at the label's own size and weight (set on it before it is marked).
            row("white text", L::whiteText, false, KivoColors::white, 10, 600);
            row("white text marked late", L::whiteText, true, KivoColors::white, 0, 600);
            row("success text", L::successText, false, KivoColors::success, 18, 700);
            row("success text marked late", L::successText, true, KivoColors::success, 12);
            row("accent text", L::accentText, false, KivoColors::accent);
            row("caution text", L::cautionText, false, KivoColors::warningDark, 0, 700);
            row("caution text marked late", L::cautionText, true, KivoColors::warningDark, 0, 700);
            // Dots and bars: their fill.
            row("accent dot", L::accentDot, false, KivoColors::accent);
            row("muted dot", L::mutedDot, false, KivoColors::muted);
            row("faint dot", L::faintDot, true, KivoColors::withAlpha(KivoColors::muted, 128));
            row("accent bar", L::accentBar, false, KivoColors::accent);
            row("failure bar", L::failureBar, true, KivoColors::failure);
            // The light theme's hairline in both themes.
            row("quiet bar", L::quietBar, false, KivoColors::borderLight);
            // A code box's text in the theme's colour.
            row("code box", L::codeBox, false, text);
            row("code box marked late", L::codeBox, true, text);
            // Tool buttons with text: its colour.
            row("accent tool button", L::accentToolButton, false, KivoColors::accent);
            row("caution link", L::cautionLink, true, KivoColors::warningDark);
            // Filled: the fill in the middle; with text, the text's colour, size and weight.
            row("WhatsApp button", L::whatsAppButton, false, KivoColors::whatsAppGreen);
            row("WhatsApp button's text", L::whatsAppButton, false, KivoColors::white, 15, 600, false, true);
            row("send button", L::sendButton, false, KivoColors::accent);
            row("send button marked late", L::sendButton, true, KivoColors::accent);
            // On the theme's fill.
            const QRgb themeFill = dark ? KivoColors::fillDark : KivoColors::fillLight;
            row("chat field", L::chatField, false, themeFill);
            row("chat field marked late", L::chatField, true, themeFill);
            row("fill band", L::fillBand, false, themeFill);
            row("fill band marked late", L::fillBand, true, themeFill);
            row("failure banner", L::failureBanner, false, KivoColors::failure);
            row("failure banner marked late", L::failureBanner, true, KivoColors::failure);
            row("information band", L::infoBand, false, KivoColors::information);
            row("information band marked late", L::infoBand, true, KivoColors::information);
            row("information band's text", L::infoBand, false, KivoColors::white, 0, 0, false, true);
            row("accent chip", L::accentChip, false, KivoColors::accent);
            row("accent chip marked late", L::accentChip, true, KivoColors::accent);
            // Black at an alpha of 10, about 4 percent, which darkens whatever lies under the tile
            // by a slight amount.
            row("held tile", L::heldTile, false, KivoColors::withAlpha(0xFF000000, 10));
            row("held tile marked late", L::heldTile, true, KivoColors::withAlpha(0xFF000000, 10));
            // The line takes its colour from a different role in each theme: the border colour on
            // dark, the fill colour on light.
            row("ruled row", L::ruledRow, false, dark ? KivoColors::borderDark : KivoColors::fillLight);
            row("ruled row marked late", L::ruledRow, true, dark ? KivoColors::borderDark : KivoColors::fillLight);
            // Round and pill buttons: the fill in the middle (a tint laid over the window's colour); with
            // text, the text's colour, size and weight.
            row("step button", L::stepButton, false, KivoColors::withAlpha(KivoColors::accent, 26));
            row("step button marked late", L::stepButton, true, KivoColors::withAlpha(KivoColors::accent, 26));
            row("step button's glyph", L::stepButton, false, KivoColors::accent, 22, 600, false, true);
            row("fill chip", L::fillChip, false, themeFill);
            row("fill chip marked late", L::fillChip, true, themeFill);
            row("fill chip's text", L::fillChip, false, text, 0, 0, false, true);
            row("tinted chip", L::tintedChip, false, KivoColors::withAlpha(KivoColors::accent, 31));
            row("tinted chip's text", L::tintedChip, false, KivoColors::accent, 0, 0, false, true);
            row("floating button", L::floatingButton, false, KivoColors::accent);
            row("floating button marked late", L::floatingButton, true, KivoColors::accent);
            row("floating button's text", L::floatingButton, false, KivoColors::white, 15, 600, false, true);
            row("floating pill", L::floatingPill, false, KivoColors::accent);
            row("floating pill's text", L::floatingPill, false, KivoColors::white, 15, 600, false, true);
            row("floating icon pill", L::floatingIconPill, false, surface);
            row("floating icon pill marked late", L::floatingIconPill, true, surface);
            // An alpha of 31 is about 12 percent of the failure colour. The text rows that follow
            // use the other kind of widget, with a caption, and expect the colour undiluted.
            row("tinted danger button", L::tintedDangerButton, false, KivoColors::withAlpha(KivoColors::failure, 31));
            row("tinted danger button's text", L::tintedDangerButton, false, KivoColors::failure, 15, 700, false, true);
            row("tinted danger button's text marked late", L::tintedDangerButton, true, KivoColors::failure, 15, 700,
                false, true);
            // Text buttons: their text's colour, size and weight.
            row("WhatsApp outline button", L::whatsAppOutlineButton, false, KivoColors::whatsAppGreen, 0, 600);
            row("WhatsApp outline button marked late", L::whatsAppOutlineButton, true, KivoColors::whatsAppGreen, 0,
                600);
            row("value button", L::valueButton, false, text, 0, 600);
            row("dialog button", L::dialogButton, false, KivoColors::accent, 0, 600);
            row("dialog button marked late", L::dialogButton, true, KivoColors::accent, 0, 600);
            row("quiet dialog button", L::quietDialogButton, false, KivoColors::secondaryText, 0, 600);
            row("danger dialog button", L::dangerDialogButton, false, KivoColors::failure, 0, 600);
            row("roomy link button", L::roomyLinkButton, false, KivoColors::accent);
            row("outline button", L::outlineButton, false, KivoColors::accent, 15, 600);
            row("outline button marked late", L::outlineButton, true, KivoColors::accent, 15, 600);
            row("danger outline button", L::dangerOutlineButton, false, KivoColors::failure, 15, 600);
            // Buttons that show the window under them, in their middle and on their edge.
            row("round icon button", L::roundIconButton, false, kUnder);
            row("round icon button marked late", L::roundIconButton, true, kUnder);
            row("small round icon button", L::smallRoundIconButton, false, kUnder);
            row("left flat button", L::leftFlatButton, false, kUnder);
            row("left flat button marked late", L::leftFlatButton, true, kUnder);
            // The theme's surface, over a window painted in another.
            row("surface", L::surface, false, surface);
            row("surface marked late", L::surface, true, surface);
            // The light theme's hairline in both themes.
            row("outlined code box", L::outlinedCodeBox, false, KivoColors::borderLight);
            row("outlined code box marked late", L::outlinedCodeBox, true, KivoColors::borderLight);
            row("spaced field", L::spacedField, false, text);
            row("spaced field marked late", L::spacedField, true, text);
            // Dark see-through round buttons over a photo or the camera's picture.
            row("photo close button", L::photoCloseButton, false, KivoColors::photoChip);
            row("large photo close button", L::largePhotoCloseButton, true, KivoColors::photoChip);
            // Black at an alpha of 97, about 38 percent, expected in both themes since what lies
            // beneath is a picture and not the theme.
            row("camera button", L::cameraButton, false, KivoColors::withAlpha(0xFF000000, 97));
            row("large camera button", L::largeCameraButton, true, KivoColors::withAlpha(0xFF000000, 97));
        }
    }
    // Sorts the look into groups, builds a widget of a fitting kind, marks it before or after
    // showing it, and then measures it in one of four ways: dashes along the top edge, a solid top
    // edge, a fill in the middle, or the text colour from the palette. Font checks follow for the
    // rows that ask for them. The groups decide both the widget and the measurement, so a new look
    // has to be entered in the right ones; a look in none of them is tried as a label and judged
    // by its text.
    void markedWidgetsWearTheirLook()
    {
        QFETCH(bool, dark);
        QFETCH(AppStyle::Look, look);
        QFETCH(bool, markedLate);
        QFETCH(QRgb, expected);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(bool, checked);
        QFETCH(bool, otherKind);
        const ThemeScope theme(dark);

        using L = AppStyle::Look;
        const bool filledButton = look == L::filledButton || look == L::dangerButton || look == L::quietButton ||
                                  look == L::clearingButton || look == L::whatsAppButton || look == L::stepButton ||
                                  look == L::fillChip || look == L::tintedChip || look == L::floatingButton ||
                                  look == L::floatingPill || look == L::floatingIconPill ||
                                  look == L::tintedDangerButton;
        // Buttons that show the window under them.
        const bool bare = look == L::flatButton || look == L::plainToolButton || look == L::rowButton ||
                          look == L::roundIconButton || look == L::smallRoundIconButton || look == L::leftFlatButton;
        // Looks for tool buttons that are tried without an icon. Two of them also belong to the
        // bare group above, and the branches below keep them out of the push buttons so that they
        // are built as tool buttons.
        const bool roundTool = look == L::tintedIconButton || look == L::plainToolButton || look == L::sendButton ||
                               look == L::roundIconButton || look == L::photoCloseButton ||
                               look == L::largePhotoCloseButton || look == L::cameraButton ||
                               look == L::largeCameraButton;
        // Looks judged by a pixel of the window's picture. The other kind is left out, as its text
        // is what is measured. An outlined tile is here too, but is read at its left edge.
        const bool frame =
            !otherKind &&
            (look == L::divider || look == L::card || look == L::tile || look == L::outlinedTile ||
             look == L::warningPanel || look == L::tintedIconButton || look == L::page || look == L::accentPanel ||
             look == L::flatButton || look == L::infoPanel || look == L::failurePanel || look == L::plainToolButton ||
             look == L::successPanel || filledButton || look == L::myBubble || look == L::theirBubble ||
             look == L::rowButton || look == L::accentDot || look == L::mutedDot || look == L::faintDot ||
             look == L::accentBar || look == L::failureBar || look == L::quietBar || look == L::sendButton ||
             look == L::chatField || look == L::fillBand || look == L::failureBanner || look == L::infoBand ||
             look == L::heldTile || bare || roundTool || look == L::surface);
        // Push buttons judged by the colour of their caption. They need text and their natural
        // size, unlike the filled ones, which are stretched and left blank.
        const bool button = look == L::textButton || look == L::quietTextButton || look == L::dashedButton ||
                            look == L::dangerTextButton || look == L::chosenChip || look == L::linkButton ||
                            look == L::infoLinkButton || look == L::dangerLinkButton || look == L::inlineLink ||
                            look == L::infoInlineLink || look == L::whatsAppOutlineButton || look == L::valueButton ||
                            look == L::dialogButton || look == L::quietDialogButton || look == L::dangerDialogButton ||
                            look == L::roomyLinkButton || look == L::outlineButton || look == L::dangerOutlineButton;
        // Looks judged by their top edge. The dashed panel is listed for its frame form but has a
        // measurement of its own, which is tried before this group's.
        const bool outlined = look == L::chip || look == L::toggleChip || look == L::optionRow ||
                              look == L::chosenOptionRow || look == L::outlinedField || look == L::accentChip ||
                              look == L::ruledRow || look == L::outlinedCodeBox ||
                              (look == L::dashedPanel && !otherKind);
        QWidget window;
        window.resize(320, 120);
        if (look == L::page || bare || look == L::surface) {
            // A colour of its own under the marked widget, so that what shows is the look's.
            QPalette under = window.palette();
            under.setColor(QPalette::Window, QColor::fromRgba(kUnder));
            window.setPalette(under);
            window.setAutoFillBackground(true);
        }
        QWidget *marked = nullptr;
        // The order of these branches matters, since several looks belong to more than one group.
        // The other kind is settled first, then looks that need a certain class, and the general
        // branches for tool buttons and frames come after them.
        if (otherKind && look == L::fieldLabel) {
            marked = new QCheckBox(QStringLiteral("Track"), &window);
            marked->move(10, 10);
        } else if (otherKind && filledButton) {
            marked = new QPushButton(QStringLiteral("Save"), &window);
            marked->move(10, 10);
        } else if (otherKind) {
            marked = new QLabel(QStringLiteral("Nothing yet"), &window);
            marked->move(10, 10);
        } else if (look == L::dashedPanel) {
            marked = new QFrame(&window);
            marked->setGeometry(10, 20, 300, 80);
        } else if ((bare && look != L::plainToolButton && look != L::roundIconButton) || filledButton) {
            // Its fill shows in its middle, where no text is.
            marked = new QPushButton(&window);
            // A button of 300 by 80 at (10, 20) has its centre at (159, 59), far from its rounded
            // ends.
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::chatField) {
            marked = new QPlainTextEdit(&window);
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::fillBand || look == L::infoBand) {
            // Its fill shows in its middle, below and above its line of text.
            marked = new QLabel(QStringLiteral("Closed"), &window);
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::accentToolButton || look == L::cautionLink) {
            auto *tool = new QToolButton(&window);
            tool->setText(QStringLiteral("Manage"));
            tool->move(10, 10);
            marked = tool;
        } else if (look == L::codeBox) {
            marked = new QLineEdit(QStringLiteral("4"), &window);
            marked->move(10, 10);
        } else if (roundTool) {
            // Its fill shows in its middle, where no icon is.
            marked = new QToolButton(&window);
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::divider) {
            marked = new QFrame(&window);
            // Only 4 pixels high, as a divider is thin. The probe in its middle falls on the
            // second of its rows.
            marked->setGeometry(10, 50, 300, 4);
        } else if (frame) {
            marked = new QFrame(&window);
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::outlinedField || look == L::outlinedCodeBox) {
            marked = new QLineEdit(QStringLiteral("Name"), &window);
            marked->setGeometry(10, 20, 200, 40);
        } else if (look == L::sheetField || look == L::spacedField) {
            marked = new QLineEdit(QStringLiteral("Name"), &window);
            marked->move(10, 10);
        } else if (button) {
            marked = new QPushButton(QStringLiteral("Edit"), &window);
            marked->move(10, 10);
        } else if (look == L::ruledRow) {
            marked = new QWidget(&window);
            marked->setGeometry(10, 20, 300, 80);
        } else if (look == L::chip || look == L::optionRow || look == L::chosenOptionRow || look == L::accentChip) {
            marked = new QPushButton(QStringLiteral("Text"), &window);
            marked->setGeometry(10, 20, 200, 40);
        } else if (look == L::toggleChip) {
            auto *toggle = new QToolButton(&window);
            toggle->setText(QStringLiteral("Screen"));
            // Has to come before setChecked(), which has no effect on a button that is not
            // checkable.
            toggle->setCheckable(true);
            toggle->setChecked(checked);
            toggle->setGeometry(10, 20, 200, 40);
            marked = toggle;
        } else {
            marked = new QLabel(QStringLiteral("Caption"), &window);
            marked->move(10, 10);
        }
        if (look == L::infoText || look == L::warningText || look == L::whiteText || look == L::successText ||
            look == L::accentText || look == L::cautionText) {
            // The font is set before the mark in both the early and the late rows. The font checks
            // at the end then show whether the look left it alone.
            QFont own = marked->font();
            // A 0 in the table means the label keeps its default, and QFont does not accept a
            // pixel size of 0.
            if (pixelSize)
                own.setPixelSize(pixelSize);
            if (weight)
                own.setWeight(QFont::Weight(weight));
            marked->setFont(own);
        }
        // Exactly one of the two calls to mark() runs. The early one tests that a look is in place
        // when the widget is first shown, the late one that a widget already polished by the style
        // is dressed again. Nothing waits after the late call, so a palette or font read below
        // must already carry the look.
        if (!markedLate)
            AppStyle::mark(marked, look);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (markedLate)
            AppStyle::mark(marked, look);
        // In focus this look wears an accent edge in place of its hairline, so the focus has to be
        // gone before the resting colour is measured.
        if (look == L::outlinedCodeBox) {
            marked->clearFocus(); // the window gives its only input the focus
            QTRY_VERIFY(!marked->hasFocus());
        }
        // The mark is kept on the widget as a property holding the look's name, not the enum's
        // number.
        QCOMPARE(marked->property(AppStyle::kLookProperty).toString(), QString::fromLatin1(AppStyle::lookName(look)));
        if (look == L::dashedPanel && !otherKind) {
            // Along its straight top edge, dashes of the outline's colour (laid thin over the
            // window's colour) with gaps of the window's colour between them.
            const QRect box = marked->geometry();
            const QImage shot = window.grab().toImage();
            const QColor under = window.palette().color(QPalette::Window);
            const QColor line = QColor::fromRgba(expected);
            double most = 0, least = 1;
            // Leaves out 20 pixels at each end, where the corners curve away from the top row.
            // With the geometry above this covers x 30 to 289.
            for (int x = box.left() + 20; x <= box.right() - 20; ++x) {
                const QColor at = shot.pixelColor(QPoint(x, box.top()));
                // How far the pixel has moved from the window's colour (0) to the line's (1),
                // taken from the sums of the channels. With F9FAFB under E5E7EB the sums are 750
                // and 695, so a pixel summing to 728 gives -22 / -55 = 0.4. The two colours must
                // have different sums, or this would divide by zero.
                const double share =
                    double(at.red() + at.green() + at.blue() - under.red() - under.green() - under.blue()) /
                    (line.red() + line.green() + line.blue() - under.red() - under.green() - under.blue());
                // Checks that a single channel lies where the share puts it, to within 3. Sums
                // alone could match for an unrelated colour, so each channel is tested separately.
                auto along = [share](int from, int to, int got) { return qAbs(from + share * (to - from) - got) <= 3; };
                QVERIFY2(along(under.red(), line.red(), at.red()) && along(under.green(), line.green(), at.green()) &&
                             along(under.blue(), line.blue(), at.blue()),
                         qPrintable(at.name() + QStringLiteral(" is not between ") + under.name() +
                                    QStringLiteral(" and ") + line.name()));
                most = std::max(most, share);
                least = std::min(least, share);
            }
            // Both ends are needed: a solid line never drops to 0.1 and fails on the least share,
            // while an absent line never reaches 0.4 and fails on the most.
            QVERIFY2(most >= 0.4 && least <= 0.1, qPrintable(QStringLiteral("%1 to %2").arg(least).arg(most)));
        } else if (outlined) {
            // Its straight top edge wears the outline's colour.
            const QRect box = marked->geometry();
            // Read in the middle of the top edge and compared exactly, so these outlines must be
            // drawn at full strength, without smoothing into the fill.
            const QColor edge = window.grab().toImage().pixelColor(QPoint(box.center().x(), box.top()));
            QCOMPARE(edge.name(), QColor::fromRgba(expected).name());
            if (look == L::outlinedCodeBox) {
                // A wrong code's boxes keep their hairline, in the failure colour; the box in focus
                // is edged twice as thick in the accent, wrong or not.
                const auto edgeAt = [&](int down) {
                    // Takes a new picture on each call, so the polling checks below see the box as
                    // it is at that moment. The argument counts pixels down from the top edge: 0
                    // is the edge itself, 1 the row under it.
                    return window.grab().toImage().pixelColor(QPoint(box.center().x(), box.top() + down)).name();
                };
                AppStyle::setErred(marked, true);
                QTRY_COMPARE(edgeAt(0), QColor::fromRgba(KivoColors::failure).name());
                // The second row must not be red, which keeps the error's edge at a single pixel.
                QVERIFY(edgeAt(1) != QColor::fromRgba(KivoColors::failure).name());
                marked->setFocus();
                QTRY_VERIFY(marked->hasFocus());
                // The box is still marked wrong at this point, so the accent shows that focus
                // takes precedence over the error. The next check finds it in the second row as
                // well.
                QTRY_COMPARE(edgeAt(0), QColor::fromRgba(KivoColors::accent).name());
                QCOMPARE(edgeAt(1), QColor::fromRgba(KivoColors::accent).name());
                AppStyle::setErred(marked, false);
                // Clearing the error while the box is focused must not disturb the focus edge.
                QCOMPARE(edgeAt(1), QColor::fromRgba(KivoColors::accent).name());
                marked->clearFocus();
                // With both the error and the focus gone, the hairline returns to the colour the
                // row started with.
                QTRY_COMPARE(edgeAt(0), QColor::fromRgba(expected).name());
            }
        } else if (frame) {
            const QRect box = marked->geometry();
            // An outline shows on its edge; a filled frame in its middle.
            const QPoint probe = look == L::outlinedTile ? QPoint(box.left(), box.center().y()) : box.center();
            const QImage shot = window.grab().toImage();
            const QColor fill = shot.pixelColor(probe);
            // For a look that shows the window through it, a clear middle is not enough, as a
            // border could still be drawn. The top edge has to show the window's colour too.
            if (bare)
                QCOMPARE(shot.pixelColor(QPoint(box.center().x(), box.top())).name(),
                         QColor::fromRgba(expected).name());
            QColor want = QColor::fromRgba(expected);
            if (want.alpha() < 255) {
                // Laid over the window's colour, to within a step of rounding.
                const QColor under = window.palette().color(QPalette::Window);
                const double a = want.alphaF();
                // The usual mix by alpha. The failure colour EF4444 at an alpha of 20 (0.078) over
                // F9FAFB gives 248, 236 and 237. Painting may round its steps differently, so the
                // check below allows 2 in each channel.
                want = QColor(qRound(want.red() * a + under.red() * (1 - a)),
                              qRound(want.green() * a + under.green() * (1 - a)),
                              qRound(want.blue() * a + under.blue() * (1 - a)));
                QVERIFY2(qAbs(fill.red() - want.red()) <= 2 && qAbs(fill.green() - want.green()) <= 2 &&
                             qAbs(fill.blue() - want.blue()) <= 2,
                         qPrintable(fill.name() + QStringLiteral(" instead of ") + want.name()));
            } else {
                // An opaque fill hides what is under it, so no rounding comes in and the colours
                // must be equal.
                QCOMPARE(fill.name(), want.name());
            }
        } else {
            // Text is judged by the palette and not by pixels, since the strokes of small letters
            // are smoothed and rarely show the pure colour. The foreground role differs between a
            // label and a button, so the widget is asked which one it uses.
            const QColor shown = marked->palette().color(marked->foregroundRole());
            QCOMPARE(shown.name(), QColor::fromRgba(expected).name());
            // The name compared above leaves the alpha out, so it is checked on its own. The
            // on-dark text depends on this, as it is white at an alpha of 153.
            QCOMPARE(shown.alpha(), qAlpha(expected));
        }
        // A second measurement for the status chips, whose text colour has been checked above. The
        // fill is not in the table but worked out from that same colour.
        if (look == L::infoChip || look == L::warningChip || look == L::failureChip || look == L::successChip) {
            // The pill is tinted with its text's colour (more strongly on dark), laid over the window's
            // colour: seen at its left end, before the text.
            const QRect box = marked->geometry();
            const QColor fill = window.grab().toImage().pixelColor(QPoint(box.left() + 5, box.center().y()));
            const QColor under = window.palette().color(QPalette::Window);
            const QColor tint = QColor::fromRgba(expected);
            const double a = dark ? 0.2 : 0.12;
            // For the failure chip on light, EF4444 at 0.12 over F9FAFB gives 248, 228 and 229. A
            // translucent fill is rounded while painting, hence the tolerance of 2.
            const QColor want(qRound(tint.red() * a + under.red() * (1 - a)),
                              qRound(tint.green() * a + under.green() * (1 - a)),
                              qRound(tint.blue() * a + under.blue() * (1 - a)));
            QVERIFY2(qAbs(fill.red() - want.red()) <= 2 && qAbs(fill.green() - want.green()) <= 2 &&
                         qAbs(fill.blue() - want.blue()) <= 2,
                     qPrintable(fill.name() + QStringLiteral(" instead of ") + want.name()));
        }
        // A 0 in the row makes no claim about the size, so looks that leave the font to the widget
        // are not held to a number. The weight below is treated the same way.
        if (pixelSize)
            QCOMPARE(marked->font().pixelSize(), pixelSize);
        if (weight)
            QCOMPARE(int(marked->font().weight()), weight);
        // Asks the font that was really matched, as a substitute for a fixed-width family could
        // have letters of varying width.
        if (look == L::serialText)
            QVERIFY(QFontInfo(marked->font()).fixedPitch());
        if (look == L::spacedField) {
            // The type is checked with the value: half a pixel between letters is meant, and as a
            // percentage 0.5 would collapse the text.
            QCOMPARE(marked->font().letterSpacingType(), QFont::AbsoluteSpacing);
            QCOMPARE(marked->font().letterSpacing(), 0.5);
        }
    }
};

// The class declares Q_OBJECT inside a source file, so its generated meta-object code is included
// at the end, after the class it refers to. Without it the test slots could not be found by name
// and the program would not link.
KIVO_TEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
