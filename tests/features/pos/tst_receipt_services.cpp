/*
 * Tests the helpers behind a shop's receipt: its daily number, its cached logo, its phone line,
 * and the naming, sharing and printing of its PDF. Each test slot runs between init() and
 * cleanup(), which give it fresh boxes and an empty logo folder, then undo the process-wide
 * settings it may have changed. The clock is the member m_now, which a test moves to change the
 * day. Logo downloads go to a small local HTTP server whose request count tells a download from a
 * cache hit. Dialog answers are set before each share call, so no window waits for a click.
 */
#include "core/session/session.h"
#include "core/storage/box_store.h"
#include "core/storage/database/app_database.h"
#include "core/storage/device_preferences.h"
#include "core/storage/hive_cache.h"
#include "features/pos/services/pdf_share.h"
#include "features/pos/services/receipt_id_generator.h"
#include "features/pos/services/receipt_phone.h"
#include "features/pos/services/receipt_service.h"
#include "features/pos/services/store_logo.h"
#include "support/backend_fixture.h"
#include "support/recording_output.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;
using OptText = std::optional<QString>;
// QTest passes column values through QVariant, so the optional text must be a known metatype
// before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(OptText)

namespace {

// Encodes a plain one-colour image in memory, so the logo tests have real PNG bytes without
// needing an image file on disk.
QByteArray pngBytes(int w = 64, int h = 32)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x10, 0xB9, 0x81));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-route HTTP server on 127.0.0.1 that answers every GET with `body` and counts them.
class LogoServer : public QObject {
public:
    QByteArray body = pngBytes();
    // Counts finished request headers, not connections, so a socket that opens and sends nothing
    // leaves it unchanged.
    int requests = 0;

    LogoServer()
    {
        // Port 0 lets the system pick a free port, which base() reads back; a fixed port could
        // already be taken.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied here.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A header can arrive in pieces, so each socket gathers its own text. The lambda
                // holds the shared pointer by value, which keeps the buffer alive until the
                // connection goes.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // The blank line ends the header, and a GET carries nothing after it. Until it
                    // arrives there is nothing to answer.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // The body is read at the moment of answering, so a test can change it between
                    // two requests and the length still matches.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // This closes the socket after the pending bytes are written, so the reply is
                    // not cut short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    QString url(const QString &path = u"/logo.png"_s) const { return base() + path; }

private:
    QTcpServer m_server;
};

} // namespace

// The static settings of StoreLogo and the dialog's preset answers are shared by the whole
// process, so a new test must set what it relies on and leave nothing behind that cleanup() does
// not reset.
class TestReceiptServices : public QObject {
    Q_OBJECT

    std::unique_ptr<TempBoxes> m_boxes;
    // Holds the cached logos and also serves as the target folder for the PDFs that some tests
    // write.
    std::unique_ptr<QTemporaryDir> m_logoDir;
    QDateTime m_now;

    // Builds a new generator for each number, so a sequence that goes on across calls cannot come
    // from a field of the generator. The clock is read through the lambda, so a changed m_now
    // counts at the next call.
    QString number(const QString &store)
    {
        ReceiptIdGenerator generator([this] { return m_now; });
        return awaitTask(generator.generate(store));
    }

private slots:
    void init()
    {
        // The temporary boxes come first, so the box opened next belongs to this test.
        m_boxes = std::make_unique<TempBoxes>();
        BoxStore::open(CacheKeys::appCacheBox);
        m_logoDir = std::make_unique<QTemporaryDir>();
        StoreLogo::setDirectory(m_logoDir->path());
        StoreLogo::clearMemory();
        m_now = QDateTime(QDate(2025, 3, 5), QTime(9, 15));
    }
    // Some of this guards against dangling state: a test may register an output that lives on its
    // own stack, and the logo directory is about to be replaced. The boxes go last.
    void cleanup()
    {
        StoreLogo::setDirectory({});
        StoreLogo::setBackendBaseUrl({});
        StoreLogo::clearMemory();
        setDocumentOutput(nullptr);
        m_boxes.reset();
    }

    // --- receipt numbers ---

    void numbersCountPerStoreAndDay()
    {
        // The count is kept per store: store-a reaches 0002 while store-b still begins at 0001.
        QCOMPARE(number(u"store-a"_s), u"KIVO-20250305-0001"_s);
        QCOMPARE(number(u"store-a"_s), u"KIVO-20250305-0002"_s);
        QCOMPARE(number(u"store-b"_s), u"KIVO-20250305-0001"_s);
        // A later time on the same date continues the count, so store-a gets its third number.
        m_now = QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59));
        QCOMPARE(number(u"store-a"_s), u"KIVO-20250305-0003"_s);
        m_now = QDateTime(QDate(2025, 3, 6), QTime(0, 0, 1)); // past local midnight
        QCOMPARE(number(u"store-a"_s), u"KIVO-20250306-0001"_s);
        // The old day's counter stays in the box, and survives a restart.
        BoxStore::closeAll();
        Box &box = BoxStore::open(CacheKeys::receiptsBox);
        // The key joins the store and the date, and the value is the last number given. Three
        // receipts for store-a on 5 March leave 3, so the next one would be 4.
        QCOMPARE(box.get(u"receipt_seq_store-a_20250305"_s).toInteger(), 3);
        QCOMPARE(box.get(u"receipt_seq_store-a_20250306"_s).toInteger(), 1);
        QCOMPARE(box.get(u"receipt_seq_store-b_20250305"_s).toInteger(), 1);
        QCOMPARE(number(u"store-a"_s), u"KIVO-20250306-0002"_s);
    }

    void theCounterGrowsPastFourDigits()
    {
        // Four digits are a minimum width and not a limit: 9999 is followed by 10000, neither cut
        // nor wrapped round to 0000.
        BoxStore::open(CacheKeys::receiptsBox).put(u"receipt_seq_s_20250305"_s, 9999);
        QCOMPARE(number(u"s"_s), u"KIVO-20250305-10000"_s);
    }

    void aCounterThatIsNotAWholeNumberFails_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        // Text is refused even when it reads as a number.
        QTest::newRow("text") << QJsonValue(u"7"_s);
        QTest::newRow("fraction") << QJsonValue(2.5);
        QTest::newRow("negative") << QJsonValue(-3);
        QTest::newRow("list") << QJsonValue(QJsonArray{1});
    }
    void aCounterThatIsNotAWholeNumberFails()
    {
        QFETCH(QJsonValue, stored);
        BoxStore::open(CacheKeys::receiptsBox).put(u"receipt_seq_s_20250305"_s, stored);
        QVERIFY_THROWS_EXCEPTION(ReceiptNumberError, number(u"s"_s));
        // The failed call leaves the stored value as it was, so a damaged counter is not silently
        // restarted, which could give out the same number twice.
        QCOMPARE(BoxStore::box(CacheKeys::receiptsBox)->get(u"receipt_seq_s_20250305"_s), stored);
    }

    // --- the store logo ---

    void aBlankAddressGivesNothing_data()
    {
        QTest::addColumn<OptText>("url");
        QTest::newRow("none") << OptText();
        QTest::newRow("empty") << OptText(u""_s);
        QTest::newRow("spaces") << OptText(u"   "_s);
    }
    void aBlankAddressGivesNothing()
    {
        QFETCH(OptText, url);
        QVERIFY(!awaitTask(StoreLogo::bytes(url)));
        // A blank address must leave no file behind either.
        QVERIFY(QDir(m_logoDir->path()).isEmpty());
    }

    void theLogoIsFetchedOnceAndKeptForOfflineUse()
    {
        LogoServer server;
        // The test server speaks plain HTTP, which is accepted only from the backend's own
        // address. Without this line the download would be refused. The logo lies outside /api/v1
        // and is still fetched, so the base's path does not matter.
        StoreLogo::setBackendBaseUrl(server.base() + u"/api/v1"_s);
        // The spaces check trimming: the later calls use the bare address and must find the same
        // cache entry.
        const QString url = u"  "_s + server.url() + u" "_s;
        const auto first = awaitTask(StoreLogo::bytes(url));
        QVERIFY(first);
        QCOMPARE(*first, server.body);
        QCOMPARE(server.requests, 1);
        const QString file = QDir(m_logoDir->path()).filePath(StoreLogo::fileNameFor(server.url()));
        QVERIFY(QFile::exists(file));

        // From memory.
        QCOMPARE(awaitTask(StoreLogo::bytes(server.url())), first);
        QCOMPARE(server.requests, 1);
        // Forgotten from memory: read from the file, not downloaded again.
        StoreLogo::forget(server.url());
        QCOMPARE(awaitTask(StoreLogo::bytes(server.url())), first);
        QCOMPARE(server.requests, 1);
        // After a restart while offline, the file still gives the logo.
        StoreLogo::clearMemory();
        // A fresh download would now bring other bytes, so an equal result can only have come from
        // the file.
        server.body = "gone";
        QCOMPARE(awaitTask(StoreLogo::bytes(server.url())), first);
        QCOMPARE(server.requests, 1);

        // The cached logo prints on the receipt.
        ReceiptRequest r;
        r.currency = KivoCurrency::xaf();
        r.storeName = u"Shop"_s;
        r.receiptNumber = u"KIVO-20250305-0001"_s;
        r.recordedAt = m_now;
        // The logo block must be in the layout, or the bytes set below would have no place to be
        // drawn.
        r.layout = ReceiptTemplate::standard().copyWith(
            {.blocks = QList<ReceiptBlock>{ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::items,
                                           ReceiptBlock::totals}});
        r.storeLogoBytes = first;
        // Counts the pictures in a PDF with the pdfimages tool, whose list starts with two heading
        // lines: three lines mean one picture. If the tool cannot start, the output is empty and
        // the result is -2, which fails both comparisons.
        auto images = [&](const QByteArray &pdf) {
            const QString path = m_logoDir->filePath(u"r.pdf"_s);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(pdf);
            f.close();
            QProcess p;
            p.start(u"pdfimages"_s, {u"-list"_s, path});
            p.waitForFinished(60000);
            return int(QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size()) - 2;
        };
        QCOMPARE(images(ReceiptService().buildReceipt(r)), 1);
        // The layout still asks for a logo here, so missing bytes must simply leave the block
        // without a picture.
        r.storeLogoBytes = std::nullopt;
        QCOMPARE(images(ReceiptService().buildReceipt(r)), 0);
    }

    void downloadsThatAreNotAnImageAreNotKept_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>not found</html>");
        // This body begins with a valid PNG and goes past 5,242,880 bytes through its filler, so
        // it tests the size and not the format.
        QTest::newRow("over 5 MB") << (pngBytes() + QByteArray(5 * 1024 * 1024, 'x'));
    }
    void downloadsThatAreNotAnImageAreNotKept()
    {
        QFETCH(QByteArray, body);
        LogoServer server;
        server.body = body;
        StoreLogo::setBackendBaseUrl(server.base());
        QVERIFY(!awaitTask(StoreLogo::bytes(server.url())));
        // One request shows that the download did happen and was turned down for its content, not
        // for its address.
        QCOMPARE(server.requests, 1);
        QVERIFY(QDir(m_logoDir->path()).isEmpty());
        // Nothing was kept: the next call asks again.
        server.body = pngBytes();
        QVERIFY(awaitTask(StoreLogo::bytes(server.url())));
        QCOMPARE(server.requests, 2);
    }

    void onlyHttpsOrTheBackendItselfIsFetched()
    {
        LogoServer server;
        StoreLogo::setBackendBaseUrl(u"http://127.0.0.1:1/api/v1"_s); // another port
        QVERIFY(!awaitTask(StoreLogo::bytes(server.url())));
        // Here the host differs from the logo's as well as the port.
        StoreLogo::setBackendBaseUrl(u"http://localhost.invalid/api/v1"_s);
        QVERIFY(!awaitTask(StoreLogo::bytes(server.url())));
        QVERIFY(!awaitTask(StoreLogo::bytes(u"file:///etc/passwd"_s)));
        // Refused addresses are stopped before any connection: the server saw no request at all.
        QCOMPARE(server.requests, 0);

        const QUrl backend(u"https://api.kivo.example/api/v1"_s);
        // HTTPS is accepted from a foreign host, while plain HTTP from that host is not. FTP is
        // refused even on the backend's own host.
        QVERIFY(StoreLogo::isAllowed(QUrl(u"https://images.example/l.png"_s), backend));
        QVERIFY(!StoreLogo::isAllowed(QUrl(u"http://images.example/l.png"_s), backend));
        QVERIFY(!StoreLogo::isAllowed(QUrl(u"ftp://api.kivo.example/l.png"_s), backend));
        // Plain HTTP passes when host and port both match the backend; port 8788 against 8787 is
        // enough to refuse it.
        QVERIFY(StoreLogo::isAllowed(QUrl(u"http://127.0.0.1:8787/l.png"_s), QUrl(u"http://127.0.0.1:8787/api"_s)));
        QVERIFY(!StoreLogo::isAllowed(QUrl(u"http://127.0.0.1:8788/l.png"_s), QUrl(u"http://127.0.0.1:8787/api"_s)));
    }

    void anUnreachableLogoGivesNothing()
    {
        // The scheme becomes https so that the address passes the rule on allowed addresses, which
        // leaves the connection itself to fail.
        QVERIFY(!awaitTask(StoreLogo::bytes(unreachableBaseUrl().replace(u"http:"_s, u"https:"_s) + u"/l.png"_s)));
        QVERIFY(QDir(m_logoDir->path()).isEmpty());
    }

    void logoFileNamesAreStable()
    {
        const QString name = StoreLogo::fileNameFor(u"https://res.example/logo.png"_s);
        QVERIFY(QRegularExpression(u"^store_logo_[0-9a-f]{1,8}$"_s).match(name).hasMatch());
        // The prefix is 11 characters long, so mid(11) is the hexadecimal part. It is not padded
        // with zeros, hence the one to eight digits in the pattern.
        QVERIFY(!name.mid(11).startsWith(u'0'));
        QCOMPARE(StoreLogo::fileNameFor(u" https://res.example/logo.png "_s), name);
        QVERIFY(StoreLogo::fileNameFor(u"https://res.example/logo2.png"_s) != name);
    }

    // --- the receipt phone ---

    // The store's own phone first; else the signed-in member's phone when the sign-in made them
    // an owner, whatever their role in the store at hand.
    void theReceiptPhone_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<OptText>("ownerPhone");
        QTest::addColumn<QString>("signInRole");
        QTest::addColumn<OptText>("storeRole");
        QTest::addColumn<OptText>("memberPhone");
        QTest::addColumn<OptText>("expected");
        const OptText none;
        const OptText memberPhone(u" +237 6 99 "_s);
        QTest::newRow("off, owner phone known")
            << false << OptText(u"+237 6 11"_s) << u"owner"_s << none << memberPhone << none;
        QTest::newRow("off, signed-in owner's phone known")
            << false << none << u"owner"_s << none << memberPhone << none;
        QTest::newRow("store owner's phone, trimmed")
            << true << OptText(u" +237 6 11 "_s) << u"salesperson"_s << none << memberPhone << OptText(u"+237 6 11"_s);
        QTest::newRow("store owner's phone before the owner's own")
            << true << OptText(u"+237 6 11"_s) << u"owner"_s << none << memberPhone << OptText(u"+237 6 11"_s);
        // An owner phone made of spaces counts as missing, and a salesperson's own number must not
        // take its place.
        QTest::newRow("no owner phone, salesperson")
            << true << OptText(u"  "_s) << u"salesperson"_s << none << memberPhone << none;
        QTest::newRow("no owner phone, owner")
            << true << none << u"owner"_s << none << memberPhone << OptText(u"+237 6 99"_s);
        QTest::newRow("no owner phone, owner without a phone")
            << true << none << u"owner"_s << none << OptText(u" "_s) << none;
        QTest::newRow("signed out") << true << none << QString() << none << none << none;
        // The next two rows set the two roles against each other: the sign-in role decides, not
        // the role in the store.
        QTest::newRow("signed in as owner, salesperson in this store")
            << true << none << u"owner"_s << OptText(u"salesperson"_s) << memberPhone << OptText(u"+237 6 99"_s);
        QTest::newRow("signed in as salesperson, owner in this store")
            << true << none << u"salesperson"_s << OptText(u"owner"_s) << memberPhone << none;
    }
    void theReceiptPhone()
    {
        QFETCH(bool, setting);
        QFETCH(OptText, ownerPhone);
        QFETCH(QString, signInRole);
        QFETCH(OptText, storeRole);
        QFETCH(OptText, memberPhone);
        QFETCH(OptText, expected);
        StoreModel store;
        store.id = u"store-1"_s;
        store.ownerPhone = ownerPhone;
        store.role = storeRole;
        DevicePreferences preferences;
        // Only the "off" choice is written. The rows with the setting on therefore also check that
        // a phone is shown when nothing was stored.
        if (!setting)
            preferences.setShowReceiptPhone(store.id, false);
        // The session as the window keeps it: its role is the store's, else the sign-in's.
        SessionValues member;
        member.store = store;
        // An empty role stands for a signed-out user, who gets no id, role or phone.
        if (!signInRole.isEmpty()) {
            member.userId = u"u-1"_s;
            member.userRole = signInRole;
            member.userPhone = memberPhone;
        }
        // With a store role present, member.role hides the sign-in role, so receiptPhone() has to
        // look at userRole to pass the mixed rows.
        member.role = storeRole ? storeRole : member.userRole;
        const Session session(member);
        QCOMPARE(receiptPhone(&preferences, store, &session), expected);
        // Without the device's preferences the shop's choice is unknown: no phone.
        QCOMPARE(receiptPhone(nullptr, store, &session), OptText());
    }

    void anUnreadablePhoneSettingKeepsThePhoneOff()
    {
        // With the boxes closed the setting cannot be read. An owner phone is set, so an empty
        // result comes from the unreadable setting.
        BoxStore::closeAll();
        StoreModel store;
        store.id = u"s"_s;
        store.ownerPhone = u"+237 6 11"_s;
        const DevicePreferences preferences;
        QCOMPARE(receiptPhone(&preferences, store, nullptr), OptText());
    }

    // --- print and share ---

    void documentNamesAreMadeSafe_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << u"kivo_payment_KIVO-20250305-0001"_s << u"kivo_payment_KIVO-20250305-0001.pdf"_s;
        QTest::newRow("with pdf") << u"INV-2025-0001.pdf"_s << u"INV-2025-0001.pdf"_s;
        // Slashes go first and then the leading dots, while the dot inside the remaining name
        // stays.
        QTest::newRow("path") << u"../../home/user/.bashrc"_s << u"homeuser.bashrc.pdf"_s;
        QTest::newRow("spaces and accents") << u"reçu de Amina"_s << u"reudeAmina.pdf"_s;
        QTest::newRow("slashes") << u"a/b\\c:d"_s << u"abcd.pdf"_s;
    }
    void documentNamesAreMadeSafe()
    {
        QFETCH(QString, given);
        QFETCH(QString, safe);
        QCOMPARE(safeDocumentName(given), safe);
    }

    void nothingUsableGivesAGeneratedName()
    {
        // Nothing is left of these names once separators, symbols and leading dots are removed, so
        // a name built from date and time digits replaces them.
        for (const QString &bad : {u""_s, u"../"_s, u"???"_s, u"/.."_s, u"..."_s}) {
            const QString name = safeDocumentName(bad);
            QVERIFY2(QRegularExpression(u"^document_\\d{8}_\\d{6}\\.pdf$"_s).match(name).hasMatch(), qPrintable(name));
        }
    }

    void shareHandsTheBytesToTheOutput()
    {
        RecordingOutput output;
        // With an output registered, the bytes go to it and no dialog opens. It is a local object,
        // so cleanup() must clear the pointer.
        setDocumentOutput(&output);
        awaitTask(shareOrPrintPdf(nullptr, "%PDF-1.4 bytes", u"kivo_payment_KIVO/1"_s, u"Payment"_s));
        QCOMPARE(output.presented.size(), 1);
        QCOMPARE(output.presented[0].first, QByteArray("%PDF-1.4 bytes"));
        // The name is made safe before the output sees it: the slash is gone and the extension
        // added.
        QCOMPARE(output.presented[0].second, u"kivo_payment_KIVO1.pdf"_s);
    }

    void theDialogSavesWhereTheUserChooses()
    {
        const QByteArray pdf = ReceiptService().buildReceipt(ReceiptRequest{.currency = KivoCurrency::xaf(),
                                                                            .receiptNumber = u"KIVO-1"_s,
                                                                            .recordedAt = m_now,
                                                                            .storeName = u"Shop"_s});
        const QString target = m_logoDir->filePath(u"chosen.pdf"_s);
        // No output is registered here, so the call reaches the dialog. Its answers must be set
        // before each call.
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
        PrintShareDialog::setNextFileName(target);
        awaitTask(shareOrPrintPdf(nullptr, pdf, u"receipt"_s, {}));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file must match byte for byte, since saving is a plain copy of the PDF.
        QCOMPARE(saved.readAll(), pdf);

        // A cancelled save dialog writes nothing.
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::save);
        PrintShareDialog::setNextFileName({});
        awaitTask(shareOrPrintPdf(nullptr, pdf, u"receipt"_s, {}));
        QCOMPARE(QDir(m_logoDir->path()).entryList(QDir::Files), QStringList{u"chosen.pdf"_s});

        // Cancel at the first question.
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::cancel);
        awaitTask(shareOrPrintPdf(nullptr, pdf, u"receipt"_s, {}));
        QCOMPARE(QDir(m_logoDir->path()).entryList(QDir::Files).size(), 1);
    }

    // The save dialog never opens on the database's folder, nor on a documents folder that is not
    // there (the dialog would then show the program's working folder).
    void theSaveDialogKeepsAwayFromTheDatabase()
    {
        const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // The documents folder may not exist on the test machine, and the first expectation needs
        // it.
        QVERIFY(QDir().mkpath(documents.path()));
        const QString dataFolder = QFileInfo(AppDatabase::defaultPath()).absolutePath();
        QCOMPARE(PrintShareDialog::suggestedSavePath("r.pdf", dataFolder), documents.filePath("r.pdf"));
        // When the documents folder is itself the database's folder, the suggestion falls back to
        // the home folder.
        QCOMPARE(PrintShareDialog::suggestedSavePath("r.pdf", documents.path()), QDir::home().filePath("r.pdf"));
        QVERIFY(QFileInfo(PrintShareDialog::suggestedSavePath("r.pdf", dataFolder)).absolutePath() !=
                QFileInfo(AppDatabase::defaultPath()).absolutePath());

        QVERIFY(QDir(documents.path()).removeRecursively());
        QCOMPARE(PrintShareDialog::suggestedSavePath("r.pdf", dataFolder), QDir::home().filePath("r.pdf"));
        QVERIFY(QDir().mkpath(documents.path()));
    }

    void theDialogPrintsEveryPage()
    {
        ReceiptRequest r{.currency = KivoCurrency::xaf(),
                         .grandTotal = 4200,
                         .receiptNumber = u"KIVO-20250305-0042"_s,
                         .recordedAt = m_now,
                         .storeName = u"Printed Shop"_s};
        const QByteArray pdf = ReceiptService().buildReceipt(r);
        const QString printed = m_logoDir->filePath(u"printed.pdf"_s);
        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::print);
        // The user picks print and then refuses the printer dialog, so no output file may appear.
        PrintShareDialog::setNextPrint(false);
        awaitTask(shareOrPrintPdf(nullptr, pdf, u"receipt"_s, {}));
        QVERIFY(!QFile::exists(printed));

        PrintShareDialog::setNextChoice(PrintShareDialog::Choice::print);
        PrintShareDialog::setNextPrint(true, printed);
        awaitTask(shareOrPrintPdf(nullptr, pdf, u"receipt"_s, {}));
        QVERIFY(QFile::exists(printed));
        QVERIFY(QFileInfo(printed).size() > 1000);

        // Bytes that cannot be loaded as a PDF must raise an error rather than print a blank page.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, [] {
            QPrinter printer;
            printer.setOutputFormat(QPrinter::PdfFormat);
            PrintShareDialog::printPdf("not a pdf", printer);
        }());
    }
};

KIVO_TEST_MAIN(TestReceiptServices)
#include "tst_receipt_services.moc"
