#include "core/storage/database/app_database.h"
#include "core/storage/database/raw_sql.h"
#include "features/settings/data/receipt_template_repository.h"
#include "features/settings/domain/receipt_template.h"
#include "support/backend_fixture.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;
using Blocks = QList<ReceiptBlock>;
Q_DECLARE_METATYPE(Blocks)
Q_DECLARE_METATYPE(ReceiptPaper)

namespace {

QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

const Blocks kStandard{ReceiptBlock::storeDetails, ReceiptBlock::receiptMeta, ReceiptBlock::customerName,
                       ReceiptBlock::items,        ReceiptBlock::totals,      ReceiptBlock::paymentMethod,
                       ReceiptBlock::thanks,       ReceiptBlock::branding};

ReceiptTemplate roll80WithLines()
{
    return ReceiptTemplate({ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::items, ReceiptBlock::totals,
                            ReceiptBlock::customNotes},
                           {{u"Exchange within 7 days"_s, false, true}, {u"Signature:"_s, true, false}},
                           u"Open 8am - 8pm"_s, u"See you soon"_s, ReceiptPaper::mm80);
}

} // namespace

class TestReceiptTemplate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<ReceiptTemplateRepository> m_repo;
    int m_syncRequests = 0;

    QList<QVariantMap> queueRows()
    {
        return RawSql(*m_db).select(u"SELECT id, entity_type, local_id, operation, payload FROM sync_queue "
                                    "WHERE entity_type = 'receipt_template' ORDER BY id"_s);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = std::make_shared<AppDatabase>(m_dir->filePath(u"kivo_app.sqlite"_s));
        m_syncRequests = 0;
        m_repo = std::make_unique<ReceiptTemplateRepository>(m_db, [this] { ++m_syncRequests; });
    }
    void cleanup()
    {
        m_repo.reset();
        m_db.reset();
        m_dir.reset();
    }

    // --- reading layouts ---

    void blocksAreReadWithRequiredOnesAppended_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Blocks>("expected");
        QTest::newRow("empty list") << QByteArray(R"({"blocks": []})") << kStandard;
        QTest::newRow("missing") << QByteArray(R"({})") << kStandard;
        QTest::newRow("not a list") << QByteArray(R"({"blocks": "logo"})") << kStandard;
        QTest::newRow("logo only") << QByteArray(R"({"blocks": ["logo"]})")
                                   << Blocks{ReceiptBlock::logo, ReceiptBlock::storeDetails, ReceiptBlock::items,
                                             ReceiptBlock::totals};
        QTest::newRow("strays dropped") << QByteArray(R"({"blocks": ["totals", "thanks", "Totals", 7, null]})")
                                        << Blocks{ReceiptBlock::totals, ReceiptBlock::thanks,
                                                  ReceiptBlock::storeDetails, ReceiptBlock::items};
        QTest::newRow("twice stays twice")
            << QByteArray(R"({"blocks": ["items", "items"]})")
            << Blocks{ReceiptBlock::items, ReceiptBlock::items, ReceiptBlock::storeDetails, ReceiptBlock::totals};
        QTest::newRow("only strays") << QByteArray(R"({"blocks": ["nope", 1]})") << kStandard;
    }
    void blocksAreReadWithRequiredOnesAppended()
    {
        QFETCH(QByteArray, json);
        QFETCH(Blocks, expected);
        QCOMPARE(ReceiptTemplate::fromJson(parse(json)).blocks(), expected);
    }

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

    void valuesOfTheWrongTypeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("headerNote number") << QByteArray(R"({"headerNote": 5})");
        QTest::newRow("footerNote bool") << QByteArray(R"({"footerNote": true})");
        QTest::newRow("paper number") << QByteArray(R"({"paper": 80})");
        QTest::newRow("customLines object") << QByteArray(R"({"customLines": {"text": "x"}})");
        QTest::newRow("line text number") << QByteArray(R"({"customLines": [{"text": 3}]})");
        QTest::newRow("line flag text") << QByteArray(R"({"customLines": [{"text": "a", "emphasise": "yes"}]})");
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
        QCOMPARE(t.customLines().size(), 2);
        QCOMPARE(t.customLines()[0].text, u"A"_s);
        QCOMPARE(t.customLines()[1], ReceiptCustomLine{});
    }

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
        reordered.swapItemsAt(0, 1);
        QVERIFY(!ReceiptTemplate::standard().copyWith({.blocks = reordered}).isDefault());
        QVERIFY(!ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm80}).isDefault());
        QVERIFY(!ReceiptTemplate::standard().copyWith({.customLines = QList<ReceiptCustomLine>{{u"x"_s}}}).isDefault());
        QVERIFY(!ReceiptTemplate::standard().copyWith({.footerNote = QString()}).isDefault());
    }

    void notesAreRemovedOnlyThroughTheClearFlags()
    {
        const ReceiptTemplate t = roll80WithLines();
        QCOMPARE(t.copyWith({}).headerNote(), u"Open 8am - 8pm"_s);
        QCOMPARE(t.copyWith({.headerNote = u"New"_s}).headerNote(), u"New"_s);
        QVERIFY(!t.copyWith({.headerNote = u"New"_s, .clearHeaderNote = true}).headerNote());
        QVERIFY(!t.copyWith({.clearFooterNote = true}).footerNote());
        QCOMPARE(t.copyWith({.clearFooterNote = true}).headerNote(), t.headerNote());
    }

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
        QVERIFY(queueRows().isEmpty());
    }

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
        m_db->saveReceiptTemplate(u"store-1"_s, stored);
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), ReceiptTemplate::standard());
    }

    void aStoredLayoutIsReadAndThenServedFromMemory()
    {
        m_db->saveReceiptTemplate(u"store-1"_s, roll80WithLines().toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), roll80WithLines());
        // A later write that bypasses the repository (the store download) is not seen until
        // the repository itself changes the layout or the process starts again.
        m_db->saveReceiptTemplate(u"store-1"_s, ReceiptTemplate::standard().toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), roll80WithLines());
        ReceiptTemplateRepository fresh(m_db);
        QVERIFY(awaitTask(fresh.forStore(u"store-1"_s)).isDefault());
        // Another store is its own entry.
        QVERIFY(awaitTask(m_repo->forStore(u"store-2"_s)).isDefault());
    }

    void aDatabaseFailureGivesTheStandardLayout()
    {
        // A database file that cannot be opened: its path is a directory.
        auto broken = std::make_shared<AppDatabase>(m_dir->path());
        ReceiptTemplateRepository repo(broken);
        QVERIFY(awaitTask(repo.forStore(u"store-1"_s)).isDefault());
    }

    void saveStoresCachesAndQueues()
    {
        const ReceiptTemplate t = roll80WithLines();
        awaitTask(m_repo->save(u"store-1"_s, t));
        QCOMPARE(m_db->loadReceiptTemplate(u"store-1"_s), t.toJsonText());
        QCOMPARE(awaitTask(m_repo->forStore(u"store-1"_s)), t);
        QCOMPARE(m_syncRequests, 1);
        const auto rows = queueRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][u"id"_s].toString(), u"receipt_template_store-1"_s);
        QCOMPARE(rows[0][u"local_id"_s].toString(), u"store-1"_s);
        QCOMPARE(rows[0][u"operation"_s].toString(), u"update"_s);
        const QJsonObject payload = parse(rows[0][u"payload"_s].toString().toUtf8());
        QCOMPARE(payload[u"storeId"_s].toString(), u"store-1"_s);
        QCOMPARE(payload[u"receiptTemplate"_s].toObject(), t.toJson());
    }

    void twoSavesLeaveOneQueueRowWithTheSecondLayout()
    {
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        const ReceiptTemplate second = ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm58});
        awaitTask(m_repo->save(u"store-1"_s, second));
        const auto rows = queueRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(parse(rows[0][u"payload"_s].toString().toUtf8())[u"receiptTemplate"_s].toObject(), second.toJson());
        QCOMPARE(RawSql(*m_db)
                     .selectOne(u"SELECT sync_status FROM receipt_templates WHERE store_id = 'store-1'"_s)
                     ->value(u"sync_status"_s)
                     .toString(),
                 u"pending_update"_s);
    }

    void resetReturnsToTheStandardLayoutAndQueuesIt()
    {
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        awaitTask(m_repo->resetToDefault(u"store-1"_s));
        QVERIFY(!m_db->loadReceiptTemplate(u"store-1"_s));
        QVERIFY(awaitTask(m_repo->forStore(u"store-1"_s)).isDefault());
        const auto rows = queueRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(parse(rows[0][u"payload"_s].toString().toUtf8())[u"receiptTemplate"_s].toObject(),
                 ReceiptTemplate::standard().toJson());
        QCOMPARE(m_syncRequests, 2);
    }

    void aFailedSaveWritesNothingAndKeepsMemory()
    {
        awaitTask(m_repo->forStore(u"store 1"_s)); // standard layout in memory
        // A store id the queue refuses: the row and the queue entry are rolled back together.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(m_repo->save(u"store 1"_s, roll80WithLines())));
        QVERIFY(!m_db->loadReceiptTemplate(u"store 1"_s));
        QVERIFY(queueRows().isEmpty());
        QVERIFY(awaitTask(m_repo->forStore(u"store 1"_s)).isDefault());
        QCOMPARE(m_syncRequests, 0);
    }

    // --- the database operations ---

    void rowsArePendingCreateThenPendingUpdate()
    {
        m_db->setClock([] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'123); });
        m_db->saveReceiptTemplate(u"s"_s, u"{}"_s);
        auto row = RawSql(*m_db).selectOne(u"SELECT * FROM receipt_templates WHERE store_id = 's'"_s);
        QCOMPARE(row->value(u"sync_status"_s).toString(), u"pending_create"_s);
        QCOMPARE(row->value(u"updated_at"_s).toLongLong(), 1'700'000'000'123);
        m_db->setClock([] { return QDateTime::fromMSecsSinceEpoch(1'700'000'999'000); });
        m_db->saveReceiptTemplate(u"s"_s, uR"({"paper":"mm58"})"_s);
        row = RawSql(*m_db).selectOne(u"SELECT * FROM receipt_templates WHERE store_id = 's'"_s);
        QCOMPARE(row->value(u"sync_status"_s).toString(), u"pending_update"_s);
        QCOMPARE(row->value(u"template_json"_s).toString(), uR"({"paper":"mm58"})"_s);
        QCOMPARE(row->value(u"updated_at"_s).toLongLong(), 1'700'000'999'000);
        QCOMPARE(RawSql(*m_db).select(u"SELECT * FROM receipt_templates"_s).size(), 1);
        m_db->deleteReceiptTemplate(u"s"_s);
        QVERIFY(!m_db->loadReceiptTemplate(u"s"_s));
    }

    void aServerLayoutWaitsBehindALocalChange()
    {
        const QString server = ReceiptTemplate::standard().copyWith({.paper = ReceiptPaper::mm58}).toJsonText();
        // Nothing queued: the server's layout is written.
        QVERIFY(m_db->saveServerReceiptTemplate(u"store-2"_s, server));
        QCOMPARE(m_db->loadReceiptTemplate(u"store-2"_s), server);
        // A local change still waiting for upload is not overwritten.
        awaitTask(m_repo->save(u"store-1"_s, roll80WithLines()));
        QVERIFY(!m_db->saveServerReceiptTemplate(u"store-1"_s, server));
        QCOMPARE(m_db->loadReceiptTemplate(u"store-1"_s), roll80WithLines().toJsonText());
        // Once uploaded, the server's layout is taken again.
        m_db->deleteSyncItem(u"receipt_template_store-1"_s);
        QVERIFY(m_db->saveServerReceiptTemplate(u"store-1"_s, server));
        QCOMPARE(m_db->loadReceiptTemplate(u"store-1"_s), server);
    }
};

KIVO_TEST_MAIN(TestReceiptTemplate)
#include "tst_receipt_template.moc"
