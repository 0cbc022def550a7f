/*
 * Checks receipt layouts from their JSON form up to the editor screen, working through real
 * collaborators: a SQLite file in a temporary folder, widgets driven by mouse and keys, and a test
 * backend that also plays the image host. The early tests read and write layouts as values; the
 * next go through the repository, which keeps a layout in memory, stores its row and queues the
 * upload. The editor tests open a screen over the same database and then look at what reached the
 * rows. Each test starts from a new database made in init(), and cleanup() takes the objects down
 * in dependency order.
 */
#include "core/bloc/store_bloc.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/guarded.h"
#include "core/network/image_host_upload.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/receipt_template_ops.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/sync/sync_test_support.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_text_field.h"
#include "features/pos/domain/receipt_template.h"
#include "features/pos/services/store_logo.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/data/store_logo_repository.h"
#include "features/settings/presentation/screens/receipt_template_screen.h"
#include "features/settings/presentation/widgets/receipt_preview.h"
#include "l10n/app_localizations.h"
#include "routes/image_host.h"
#include "support/at_rest.h"
#include "support/backend_fixture.h"
#include "support/fakes.h"
#include "support/memory_storage.h"
#include "support/screenshot_dir.h"
#include "support/settle.h"
#include "support/test_main.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;
using Blocks = QList<ReceiptBlock>;
// The data-driven tests carry these two types through addColumn and QFETCH, which store column
// values by metatype. The macro specialises a Qt template, so it has to stand at global scope,
// ahead of the unnamed namespace.
Q_DECLARE_METATYPE(Blocks)
Q_DECLARE_METATYPE(ReceiptPaper)

namespace {

// Text that is not valid JSON, or whose top level is not an object, comes back as an empty object.
// A typing slip in a test's JSON would therefore read like "{}" and give the standard layout
// instead of an error.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The order is part of the expectation, since the tests compare whole lists. Three of these
// blocks, storeDetails, items and totals, are the required ones that reading adds when a stored
// list lacks them.
const Blocks kStandard{ReceiptBlock::storeDetails, ReceiptBlock::receiptMeta, ReceiptBlock::customerName,
                       ReceiptBlock::items,        ReceiptBlock::totals,      ReceiptBlock::paymentMethod,
                       ReceiptBlock::thanks,       ReceiptBlock::branding};

// Differs from the standard layout in its blocks, custom lines, both notes and paper, so a part
// lost on the way through JSON, the database or memory shows up in a comparison. The two flags of
// a line are isBlankToFill, then emphasise: the first line is emphasised, the second is left blank
// to fill.
ReceiptTemplate roll80WithLines()
{
    return ReceiptTemplate({ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::items, ReceiptBlock::totals,
                            ReceiptBlock::customNotes},
                           {{u"Exchange within 7 days"_s, false, true}, {u"Signature:"_s, true, false}},
                           u"Open 8am - 8pm"_s, u"See you soon"_s, ReceiptPaper::mm80);
}

// The id is a parameter because the local editor tests use "store-1" while the logo test needs the
// id its backend knows, which is part of the request paths.
StoreModel ownerStore(const QString &id)
{
    StoreModel s;
    s.id = id;
    s.name = u"Boutique Awa"_s;
    s.city = u"Douala"_s;
    s.currency = u"XAF"_s;
    s.role = u"owner"_s;
    s.ownerPhone = u"+237 677 00 11 22"_s;
    return s;
}

// The share of the picture's pixels that are not near white.
double inkShare(const QImage &image)
{
    // A picture that was never drawn counts as blank, and leaving here also avoids a division by
    // zero below.
    if (image.isNull())
        return 0;
    // Only every second row and column is looked at, which costs a quarter of the work and is
    // enough to tell a printed page from an empty one.
    qint64 ink = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 200)
                ++ink;
    // Divides by the number of sampled points, not of pixels: a 400 by 600 picture has 200 * 300 =
    // 60000 samples, so 60 dark ones give 0.001, the limit the preview test has to exceed.
    return double(ink) / (double(image.width() / 2) * (image.height() / 2));
}

// A small real PNG file.
QString pictureFile(const QTemporaryDir &dir)
{
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(QColor(0xE9, 0x45, 0x60));
    const QString path = dir.filePath(u"logo.png"_s);
    // The format follows from the file name's suffix. The file lives in the caller's temporary
    // folder, so that folder has to outlast the use of the returned path.
    image.save(path);
    return path;
}

// Clicks the widget once it is laid out (a rebuilt list places its rows on the next turn of
// the event loop).
void click(QWidget *w)
{
    // A failed check here leaves only this helper: the failure is recorded, but the calling test
    // goes on to its next line.
    QVERIFY(w);
    QTRY_VERIFY(w->isVisible() && w->width() > 0 && w->height() > 0);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. init() and cleanup() run around each row, so rows do not share a database
// or an editor.
class TestReceiptTemplate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the repositories, which are handed this pointer; the file can be closed only
    // after they have been released too.
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<ReceiptTemplateRepository> m_repo;
    // Counts the calls to the callback given to m_repo and to the local editor's repository. It
    // stands for the request to start a sync and lets a test see that a failed save asks for none.
    int m_syncRequests = 0;

    // Other kinds of queue entries are left out, so a count of 1 means one entry for receipt
    // layouts. Each row is a map from column name to value.
    QList<QVariantMap> queueRows()
    {
        return RawSql(*m_db).select(u"SELECT id, entity_type, local_id, operation, payload FROM sync_queue "
                                    "WHERE entity_type = 'receipt_template' ORDER BY id"_s);
    }

    // ---- the editor ----
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<MemoryStorage> m_storage;
    std::unique_ptr<StoreBloc> m_stores;
    // The editor's own repository, apart from m_repo. Each repository remembers layouts by itself,
    // so what a test does through one is not in the other's memory.
    std::shared_ptr<ReceiptTemplateRepository> m_templates;

    // Puts the screen in a window of the given size and waits until it has loaded. The window owns
    // the screen through its layout, so the returned pointer is good until cleanup() drops
    // m_window.
    ReceiptTemplateScreen *openEditor(ReceiptTemplateScreen::Dependencies deps, QSize size = {1280, 900},
                                      bool french = false)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        AppLocalizations::provide(m_window.get(), french ? AppLocalizations::french() : AppLocalizations::english());
        auto *layout = new QVBoxLayout(m_window.get());
        // Without margins the screen is as wide as the window, which the screenshot test relies on
        // when it compares the window's width with kWideFrom.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new ReceiptTemplateScreen(std::move(deps));
        layout->addWidget(screen);
        m_window->show();
        // On failure the macro leaves with a plain return, which a function returning a pointer
        // does not allow, hence the lambda. A timeout is recorded as a failure and the screen is
        // still returned.
        [&] { QTRY_VERIFY(!screen->isLoading() && screen->saveButton()); }();
        return screen;
    }
    // Opens the editor on m_db without any backend. The empty second and fourth dependencies are
    // the logo repository and the picture picker, so tests using this helper do not touch the
    // logo.
    ReceiptTemplateScreen *openLocalEditor(QSize size = {1280, 900}, bool french = false)
    {
        m_storage = std::make_shared<MemoryStorage>();
        // Names the same store as the list loaded two lines below; the tests later look for rows
        // under "store-1".
        m_storage->values.insert(u"current_store_id"_s, u"store-1"_s);
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_storage);
        // The load is awaited before the screen is built, so the session already has its store
        // when the editor asks for a layout.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{ownerStore(u"store-1"_s)}}));
        m_templates = std::make_shared<ReceiptTemplateRepository>(m_db, [this] { ++m_syncRequests; });
        return openEditor({m_templates, nullptr, sessionFollowing(*m_stores), {}}, size, french);
    }
    // Gives an empty text both when there is no snack bar host and when no bar is showing, so the
    // tests can wait for a bar to appear or to go with the same call.
    QString snack() const
    {
        KivoSnackBarHost *host = KivoSnackBarHost::of(m_window.get());
        return host && host->current() ? host->current()->message() : QString();
    }
    // Saves a picture of the whole window that holds the widget. The result is false when the
    // window does not come to rest or the file cannot be written, so callers have to check it.
    bool shot(QWidget *w, const QString &name)
    {
        if (!waitAtRest(w->window()))
            return false;
        return w->window()->grab().save(QDir(buildScreenshotDir(u"29"_s)).filePath(name + u".png"_s));
    }

private slots:
    void init()
    {
        // A new folder means a new database file for each test and each data row, so no stored
        // layout or queue entry carries over.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_shared<AppDatabase>(m_dir->filePath(u"kivo_app.sqlite"_s));
        m_syncRequests = 0;
        m_repo = std::make_unique<ReceiptTemplateRepository>(m_db, [this] { ++m_syncRequests; });
    }
    void cleanup()
    {
        // A test's handler may hold a reference to a list on that test's stack, which is gone by
        // now, so it is removed before anything else can trigger it.
        KivoHaptics::setHandler({});
        // The order matters. The window goes first because its screen uses the repository and the
        // session; the repositories go before m_db so that the last share of the database is
        // released, and the folder goes last because it deletes the database file.
        m_window.reset();
        m_templates.reset();
        m_stores.reset();
        m_storage.reset();
        m_repo.reset();
        m_db.reset();
        m_dir.reset();
    }

    // --- reading layouts ---

    void blocksAreReadWithRequiredOnesAppended_data()
    {
        // Known names are kept in their stored order, then the required blocks that are absent are
        // added in the order storeDetails, items, totals. When no known name remains at all, the
        // complete standard list is used instead.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Blocks>("expected");
        QTest::newRow("empty list") << QByteArray(R"({"blocks": []})") << kStandard;
        QTest::newRow("missing") << QByteArray(R"({})") << kStandard;
        QTest::newRow("not a list") << QByteArray(R"({"blocks": "logo"})") << kStandard;
        QTest::newRow("logo only") << QByteArray(R"({"blocks": ["logo"]})")
                                   << Blocks{ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::items,
                                             ReceiptBlock::totals};
        // The names are case-sensitive, so "Totals" is dropped along with 7 and null. That leaves
        // totals and thanks; of the required three, storeDetails and items are absent and follow
        // at the end.
        QTest::newRow("strays dropped") << QByteArray(R"({"blocks": ["totals", "thanks", "Totals", 7, null]})")
                                        << Blocks{ReceiptBlock::totals, ReceiptBlock::thanks,
                                                  ReceiptBlock::storeDetails, ReceiptBlock::items};
        // Reading does not merge duplicates: both items entries stay, and items counts as present,
        // so only storeDetails and totals are added.
        QTest::newRow("twice stays twice")
            << QByteArray(R"({"blocks": ["items", "items"]})")
            << Blocks{ReceiptBlock::items, ReceiptBlock::items, ReceiptBlock::storeDetails, ReceiptBlock::totals};
        // The strays are removed before the list is tested for being empty, so this gives the
        // eight standard blocks and not just the three required ones.
        QTest::newRow("only strays") << QByteArray(R"({"blocks": ["nope", 1]})") << kStandard;
    }
    void blocksAreReadWithRequiredOnesAppended()
    {
        QFETCH(QByteArray, json);
        QFETCH(Blocks, expected);
        QCOMPARE(ReceiptTemplate::fromJson(parse(json)).blocks(), expected);
    }

    // The paper name has to match exactly, capitals included. An absent or unknown text falls back
    // to A4, while a value that is not a text is an error, as the next test shows.
    void paperIsReadExactly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ReceiptPaper>("paper");
        QTest::newRow("missing") << QByteArray("{}") << ReceiptPaper::a4;
        QTest::newRow("mm80") << QByteArray(R"({"paper": "mm80"})") << ReceiptPaper::mm80;
        QTest::newRow("mm58") << QByteArray(R"({"paper": "mm58"})") << ReceiptPaper::mm58;
        QTest::newRow("capitals") << QByteArray(R"({"paper": "MM80"})") << ReceiptPaper::a4;
        QTest::newRow("other") << QByteArray(R"({"paper": "letter"})") << ReceiptPaper::a4;
    }
    void paperIsReadExactly()
    {
        QFETCH(QByteArray, json);
        QFETCH(ReceiptPaper, paper);
        QCOMPARE(ReceiptTemplate::fromJson(parse(json)).paper(), paper);
    }

    // A wrong type makes fromJson throw instead of falling back. The blocks field is the lenient
    // one: a text in place of its list gives the standard blocks, whereas customLines holding an
    // object is refused.
    void valuesOfTheWrongTypeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("headerNote number") << QByteArray(R"({"headerNote": 5})");
        QTest::newRow("footerNote bool") << QByteArray(R"({"footerNote": true})");
        QTest::newRow("paper number") << QByteArray(R"({"paper": 80})");
        QTest::newRow("customLines object") << QByteArray(R"({"customLines": {"text": "x"}})");
        QTest::newRow("line text number") << QByteArray(R"({"customLines": [{"text": 3}]})");
        QTest::newRow("line flag text") << QByteArray(R"({"customLines": [{"text": "a", "emphasise": "yes"}]})");
        // Numbers do not pass for flags: 1 is refused, not read as true.
        QTest::newRow("line blank flag number") << QByteArray(R"({"customLines": [{"isBlankToFill": 1}]})");
    }
    void valuesOfTheWrongTypeAreRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(ReceiptTemplateFormatError, ReceiptTemplate::fromJson(parse(json)));
    }

    void customLinesRoundTrip()
    {
        const ReceiptCustomLine plain{u"Plain"_s, false, false};
        // Flags that are false are left out of the JSON, so a plain line is stored as its text
        // alone.
        QCOMPARE(plain.toJson(), QJsonObject({{u"text"_s, u"Plain"_s}}));
        QCOMPARE(ReceiptCustomLine::fromJson(plain.toJson()), plain);
        const ReceiptCustomLine flagged{u"Sign"_s, true, true};
        QCOMPARE(ReceiptCustomLine::fromJson(flagged.toJson()), flagged);
        const ReceiptCustomLine noText = ReceiptCustomLine::fromJson(QJsonObject{{u"emphasise"_s, true}});
        QCOMPARE(noText.text, QString());
        QVERIFY(noText.emphasise);

        // Lines that are not objects are skipped, the others kept in order.
        const ReceiptTemplate t = ReceiptTemplate::fromJson(
            parse(R"({"customLines": ["loose", {"text": "A"}, 4, {"text": null, "emphasise": null}]})"));
        // Of the four entries, "loose" and 4 are not objects and go. The last one stays: null for
        // a text or a flag reads like a missing value, which gives an empty line with both flags
        // off.
        QCOMPARE(t.customLines().size(), 2);
        QCOMPARE(t.customLines()[0].text, u"A"_s);
        QCOMPARE(t.customLines()[1], ReceiptCustomLine{});
    }

    // Compares the text itself because the key order is part of it. QJsonObject sorts its keys and
    // would put footerNote before headerNote, so a comparison of parsed objects could not notice a
    // change of order. Notes that are not set and flags that are false do not appear.
    void jsonIsWrittenInItsDocumentedForm()
    {
        QCOMPARE(
            ReceiptTemplate::standard().toJsonText(),
            uR"({"blocks":["storeDetails","receiptMeta","customerName","items","totals","paymentMethod","thanks","branding"],"customLines":[],"paper":"a4"})"_s);
        const ReceiptTemplate t = roll80WithLines();
        QCOMPARE(
            t.toJsonText(),
            uR"({"blocks":["logo","storeDetails","items","totals","customNotes"],"customLines":[{"text":"Exchange within 7 days","emphasise":true},{"text":"Signature:","isBlankToFill":true}],"headerNote":"Open 8am - 8pm","footerNote":"See you soon","paper":"mm80"})"_s);
        // An empty note is written as an empty text; both forms read back to the same layout.
        const ReceiptTemplate empty = ReceiptTemplate::standard().copyWith({.headerNote = QString()});
        // An empty note is a value, unlike a note that is not set: the first is written as "" and
        // the second leaves its key out.
        QVERIFY(empty.toJsonText().contains(uR"("headerNote":"")"_s));
        QCOMPARE(ReceiptTemplate::fromJson(parse(t.toJsonText().toUtf8())), t);
        QCOMPARE(ReceiptTemplate::fromJson(t.toJson()), t);
        QCOMPARE(ReceiptTemplate::fromJson(parse(empty.toJsonText().toUtf8())), empty);
        // The editor's save time is never written.
        const ReceiptTemplate stamped = t.copyWith({.updatedAt = QDateTime::currentDateTime()});
        QCOMPARE(stamped.toJsonText(), t.toJsonText());
    }

    void isDefaultOnlyForTheStandardLayout()
    {
        QVERIFY(ReceiptTemplate::standard().isDefault());
        QVERIFY(ReceiptTemplate::fromJson(parse("{}")).isDefault());
        Blocks reordered = kStandard;
        // The same eight blocks in another order are no longer the standard layout.
        reordered.swapItemsAt(0, 1);
        QVERIFY(!ReceiptTemplate::standard().copyWith({.blocks = reordered}).isDefault());
        QVERIFY(!ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm80}).isDefault());
        QVERIFY(!ReceiptTemplate::standard().copyWith({.customLines = QList<ReceiptCustomLine>{{u"x"_s}}}).isDefault());
        // The note is set here, though to an empty text, and that alone makes the layout differ
        // from the standard one. The editor therefore has to store an untouched field as no note
        // at all.
        QVERIFY(!ReceiptTemplate::standard().copyWith({.footerNote = QString()}).isDefault());
    }

    // In copyWith a note that is not given means "keep the old one", so removing a note needs a
    // flag of its own. The flag wins when a new text is given along with it.
    void notesAreRemovedOnlyThroughTheClearFlags()
    {
        const ReceiptTemplate t = roll80WithLines();
        QCOMPARE(t.copyWith({}).headerNote(), u"Open 8am - 8pm"_s);
        QCOMPARE(t.copyWith({.headerNote = u"New"_s}).headerNote(), u"New"_s);
        QVERIFY(!t.copyWith({.headerNote = u"New"_s, .clearHeaderNote = true}).headerNote());
        QVERIFY(!t.copyWith({.clearFooterNote = true}).footerNote());
        QCOMPARE(t.copyWith({.clearFooterNote = true}).headerNote(), t.headerNote());
    }

    // Each selectable block has to survive the way to its name and back, because the names are
    // what is stored. An unknown name, a wrong capital or an empty text gives no block.
    void blockNamesAndSelection()
    {
        QCOMPARE(ReceiptBlocks::selectable().size(), 16);
        QCOMPARE(ReceiptBlocks::selectable().first(), ReceiptBlock::logo);
        QCOMPARE(ReceiptBlocks::selectable().last(), ReceiptBlock::branding);
        for (ReceiptBlock b : ReceiptBlocks::selectable())
            QCOMPARE(ReceiptBlocks::fromName(ReceiptBlocks::name(b)), b);
        QVERIFY(!ReceiptBlocks::fromName(u"Logo"_s));
        QVERIFY(!ReceiptBlocks::fromName(u""_s));
    }

    // --- the repository ---

    void aStoreWithoutARowGetsTheStandardLayout()
    {
        const ReceiptTemplate t = awaitTask(m_repo->forStore(u"store-1"_s));
        QVERIFY(t.isDefault());
        // Reading alone queues nothing; an upload starts only with a save or a reset.
        QVERIFY(queueRows().isEmpty());
    }

    // The rows cover text that is not JSON, JSON that is not an object, and an object with a bad
    // field. In the last one the paper is valid, but the row is dropped as a whole, so mm58 does
    // not survive.
    void unreadableRowsGiveTheStandardLayout_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << u"{blocks: ["_s;
        QTest::newRow("array") << u"[1, 2]"_s;
        QTest::newRow("number") << u"42"_s;
        QTest::newRow("wrong type") << uR"({"headerNote": 5, "paper": "mm58"})"_s;
    }
    void unreadableRowsGiveTheStandardLayout()
    {
        QFETCH(QString, stored);
        // Written through the database operations, since the repository's save takes a layout and
        // could not store such text. It happens before m_repo first reads the store, so no
        // remembered layout hides it.
        m_db->receiptTemplates().saveReceiptTemplate(u"store-1"_s, stored);
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), ReceiptTemplate::standard());
    }

    void aStoredLayoutIsReadAndThenServedFromMemory()
    {
        m_db->receiptTemplates().saveReceiptTemplate(u"store-1"_s, roll80WithLines().toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), roll80WithLines());
        // A later write that bypasses the repository (the store download) is not seen until
        // the repository itself changes the layout or the process starts again.
        m_db->receiptTemplates().saveReceiptTemplate(u"store-1"_s, ReceiptTemplate::standard().toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), roll80WithLines());
        // A new repository has nothing in memory and so reads the row as it is now, which stands
        // for a restart of the process.
        ReceiptTemplateRepository fresh(m_db);
        QVERIFY(awaitTask(fresh.forStore(u"store-1"_s)).isDefault());
        // Another store is its own entry.
        QVERIFY(awaitTask(m_repo->forStore(u"store-2"_s)).isDefault());
    }

    void aDatabaseFailureGivesTheStandardLayout()
    {
        // A database file that cannot be opened: its path is a directory.
        auto broken = std::make_shared<AppDatabase>(m_dir->path());
        // forStore keeps the failure to itself and gives the standard layout, so a receipt can
        // still be laid out when the database cannot be read.
        ReceiptTemplateRepository repo(broken);
        QVERIFY(awaitTask(repo.forStore(u"store-1"_s)).isDefault());
    }

    // One save has three effects, checked in turn: the row with the layout's JSON text, the layout
    // remembered by the repository, and one queue entry followed by one request to sync.
    void saveStoresCachesAndQueues()
    {
        const ReceiptTemplate t = roll80WithLines();
        awaitTask(m_repo->save(u"store-1"_s, t));
        QCOMPARE(m_db->receiptTemplates().loadReceiptTemplate(u"store-1"_s), t.toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), t);
        QCOMPARE(m_syncRequests, 1);
        const auto rows = queueRows();
        QCOMPARE(rows.size(), 1);
        // The id is built from the kind and the store id, so a store has one possible entry; that
        // is how a later save comes to replace it.
        QCOMPARE(rows[0][u"id"_s].toString(), u"receipt_template_store-1"_s);
        QCOMPARE(rows[0][u"local_id"_s].toString(), u"store-1"_s);
        QCOMPARE(rows[0][u"operation"_s].toString(), u"update"_s);
        const QJsonObject payload = parse(rows[0][u"payload"_s].toString().toUtf8());
        QCOMPARE(payload[u"storeId"_s].toString(), u"store-1"_s);
        // The payload carries the complete layout, not just what changed, so an entry can be
        // replaced by a later one without losing anything.
        QCOMPARE(payload[u"receiptTemplate"_s].toObject(), t.toJson());
    }

    void twoSavesLeaveOneQueueRowWithTheSecondLayout()
    {
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        const ReceiptTemplate second = ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm58});
        awaitTask(m_repo->save(u"store-1"_s, second));
        const auto rows = queueRows();
        // The first payload is gone, so only the latest layout gets uploaded.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(parse(rows[0][u"payload"_s].toString().toUtf8())[u"receiptTemplate"_s].toObject(), second.toJson());
        // The first save leaves pending_create and the second turns it into pending_update, even
        // though nothing was uploaded in between.
        QCOMPARE(RawSql(*m_db)
                     .selectOne(u"SELECT sync_status FROM receipt_templates WHERE store_id = 'store-1'"_s)
                     ->value(u"sync_status"_s)
                     .toString(),
                 u"pending_update"_s);
    }

    // A reset deletes the local row, since a store without a row has the standard layout anyway,
    // but it queues that layout in full. The entry left by the save is replaced, so the old layout
    // is not sent.
    void resetReturnsToTheStandardLayoutAndQueuesIt()
    {
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        awaitTask(m_repo->resetToDefault(u"store-1"_s));
        QVERIFY(!m_db->receiptTemplates().loadReceiptTemplate(u"store-1"_s));
        QVERIFY(awaitTask(m_repo->forStore(u"store-1"_s)).isDefault());
        const auto rows = queueRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(parse(rows[0][u"payload"_s].toString().toUtf8())[u"receiptTemplate"_s].toObject(),
                 ReceiptTemplate::standard().toJson());
        // One request for the save and one for the reset.
        QCOMPARE(m_syncRequests, 2);
    }

    void aFailedSaveWritesNothingAndKeepsMemory()
    {
        // Loading first gives the repository something to remember. If save() changed its memory
        // before the write succeeded, the last read below would return the refused layout.
        awaitTask(m_repo->forStore(u"store 1"_s)); // standard layout in memory
        // A store id the queue refuses: the row and the queue entry are rolled back together.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(m_repo->save(u"store 1"_s, roll80WithLines())));
        QVERIFY(!m_db->receiptTemplates().loadReceiptTemplate(u"store 1"_s));
        QVERIFY(queueRows().isEmpty());
        QVERIFY(awaitTask(m_repo->forStore(u"store 1"_s)).isDefault());
        // The sync is requested only once the write has succeeded.
        QCOMPARE(m_syncRequests, 0);
    }

    // --- the database operations ---

    void rowsArePendingCreateThenPendingUpdate()
    {
        // A fixed clock makes updated_at predictable to the millisecond; the second, later time
        // shows that a save over an existing row renews it.
        m_db->setClock([] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'123); });
        m_db->receiptTemplates().saveReceiptTemplate(u"s"_s, u"{}"_s);
        auto row = RawSql(*m_db).selectOne(u"SELECT * FROM receipt_templates WHERE store_id = 's'"_s);
        QCOMPARE(row->value(u"sync_status"_s).toString(), u"pending_create"_s);
        QCOMPARE(row->value(u"updated_at"_s).toLongLong(), 1'700'000'000'123);
        m_db->setClock([] { return QDateTime::fromMSecsSinceEpoch(1'700'000'999'000); });
        m_db->receiptTemplates().saveReceiptTemplate(u"s"_s, uR"({"paper":"mm58"})"_s);
        row = RawSql(*m_db).selectOne(u"SELECT * FROM receipt_templates WHERE store_id = 's'"_s);
        QCOMPARE(row->value(u"sync_status"_s).toString(), u"pending_update"_s);
        QCOMPARE(row->value(u"template_json"_s).toString(), uR"({"paper":"mm58"})"_s);
        QCOMPARE(row->value(u"updated_at"_s).toLongLong(), 1'700'000'999'000);
        // The store id identifies the row, so the second save changed it and added none.
        QCOMPARE(RawSql(*m_db).select(u"SELECT * FROM receipt_templates"_s).size(), 1);
        m_db->receiptTemplates().deleteReceiptTemplate(u"s"_s);
        QVERIFY(!m_db->receiptTemplates().loadReceiptTemplate(u"s"_s));
    }

    // The returned flag tells whether the server's layout was written. What decides is an entry
    // for that store in the sync queue: while one waits, the local layout is newer and a download
    // must not replace it.
    void aServerLayoutWaitsBehindALocalChange()
    {
        const QString server = ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm58}).toJsonText();
        // Nothing queued: the server's layout is written.
        QVERIFY(m_db->receiptTemplates().saveServerReceiptTemplate(u"store-2"_s, server));
        QCOMPARE(m_db->receiptTemplates().loadReceiptTemplate(u"store-2"_s), server);
        // A local change still waiting for upload is not overwritten.
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        QVERIFY(!m_db->receiptTemplates().saveServerReceiptTemplate(u"store-1"_s, server));
        QCOMPARE(m_db->receiptTemplates().loadReceiptTemplate(u"store-1"_s), roll80WithLines().toJsonText());
        // Once uploaded, the server's layout is taken again.
        m_db->syncQueue().deleteSyncItem(u"receipt_template_store-1"_s);
        QVERIFY(m_db->receiptTemplates().saveServerReceiptTemplate(u"store-1"_s, server));
        QCOMPARE(m_db->receiptTemplates().loadReceiptTemplate(u"store-1"_s), server);
    }

    // ==== the layout editor ====================================================================

    // Turning a block on appends it at the end; the reset shows while the layout differs from
    // the standard one and hides once the standard order is back.
    void togglingBlocksAppendsAndTheResetFollows()
    {
        auto *screen = openLocalEditor();
        QVERIFY(!screen->resetButton()->isVisible());
        QVERIFY(!screen->switchOf(ReceiptBlock::items)); // required: a lock, no switch
        QList<KivoHapticKind> haptics;
        // Records into a local list by reference; cleanup() takes the handler away again.
        KivoHaptics::setHandler([&haptics](KivoHapticKind k) { haptics << k; });
        click(screen->switchOf(ReceiptBlock::warranty));
        QCOMPARE(screen->layout().blocks(), Blocks(kStandard) << ReceiptBlock::warranty);
        // One press gives exactly one haptic signal, which is checked before the second press adds
        // another.
        QVERIFY(haptics == QList<KivoHapticKind>{KivoHapticKind::selectionClick});
        QVERIFY(screen->resetButton()->isVisible());
        QVERIFY(screen->switchOf(ReceiptBlock::warranty)->isChecked());
        click(screen->switchOf(ReceiptBlock::warranty));
        QCOMPARE(screen->layout().blocks(), kStandard);
        QVERIFY(!screen->resetButton()->isVisible());

        // Moving a block and back: the reset comes and goes with the order.
        screen->reorderBlock(0, 3);
        // The target index counts positions before the block is taken out. Moving 0 to 3 puts
        // storeDetails in front of items, which stood at 3; with its old place gone, it ends at
        // index 2. Moving 2 to 0 then restores the order.
        QCOMPARE(screen->layout().blocks().at(2), ReceiptBlock::storeDetails);
        QVERIFY(screen->resetButton()->isVisible());
        screen->reorderBlock(2, 0);
        QCOMPARE(screen->layout().blocks(), kStandard);
        QVERIFY(!screen->resetButton()->isVisible());

        // Typing a note does not count as a change of layout.
        screen->headerField()->setFocus();
        QTest::keyClicks(screen->headerField()->editor(), u"NIU 123"_s);
        QVERIFY(!screen->resetButton()->isVisible());
    }

    // Dragging a block by its handle drops it before the tile under the pointer.
    void draggingAHandleReorders()
    {
        // The standard layout is receiptMeta at 1, customerName at 2 and items at 3. The test
        // drags receiptMeta onto the top of items and expects it between the two.
        auto *screen = openLocalEditor();
        QList<QToolButton *> handles = screen->findChildren<QToolButton *>(u"dragHandle"_s);
        QCOMPARE(handles.size(), kStandard.size());
        // findChildren follows the object tree, which need not match the order on screen, so the
        // handles are sorted by the position they carry.
        std::sort(handles.begin(), handles.end(), [](QToolButton *a, QToolButton *b) {
            return a->property("position").toInt() < b->property("position").toInt();
        });
        QWidget *target = screen->findChild<QWidget *>(u"block_items"_s);
        QTRY_VERIFY(target->isVisible() && target->height() > 0 && handles[1]->height() > 0);
        // Waits until the rows really stand below each other; before that the drop point computed
        // next would land on the wrong tile.
        QTRY_VERIFY(target->mapTo(screen, QPoint(0, 0)).y() > handles[1]->mapTo(screen, QPoint(0, 0)).y());
        // The release is sent to the handle, so the point has to be in the handle's own
        // coordinates. Two pixels below the tile's top edge means "before this tile". No move
        // event is sent: the place of the release alone decides.
        const QPoint drop = handles[1]->mapFromGlobal(target->mapToGlobal(QPoint(10, 2)));
        QTest::mousePress(handles[1], Qt::LeftButton, Qt::NoModifier, handles[1]->rect().center());
        QTest::mouseRelease(handles[1], Qt::LeftButton, Qt::NoModifier, drop);
        QCOMPARE(screen->layout().blocks(),
                 (Blocks{ReceiptBlock::storeDetails, ReceiptBlock::customerName, ReceiptBlock::receiptMeta,
                         ReceiptBlock::items, ReceiptBlock::totals, ReceiptBlock::paymentMethod, ReceiptBlock::thanks,
                         ReceiptBlock::branding}));
    }

    // A custom line turns the notes block on; a blank text adds nothing; the close mark removes it.
    void aCustomLineSwitchesOnTheNotesBlock()
    {
        auto *screen = openLocalEditor();
        click(screen->addLineButton());
        AddReceiptLineDialog *dialog = nullptr;
        // The search sits inside the condition so that it is repeated until the dialog exists; the
        // pointer is then set for the lines below.
        QTRY_VERIFY((dialog = m_window->findChild<AddReceiptLineDialog *>()) && dialog->isVisible());
        dialog->textField()->editor()->setFocus();
        QTest::keyClicks(dialog->textField()->editor(), u"  Exchange within 7 days "_s);
        // The box itself (its label does not fill the dialog's width).
        QTest::mouseClick(dialog->boldBox(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(8, dialog->boldBox()->height() / 2));
        QVERIFY(dialog->boldBox()->isChecked());
        click(dialog->saveButton());
        QTRY_COMPARE(screen->layout().customLines().size(), 1);
        const ReceiptCustomLine added = screen->layout().customLines().first();
        // The spaces typed around the text are trimmed before the line is added.
        QCOMPARE(added.text, u"Exchange within 7 days"_s);
        QCOMPARE(added.isBlankToFill, false);
        QCOMPARE(added.emphasise, true);
        // The notes block is added at the end, just as if its switch had been turned on; without
        // it the new line would have no block to print in.
        QCOMPARE(screen->layout().blocks().last(), ReceiptBlock::customNotes);
        QVERIFY(screen->switchOf(ReceiptBlock::customNotes)->isChecked());

        click(screen->addLineButton());
        QTRY_VERIFY((dialog = m_window->findChild<AddReceiptLineDialog *>()) && dialog->isVisible());
        QTest::keyClicks(dialog->textField()->editor(), u"   "_s);
        click(dialog->saveButton());
        QTRY_VERIFY(!m_window->findChild<AddReceiptLineDialog *>());
        QCOMPARE(screen->layout().customLines().size(), 1);
        // The notes block was already on from the first line and must not be added twice, since a
        // duplicate in the list would be kept.
        QCOMPARE(screen->layout().blocks().count(ReceiptBlock::customNotes), 1);

        // The list of lines is rebuilt after a change, so the remove button is waited for before
        // it is clicked.
        QTRY_COMPARE(screen->lineRemoveButtons().size(), 1);
        click(screen->lineRemoveButtons().first());
        QTRY_VERIFY(screen->layout().customLines().isEmpty());
    }

    // Save writes the row and its queue row with the trimmed notes; the reset asks first, then
    // goes back to the standard receipt.
    void saveWritesTheLayoutAndItsQueueRow()
    {
        auto *screen = openLocalEditor();
        click(screen->paperButton(ReceiptPaper::mm80));
        QCOMPARE(screen->layout().paper(), ReceiptPaper::mm80);
        screen->headerField()->setFocus();
        QTest::keyClicks(screen->headerField()->editor(), u"  NIU M0123 "_s);
        click(screen->saveButton());
        // The message comes after the write, so once it shows, the row and the queue entry can be
        // read.
        QTRY_COMPARE(snack(), u"Receipt layout saved"_s);
        const QList<QVariantMap> rows = queueRows();
        QCOMPARE(rows.size(), 1);
        const QJsonObject payload = parse(rows.first().value(u"payload"_s).toByteArray());
        QVERIFY2(QJsonDocument(payload).toJson().contains("mm80"), rows.first().value(u"payload"_s).toByteArray());
        // A new repository reads the row from the database; the editor's own would answer from
        // memory and could not show that the layout was stored.
        const ReceiptTemplate stored = ReceiptTemplateRepository(m_db).forStoreNow(u"store-1"_s);
        QCOMPARE(stored.paper(), ReceiptPaper::mm80);
        QCOMPARE(stored.headerNote(), std::optional<QString>(u"NIU M0123"_s));
        // The field was left empty, and it is stored as no note, not as an empty one.
        QCOMPARE(stored.footerNote(), std::nullopt);
        QVERIFY(m_syncRequests >= 1);

        click(screen->resetButton());
        KivoConfirmDialog *ask = nullptr;
        QTRY_VERIFY((ask = m_window->findChild<KivoConfirmDialog *>()) && ask->isVisible());
        QCOMPARE(ask->titleLabel()->text(), u"Back to the standard receipt"_s);
        click(ask->confirmButton());
        // The dialog's answer and the write take turns of the event loop, so the change is waited
        // for; the header field is emptied along with the layout.
        QTRY_VERIFY(screen->layout().isDefault());
        QCOMPARE(screen->headerField()->text(), QString());
        QVERIFY(!screen->resetButton()->isVisible());
        // Also read by a new repository, so the standard layout comes from the database and not
        // only from the screen.
        QVERIFY(ReceiptTemplateRepository(m_db).forStoreNow(u"store-1"_s).isDefault());
    }

    // A save or a return to the standard receipt that the database refuses says so in a red
    // snack bar, in the editor's language; nothing escapes to the global handler, the Save
    // button is free again and the editor keeps the layout it shows.
    void aRefusedSaveOrResetSaysSo_data()
    {
        QTest::addColumn<bool>("reset"); // else Save
        QTest::addColumn<bool>("french");
        QTest::newRow("save") << false << false;
        QTest::newRow("save, French") << false << true;
        QTest::newRow("back to the standard receipt") << true << false;
        QTest::newRow("back to the standard receipt, French") << true << true;
    }
    void aRefusedSaveOrResetSaysSo()
    {
        QFETCH(bool, reset);
        QFETCH(bool, french);
        auto *screen = openLocalEditor({1280, 900}, french);
        click(screen->paperButton(ReceiptPaper::mm80));
        // This first save succeeds. It puts mm80 into the database and the queue, which gives the
        // refused step something to keep, and the layout differs from the standard one, so the
        // reset button can be clicked.
        click(screen->saveButton());
        QTRY_VERIFY(!screen->isSaving() && !snack().isEmpty());
        // The success message has to be gone first, or the wait below could take it for the answer
        // to the refused step.
        KivoSnackBarHost::of(m_window.get())->dismissCurrent();
        QTRY_VERIFY(snack().isEmpty());
        QVERIFY(!screen->layout().isDefault());

        // The counter belongs to the process and other tests may have raised it, so the test
        // compares with its value now instead of zero.
        const int uncaught = Guarded::uncaughtCount();
        // The queue row cannot be written: the layout's row goes back with it.
        RawSql(*m_db).execute(u"CREATE TRIGGER refuse_queue BEFORE INSERT ON sync_queue "
                              "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"_s);
        if (reset) {
            click(screen->resetButton());
            KivoConfirmDialog *ask = nullptr;
            QTRY_VERIFY((ask = m_window->findChild<KivoConfirmDialog *>()) && ask->isVisible());
            click(ask->confirmButton());
        } else {
            screen->headerField()->setFocus();
            QTest::keyClicks(screen->headerField()->editor(), u"NIU M0123"_s);
            click(screen->saveButton());
        }
        QTRY_COMPARE(snack(), BootstrapStrings{french}.somethingWentWrong());
        QCOMPARE(KivoSnackBarHost::of(m_window.get())->current()->background(), QColor::fromRgba(KivoColors::failure));
        QCOMPARE(Guarded::uncaughtCount(), uncaught);
        QVERIFY(!screen->isSaving());
        QVERIFY(!screen->saveButton()->isLoading() && screen->saveButton()->acceptsTaps());
        QCOMPARE(screen->layout().paper(), ReceiptPaper::mm80);
        // Read back by a new repository: in the reset rows this shows that the deletion was undone
        // together with the refused queue entry.
        QCOMPARE(ReceiptTemplateRepository(m_db).forStoreNow(u"store-1"_s).paper(), ReceiptPaper::mm80);
        // What the user was doing stays: after a refused reset the button still offers it, and
        // after a refused save the typed note is still in the field.
        if (reset)
            QVERIFY(screen->resetButton()->isVisible());
        else
            QCOMPARE(screen->headerField()->text(), u"NIU M0123"_s);
    }

    // The preview draws once when the editor opens, then once after a burst of edits, a quiet
    // moment after the last one; its picture is the real receipt, not a blank page.
    void aBurstOfEditsDrawsThePreviewOnce()
    {
        auto *screen = openLocalEditor();
        ReceiptPreview *preview = screen->preview();
        QTRY_VERIFY(preview->renderCount() >= 1);
        // The opening render has to be finished before the count is taken, or it would be mistaken
        // for the one the edits cause.
        QTRY_VERIFY(!preview->isPending());
        const int before = preview->renderCount();
        QVERIFY(preview->picture().has_value());
        QVERIFY2(inkShare(preview->image()) > 0.001, qPrintable(QString::number(inkShare(preview->image()))));
        const QImage first = preview->image();

        // Five edits of the closing line, one key each.
        screen->footerField()->setFocus();
        QElapsedTimer burst;
        burst.start();
        // Five keys make five edits, each of which starts the quiet period anew, so none of them
        // may draw by itself.
        QTest::keyClicks(screen->footerField()->editor(), u"Merci"_s);
        // Were the keys spread out, a quiet period could end between two of them and the counts
        // below would not hold. The measured time is the failure message.
        QVERIFY2(burst.elapsed() < 100, qPrintable(QString::number(burst.elapsed())));
        QCOMPARE(preview->renderCount(), before);
        QVERIFY(preview->isPending());
        // Passes as soon as the count is one higher, which does not yet rule out a further render;
        // the checks after it do that.
        QTRY_COMPARE(preview->renderCount(), before + 1);
        // The timer started before the first key, so this is a lower bound: a render without the
        // quiet wait would come too early.
        QVERIFY(burst.elapsed() >= ReceiptPreview::kQuietMs);
        // No quiet period is being waited for any more and what the render queued has run: no
        // second render can come.
        QVERIFY(!preview->isPending());
        QVERIFY(waitQueuedRun());
        QCOMPARE(preview->renderCount(), before + 1);
        QVERIFY(!preview->lastError());
        QVERIFY(inkShare(preview->image()) > 0.001);
        QVERIFY(preview->image() != first); // the closing line now prints
        QCOMPARE(preview->inputs().footerText, u"Merci"_s);
    }

    // The editor with its preview on a wide window, in English and French; a narrow window
    // puts the preview inside the editor.
    void screenshotsOfTheEditor_data()
    {
        QTest::addColumn<bool>("french");
        QTest::addColumn<QSize>("size");
        // The two widths lie on either side of kWideFrom, so both arrangements are drawn.
        QTest::newRow("en wide") << false << QSize(1280, 900);
        QTest::newRow("fr wide") << true << QSize(1280, 900);
        QTest::newRow("en narrow") << false << QSize(600, 900);
    }
    void screenshotsOfTheEditor()
    {
        QFETCH(bool, french);
        QFETCH(QSize, size);
        auto *screen = openLocalEditor(size, french);
        QCOMPARE(screen->isWideArrangement(), size.width() >= ReceiptTemplateScreen::kWideFrom);
        click(screen->switchOf(ReceiptBlock::warranty));
        // The first render belongs to the opening and the second to the warranty block, so waiting
        // for two makes sure the screenshot shows the changed receipt.
        QTRY_VERIFY(!screen->preview()->isPending() && screen->preview()->renderCount() >= 2);
        QVERIFY(screen->preview()->isVisible());
        QCOMPARE(screen->titleLabel()->text(), french ? u"Mise en page du reçu"_s : u"Receipt layout"_s);
        QCOMPARE(screen->logoButton()->text(), french ? u"Ajouter un logo"_s : u"Add a logo"_s);
        QCOMPARE(screen->preview()->caption()->text(),
                 french ? u"Chiffres d'exemple. Vos vraies factures utilisent exactement cette mise en page."_s
                        : u"Sample figures. Your real receipts use this exact layout."_s);
        // Gives layout-editor-en, layout-editor-fr and layout-editor-en-narrow, so the rows do not
        // overwrite each other's picture.
        const QString name = u"layout-editor-"_s + (french ? u"fr"_s : u"en"_s) +
                             (size.width() >= ReceiptTemplateScreen::kWideFrom ? u""_s : u"-narrow"_s);
        QVERIFY(shot(screen, name));
    }

    // ==== the store logo against kivo-backend standing in for the image host ====================

    void logoUploadRegistersThePicture_data()
    {
        // An upload has three steps: GET the ticket from the backend, POST the file to the host,
        // POST the resulting address back to the backend. The two flags say which of the later
        // steps are reached. The fault travels as an int, which needs no metatype of its own.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("registered");
        QTest::newRow("ticket, upload, register") << int(ImageHostFault::None) << true << true;
        // The file does reach the host here, but without an address in the reply there is nothing
        // to register.
        QTest::newRow("host reply without an address") << int(ImageHostFault::NoAddress) << true << false;
        // This row and the next stop at the ticket: its contents are checked before the file is
        // sent, so the host receives nothing.
        QTest::newRow("http upload address refused") << int(ImageHostFault::PlainHttpElsewhere) << false << false;
        QTest::newRow("a parameter that is not a text") << int(ImageHostFault::NonTextParameter) << false << false;
    }
    void logoUploadRegistersThePicture()
    {
        QFETCH(int, fault);
        QFETCH(bool, uploaded);
        QFETCH(bool, registered);
        SyncEnv env(false);
        QTemporaryDir dir;
        setImageHostFault(env.server(), ImageHostFault(fault));
        const QString logoPath = u"/stores/%1/logo"_s.arg(env.storeId());
        StoreLogoRepository logos(env.api, QUrl(env.backend->baseUrl()));
        const std::optional<QString> url = awaitTask(logos.upload(pictureFile(dir), env.storeId()));
        // The ticket is asked for once in each row, so a refused upload is not tried again.
        QCOMPARE(env.server().hits(logoPath, "GET"), 1);
        QCOMPARE(env.server().hits(u"/image-host/upload"_s, "POST"), uploaded ? 1 : 0);
        QCOMPARE(env.server().hits(logoPath, "POST"), registered ? 1 : 0);
        // The caller gets an address only when the backend has registered it, so an address in
        // hand means the logo is in place.
        QCOMPARE(url.has_value(), registered);
        if (registered) {
            QVERIFY(url->startsWith(env.backend->baseUrl() + u"/image-host/images/"_s));
            QVERIFY(awaitTask(logos.remove(env.storeId())));
            QCOMPARE(env.server().hits(logoPath, "DELETE"), 1);
        }
        setImageHostFault(env.server(), ImageHostFault::None);
    }

    // Only https addresses, or the backend's own, take uploads and are fetched for documents.
    void plainHttpLogoAddressesAreRefused()
    {
        const QUrl backend(u"http://127.0.0.1:8080/api/v1"_s);
        QVERIFY(!ImageHostUpload::allowsUploadTo(QUrl(u"http://images.example.com/upload"_s), backend));
        QVERIFY(!ImageHostUpload::allowsUploadTo(QUrl(u"http://localhost:8080/upload"_s), backend));
        QVERIFY(ImageHostUpload::allowsUploadTo(QUrl(u"https://images.example.com/upload"_s), backend));
        // Plain http is accepted for the backend's own host and port, and the path may lie outside
        // /api/v1, which is where its image host answers.
        QVERIFY(ImageHostUpload::allowsUploadTo(QUrl(u"http://127.0.0.1:8080/image-host/upload"_s), backend));
        // Fetching a logo for a document follows the same rule as uploading one.
        QVERIFY(!StoreLogo::isAllowed(QUrl(u"http://images.example.com/logo.png"_s), backend));
        QVERIFY(StoreLogo::isAllowed(QUrl(u"https://images.example.com/logo.png"_s), backend));
    }

    // The editor's logo row: a picked file is uploaded and registered and the row offers
    // "Change" and "Remove"; a host reply without an address shows the failure and registers
    // nothing; removing clears the logo.
    void theEditorUploadsAndRemovesTheLogo()
    {
        SyncEnv env(false);
        QTemporaryDir dir;
        const QString picture = pictureFile(dir);
        m_storage = std::make_shared<MemoryStorage>();
        m_stores = std::make_unique<StoreBloc>(std::make_shared<NoStores>(), m_storage);
        // The store carries the id the test backend knows, because the logo requests are addressed
        // by it.
        awaitTask(m_stores->add(LoadStores{QList<StoreModel>{ownerStore(env.storeId())}}));
        m_templates = std::make_shared<ReceiptTemplateRepository>(env.db);
        // The picker below returns this variable by reference, so the test can change what the
        // user "picks" while the editor stays open.
        QString chosen = picture;
        auto *screen =
            openEditor({m_templates, std::make_shared<StoreLogoRepository>(env.api, QUrl(env.backend->baseUrl())),
                        sessionFollowing(*m_stores), [&chosen](QWidget *) { return chosen; }});
        const QString logoPath = u"/stores/%1/logo"_s.arg(env.storeId());

        setImageHostFault(env.server(), ImageHostFault::NoAddress);
        click(screen->logoButton());
        QTRY_COMPARE(snack(), u"Could not upload that image. Your receipts are unchanged."_s);
        QTRY_VERIFY(!screen->isLogoBusy());
        // The backend was not told of any logo, so the editor keeps showing none.
        QCOMPARE(env.server().hits(logoPath, "POST"), 0);
        QCOMPARE(screen->logoUrl(), QString());
        setImageHostFault(env.server(), ImageHostFault::None);

        // The same button serves for a new try, so the failed attempt must have freed it.
        click(screen->logoButton());
        QTRY_VERIFY(!screen->logoUrl().isEmpty());
        QTRY_VERIFY(!screen->isLogoBusy());
        QVERIFY(screen->logoUrl().startsWith(env.backend->baseUrl() + u"/image-host/images/"_s));
        // Counted over both attempts: the failed one stopped before registering, so the only POST
        // is from this one.
        QCOMPARE(env.server().hits(logoPath, "POST"), 1);
        QCOMPARE(screen->logoButton()->text(), u"Change"_s);
        QVERIFY(screen->removeLogoButton());
        QCOMPARE(screen->removeLogoButton()->toolTip(), u"Remove"_s);

        // An empty path stands for a picker closed without a choice.
        chosen.clear(); // a cancelled picker changes nothing
        click(screen->logoButton());
        // What the press queued has run and no request is under way.
        QVERIFY(waitRequestsSettled());
        // One ticket for the failed attempt and one for the successful one; a third would mean
        // that the cancelled choice had started an upload.
        QCOMPARE(env.server().hits(logoPath, "GET"), 2);

        click(screen->removeLogoButton());
        QTRY_COMPARE(screen->logoUrl(), QString());
        QTRY_VERIFY(!screen->isLogoBusy());
        QCOMPARE(env.server().hits(logoPath, "DELETE"), 1);
        // With the logo gone, the button is back to its first label, ready for another upload.
        QCOMPARE(screen->logoButton()->text(), u"Add a logo"_s);
    }
};

// Supplies main() for the test class. The class is declared in a .cpp file, so its moc output has
// to be included here, after the declaration, for Q_OBJECT to link.
KIVO_TEST_MAIN(TestReceiptTemplate)
#include "tst_receipt_template.moc"
