/*
 * Table-driven Qt tests that pin down how money, phone numbers, dates and local times are read and
 * written, and how wide-window layout behaves. Most tests come in pairs: a slot ending in _data
 * fills rows, and the slot of the same name runs once per row, fetching the columns by name. Two
 * kinds of state belong to the whole process, the TZ variable and the provider of the current
 * currency code, so the zone tests work under a ZoneScope and cleanup() clears the provider. The
 * layout tests need real, shown windows, because the sizes they check come out of Qt's event loop.
 */
#include "core/utils/currency.h"
#include "core/utils/date_input_formatter.h"
#include "core/utils/local_zone.h"
#include "core/utils/medium_date.h"
#include "core/utils/money_input.h"
#include "core/utils/phone_number.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "support/test_main.h"
#include "support/zone_scope.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <stdexcept>

using OptI64 = std::optional<qint64>;
// Registers the optional with Qt's meta-type system, without which it could be neither a QTest
// column nor the target of a QFETCH.
Q_DECLARE_METATYPE(OptI64)

class TestFormatting : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot after each test function, even when a failed check returned early.
    // Without it, the throwing provider set at the end of currentStoreCurrencyFallsBackToXaf()
    // would stay in force for the tests that follow.
    void cleanup() { KivoCurrency::setCurrentCodeProvider({}); }

    // ---- the local zone ----

    // Read once for the process, the system's zone gives every local time as before: the same zone
    // for Qt, the same local text and offset of each moment, and the same moment back from it.
    void theSystemZoneReadOnceGivesTheSameLocalTimes()
    {
        const ZoneScope systemZone(std::nullopt);
        // The values are milliseconds since the epoch, chosen around awkward moments.
        // 1'774'746'000'000 is 2026-03-29T01:00Z, when European summer time starts. The pair
        // 1'792'888'200'000 and 1'792'891'800'000 is 00:30Z and 01:30Z on 2026-10-25, both of
        // which read 02:30 on a clock in Paris. The last one is a day before 1970, so it is
        // negative.
        const QList<qint64> moments{
            0,          1'774'746'000'000, 1'774'749'600'000, 1'792'888'200'000, 1'792'891'800'000, 1'782'950'399'999,
            -86'400'000};
        // Each entry joins the local text, the offset from UTC and the instant converted back, so
        // one string comparison covers both directions. The offset also tells apart two moments
        // that share a local text when the clocks go back.
        auto localTimes = [&moments] {
            QStringList out;
            for (const qint64 ms : moments) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
                out << local.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + QString::number(local.offsetFromUtc()) +
                           QLatin1Char(' ') + QString::number(local.toMSecsSinceEpoch());
            }
            return out;
        };
        // Both reference values have to be taken before LocalZone::readOncePerProcess(), since
        // that call changes TZ and the comparison would otherwise be of the new state with itself.
        const QStringList before = localTimes();
        const QByteArray zoneBefore = QTimeZone::systemTimeZoneId();

        LocalZone::readOncePerProcess();
        // The call works through the environment: TZ ends up naming the system's zone file, with
        // the leading colon that tells the C library a file follows.
        QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
        QCOMPARE(localTimes(), before);
        QCOMPARE(QTimeZone::systemTimeZoneId(), zoneBefore);
    }

    // The zone file replaced or rewritten while the application runs (the desktop's clock settings
    // changing the zone) is read again: local times follow the new zone, and an instant read back
    // from one is the same instant.
    void aChangedZoneFileIsReadAgain_data()
    {
        // The two ways a zone file can change differ for whoever watches it: a replaced link makes
        // the path lead to another file, while a rewrite keeps the file and changes only its
        // contents.
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("the link replaced") << false;
        QTest::newRow("the file rewritten") << true;
    }
    void aChangedZoneFileIsReadAgain()
    {
        QFETCH(bool, inPlace);
        const QString paris = QStringLiteral("/usr/share/zoneinfo/Europe/Paris");
        const QString tokyo = QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo");
        // The test relies on the system's zone database, so an absent file stops it here rather
        // than as a puzzling offset further down.
        QVERIFY(QFileInfo::exists(paris) && QFileInfo::exists(tokyo));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString zoneFile = dir.filePath(QStringLiteral("localtime"));
        if (inPlace) {
            // Installed long before, as a zone file is (the C library tells a rewritten file by
            // its modification time).
            QVERIFY(QFile::copy(paris, zoneFile));
            // The fresh copy would carry a modification time of about now, the same as the rewrite
            // a moment later. Setting it back one day makes the two times clearly differ.
            QFile installed(zoneFile);
            QVERIFY(installed.open(QIODevice::ReadWrite));
            QVERIFY(
                installed.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        } else
            QVERIFY(QFile::link(paris, zoneFile));
        // TZ points at the temporary file, so the test can change the zone without touching the
        // system's own. The declaration order matters too: locals are destroyed in reverse, so
        // owner goes first, then the zone scope, then the directory holding the file.
        const ZoneScope zone(QByteArrayLiteral(":") + QFile::encodeName(zoneFile));
        QObject owner;
        LocalZone::followChanges(&owner);

        const qint64 winterNoonUtc = 1'768'478'400'000; // 2026-01-15T12:00:00Z
        // Converts afresh on each call, so every check sees the zone in force at that moment and
        // not a value kept from before the change.
        auto local = [winterNoonUtc] { return QDateTime::fromMSecsSinceEpoch(winterNoonUtc, Qt::LocalTime); };
        // Paris in winter is one hour ahead of UTC, so 12:00Z reads 13:00. Checking this first
        // also makes sure the old zone has really been loaded before the file changes.
        QCOMPARE(local().offsetFromUtc(), 3600);
        QCOMPARE(local().toString(Qt::ISODate), QStringLiteral("2026-01-15T13:00:00"));

        if (inPlace) {
            QFile target(zoneFile);
            QFile source(tokyo);
            // Truncate empties the existing file and writes into it, so the path and the file stay
            // the same and only the contents change.
            QVERIFY(source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(target.write(source.readAll()) > 0);
            // Closing flushes the buffered bytes, so the complete zone data is in the file before
            // the checks start.
            target.close();
        } else {
            // As the desktop's settings do it: a new link put in the old one's place.
            const QString next = dir.filePath(QStringLiteral("localtime.next"));
            QVERIFY(QFile::link(tokyo, next));
            // The C function is used because QFile::rename() refuses to overwrite an existing
            // name. ::rename() swaps the new link in as one step, so the path is not missing at
            // any point.
            QCOMPARE(::rename(QFile::encodeName(next).constData(), QFile::encodeName(zoneFile).constData()), 0);
        }
        // The change is noticed asynchronously, so this check runs the event loop and retries
        // until the offset is Tokyo's 9 hours, 32400 seconds. After that, plain comparisons are
        // enough: 12:00Z reads 21:00.
        QTRY_COMPARE(local().offsetFromUtc(), 9 * 3600);
        QCOMPARE(local().toString(Qt::ISODate), QStringLiteral("2026-01-15T21:00:00"));
        QCOMPARE(local().toMSecsSinceEpoch(), winterNoonUtc);
        // Following a change re-reads the file but must leave the value of TZ as it was.
        QCOMPARE(qgetenv("TZ"), QByteArrayLiteral(":") + QFile::encodeName(zoneFile));
    }

    // ---- currency table and lookup ----

    void supportedCurrenciesKeepTheirOrderAndRows()
    {
        // The whole list is compared in sequence, so adding, removing or moving a currency fails
        // here and has to be a deliberate change.
        QStringList codes;
        for (const KivoCurrency &c : KivoCurrency::supportedCurrencies())
            codes << c.code;
        QCOMPARE(codes, QStringList({"XAF", "XOF", "NGN", "GHS", "KES", "UGX", "TZS", "ZAR", "USD", "EUR", "GBP"}));
        const KivoCurrency &xaf = KivoCurrency::xaf();
        QCOMPARE(xaf.symbol, QStringLiteral("FCFA"));
        QCOMPARE(xaf.nameFr, QStringLiteral("Franc CFA d'Afrique centrale"));
        QCOMPARE(xaf.fractionDigits, 0);
        QVERIFY(!xaf.symbolFirst);
        QCOMPARE(KivoCurrency::forCode(QStringLiteral("GHS")).symbol, QString::fromUtf8("GH₵"));
        // The argument of name() selects French when true.
        QCOMPARE(KivoCurrency::forCode(QStringLiteral("KES")).name(true), QString::fromUtf8("Shilling kényan"));
    }

    void currencyForCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "USD" << false << "USD";
        QTest::newRow("lower case") << "xof" << false << "XOF";
        QTest::newRow("mixed case") << "gBp" << false << "GBP";
        // Lookup ignores case but does not trim, so " XOF" counts as an unknown code and gives XAF
        // instead of XOF.
        QTest::newRow("leading space is not trimmed") << " XOF" << false << "XAF";
        QTest::newRow("unknown") << "JPY" << false << "XAF";
        QTest::newRow("empty") << "" << false << "XAF";
        // The code cell is only a filler here. The isNull column makes the test pass std::nullopt,
        // which a QString column could not express.
        QTest::newRow("null") << "" << true << "XAF";
    }

    void currencyForCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, isNull);
        QFETCH(QString, expected);
        const std::optional<QString> arg = isNull ? std::nullopt : std::optional<QString>(code);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it. The other tests named after the function they check do the same.
        QCOMPARE(::currencyForCode(arg).code, expected);
    }

    // Amounts are whole units of the currency, not hundredths: 1500 NGN gives 1,500.00. Currencies
    // with fraction digits show zeros after the point, and the others show none.
    void format_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XAF") << "XAF" << qint64(15000) << false << QString::fromUtf8("15,000 FCFA");
        QTest::newRow("XAF zero") << "XAF" << qint64(0) << false << QString::fromUtf8("0 FCFA");
        QTest::newRow("XAF millions") << "XAF" << qint64(1234567) << false << QString::fromUtf8("1,234,567 FCFA");
        QTest::newRow("XAF negative") << "XAF" << qint64(-2500) << false << QString::fromUtf8("-2,500 FCFA");
        QTest::newRow("XOF") << "XOF" << qint64(999) << false << QString::fromUtf8("999 CFA");
        QTest::newRow("NGN") << "NGN" << qint64(1500) << false << QString::fromUtf8("₦1,500.00");
        // format() puts the symbol in front of the finished number, so the minus sign lands
        // between the two. formatSigned() and numberFormat() place it before the symbol.
        QTest::newRow("USD negative: sign after symbol")
            << "USD" << qint64(-1250) << false << QString::fromUtf8("$-1,250.00");
        QTest::newRow("UGX no fraction") << "UGX" << qint64(50000) << false << QString::fromUtf8("USh50,000");
        QTest::newRow("EUR after") << "EUR" << qint64(1999) << false << QString::fromUtf8("1,999.00 €");
        QTest::newRow("GBP") << "GBP" << qint64(7) << false << QString::fromUtf8("£7.00");
        QTest::newRow("int64 max") << "XAF" << std::numeric_limits<qint64>::max() << false
                                   << QString::fromUtf8("9,223,372,036,854,775,807 FCFA");
        // The lowest qint64 has no positive counterpart, so code that simply negates the amount to
        // get its digits would overflow on this row.
        QTest::newRow("int64 min") << "XAF" << std::numeric_limits<qint64>::min() << false
                                   << QString::fromUtf8("-9,223,372,036,854,775,808 FCFA");
        QTest::newRow("compact small") << "XAF" << qint64(999) << true << QString::fromUtf8("999 FCFA");
        QTest::newRow("compact K") << "XAF" << qint64(15000) << true << QString::fromUtf8("15K FCFA");
        // Compact text keeps up to three significant digits and drops trailing zeros: 1234 gives
        // 1.23K, 12345 gives 12.3K and 15000 gives 15K. The two fraction digits of USD do not
        // apply.
        QTest::newRow("compact 1.23K") << "USD" << qint64(1234) << true << QString::fromUtf8("$1.23K");
        QTest::newRow("compact 1.5M") << "NGN" << qint64(1500000) << true << QString::fromUtf8("₦1.5M");
        // 999999 is 999.999K, which rounds to 1000K at three digits. The unit must then move up,
        // giving 1M.
        QTest::newRow("compact rolls over") << "XAF" << qint64(999999) << true << QString::fromUtf8("1M FCFA");
        QTest::newRow("compact B") << "XAF" << qint64(2000000000) << true << QString::fromUtf8("2B FCFA");
        QTest::newRow("compact negative") << "XAF" << qint64(-12345) << true << QString::fromUtf8("-12.3K FCFA");
    }

    void format()
    {
        QFETCH(QString, code);
        QFETCH(qint64, amount);
        QFETCH(bool, compact);
        QFETCH(QString, expected);
        QCOMPARE(KivoCurrency::forCode(code).format(amount, compact), expected);
    }

    // A change of money is the amount's own text with its sign: the same in every language.
    void formatSigned_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gain") << "XAF" << qint64(15000) << false << QString::fromUtf8("+15,000 FCFA");
        QTest::newRow("loss") << "XAF" << qint64(-1500) << false << QString::fromUtf8("-1,500 FCFA");
        // Zero is neither a gain nor a loss, so it gets no sign.
        QTest::newRow("nothing") << "XAF" << qint64(0) << false << QString::fromUtf8("0 FCFA");
        QTest::newRow("symbol first") << "USD" << qint64(12) << false << QString::fromUtf8("+$12.00");
        QTest::newRow("symbol first, loss") << "USD" << qint64(-12) << false << QString::fromUtf8("-$12.00");
        // The sign comes before the symbol here, so the digits have to be written without it. For
        // the lowest qint64 that magnitude is one more than the type can hold.
        QTest::newRow("int64 min") << "NGN" << std::numeric_limits<qint64>::min() << false
                                   << QString::fromUtf8("-₦9,223,372,036,854,775,808.00");
        QTest::newRow("compact") << "XAF" << qint64(50000) << true << QString::fromUtf8("+50K FCFA");
    }
    void formatSigned()
    {
        QFETCH(QString, code);
        QFETCH(qint64, amount);
        QFETCH(bool, compact);
        QFETCH(QString, expected);
        QCOMPARE(KivoCurrency::forCode(code).formatSigned(amount, compact), expected);
    }

    void numberFormatPatternsAndMinusPlacement()
    {
        const KivoNumberFormat xaf = KivoCurrency::forCode(QStringLiteral("XAF")).numberFormat();
        // The symbol is quoted so that its characters are taken as text and not as pattern signs.
        // The fraction digits of the currency decide between #,##0 and #,##0.00.
        QCOMPARE(xaf.pattern, QStringLiteral("#,##0 'FCFA'"));
        const KivoNumberFormat usd = KivoCurrency::forCode(QStringLiteral("USD")).numberFormat();
        QCOMPARE(usd.pattern, QStringLiteral("'$'#,##0.00"));
        // The number format puts the minus sign before the symbol, unlike format().
        QCOMPARE(usd.format(-1250), QStringLiteral("-$1,250.00"));
        QCOMPARE(xaf.format(15000), QString::fromUtf8("15,000 FCFA"));
        // The members are given in order: code, symbol, the two names, fraction digits and whether
        // the symbol comes first. A quote inside the symbol must be escaped, or it would end the
        // quoted part early; the expected text holds one backslash before it.
        KivoCurrency quoted{"ZZZ", "a'b", "", "", 0, true};
        QCOMPARE(quoted.numberFormat().pattern, QStringLiteral("'a\\'b'#,##0"));
    }

    void currentStoreCurrencyFallsBackToXaf()
    {
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("XAF")); // no store state
        // Widgets that show money hear of the change.
        QWidget money;
        int changed = 0;
        // The count is checked with no event loop in between, so watchers have to be told before
        // setCurrentCodeProvider() returns.
        WidgetChange::watch(&money, WidgetChange::currency, [&changed] { ++changed; });
        // The lower-case code shows that the provider's answer goes through the same case-blind
        // lookup as forCode().
        KivoCurrency::setCurrentCodeProvider([] { return std::optional<QString>(QStringLiteral("ngn")); });
        QCOMPARE(changed, 1);
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("NGN"));
        QCOMPARE(kivoMoney(1500), QString::fromUtf8("₦1,500.00"));
        QCOMPARE(kivoCurrencySymbol(), QString::fromUtf8("₦"));
        // Loaded without a current store, or a switch under way: XAF.
        KivoCurrency::setCurrentCodeProvider([] { return std::optional<QString>(); });
        QCOMPARE(KivoCurrency::current().code, QStringLiteral("XAF"));
        // A failing lookup is not an error for the caller.
        KivoCurrency::setCurrentCodeProvider([]() -> std::optional<QString> { throw std::runtime_error("no state"); });
        QCOMPARE(kivoMoney(15000), QString::fromUtf8("15,000 FCFA"));
    }

    // ---- money input ----

    void parseMoneyInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptI64>("expected");
        QTest::newRow("plain") << "1500" << OptI64(1500);
        QTest::newRow("space groups") << "1 500" << OptI64(1500);
        QTest::newRow("comma groups") << "1,500" << OptI64(1500);
        QTest::newRow("point groups") << "1.500" << OptI64(1500);
        // The point groups and the comma is decimal, giving 1500.50, and an exact half rounds up
        // to 1501.
        QTest::newRow("european decimal") << "1.500,50" << OptI64(1501);
        QTest::newRow("one decimal rounds up") << "1,5" << OptI64(2);
        QTest::newRow("below half") << "10.49" << OptI64(10);
        QTest::newRow("mixed groups") << "12.34.567" << OptI64(1234567);
        // Only the last separator can be decimal: 1.2.3 is read as 12.3 and rounds to 12.
        QTest::newRow("last sep one digit") << "1.2.3" << OptI64(12);
        // With no digit before it, the separator is not taken as a decimal mark, so this is 5 and
        // not one half.
        QTest::newRow("leading separator") << ".5" << OptI64(5);
        // Halves round away from zero, so -1.5 becomes -2 just as 1.5 becomes 2.
        QTest::newRow("negative decimal") << "-1,5" << OptI64(-2);
        QTest::newRow("negative plain") << " -300 " << OptI64(-300);
        QTest::newRow("with currency text") << "FCFA 2 000" << OptI64(2000);
        // Signs and letters between digits are dropped and the digits are joined.
        // parseMoneyNumber() refuses the same text.
        QTest::newRow("typed keeps every digit") << "=1+1" << OptI64(11);
        QTest::newRow("trailing separator") << "1500." << OptI64(1500);
        QTest::newRow("int64 max") << "9223372036854775807" << OptI64(std::numeric_limits<qint64>::max());
        // One above the largest qint64 gives no value at all, rather than a wrapped or clamped
        // amount.
        QTest::newRow("beyond int64") << "9223372036854775808" << OptI64();
        QTest::newRow("no digits") << "abc" << OptI64();
        QTest::newRow("lone minus") << "-" << OptI64();
        QTest::newRow("only separators") << ".,." << OptI64();
        QTest::newRow("blank") << "   " << OptI64();
        QTest::newRow("empty") << "" << OptI64();
    }

    void parseMoneyInput()
    {
        QFETCH(QString, text);
        QFETCH(OptI64, expected);
        QCOMPARE(::parseMoneyInput(text), expected);
    }

    // Tested apart from the rows because the "" in a row becomes an empty but non-null QString.
    void parseMoneyInputOfNullIsNothing() { QCOMPARE(::parseMoneyInput(QString()), OptI64()); }

    // A number read from a file is a number and nothing else.
    void parseMoneyNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptI64>("expected");
        QTest::newRow("plain") << "1500" << OptI64(1500);
        QTest::newRow("space groups") << "3 500" << OptI64(3500);
        // The no-break space is a character of its own, so it needs its own row beside the plain
        // one.
        QTest::newRow("no-break space groups") << QStringLiteral("3\u00A0500") << OptI64(3500);
        QTest::newRow("point groups") << "3.500" << OptI64(3500);
        QTest::newRow("comma decimal rounds") << "12,5" << OptI64(13);
        QTest::newRow("decimal below half") << "2.49" << OptI64(2);
        QTest::newRow("sign") << "-5" << OptI64(-5);
        QTest::newRow("plus sign") << "+200" << OptI64(200);
        QTest::newRow("exponent") << "1e5" << OptI64(100000);
        QTest::newRow("exponent with a fraction") << "1.5E3" << OptI64(1500);
        // 25e-1 is 2.5. The exponent is applied before rounding, so the result is 3.
        QTest::newRow("negative exponent rounds") << "25e-1" << OptI64(3);
        // Well formed, but far outside qint64, so it gives no value just like the plain number
        // beyond int64 below.
        QTest::newRow("exponent too large") << "1e400" << OptI64();
        QTest::newRow("a formula") << "=1+1" << OptI64();
        QTest::newRow("text with digits") << "12 pcs" << OptI64();
        QTest::newRow("currency after") << "3500 FCFA" << OptI64();
        QTest::newRow("currency before") << "FCFA 3500" << OptI64();
        QTest::newRow("digits inside text") << "abc123" << OptI64();
        QTest::newRow("hexadecimal") << "0x10" << OptI64();
        // A separator needs digits on both sides here, while parseMoneyInput() reads .5 as 5 and
        // 1500. as 1500.
        QTest::newRow("leading separator") << ".5" << OptI64();
        QTest::newRow("trailing separator") << "1500." << OptI64();
        QTest::newRow("beyond int64") << "9223372036854775808" << OptI64();
        QTest::newRow("no digits") << "abc" << OptI64();
        QTest::newRow("lone minus") << "-" << OptI64();
        QTest::newRow("blank") << "  " << OptI64();
    }
    void parseMoneyNumber()
    {
        QFETCH(QString, text);
        QFETCH(OptI64, expected);
        QCOMPARE(::parseMoneyNumber(text), expected);
    }

    void moneyInputFormatterDropsOtherCharactersWhileTyping()
    {
        QLineEdit edit;
        edit.setValidator(moneyInputFormatter());
        // Keys arrive one at a time, and the validator edits the text after each, so refused
        // characters vanish without blocking the next ones. The minus sign is among them, which
        // means that a negative amount cannot be typed in such a field.
        QTest::keyClicks(&edit, QStringLiteral("-1a2 3,4.5x"));
        QCOMPARE(edit.text(), QStringLiteral("12 3,4.5"));
        // The tab stays because whitespace is kept, not just the plain space.
        QCOMPARE(MoneyInputFormatter::filter(QStringLiteral("$-9 9\t9")), QStringLiteral("9 9\t9"));
    }

    // ---- phone numbers ----

    void national_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plus and spaces") << "+237"
                                         << "+237 6 99 12 34 56"
                                         << "699123456";
        QTest::newRow("00 prefix") << "+237"
                                   << "00237699123456"
                                   << "699123456";
        QTest::newRow("trunk zero") << "+237"
                                    << "0699123456"
                                    << "699123456";
        QTest::newRow("bare national") << "+237"
                                       << "699 12 34 56"
                                       << "699123456";
        // The dial code is cut even without a plus or 00 in front, so a national number that
        // happens to begin with the same digits loses them.
        QTest::newRow("digits start like the dial code") << "+237"
                                                         << "237123456"
                                                         << "123456";
        QTest::newRow("dial code without plus") << "237"
                                                << "+237699123456"
                                                << "699123456";
        QTest::newRow("stray plus inside") << "+33"
                                           << "6+12345678"
                                           << "612345678";
        QTest::newRow("empty") << "+237"
                               << ""
                               << "";
        // Every leading zero goes, not just one, so input made only of zeros leaves nothing.
        QTest::newRow("only zeros") << "+44"
                                    << "000"
                                    << "";
    }

    void national()
    {
        QFETCH(QString, dial);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(PhoneNumber::national(dial, input), expected);
    }

    void e164AddsThePlusWhenMissing()
    {
        // The number is reduced to its national form before the dial code is put in front, so
        // spaces and the trunk zero do not reach the result.
        QCOMPARE(PhoneNumber::e164(QStringLiteral("237"), QStringLiteral("6 99 12 34 56")),
                 QStringLiteral("+237699123456"));
        QCOMPARE(PhoneNumber::e164(QStringLiteral("+237"), QStringLiteral("0699123456")),
                 QStringLiteral("+237699123456"));
    }

    void expectedDigitsNeedsAnExactKey()
    {
        QCOMPARE(PhoneNumber::expectedDigits(QStringLiteral("+237")), std::optional<int>(9));
        QCOMPARE(PhoneNumber::expectedDigits(QStringLiteral("+234")), std::optional<int>(10));
        QCOMPARE(PhoneNumber::expectedDigits(QStringLiteral("+1")), std::optional<int>(10));
        // The key includes the plus sign, so "237" finds nothing although "+237" does. No value
        // means that the length is unknown, which is different from an expected length of zero.
        QCOMPARE(PhoneNumber::expectedDigits(QStringLiteral("237")), std::optional<int>());
        QCOMPARE(PhoneNumber::expectedDigits(QStringLiteral("+999")), std::optional<int>());
    }

    // A dial code with a known length demands exactly that many digits: 9 for +237, so 8 and 10
    // both fail. For an unknown code such as +999, 7 to 15 digits pass, and the rows test both
    // edges from each side.
    void isPlausible_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("expected");
        QTest::newRow("cm 9") << "+237"
                              << "699123456" << true;
        QTest::newRow("cm 8") << "+237"
                              << "69912345" << false;
        QTest::newRow("cm 10") << "+237"
                               << "6991234567" << false;
        QTest::newRow("ng 10") << "+234"
                               << "8031234567" << true;
        QTest::newRow("unknown 7") << "+999"
                                   << "1234567" << true;
        QTest::newRow("unknown 6") << "+999"
                                   << "123456" << false;
        QTest::newRow("unknown 15") << "+999"
                                    << "123456789012345" << true;
        QTest::newRow("unknown 16") << "+999"
                                    << "1234567890123456" << false;
    }

    void isPlausible()
    {
        QFETCH(QString, dial);
        QFETCH(QString, input);
        QFETCH(bool, expected);
        QCOMPARE(PhoneNumber::isPlausible(dial, input), expected);
    }

    // ---- dates ----

    void parseDdMmYyyy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        // The date must exist in the calendar, so 29 February passes in 2024 and fails in 2023.
        // Day and month may have one digit, but the year needs all four.
        QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        QTest::newRow("single digits") << "1/1/2024" << QDate(2024, 1, 1);
        QTest::newRow("spaces around parts") << " 5 / 6 /2024" << QDate(2024, 6, 5);
        QTest::newRow("no leap day") << "29/02/2023" << QDate();
        QTest::newRow("april 31") << "31/04/2024" << QDate();
        QTest::newRow("two digit year") << "1/1/24" << QDate();
        QTest::newRow("dashes") << "01-01-2024" << QDate();
        QTest::newRow("month 13") << "01/13/2024" << QDate();
        QTest::newRow("day 0") << "00/01/2024" << QDate();
        QTest::newRow("letters") << "aa/01/2024" << QDate();
        QTest::newRow("four parts") << "1/1/2024/1" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }

    void parseDdMmYyyy()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const auto parsed = ::parseDdMmYyyy(text);
        // An invalid QDate in a row stands for "no result expected". The return keeps the checks
        // below from dereferencing an empty result.
        if (!expected.isValid()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->date(), expected);
        // The text carries only a day, so the result is fixed to midnight in the local zone, not
        // in UTC.
        QCOMPARE(parsed->time(), QTime(0, 0));
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
    }

    void mediumDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << QDate(2026, 12, 15) << false << "Dec 15, 2026";
        QTest::newRow("en, one-digit day") << QDate(2026, 3, 1) << false << "Mar 1, 2026";
        QTest::newRow("fr") << QDate(2026, 12, 15) << true << "15 déc. 2026";
        // French abbreviations end in a point only when letters are left out: "déc." has one,
        // while "mai" is already the full name.
        QTest::newRow("fr, short month name") << QDate(2026, 5, 3) << true << "3 mai 2026";
    }
    void mediumDate()
    {
        QFETCH(QDate, date);
        QFETCH(bool, french);
        QFETCH(QString, expected);
        QCOMPARE(::mediumDate(date, french), expected);
    }

    // Same order and month names as mediumDate(), without the year.
    void shortDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << QDate(2026, 12, 17) << false << "Dec 17";
        QTest::newRow("fr") << QDate(2026, 12, 17) << true << "17 déc.";
        QTest::newRow("fr, short month name") << QDate(2026, 5, 3) << true << "3 mai";
    }
    void shortDate()
    {
        QFETCH(QDate, date);
        QFETCH(bool, french);
        QFETCH(QString, expected);
        QCOMPARE(::shortDate(date, french), expected);
    }

    // What both ends share is written once. Within a month the name appears a single time, before
    // the days in English and after them in French. The year appears only when the two ends differ
    // in it, and then on both sides. Equal ends shrink to one date with no dash.
    void dateRangeText_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("expected");
        const QDate d14(2026, 12, 14), d20(2026, 12, 20), d28(2026, 11, 28), jan3(2027, 1, 3);
        QTest::newRow("en, one month") << d14 << d20 << false << QString::fromUtf8("Dec 14 – 20");
        QTest::newRow("fr, one month") << d14 << d20 << true << QString::fromUtf8("14 – 20 déc.");
        QTest::newRow("en, two months") << d28 << d14 << false << QString::fromUtf8("Nov 28 – Dec 14");
        QTest::newRow("fr, two months") << d28 << d14 << true << QString::fromUtf8("28 nov. – 14 déc.");
        QTest::newRow("en, two years") << d20 << jan3 << false << QString::fromUtf8("Dec 20, 2026 – Jan 3, 2027");
        QTest::newRow("fr, two years") << d20 << jan3 << true << QString::fromUtf8("20 déc. 2026 – 3 janv. 2027");
        QTest::newRow("en, one day") << d14 << d14 << false << QString::fromUtf8("Dec 14");
        QTest::newRow("fr, one day") << d14 << d14 << true << QString::fromUtf8("14 déc.");
    }
    void dateRangeText()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(bool, french);
        QFETCH(QString, expected);
        QCOMPARE(::dateRangeText(first, last, french), expected);
    }

    void dateTimeText_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QString>("expected");
        // The hour is zero-padded and on the 24-hour clock in both languages; only the date part
        // changes.
        QTest::newRow("en") << false << "Dec 17, 2026, 09:05";
        QTest::newRow("fr") << true << "17 déc. 2026, 09:05";
    }
    void dateTimeText()
    {
        QFETCH(bool, french);
        QFETCH(QString, expected);
        QCOMPARE(::dateTimeText(QDateTime(QDate(2026, 12, 17), QTime(9, 5)), french), expected);
    }

    void dateFormatter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The slash comes with the digit after it, not with the second digit itself, so a finished
        // pair stays bare until typing goes on.
        QTest::newRow("two digits stay") << "12"
                                         << "12";
        QTest::newRow("third digit adds slash") << "123"
                                                << "12/3";
        QTest::newRow("five") << "12345"
                              << "12/34/5";
        // Eight digits make a full date, so a ninth is dropped and the text stays 12/34/5678. The
        // formatter only shapes the text: month 34 is left for parseDdMmYyyy() to refuse.
        QTest::newRow("nine digits kept to eight") << "123456789"
                                                   << "12/34/5678";
        QTest::newRow("letters dropped") << "1a2b3"
                                         << "12/3";
    }

    void dateFormatter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QLineEdit edit;
        DateSlashInputFormatter formatter;
        edit.setValidator(&formatter);
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), expected);
        // An inserted slash makes the text longer than what was typed. The cursor has to move with
        // it, or the next digit would land before the last one.
        QCOMPARE(edit.cursorPosition(), int(expected.size()));
    }

    void dateFormatterDeletesThroughTheSlash()
    {
        QLineEdit edit;
        DateSlashInputFormatter formatter;
        edit.setValidator(&formatter);
        QTest::keyClicks(&edit, QStringLiteral("123"));
        // The text is 12/3 at this point. Removing the 3 leaves a slash with nothing after it,
        // which the formatter drops too, so one key press is enough to get back to 12.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("12"));
    }

    // ---- adaptive layout ----

    void centeredContentPadding_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("side");
        // From a width of 900 the side padding centres the column: (1200 - 640) / 2 = 280. At 899
        // it is the plain 16 that was passed in.
        QTest::newRow("1200 default") << 1200 << 640.0 << 280.0;
        QTest::newRow("899 default") << 899 << 640.0 << 16.0;
        // (900 - 880) / 2 = 10, so centring may go below the plain padding of 16. The next row has
        // a column wider than the window, where the result would be negative and the plain padding
        // is used instead.
        QTest::newRow("900 narrow column") << 900 << 880.0 << 10.0;
        QTest::newRow("900 wider column") << 900 << 1000.0 << 16.0;
    }

    void centeredContentPadding()
    {
        QFETCH(int, width);
        QFETCH(double, maxWidth);
        QFETCH(double, side);
        const KivoContentPadding p = ::centeredContentPadding(width, 24, maxWidth, 16, 8);
        QCOMPARE(p.left, side);
        QCOMPARE(p.right, side);
        QCOMPARE(p.top, 8.0);
        QCOMPARE(p.bottom, 24.0);
    }

    void wideContextFollowsTheWindow()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        // Only the window is resized and the child is left alone, so the answer has to come from
        // the top-level width. 900 is the first wide value.
        window.resize(900, 600);
        QVERIFY(isWideContext(child));
        window.resize(899, 600);
        QVERIFY(!isWideContext(child));
    }

    void adaptiveWidthLimitsOnlyWideWindows_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("childWidth");
        QTest::addColumn<int>("childX");
        // The column is centred: (900 - 640) / 2 = 130 and (1400 - 640) / 2 = 380. Below 900 the
        // child takes the full width from 0.
        QTest::newRow("900 limits") << 900 << 640 << 130;
        QTest::newRow("899 unchanged") << 899 << 899 << 0;
        QTest::newRow("1400 limits") << 1400 << 640 << 380;
    }

    void adaptiveWidthLimitsOnlyWideWindows()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, childWidth);
        QFETCH(int, childX);
        QWidget window;
        auto *inner = new QWidget;
        auto *adaptive = new AdaptiveWidth(inner, 640, &window);
        window.resize(windowWidth, 500);
        // The window has no layout, so the adaptive widget has to be given its size by hand.
        adaptive->setGeometry(0, 0, windowWidth, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Asking for the layout directly makes the child's geometry current, so the checks below
        // need no waiting.
        adaptive->relayout();
        QCOMPARE(inner->width(), childWidth);
        QCOMPARE(inner->x(), childX);
        QCOMPARE(inner->y(), 0);
    }

    // A form in a scroll area that grows after it is shown (a card appears) gets the room it
    // needs: its rows never overlap.
    void adaptiveWidthGrowsWithItsChild_data()
    {
        QTest::addColumn<int>("windowWidth");
        // 1280 uses the limited column and 800 the full width, so growth is checked on both sides
        // of the 900 limit.
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 800;
    }

    void adaptiveWidthGrowsWithItsChild()
    {
        QFETCH(int, windowWidth);
        QScrollArea scroll;
        // With this set, the scroll area sizes its widget from the viewport and the size limits
        // the widget reports. AdaptiveWidth must therefore pass on the needs of the form inside
        // it, or it would stay at the viewport's height.
        scroll.setWidgetResizable(true);
        auto *form = new QWidget;
        auto *rows = new QVBoxLayout(form);
        // Fixed heights mean that a row cannot shrink to fit, so missing room would show up as
        // overlapping rows.
        auto addRow = [&](int height) {
            auto *row = new QFrame(form);
            row->setFixedHeight(height);
            rows->addWidget(row);
            return row;
        };
        QFrame *first = addRow(200);
        auto *adaptive = new AdaptiveWidth(form, 640);
        scroll.setWidget(adaptive);
        scroll.resize(windowWidth, 400);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // Added only after the window is shown: the new minimum height has to travel from the form
        // through AdaptiveWidth to the scroll area. The rows need 650 pixels, more than the 400 of
        // the window, so the viewport's height alone would not do.
        QFrame *second = addRow(300);
        QFrame *third = addRow(150);
        // Layout changes are posted as events, so the height is retried while the event loop runs.
        QTRY_VERIFY(adaptive->height() >= 200 + 300 + 150);
        QTRY_VERIFY(second->y() >= first->y() + first->height());
        QVERIFY(third->y() >= second->y() + second->height());
        QCOMPARE(third->height(), 150);
        // The layout's own minimum also counts margins and the spacing between rows, which the sum
        // of 650 above leaves out.
        QVERIFY(form->height() >= rows->minimumSize().height());
    }

    // A form whose rows wrap text (a help line under a field's name) gets, in a scroll area,
    // the height those rows need at the column's width: the boxes under them keep their height.
    void adaptiveWidthFollowsWrappedText_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 600;
    }

    void adaptiveWidthFollowsWrappedText()
    {
        QFETCH(int, windowWidth);
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto *form = new QWidget;
        auto *rows = new QVBoxLayout(form);
        QList<QLineEdit *> boxes;
        for (int i = 0; i < 8; ++i) {
            auto *help = new QLabel(QStringLiteral("Checked against the network and the stolen-device list, "
                                                   "then kept with the product for its next owner to read."),
                                    form);
            // Word wrap makes the label's height depend on its width, so a fixed size hint cannot
            // say how tall the form has to be.
            help->setWordWrap(true);
            rows->addWidget(help);
            auto *box = new QLineEdit(form);
            rows->addWidget(box);
            boxes << box;
        }
        // With a column of 300 the wide window wraps the help text into more lines than the narrow
        // one, where the form gets the window's full width. The eight pairs of rows are far taller
        // than the window's 300 in either case.
        scroll.setWidget(new AdaptiveWidth(form, 300));
        scroll.resize(windowWidth, 300);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // A line edit has a fixed vertical size policy, so it falls below its hint only when the
        // layout has too little height to share out. That makes the boxes a good sign that the
        // wrapped labels were measured at the right width.
        for (QLineEdit *box : std::as_const(boxes))
            QTRY_COMPARE(box->height(), box->sizeHint().height());
    }
};

// The moc output is included after this because the class with Q_OBJECT is defined in this source
// file and not in a header.
KIVO_TEST_MAIN(TestFormatting)
#include "tst_formatting.moc"
