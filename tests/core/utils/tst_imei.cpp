/*
 * Tests of how typed or scanned text becomes a 15-digit IMEI, or a reason why it is not one.
 * Imei::check() is tested as a whole, then the two steps that also stand alone: normalise(), which
 * picks out the digits, and passesLuhn(), which tests the check digit. The rows also fix which
 * problem wins when several apply: no digit at all comes first, then ASCII letters, then a wrong
 * length, then a bad check digit.
 */
#include "core/utils/imei.h"
#include "support/test_main.h"

#include <QObject>

using namespace Qt::StringLiterals;

// Needed for the optional to serve as a column type and to be read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<ImeiProblem>)

namespace {
// A cell must have exactly the type of its column, so a bare std::nullopt would not do. The rows
// with a problem wrap the value in std::optional for the same reason.
const std::optional<ImeiProblem> none;
}

class TestImei : public QObject {
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("imei");
        QTest::addColumn<std::optional<ImeiProblem>>("problem");

        // Valid numbers, each passing the Luhn rule.
        QTest::newRow("valid 490154203237518") << u"490154203237518"_s << u"490154203237518"_s << none;
        QTest::newRow("valid 356938035643809") << u"356938035643809"_s << u"356938035643809"_s << none;
        QTest::newRow("valid 013440001737488 leading zero") << u"013440001737488"_s << u"013440001737488"_s << none;
        QTest::newRow("valid 352766390132371") << u"352766390132371"_s << u"352766390132371"_s << none;
        QTest::newRow("valid 353918058381019") << u"353918058381019"_s << u"353918058381019"_s << none;
        QTest::newRow("valid 867567034850271") << u"867567034850271"_s << u"867567034850271"_s << none;
        // The sum is 0, which divides by 10, so only the length and the check digit are judged,
        // not whether such a number is in use.
        QTest::newRow("all zeros pass Luhn") << u"000000000000000"_s << u"000000000000000"_s << none;

        // Separators are dropped.
        QTest::newRow("groups with spaces") << u"35 276639 013237 1"_s << u"352766390132371"_s << none;
        QTest::newRow("groups with dashes") << u"35-276639-013237-1"_s << u"352766390132371"_s << none;
        QTest::newRow("slashes, dots, line breaks") << u" 3527/6639.0132\n371 "_s << u"352766390132371"_s << none;
        // Only ASCII letters count as a problem. Others are dropped like separators, so this text
        // is still valid.
        QTest::newRow("accented letters are not ASCII letters")
            << u"é352766390132371ü"_s << u"352766390132371"_s << none;
        // Unicode classes these characters as digits, so a test such as QChar::isDigit() would let
        // them in and make the number 17 digits long.
        QTest::newRow("arabic-indic digits are dropped")
            << u"352766390132371\u0661\u0662"_s << u"352766390132371"_s << none;

        // Check digit.
        QTest::newRow("bad check digit (hint number)")
            << u"352766390132374"_s << u"352766390132374"_s << std::optional(ImeiProblem::BadCheckDigit);
        QTest::newRow("bad check digit 353918058381010")
            << u"353918058381010"_s << u"353918058381010"_s << std::optional(ImeiProblem::BadCheckDigit);
        QTest::newRow("two digits swapped")
            << u"490154203237581"_s << u"490154203237581"_s << std::optional(ImeiProblem::BadCheckDigit);

        // Length.
        QTest::newRow("five digits") << u"12345"_s << u"12345"_s << std::optional(ImeiProblem::WrongLength);
        QTest::newRow("fourteen digits") << u"35276639013237"_s << u"35276639013237"_s
                                         << std::optional(ImeiProblem::WrongLength);
        QTest::newRow("sixteen digits (IMEISV)")
            << u"3527663901323710"_s << u"3527663901323710"_s << std::optional(ImeiProblem::WrongLength);
        QTest::newRow("one digit") << u"7"_s << u"7"_s << std::optional(ImeiProblem::WrongLength);

        // Letters.
        QTest::newRow("fourteen digits then a letter")
            << u"35276639013237A"_s << u"35276639013237"_s << std::optional(ImeiProblem::NotNumeric);
        QTest::newRow("letter beats a good length")
            << u"IMEI 352766390132371"_s << u"352766390132371"_s << std::optional(ImeiProblem::NotNumeric);
        QTest::newRow("lower-case letter")
            << u"3527663901x32371"_s << u"352766390132371"_s << std::optional(ImeiProblem::NotNumeric);

        // No digit at all.
        QTest::newRow("empty") << u""_s << u""_s << std::optional(ImeiProblem::Empty);
        QTest::newRow("blank") << u"   \t"_s << u""_s << std::optional(ImeiProblem::Empty);
        // With no digits left there is nothing to judge, so Empty wins over NotNumeric.
        QTest::newRow("letters only") << u"IMEI"_s << u""_s << std::optional(ImeiProblem::Empty);
        QTest::newRow("null text") << QString() << u""_s << std::optional(ImeiProblem::Empty);
    }

    void check()
    {
        QFETCH(QString, text);
        QFETCH(QString, imei);
        QFETCH(std::optional<ImeiProblem>, problem);
        const ImeiResult result = Imei::check(text);
        QCOMPARE(result.imei, imei);
        QVERIFY(result.problem == problem);
        QCOMPARE(result.isValid(), !problem.has_value());
        // A bad check digit makes the result neither valid nor unusable, and so does empty text. A
        // caller must not treat isUnusable() as the opposite of isValid().
        QCOMPARE(result.isUnusable(), problem == ImeiProblem::NotNumeric || problem == ImeiProblem::WrongLength);
    }

    void emptyResultIsTheSharedConstant()
    {
        // Text with no digit gives a result equal to emptyResult(), whatever characters it held.
        // The check compares values, not addresses.
        QCOMPARE(Imei::check(u"abc"_s), Imei::emptyResult());
        QCOMPARE(Imei::emptyResult().imei, u""_s);
        QVERIFY(Imei::emptyResult().problem == ImeiProblem::Empty);
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::newRow("already digits") << u"0123"_s << u"0123"_s;
        QTest::newRow("mixed") << u"a1-b2 c3\n"_s << u"123"_s;
        // Fullwidth digits are digits to Unicode but not ASCII, so only the 9 is kept.
        QTest::newRow("fullwidth digits dropped") << u"\uff11\uff12 9"_s << u"9"_s;
        QTest::newRow("nothing") << u"--"_s << u""_s;
    }

    void normalise()
    {
        QFETCH(QString, text);
        // QTEST compares the result with the named column of the current row, so the expected
        // value needs no QFETCH.
        QTEST(Imei::normalise(text), "digits");
    }

    void passesLuhn_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("passes");
        // An empty sum would be 0 and pass the division, so empty text has to be refused
        // separately.
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("classic 79927398713") << u"79927398713"_s << true;
        QTest::newRow("classic off by one") << u"79927398710"_s << false;
        QTest::newRow("IMEI") << u"490154203237518"_s << true;
        // Without the space this is a valid number. passesLuhn() does not clean its input, so
        // callers have to normalise it first.
        QTest::newRow("space between digits") << u"4901542032 37518"_s << false;
        QTest::newRow("letter") << u"49015420323751a"_s << false;
        QTest::newRow("single zero") << u"0"_s << true;
        // Doubling 5 gives 10, which counts as 1, and 1 + 9 = 10. In the next row 9 doubles to 18
        // and counts as 9, so 9 + 1 = 10.
        QTest::newRow("doubled digit above nine (59)") << u"59"_s << true;
        QTest::newRow("doubled 9 counts as 9") << u"91"_s << true;
    }

    void passesLuhn()
    {
        QFETCH(QString, digits);
        QTEST(Imei::passesLuhn(digits), "passes");
    }

    void everyCheckDigitButOneFails()
    {
        // These 14 digits add up to 51 under the Luhn rule, and the check digit itself is not
        // doubled. Only 9 completes the sum to 60, so the other nine endings have to fail.
        const QString body = u"35391805838101"_s;
        int passing = 0;
        for (char d = '0'; d <= '9'; ++d) {
            const ImeiResult r = Imei::check(body + QLatin1Char(d));
            QCOMPARE(r.imei.size(), 15);
            if (r.isValid()) {
                ++passing;
                QCOMPARE(d, '9');
            } else {
                // The length is 15 and there are no letters, so the check digit is the only thing
                // left that can be wrong.
                QVERIFY(r.problem == ImeiProblem::BadCheckDigit);
            }
        }
        QCOMPARE(passing, 1);
    }
};

KIVO_TEST_MAIN(TestImei)
#include "tst_imei.moc"
