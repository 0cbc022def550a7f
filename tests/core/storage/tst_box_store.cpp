/*
 * Runs BoxStore against real files: values put in a box must come back after closing and
 * reopening, a second open of the same name must yield the same object, and unreadable content
 * must raise BoxError while the file stays as it was. Each test builds a TempBoxes before its
 * first open, since that object supplies the directory the box files live in. The rows of the
 * _data slot reach the damaged-file test through QFETCH.
 */
#include "core/storage/box_store.h"
#include "support/temp_env.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

class TestBoxStore : public QObject {
    Q_OBJECT
private slots:
    void valuesPersistAcrossReopen()
    {
        TempBoxes boxes;
        Box &box = BoxStore::open(QStringLiteral("settings"));
        box.put(QStringLiteral("locale"), QStringLiteral("fr"));
        box.put(QStringLiteral("flag"), true);
        box.put(QStringLiteral("count"), 3);
        box.put(QStringLiteral("list"), QJsonArray{1, QStringLiteral("two")});
        BoxStore::closeAll();

        Box &again = BoxStore::open(QStringLiteral("settings"));
        QCOMPARE(again.get(QStringLiteral("locale")).toString(), QStringLiteral("fr"));
        QCOMPARE(again.get(QStringLiteral("flag")).toBool(), true);
        QCOMPARE(again.get(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(again.get(QStringLiteral("list")).toArray().size(), 2);
        // Undefined marks an absent key, which keeps it distinct from a stored JSON null.
        QVERIFY(again.get(QStringLiteral("missing")).isUndefined());
    }

    void openingAnOpenBoxReturnsTheSameBox()
    {
        TempBoxes boxes;
        Box &a = BoxStore::open(QStringLiteral("receipts"));
        Box &b = BoxStore::open(QStringLiteral("receipts"));
        // Compares addresses, so two equal boxes on the same file would not pass.
        QCOMPARE(&a, &b);
        QVERIFY(BoxStore::isOpen(QStringLiteral("receipts")));
        // box() only looks a name up: for one that was not opened it gives a false result, where
        // open() would create the box.
        QVERIFY(!BoxStore::box(QStringLiteral("other")));
    }

    void removeAndClear()
    {
        TempBoxes boxes;
        Box &box = BoxStore::open(QStringLiteral("app_cache"));
        box.put(QStringLiteral("a"), 1);
        box.put(QStringLiteral("b"), 2);
        box.remove(QStringLiteral("a"));
        QVERIFY(!box.contains(QStringLiteral("a")));
        box.clear();
        QVERIFY(box.keys().isEmpty());
        BoxStore::closeAll();
        // Reopening shows that the clear reached the file and not just the object in memory.
        QVERIFY(BoxStore::open(QStringLiteral("app_cache")).keys().isEmpty());
    }

    void damagedFileFailsToOpenAndIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x01\x02not json");
        QTest::newRow("truncated") << QByteArray("{\"locale\": \"f");
        // This row is valid JSON, so a successful parse is not enough: the top level must be an
        // object.
        QTest::newRow("array instead of map") << QByteArray("[1,2,3]");
    }

    void damagedFileFailsToOpenAndIsKept()
    {
        QFETCH(QByteArray, content);
        TempBoxes boxes;
        // QFile does not create parent directories, so the directory has to exist before the file
        // is planted.
        QDir().mkpath(boxes.boxDirectory());
        const QString path = QDir(boxes.boxDirectory()).filePath(QStringLiteral("settings.box.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY_THROWS_EXCEPTION(BoxError, BoxStore::open(QStringLiteral("settings")));
        // A failed open must not leave a half-loaded box registered under the name.
        QVERIFY(!BoxStore::isOpen(QStringLiteral("settings")));
        // Opening never destroys what is on disk; only an explicit delete does.
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), content);
        BoxStore::deleteFromDisk(QStringLiteral("settings"));
        QVERIFY(BoxStore::open(QStringLiteral("settings")).keys().isEmpty());
    }

    void filesAreReadableByTheUserOnly()
    {
        TempBoxes boxes;
        Box &box = BoxStore::open(QStringLiteral("app_cache"));
        box.put(QStringLiteral("cached_stores"), QJsonArray{});
        const QFileInfo info(box.path());
        // The mask keeps only the group and other bits, and none may remain: mode 0600 gives an
        // empty set, while 0640 would leave ReadGroup.
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QFileInfo dir(boxes.boxDirectory());
        QCOMPARE(dir.permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther), QFileDevice::Permissions());
    }

    void uncreatableDirectoryFails()
    {
        TempBoxes boxes;
        // A plain file takes the path where the directory belongs, so the directory cannot be
        // made. This needs the path to be free, hence no box is opened earlier.
        QFile blocker(boxes.boxDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(BoxError, BoxStore::open(QStringLiteral("app_cache")));
    }
};

KIVO_TEST_MAIN(TestBoxStore)
#include "tst_box_store.moc"
