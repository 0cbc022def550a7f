/*
 * Builds receipt PDFs from sample sales and repayments, then reads them back with the poppler
 * command-line tools to check text, page size, images and ink. A test takes a request from
 * sampleSale() or samplePayment(), changes a few fields, waits for ReceiptService to return the
 * bytes and hands them to a helper such as textOf() or pageSize(). Those helpers write the bytes
 * into the temporary directory and start a tool on that file, so init() must have made the
 * directory first. The money and rounding rules are checked straight on ReceiptService, without a
 * PDF.
 */
#include "features/pos/services/receipt_service.h"
#include "support/backend_fixture.h"
#include "support/screenshot_dir.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;
// QTest keeps the values of a data table in QVariants, so the paper type has to be a known
// metatype before addColumn and QFETCH can carry it. The macro has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(ReceiptPaper)

namespace {

// Derives the line total from quantity and unit price, so 2 at 2500 gives 5000, and the line id
// from the product id, so products with different ids give lines with different ids.
LocalSaleItem line(const QString &productId, const QString &name, qint64 quantity, qint64 unitPrice)
{
    // The braces give fields not set below their default values instead of indeterminate ones.
    LocalSaleItem item{};
    item.id = u"line-"_s + productId;
    item.saleId = u"sale"_s;
    item.productId = productId;
    item.productName = name;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.totalPrice = quantity * unitPrice;
    return item;
}

// Draws the logo in memory and returns it as PNG bytes, so the tests need no picture file. The
// transparent background survives in PNG, which is why a PDF holding it may also list a
// transparency mask that imageCount() has to leave out.
QByteArray sampleLogo()
{
    QImage image(160, 80, QImage::Format_ARGB32);
    // A QImage made from a size holds uninitialised pixels, so it must be filled before shapes are
    // drawn over part of it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1A, 0x73, 0xE8));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 72, 72));
    p.setBrush(QColor(0xF5, 0x9E, 0x0B));
    p.drawRoundedRect(QRectF(84, 20, 70, 40), 8, 8);
    // The painter has to let go of the image before the image is encoded below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A sale as the point of sale hands it over: three lines, a discount, tax and a customer.
ReceiptRequest sampleSale(const QString &language = u"en"_s)
{
    // Tests take this request by value and change it freely, so an edit in one test does not reach
    // another. Changing a number here means changing the amounts expected in the tests below.
    ReceiptRequest r;
    r.currency = KivoCurrency::xaf();
    r.items = {line(u"p1"_s, u"Samsung Galaxy A15 128 GB"_s, 1, 95000),
               line(u"p2"_s, u"Screen protector (tempered glass)"_s, 2, 2500),
               line(u"p3"_s, u"USB-C charger 25 W"_s, 1, 7500)};
    // The lines add up to 95000 + 2 x 2500 + 7500 = 107500; less the discount of 1500 that leaves
    // the grand total of 106000. The three figures must stay in step with the lines.
    r.subtotal = 107500;
    r.discountAmount = 1500;
    r.grandTotal = 106000;
    // Keyed by product id, so the number belongs to the p1 line; p2 and p3 have none.
    r.itemIdentifiers = {{u"p1"_s, u"  356789104563218 "_s}};
    r.languageCode = language;
    r.receiptNumber = u"KIVO-20250305-0007"_s;
    r.recordedAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    // The English A4 test wants the tail 1b0e4f93 printed and the first group 3f2b9c4e absent,
    // while the roll test wants the tail absent too.
    r.saleId = u"3f2b9c4e-8d1a-4b6f-9e2d-7a5c1b0e4f93"_s;
    r.storeName = u"Chez Amina Electronics"_s;
    r.storeLocation = u"Rue 1.234, Akwa, Douala"_s;
    r.storePhone = u" +237 6 99 12 34 56 "_s;
    r.customerName = u"  Jean-Paul Mbarga "_s;
    r.customerPhone = u"+237 677 00 11 22"_s;
    r.servedBy = u"Aïcha"_s;
    r.paymentMethod = u"Mobile money"_s;
    // The tax is contained in the grand total and not added to it, so setting a rate leaves 106000
    // as the amount to pay.
    r.taxPercent = 19.25;
    r.taxLabel = u"VAT"_s;
    r.warrantyText = u"12 months"_s;
    r.balanceDue = 5000;
    // Names each block the tests look for. The standard layout does not show identifiers, warranty
    // or custom notes, which a4LeavesOutWhatIsBlankOrNotInTheLayout() relies on when it puts the
    // standard layout back.
    r.layout = ReceiptTemplate::standard().copyWith(
        {.blocks = QList<ReceiptBlock>{ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::receiptMeta,
                                       ReceiptBlock::servedBy, ReceiptBlock::customerName, ReceiptBlock::customerPhone,
                                       ReceiptBlock::items, ReceiptBlock::itemIdentifiers, ReceiptBlock::warranty,
                                       ReceiptBlock::totals, ReceiptBlock::paymentMethod, ReceiptBlock::balanceDue,
                                       ReceiptBlock::customNotes, ReceiptBlock::thanks, ReceiptBlock::branding},
         .customLines = QList<ReceiptCustomLine>{{u"Goods sold are exchangeable within 7 days"_s, false, true},
                                                 {u"Keep this receipt for your warranty"_s}},
         .headerNote = u"Phones, accessories and repairs"_s});
    r.storeLogoBytes = sampleLogo();
    return r;
}

// A repayment of 2,500 on a credit of 10,000 of which 4,000 was repaid before.
PaymentReceiptRequest samplePayment(const QString &language = u"en"_s, qint64 left = 3500)
{
    // With the default for left the figures agree: 10000 - 4000 - 2500 = 3500. Passing 0 changes
    // the remaining balance alone, which is enough to turn the receipt into a settled one although
    // the other amounts stay as they are.
    PaymentReceiptRequest r;
    r.currency = KivoCurrency::xaf();
    r.amountPaid = 2500;
    r.customerName = u"Jean-Paul Mbarga"_s;
    r.languageCode = language;
    r.originalAmount = 10000;
    r.paidAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    // Printed in capitals as MOMO_ORANGE, underscore included.
    r.paymentMethod = u"momo_orange"_s;
    r.previouslyPaid = 4000;
    r.receiptNumber = u"KIVO-20250305-0008"_s;
    r.remainingBalance = left;
    r.storeLocation = u"Douala"_s;
    r.storeName = u"Chez Amina Electronics"_s;
    r.storePhone = u" +237 6 99 12 34 56 "_s;
    // There is no logo block in this list; paymentReceiptPrintsTheLogo() checks that first and
    // depends on it.
    r.layout = ReceiptTemplate::standard().copyWith(
        {.blocks = QList<ReceiptBlock>{ReceiptBlock::storeDetails, ReceiptBlock::receiptMeta, ReceiptBlock::items,
                                       ReceiptBlock::totals, ReceiptBlock::paymentMethod, ReceiptBlock::customNotes,
                                       ReceiptBlock::thanks, ReceiptBlock::branding},
         .customLines = QList<ReceiptCustomLine>{{u"Thank you for paying on time"_s, false, true}},
         .headerNote = u"Phones, accessories and repairs"_s,
         .footerNote = u"Open every day 8:00-20:00"_s});
    return r;
}

} // namespace

// Holds the PDF-reading helpers and the tests. Methods ending in _data fill the table for the test
// of the same name, which then runs once per row. The helpers share the temporary directory and
// the file counter.
class TestReceiptPdf : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Counts upward across the whole run and is shared by PDFs and rendered pictures, so a test
    // that writes several files does not overwrite its own. With the counter at 0, render() makes
    // the prefix render1 and then the file doc2.pdf.
    int m_files = 0;

    // Stores the bytes under a new name and returns the path for a command-line tool. A file that
    // cannot be opened, or a write shorter than the data, gives an empty string and does not fail
    // the test by itself.
    QString writePdf(const QByteArray &pdf)
    {
        const QString path = m_dir->filePath(u"doc%1.pdf"_s.arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
            return {};
        f.close();
        return path;
    }

    // Runs a tool to its end and returns what it wrote to standard output. Arguments go over as a
    // list without a shell, so paths need no quoting. A program that cannot start gives an empty
    // string, which the callers turn into an invalid size, a count of 0 or empty text.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        // Blocks until the tool ends, for at most 60 seconds; Qt's own default is 30. The output
        // is read after this, so it is complete when the tool finishes in time.
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The document's text with runs of spaces made single, line by line.
    QString textOf(const QByteArray &pdf)
    {
        // The -layout option keeps words that share a row of the page on one line of text, so a
        // label and its amount can be matched together. The final dash sends the text to standard
        // output, where run() picks it up.
        QString text = run(u"pdftotext"_s, {u"-layout"_s, writePdf(pdf), u"-"_s});
        // Matches spaces and tabs but not newlines, so columns set far apart become "Subtotal 0
        // FCFA" while separate rows stay separate. Expected strings must therefore be written with
        // single spaces.
        text.replace(QRegularExpression(u"[ \\t]+"_s), u" "_s);
        // Ligatures ("ﬁ") read back as their letters.
        return text.normalized(QString::NormalizationForm_KC);
    }

    // Gives the size of one page in PDF points, 72 to the inch. When no size line is found the
    // result is a default QSizeF of -1 by -1, which fails the width checks.
    QSizeF pageSize(const QByteArray &pdf, int page = 1)
    {
        const QString info =
            run(u"pdfinfo"_s, {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), writePdf(pdf)});
        // With a page range, pdfinfo prints a numbered line such as "Page 1 size: 595.28 x 841.89
        // pts"; the two groups take width and height from it.
        const auto m = QRegularExpression(u"Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)"_s).match(info);
        return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    }

    // Returns 0 when pdfinfo gives no page count, a value the page checks below do not accept.
    int pageCount(const QByteArray &pdf)
    {
        const auto m = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(run(u"pdfinfo"_s, {writePdf(pdf)}));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    // Images drawn in the document (their transparency masks not counted).
    int imageCount(const QByteArray &pdf)
    {
        int images = 0;
        // The listing opens with a heading row and a row of dashes, so counting starts at the
        // third row. After simplified() the fields are page, number and type, which puts the type
        // at index 2: a row starting "1 0 image" counts, one starting "1 1 smask" does not.
        const QStringList rows = run(u"pdfimages"_s, {u"-list"_s, writePdf(pdf)}).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &row : rows.mid(2))
            if (row.simplified().section(u' ', 2, 2) == u"image"_s)
                ++images;
        return images;
    }

    // Turns one page into a picture. At 72 dpi one pixel is one PDF point, which lets tests
    // compare pixel rows with margins given in points. If the tool writes no file the returned
    // image is null.
    QImage render(const QByteArray &pdf, int dpi, int page = 1)
    {
        const QString prefix = m_dir->filePath(u"render%1"_s.arg(++m_files));
        // With -singlefile the tool writes exactly the prefix plus .png. Without it a page number
        // would be added to the name and the load below would find nothing.
        run(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, QString::number(dpi), u"-f"_s, QString::number(page), u"-l"_s,
                            QString::number(page), u"-singlefile"_s, writePdf(pdf), prefix});
        return QImage(prefix + u".png"_s);
    }

    // Saves a picture of the first page for a person to look at, when asked to.
    void screenshot(const QByteArray &pdf, const QString &name, int page = 1)
    {
        // Does nothing, not even the rendering, unless the environment variable names a directory.
        // The directory is not created here, and saving into one that does not exist fails.
        const QString dir = qEnvironmentVariable("KIVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QImage image = render(pdf, 110, page);
        // Inside a helper a failing QVERIFY marks the test as failed but returns from this helper
        // alone; the calling test goes on.
        QVERIFY(!image.isNull());
        QVERIFY(image.save(dir + u"/receipt_"_s + name + u".png"_s));
    }

    // Rows of ink from the top and from the bottom edge of the page image.
    static std::pair<int, int> blankEdges(const QImage &image)
    {
        // A row counts as inked once one pixel is darker than grey level 200 of 255, so white
        // paper and very light grey are passed over.
        auto inked = [&](int y) {
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 200)
                    return true;
            return false;
        };
        // Counts blank rows down to the first inked one. On a page without ink both loops stop at
        // the image height, so both results equal that height.
        int top = 0;
        while (top < image.height() && !inked(top))
            ++top;
        // Works upward from the last row. In a picture of 400 rows whose lowest ink is in row 387,
        // the loop stops at 12, since 399 - 12 = 387.
        int bottom = 0;
        while (bottom < image.height() && !inked(image.height() - 1 - bottom))
            ++bottom;
        return {top, bottom};
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so a machine without the tools
        // reports a skip instead of failures. pdftotext is looked up on behalf of the whole set,
        // which comes in the same package.
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("poppler-utils is not installed");
    }
    void init()
    {
        // Runs before each test and before each row of a data table. Replacing the pointer
        // destroys the previous directory together with the files in it, so a path kept from an
        // earlier test no longer works.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // --- figures and money ---

    // Documents print amounts in the one money format of the screens, for each currency.
    void amountsFollowTheScreenFormat_data()
    {
        // Amounts are whole units of the currency, not hundredths: 1500 in naira prints as
        // 1,500.00 and not as 15.00. The currency also decides on decimals and on which side the
        // symbol stands.
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << u"XAF"_s << qint64(0) << u"0 FCFA"_s;
        QTest::newRow("999") << u"XAF"_s << qint64(999) << u"999 FCFA"_s;
        QTest::newRow("1000") << u"XAF"_s << qint64(1000) << u"1,000 FCFA"_s;
        QTest::newRow("1250000") << u"XAF"_s << qint64(1250000) << u"1,250,000 FCFA"_s;
        QTest::newRow("-1250") << u"XAF"_s << qint64(-1250) << u"-1,250 FCFA"_s;
        // The lowest qint64 has no positive counterpart in the same type, so formatting that first
        // negates the amount would overflow here.
        QTest::newRow("min") << u"XAF"_s << std::numeric_limits<qint64>::min() << u"-9,223,372,036,854,775,808 FCFA"_s;
        QTest::newRow("naira") << u"NGN"_s << qint64(1500) << u"\u20A61,500.00"_s;
        QTest::newRow("euro") << u"EUR"_s << qint64(1500) << u"1,500.00 \u20AC"_s;
    }
    void amountsFollowTheScreenFormat()
    {
        QFETCH(QString, code);
        QFETCH(qint64, amount);
        QFETCH(QString, text);
        const KivoCurrency &currency = KivoCurrency::forCode(code);
        QCOMPARE(ReceiptService::amountText(currency, amount), text);
        // The second comparison ties the document's text to the currency's own format, so a change
        // to one of them alone shows up even if the table above is adjusted to it.
        QCOMPARE(ReceiptService::amountText(currency, amount), currency.format(amount));
    }

    void figuresAreWorkedOut_data()
    {
        // The rows fix three rules: a missing discount is the subtotal less the grand total, that
        // difference is held between 0 and the subtotal, and the tax is the part already inside
        // the grand total, T - T / (1 + rate / 100).
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("discountAmount");
        QTest::addColumn<qint64>("grandTotal");
        QTest::addColumn<double>("taxPercent");
        QTest::addColumn<bool>("a4");
        QTest::addColumn<qint64>("expSubtotal");
        QTest::addColumn<qint64>("expDiscount");
        QTest::addColumn<qint64>("expTax");
        QTest::newRow("from lines, no discount")
            << qint64(0) << qint64(0) << qint64(0) << 0.0 << true << qint64(0) << qint64(0) << qint64(0);
        // No discount is given, so it is the difference 10000 - 9000 = 1000.
        QTest::newRow("discount worked out")
            << qint64(10000) << qint64(0) << qint64(9000) << 0.0 << true << qint64(10000) << qint64(1000) << qint64(0);
        QTest::newRow("no discount when equal")
            << qint64(10000) << qint64(0) << qint64(10000) << 0.0 << true << qint64(10000) << qint64(0) << qint64(0);
        // The plain difference would be 10000 + 5 = 10005, more than the subtotal, so it is cut to
        // 10000.
        QTest::newRow("discount limited to subtotal")
            << qint64(10000) << qint64(0) << qint64(-5) << 0.0 << true << qint64(10000) << qint64(10000) << qint64(0);
        // The difference is 10000 - 12000 = -2000; a discount does not go below 0.
        QTest::newRow("total above subtotal")
            << qint64(10000) << qint64(0) << qint64(12000) << 0.0 << true << qint64(10000) << qint64(0) << qint64(0);
        // A discount that is given wins over the difference: 750 is kept although 10000 - 9000
        // would make 1000.
        QTest::newRow("given discount") << qint64(10000) << qint64(750) << qint64(9000) << 0.0 << true << qint64(10000)
                                        << qint64(750) << qint64(0);
        // 11800 / 1.18 = 10000, which leaves 1800 of tax inside the total.
        QTest::newRow("tax 18") << qint64(11800) << qint64(0) << qint64(11800) << 18.0 << true << qint64(11800)
                                << qint64(0) << qint64(1800);
        // On A4 the rate is cut to 100, so the tax is 10000 - 10000 / 2 = 5000.
        QTest::newRow("a4 limits 150 to 100") << qint64(10000) << qint64(0) << qint64(10000) << 150.0 << true
                                              << qint64(10000) << qint64(0) << qint64(5000);
        // On roll paper the same rate is used as it is: 10000 - 10000 / 2.5 = 6000. This row and
        // the one above differ in the a4 flag alone.
        QTest::newRow("roll keeps 150") << qint64(10000) << qint64(0) << qint64(10000) << 150.0 << false
                                        << qint64(10000) << qint64(0) << qint64(6000);
        // A rate below 0 counts as no tax; put through the formula it would give a negative
        // amount.
        QTest::newRow("negative rate") << qint64(100) << qint64(0) << qint64(100) << -5.0 << false << qint64(100)
                                       << qint64(0) << qint64(0);
        QTest::newRow("rounds half away")
            << qint64(105) << qint64(0) << qint64(105) << 5.0 << true << qint64(105) << qint64(0) << qint64(5);
    }
    void figuresAreWorkedOut()
    {
        QFETCH(qint64, subtotal);
        QFETCH(qint64, discountAmount);
        QFETCH(qint64, grandTotal);
        QFETCH(double, taxPercent);
        QFETCH(bool, a4);
        ReceiptRequest r;
        r.subtotal = subtotal;
        r.discountAmount = discountAmount;
        r.grandTotal = grandTotal;
        // A 0 in the table leaves the rate unset, so those rows cover a request without a tax rate
        // and not one with a rate of zero.
        if (taxPercent != 0)
            r.taxPercent = taxPercent;
        const auto f = ReceiptService::figures(r, a4);
        QTEST(f.subtotal, "expSubtotal");
        QTEST(f.discount, "expDiscount");
        QTEST(f.tax, "expTax");
    }

    void subtotalFallsBackToTheLines()
    {
        // No subtotal is set, so it comes from the lines: 2 x 1500 + 700 = 3700. The discount then
        // follows from that worked-out figure, 3700 - 3200 = 500.
        ReceiptRequest r;
        r.items = {line(u"a"_s, u"A"_s, 2, 1500), line(u"b"_s, u"B"_s, 1, 700)};
        r.grandTotal = 3200;
        const auto f = ReceiptService::figures(r, true);
        QCOMPARE(f.subtotal, qint64(3700));
        QCOMPARE(f.discount, qint64(500));
    }

    // --- the A4 receipt ---

    void a4ReceiptPrintsItsHeadingsLinesAndTotals_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        // Strings expected in both languages. Amounts keep the comma grouping in French too, so
        // they belong here, and the payment method is expected in capitals although the request
        // holds "Mobile money".
        const QStringList common{
            u"Chez Amina Electronics"_s,
            u"Rue 1.234, Akwa, Douala"_s,
            u"+237 6 99 12 34 56"_s,
            u"KIVO-20250305-0007"_s,
            u"Phones, accessories and repairs"_s,
            u"Date"_s,
            u"Reference"_s,
            u"1b0e4f93"_s, // last 12 characters of the sale id
            u"MOBILE MONEY"_s,
            u"Samsung Galaxy A15 128 GB"_s,
            u"95,000 FCFA"_s,
            u"2,500 FCFA"_s,
            u"5,000 FCFA"_s,
            u"356789104563218"_s,
            u"107,500 FCFA"_s,
            u"- 1,500 FCFA"_s,
            u"VAT (19.25%)"_s,
            u"17,111 FCFA"_s, // 106000 - 106000 / 1.1925, rounded
            u"TOTAL"_s,
            u"106,000 FCFA"_s,
            u"Jean-Paul Mbarga"_s,
            u"Goods sold are exchangeable within 7 days"_s,
        };
        // The absent list holds French headings, so a label left in the wrong language fails the
        // test even when the right one is printed as well.
        QTest::newRow("English") << u"en"_s
                                 << common + QStringList{u"RECEIPT"_s,
                                                         u"Payment method"_s,
                                                         u"Billed to:"_s,
                                                         u"Served by: Aïcha"_s,
                                                         u"Phone: +237 677 00 11 22"_s,
                                                         u"Item"_s,
                                                         u"Qty"_s,
                                                         u"Unit price"_s,
                                                         u"Total"_s,
                                                         u"IMEI/SN: 356789104563218"_s,
                                                         u"Subtotal"_s,
                                                         u"Discount"_s,
                                                         u"Balance due"_s,
                                                         u"Warranty"_s,
                                                         u"12 months"_s,
                                                         u"Mar 5, 2025, 14:07"_s,
                                                         u"Thank you for your business!"_s,
                                                         u"Powered by Kivo · smart retail, simplified"_s,
                                                         u"Kivo · Smart retail"_s}
                                 << QStringList{u"RECU"_s, u"Sous-total"_s, u"3f2b9c4e"_s};
        // These must match letter for letter, accents included: "RECU" and "Qte" are printed
        // without them, "Téléphone" and "Reste à payer" with them.
        QTest::newRow("French") << u"fr"_s
                                << common + QStringList{u"RECU"_s,
                                                        u"Mode de paiement"_s,
                                                        u"Client:"_s,
                                                        u"Servi par: Aïcha"_s,
                                                        u"Téléphone: +237 677 00 11 22"_s,
                                                        u"Article"_s,
                                                        u"Qte"_s,
                                                        u"P.U."_s,
                                                        u"IMEI/NS: 356789104563218"_s,
                                                        u"Sous-total"_s,
                                                        u"Remise"_s,
                                                        u"Reste à payer"_s,
                                                        u"Garantie"_s,
                                                        u"5 mars 2025, 14:07"_s,
                                                        u"Merci de votre confiance !"_s,
                                                        u"Propulsé par Kivo · smart retail, simplifié"_s,
                                                        u"Kivo · Commerce intelligent"_s}
                                << QStringList{u"RECEIPT"_s, u"Subtotal"_s, u"Thank you"_s};
    }
    void a4ReceiptPrintsItsHeadingsLinesAndTotals()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        // The service is a temporary that lives until the end of the full expression, so it still
        // exists while awaitTask() runs.
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(sampleSale(language)));
        // Checks for the PDF signature first, so a failed generation shows here and not as a long
        // list of missing strings.
        QVERIFY(pdf.startsWith("%PDF-"));
        const QString text = textOf(pdf);
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(u"missing \""_s + e + u"\" in:\n"_s + text));
        for (const QString &a : absent)
            QVERIFY2(!text.contains(a), qPrintable(u"unexpected \""_s + a + u"\""_s));
        const QSizeF size = pageSize(pdf);
        // A4 is 210 x 297 mm, which at 72 points to 25.4 mm makes 595.28 x 841.89. One point of
        // slack allows for rounding of the page size.
        QVERIFY2(qAbs(size.width() - 595.28) < 1 && qAbs(size.height() - 841.89) < 1,
                 qPrintable(u"%1 x %2"_s.arg(size.width()).arg(size.height())));
        QCOMPARE(imageCount(pdf), 1); // the logo
        screenshot(pdf, u"a4_"_s + language);
    }

    void a4LeavesOutWhatIsBlankOrNotInTheLayout()
    {
        // Tries the different forms of "nothing": spaces, an empty string, an unset optional and a
        // zero amount. Each must drop its label along with its value.
        ReceiptRequest r = sampleSale();
        r.customerName = u"   "_s;
        r.servedBy = std::nullopt;
        r.customerPhone = u""_s;
        r.balanceDue = 0;
        r.taxPercent = std::nullopt;
        r.discountAmount = 0;
        // A zero subtotal makes the service add up the lines. The grand total set below is the
        // same sum, 95000 + 5000 + 7500 = 107500, so no discount results and that row disappears.
        r.subtotal = 0;
        r.grandTotal = r.items[0].totalPrice + r.items[1].totalPrice + r.items[2].totalPrice;
        r.paymentMethod = std::nullopt;
        // Bytes that do not decode as a picture must not stop the receipt; the text is still
        // expected.
        r.storeLogoBytes = QByteArray("not an image");
        // The identifiers and the warranty text are still in the request. They vanish because the
        // standard layout does not show their blocks, which separates this case from the blank
        // fields above.
        r.layout = ReceiptTemplate::standard();
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        // A receipt without a payment method falls back to CASH.
        QVERIFY(text.contains(u"CASH"_s));
        // The tax label "VAT" is still set in the request, so its absence shows that a missing
        // rate drops the whole tax row.
        for (const char *gone : {"Billed to", "Served by", "Phone:", "Balance due", "Discount", "Tax", "VAT", "IMEI/SN",
                                 "Warranty", "exchangeable"})
            QVERIFY2(!text.contains(QLatin1String(gone)), gone);
        QVERIFY(text.contains(u"107,500 FCFA"_s));
    }

    void paymentMethodWithoutReceiptMetaStillPrints()
    {
        // When the layout has no receiptMeta block, the payment method prints in a strip of its
        // own. The reference belongs to receiptMeta and must go with it.
        ReceiptRequest r = sampleSale();
        r.layout = ReceiptTemplate::standard().copyWith(
            {.blocks = QList<ReceiptBlock>{ReceiptBlock::storeDetails, ReceiptBlock::items, ReceiptBlock::totals,
                                           ReceiptBlock::paymentMethod}});
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        QVERIFY(text.contains(u"Payment method"_s));
        QVERIFY(text.contains(u"MOBILE MONEY"_s));
        QVERIFY(!text.contains(u"Reference"_s));
        // The strip comes after the totals, where the layout puts the block.
        QVERIFY(text.indexOf(u"MOBILE MONEY"_s) > text.indexOf(u"TOTAL"_s));
    }

    void blocksPrintInTheLayoutsOrder()
    {
        // Uses an unusual order, with the thanks first and the customer last, so a fixed order in
        // the service could not pass. storeDetails stands third in the list, yet the store's name
        // is expected before the thanks.
        ReceiptRequest r = sampleSale();
        r.layout = ReceiptTemplate::standard().copyWith(
            {.blocks = QList<ReceiptBlock>{ReceiptBlock::thanks, ReceiptBlock::totals, ReceiptBlock::storeDetails,
                                           ReceiptBlock::items, ReceiptBlock::customerName}});
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        // The search is case-sensitive, so "TOTAL" finds the grand total and not the "Total"
        // column heading. As indexOf gives -1 for missing text, the chain of comparisons starting
        // at 0 also proves that all four are present.
        const qsizetype thanks = text.indexOf(u"Thank you"_s), total = text.indexOf(u"TOTAL"_s),
                        item = text.indexOf(u"Samsung"_s), customer = text.indexOf(u"Jean-Paul"_s);
        QVERIFY(thanks >= 0 && total > thanks && item > total && customer > item);
        QVERIFY(text.indexOf(u"Chez Amina"_s) < thanks); // the header stays first
    }

    void creditNoteOnA4()
    {
        // Turns the sample sale into a refund. On A4 the total prints as a negative amount, with a
        // space after the sign, and the document number prints in full; rollCreditNote() expects
        // otherwise on both points.
        ReceiptRequest r = sampleSale();
        r.isRefund = true;
        r.receiptNumber = u"REFUND-KIVO-20250306-0002"_s;
        r.refundedAt = QDateTime(QDate(2025, 3, 6), QTime(9, 30));
        r.refundReason = u" Faulty screen "_s;
        r.languageCode = u"fr"_s;
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(r));
        const QString text = textOf(pdf);
        QVERIFY(text.contains(u"NOTE DE CREDIT"_s));
        QVERIFY(text.contains(u"REMBOURSE"_s));
        QVERIFY(text.contains(u"- 106,000 FCFA"_s));
        QVERIFY(text.contains(u"Rembourse le"_s));
        // The sale's day and the refund's day written alike, in the document's language.
        QVERIFY(text.contains(u"5 mars 2025, 14:07"_s));
        QVERIFY(text.contains(u"6 mars 2025, 09:30"_s));
        QVERIFY(text.contains(u"Motif"_s));
        QVERIFY(text.contains(u"Faulty screen"_s));
        QVERIFY(text.contains(u"REFUND-KIVO-20250306-0002"_s));
        screenshot(pdf, u"a4_credit_note"_s);

        // A reason made of spaces counts as none, so its label must go too.
        r.refundReason = u"  "_s;
        QVERIFY(!textOf(awaitTask(ReceiptService().generateReceipt(r))).contains(u"Motif"_s));
    }

    void longSalesFlowOntoMorePages()
    {
        // Sixty lines are too many for one A4 page. The amounts are 1000, 2000 and so on up to
        // 60000, whose sum is 1000 x 1830 = 1830000; the grand total below equals it, so no
        // discount appears.
        ReceiptRequest r = sampleSale();
        r.items.clear();
        for (int i = 1; i <= 60; ++i)
            r.items.append(line(u"p%1"_s.arg(i), u"Article number %1"_s.arg(i), 1, 1000 * i));
        r.subtotal = 0;
        r.discountAmount = 0;
        r.grandTotal = 1830000;
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(r));
        const int pages = pageCount(pdf);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        const QString text = textOf(pdf);
        // The space after the number matters: without it "Article number 1" would also be found
        // inside "Article number 10", and a lost line could go unnoticed.
        for (int i = 1; i <= 60; ++i)
            QVERIFY(text.contains(u"Article number %1 "_s.arg(i)));
        QVERIFY(text.contains(u"1,830,000 FCFA"_s));
        // The header prints once; every page carries the coloured stripe along its top edge.
        QCOMPARE(text.count(u"RECEIPT"_s), 1);
        for (int page = 1; page <= pages; ++page) {
            // At 72 dpi the pixel checked below lies 10 points from the left edge and 2 points
            // from the top, which is inside the stripe.
            const QImage image = render(pdf, 72, page);
            QVERIFY(!image.isNull());
            QCOMPARE(QColor(image.pixel(10, 2)).name(), u"#e94560"_s);
            // Reads each page by itself, so a page that carries the stripe but no text is caught.
            QVERIFY(!run(u"pdftotext"_s,
                         {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), writePdf(pdf), u"-"_s})
                         .trimmed()
                         .isEmpty());
        }
        screenshot(pdf, u"a4_long_page2"_s, 2);
    }

    void noLinesPrintsOnlyTheHeaderRow()
    {
        // The amounts are cleared along with the lines; otherwise the given subtotal and discount
        // would still print. The item table keeps its headings even when nothing stands under
        // them.
        ReceiptRequest r = sampleSale();
        r.items.clear();
        r.subtotal = 0;
        r.discountAmount = 0;
        r.grandTotal = 0;
        r.taxPercent = std::nullopt;
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        QVERIFY(text.contains(u"Unit price"_s));
        QVERIFY(text.contains(u"Subtotal 0 FCFA"_s));
        QVERIFY(!text.contains(u"Discount"_s));
    }

    // --- the roll receipts ---

    void rollReceiptMatchesItsPaper_data()
    {
        // Widths are the paper in points: 80 / 25.4 x 72 = 226.77 and 58 / 25.4 x 72 = 164.41.
        QTest::addColumn<ReceiptPaper>("paper");
        QTest::addColumn<double>("width");
        QTest::newRow("80 mm") << ReceiptPaper::mm80 << 226.77;
        QTest::newRow("58 mm") << ReceiptPaper::mm58 << 164.41;
    }
    void rollReceiptMatchesItsPaper()
    {
        QFETCH(ReceiptPaper, paper);
        QFETCH(double, width);
        ReceiptRequest r = sampleSale();
        // Changes the paper and nothing else; the blocks and notes of the sample layout stay, so
        // all sample content must fit on the narrow roll.
        r.layout = r.layout.copyWith({.paper = paper});
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(r));
        // A roll receipt is one page whose height follows its content; it does not break onto a
        // second page.
        QCOMPARE(pageCount(pdf), 1);
        const QSizeF size = pageSize(pdf);
        QVERIFY2(qAbs(size.width() - width) < 0.6, qPrintable(QString::number(size.width())));

        // As tall as its content: ink starts and ends about one 4 mm margin from the edges.
        const QImage image = render(pdf, 72);
        QVERIFY(!image.isNull());
        const auto [top, bottom] = blankEdges(image);
        // 4 mm is 11.3 points, and so 11.3 pixels at 72 dpi. The range goes up to 18 because the
        // first ink can sit a little below the margin.
        QVERIFY2(top >= 10 && top <= 18, qPrintable(u"top %1"_s.arg(top)));
        QVERIFY2(bottom >= 10 && bottom <= 18, qPrintable(u"bottom %1"_s.arg(bottom)));

        // More lines make a longer page; the width stays.
        ReceiptRequest longer = r;
        for (int i = 0; i < 10; ++i)
            longer.items.append(line(u"x%1"_s.arg(i), u"Extra %1"_s.arg(i), 1, 100));
        const QSizeF longerSize = pageSize(awaitTask(ReceiptService().generateReceipt(longer)));
        // Ten more lines must add over 180 points, which is at least 18 for each line.
        QVERIFY(longerSize.height() > size.height() + 10 * 18);
        QVERIFY(qAbs(longerSize.width() - size.width()) < 0.01);
        screenshot(pdf, paper == ReceiptPaper::mm80 ? u"roll_80mm"_s : u"roll_58mm"_s);
    }

    void rollReceiptPrintsItsBlocks()
    {
        // Covers what roll paper does differently from A4: quantity and unit price share one text
        // such as "2 x 2,500 FCFA", and the receipt number, sale id and tax rate are shortened or
        // left out.
        ReceiptRequest r = sampleSale();
        r.layout = r.layout.copyWith({.paper = ReceiptPaper::mm80});
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(r));
        const QString text = textOf(pdf);
        for (const QString &e : {u"Chez Amina Electronics"_s,
                                 u"Phones, accessories and repairs"_s,
                                 u"Rue 1.234, Akwa, Douala"_s,
                                 u"+237 6 99 12 34 56"_s,
                                 u"Reference"_s,
                                 u"-20250305-0007"_s,
                                 u"Mar 5, 2025, 14:07"_s,
                                 u"Served by"_s,
                                 u"Billed to"_s,
                                 u"Jean-Paul Mbarga"_s,
                                 u"1 x 95,000 FCFA"_s,
                                 u"2 x 2,500 FCFA"_s,
                                 u"IMEI/SN: 356789104563218"_s,
                                 u"Warranty"_s,
                                 u"Subtotal"_s,
                                 u"- 1,500 FCFA"_s,
                                 u"VAT"_s,
                                 u"17,111 FCFA"_s,
                                 u"TOTAL"_s,
                                 u"106,000 FCFA"_s,
                                 u"MOBILE MONEY"_s,
                                 u"Balance due"_s,
                                 u"Thank you for your business!"_s,
                                 u"Powered by Kivo"_s})
            QVERIFY2(text.contains(e), qPrintable(u"missing \""_s + e + u"\" in:\n"_s + text));
        QVERIFY(!text.contains(u"KIVO-20250305"_s)); // cut to its last 14 characters
        QVERIFY(!text.contains(u"(19.25%)"_s));      // no rate on roll paper
        QVERIFY(!text.contains(u"1b0e4f93"_s));      // no sale id on roll paper
        QCOMPARE(imageCount(pdf), 1);
    }

    void rollFooterNoteReplacesTheThanks()
    {
        // A footer note takes the place of the thanks text even though the thanks block is in the
        // layout. It must also be the last text on the roll, with no branding after it.
        ReceiptRequest r = sampleSale();
        r.layout = r.layout.copyWith({.footerNote = u" Come back soon "_s, .paper = ReceiptPaper::mm58});
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        QVERIFY(!text.contains(u"Thank you"_s));
        // pdftotext ends a page with a form feed, which trimmed() removes along with the line
        // breaks so that endsWith() sees the note itself.
        QVERIFY(text.trimmed().endsWith(u"Come back soon"_s));
    }

    void rollCreditNote()
    {
        // On a roll the refunded amount prints after "REFUNDED" without a minus sign, and the
        // reason comes last.
        ReceiptRequest r = sampleSale();
        r.isRefund = true;
        r.receiptNumber = u"REFUND-KIVO-20250306-0002"_s;
        r.refundReason = u"Customer changed their mind"_s;
        r.refundedAt = QDateTime(QDate(2025, 3, 6), QTime(9, 30));
        // With the total of 10000 set below, the tax is 10000 - 10000 / 2.5 = 6000. Had the rate
        // been cut to 100 as on A4, it would be 5000.
        r.taxPercent = 150;
        r.grandTotal = 10000;
        r.layout = r.layout.copyWith({.paper = ReceiptPaper::mm80});
        const QByteArray pdf = awaitTask(ReceiptService().generateReceipt(r));
        const QString text = textOf(pdf);
        QVERIFY(text.contains(u"*** CREDIT NOTE ***"_s));
        QVERIFY(text.contains(u"REFUNDED 10,000 FCFA"_s));
        QVERIFY(!text.contains(u"- 10,000 FCFA"_s));
        QVERIFY(text.contains(u"6,000 FCFA"_s)); // the rate is not cut to 100 on roll paper
        // The last 14 characters of the number are "-20250306-0002", so the REFUND- prefix falls
        // away and the title has to say that this is a credit note.
        QVERIFY(text.contains(u"-20250306-0002"_s));
        QVERIFY(!text.contains(u"REFUND-"_s));
        QVERIFY(!text.contains(u"06/03/2025"_s)); // no refund date on roll paper
        QVERIFY(text.trimmed().endsWith(u"Reason: Customer changed their mind"_s));
        screenshot(pdf, u"roll_credit_note"_s);
    }

    void rollWithoutStoreDetailsOrLines()
    {
        ReceiptRequest r = sampleSale();
        r.items.clear();
        // Leaves out storeDetails. The store's name still heads the receipt, while its location
        // and phone belong to the block and must not print.
        r.layout = ReceiptTemplate({ReceiptBlock::items, ReceiptBlock::totals}, {}, std::nullopt, std::nullopt,
                                   ReceiptPaper::mm58);
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(r)));
        QVERIFY(text.contains(u"Chez Amina"_s));
        QVERIFY(!text.contains(u"Douala"_s));
        QVERIFY(!text.contains(u"+237"_s));
        QVERIFY(text.contains(u"TOTAL"_s));
    }

    // --- payment receipts ---

    // The receipt of a repayment: its title, the amount paid in the store's currency, where
    // the credit stands (settled, or what is left), in the document's language.
    void paymentReceiptShowsWhereTheCreditStands_data()
    {
        // The remaining balance picks the closing part: above 0 it prints as "Remaining balance",
        // at 0 the "FULLY SETTLED" text takes its place. The amount paid before is listed in both
        // cases.
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("en partial") << u"en"_s << qint64(3500)
                                    << QStringList{u"PAYMENT RECEIPT"_s, u"Amount paid"_s,        u"2,500 FCFA"_s,
                                                   u"Original credit"_s, u"10,000 FCFA"_s,        u"Previously paid"_s,
                                                   u"4,000 FCFA"_s,      u"Remaining balance"_s,  u"3,500 FCFA"_s,
                                                   u"MOMO_ORANGE"_s,     u"Mar 5, 2025, 14:07"_s, u"Billed to:"_s}
                                    << QStringList{u"FULLY SETTLED"_s};
        QTest::newRow("en settled") << u"en"_s << qint64(0)
                                    << QStringList{u"PAYMENT RECEIPT"_s, u"FULLY SETTLED"_s, u"Previously paid"_s,
                                                   u"2,500 FCFA"_s}
                                    << QStringList{u"Remaining balance"_s};
        // The French payment titles and labels are printed without accents, and the expected
        // strings have to follow that.
        QTest::newRow("fr settled") << u"fr"_s << qint64(0)
                                    << QStringList{u"RECU DE PAIEMENT"_s, u"ENTIEREMENT REGLE"_s, u"Deja paye"_s,
                                                   u"Credit initial"_s, u"mars 2025"_s}
                                    << QStringList{u"Solde restant"_s, u"PAYMENT RECEIPT"_s};
        QTest::newRow("fr partial") << u"fr"_s << qint64(3500)
                                    << QStringList{u"RECU DE PAIEMENT"_s, u"Solde restant"_s, u"3,500 FCFA"_s}
                                    << QStringList{u"ENTIEREMENT REGLE"_s};
    }
    void paymentReceiptShowsWhereTheCreditStands()
    {
        QFETCH(QString, language);
        QFETCH(qint64, left);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        const QByteArray pdf = awaitTask(ReceiptService().generatePaymentReceipt(samplePayment(language, left)));
        // A payment receipt must fit on one page, whichever language or balance the row sets.
        QCOMPARE(pageCount(pdf), 1);
        const QString text = textOf(pdf);
        for (const QString &s : shown)
            QVERIFY2(text.contains(s), qPrintable(s + u"\n"_s + text));
        for (const QString &s : absent)
            QVERIFY2(!text.contains(s), qPrintable(s + u"\n"_s + text));
        QVERIFY(text.contains(u"Chez Amina Electronics"_s));
        QVERIFY(text.contains(u"+237 6 99 12 34 56"_s));
        QVERIFY(text.contains(u"Phones, accessories and repairs"_s));
        QVERIFY(text.contains(u"KIVO-20250305-0008"_s));
        // A picture of it, for a person to look at.
        const QImage image = render(pdf, 110);
        QVERIFY(!image.isNull());
        // Unlike screenshot(), this saves a picture on each run. The name comes from the row's
        // tag, so "en partial" is stored as payment_receipt_en_partial.png and the rows do not
        // overwrite each other.
        QVERIFY(image.save(buildScreenshotDir(u"28"_s) + u"/payment_receipt_"_s +
                           QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".png"_s));
    }

    // The same page on every paper: A4 with its margins, or a roll as wide as its paper.
    void paymentReceiptFollowsThePaper_data()
    {
        QTest::addColumn<ReceiptPaper>("paper");
        QTest::addColumn<double>("width");
        QTest::newRow("A4") << ReceiptPaper::a4 << 595.28;
        QTest::newRow("80 mm") << ReceiptPaper::mm80 << 226.77;
        QTest::newRow("58 mm") << ReceiptPaper::mm58 << 164.41;
    }
    void paymentReceiptFollowsThePaper()
    {
        QFETCH(ReceiptPaper, paper);
        QFETCH(double, width);
        PaymentReceiptRequest r = samplePayment();
        // The rest of the sample layout stays, so the same content is laid out at three widths.
        r.layout = r.layout.copyWith({.paper = paper});
        const QByteArray pdf = awaitTask(ReceiptService().generatePaymentReceipt(r));
        QCOMPARE(pageCount(pdf), 1);
        const QSizeF size = pageSize(pdf);
        QVERIFY2(qAbs(size.width() - width) < 0.6, qPrintable(QString::number(size.width())));
        const QImage image = render(pdf, 72);
        const auto [top, bottom] = blankEdges(image);
        // An A4 sheet has a fixed height, so the blank space under the content says nothing there
        // and only the top is measured. A roll ends with its content, so its lower edge is checked
        // as well.
        if (paper == ReceiptPaper::a4) {
            QVERIFY2(qAbs(size.height() - 841.89) < 0.6, qPrintable(QString::number(size.height())));
            // The stripe starts at the top margin of 24.
            QVERIFY2(top >= 23 && top <= 26, qPrintable(u"top %1"_s.arg(top)));
        } else {
            QVERIFY2(top >= 9 && top <= 12, qPrintable(u"top %1"_s.arg(top)));
            QVERIFY2(bottom >= 8 && bottom <= 14, qPrintable(u"bottom %1"_s.arg(bottom)));
        }
        const QImage shown = render(pdf, 110);
        QVERIFY(shown.save(buildScreenshotDir(u"28"_s) + u"/payment_receipt_paper_"_s +
                           QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".png"_s));
        const QString text = textOf(pdf);
        QVERIFY2(text.contains(u"PAYMENT"_s), qPrintable(text));
        QVERIFY2(text.contains(u"2,500"_s), qPrintable(text));
        // On the narrowest roll the label wraps: "paid" starts the line under "Previously".
        QVERIFY2(text.contains(QRegularExpression(u"Previously( |[^\\n]*\\n\\s*)paid"_s)), qPrintable(text));
    }

    // The method line needs the layout's payment-method block and a method; the closing lines
    // follow the layout.
    void paymentReceiptFollowsTheLayout()
    {
        // Three passes: the sample as it is, a layout without the closing blocks, and the sample
        // with blank fields. The first one proves that the texts looked for later can print at
        // all.
        PaymentReceiptRequest r = samplePayment();
        QString text = textOf(awaitTask(ReceiptService().generatePaymentReceipt(r)));
        QVERIFY(text.contains(u"Thank you for paying on time"_s));
        QVERIFY(text.contains(u"Open every day"_s));
        QVERIFY(text.contains(u"Thank you for your business!"_s));
        QVERIFY(text.contains(u"Powered by Kivo"_s));

        // The payment method is still set in the request, so its absence below comes from the
        // missing block. The amount paid must print all the same.
        r.layout = ReceiptTemplate({ReceiptBlock::storeDetails, ReceiptBlock::items, ReceiptBlock::totals}, {},
                                   std::nullopt, std::nullopt, ReceiptPaper::a4);
        text = textOf(awaitTask(ReceiptService().generatePaymentReceipt(r)));
        QVERIFY(!text.contains(u"MOMO_ORANGE"_s));
        QVERIFY(!text.contains(u"Thank you"_s));
        QVERIFY(!text.contains(u"Powered by Kivo"_s));
        QVERIFY(text.contains(u"2,500 FCFA"_s));

        // Starts again from the sample so that the full layout is back. The method's block is now
        // present but the method is empty, the other way round from the case above.
        r = samplePayment();
        r.paymentMethod.clear();
        r.storePhone = u"   "_s;
        r.storeLocation.clear();
        text = textOf(awaitTask(ReceiptService().generatePaymentReceipt(r)));
        QVERIFY(!text.contains(u"MOMO"_s));
        QVERIFY(!text.contains(u"+237"_s));
        QVERIFY(!text.contains(u"Douala"_s));
    }

    // The store's logo prints above its name whether or not the layout holds the logo block.
    void paymentReceiptPrintsTheLogo()
    {
        PaymentReceiptRequest r = samplePayment();
        // States the precondition: without it, a logo found below could have come from the layout
        // and not from the logo bytes alone.
        QVERIFY(!r.layout.shows(ReceiptBlock::logo));
        QCOMPARE(imageCount(awaitTask(ReceiptService().generatePaymentReceipt(r))), 0);
        r.storeLogoBytes = sampleLogo();
        QCOMPARE(imageCount(awaitTask(ReceiptService().generatePaymentReceipt(r))), 1);
        // Bytes that are not a picture must leave the document with no image.
        r.storeLogoBytes = QByteArray("not a picture");
        QCOMPARE(imageCount(awaitTask(ReceiptService().generatePaymentReceipt(r))), 0);
    }

    // --- fonts ---

    void documentsAreBuiltWithoutTheDocumentFonts()
    {
        // Font paths are set through a static call and outlast this test, so the state found here
        // is remembered for comparison at the end.
        const bool hadFonts = ReceiptService::documentFontsAvailable();
        // The directory was made new by init() and holds no fonts, so the search must come up
        // empty.
        ReceiptService::setFontSearchPaths({m_dir->path()});
        QVERIFY(!ReceiptService::documentFontsAvailable());
        const QString text = textOf(awaitTask(ReceiptService().generateReceipt(sampleSale())));
        // The paths go back before the text is checked, because a failing QVERIFY returns at once
        // and the tests that follow would otherwise run without their fonts.
        ReceiptService::setFontSearchPaths({u"/usr/share/fonts"_s, u"/usr/local/share/fonts"_s});
        QVERIFY(text.contains(u"TOTAL"_s));
        QVERIFY(text.contains(u"106,000 FCFA"_s));
        // Shows that availability follows the current paths and is not stuck at the earlier
        // negative answer. On a machine without these fonts both values are false and the check
        // still holds.
        QCOMPARE(ReceiptService::documentFontsAvailable(), hadFonts);
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it, as the next line does, or the meta-object code would be missing at link time.
KIVO_TEST_MAIN(TestReceiptPdf)
#include "tst_receipt_pdf.moc"
