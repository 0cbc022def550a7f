/*
 * Keeps named JSON objects in memory, each mirrored in a file of its own. A registry shared by the
 * whole process maps names to open boxes: open() loads or creates the file and registers the box,
 * and later calls find it there. A write changes a copy, saves the whole file and only then
 * replaces the object in memory. The directory has to be set before the first open, because an
 * open box keeps the path it was given.
 */
#include "core/storage/box_store.h"

#include "core/storage/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Boxes sit behind pointers, so a Box reference stays valid while the hash grows; it ends when
// deleteFromDisk() or closeAll() drops the entry.
struct Registry {
    QString directory;
    QHash<QString, std::shared_ptr<Box>> boxes;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString boxPath(const QString &name)
{
    return QDir(BoxStore::directory()).filePath(name + QStringLiteral(".box.json"));
}

void writeFile(const QString &path, const QJsonObject &data)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failure midway leaves
    // the old box file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BoxError(QStringLiteral("cannot write box file %1: %2").arg(path, file.errorString()).toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(data).toJson(QJsonDocument::Compact));
    // A failed write() above also shows here, as commit() then refuses.
    if (!file.commit())
        throw BoxError(QStringLiteral("cannot save box file %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace

Box::Box(QString name, QString path, QJsonObject data)
    : m_name(std::move(name)), m_path(std::move(path)), m_data(std::move(data))
{
}

void Box::persist(const QJsonObject &data)
{
    // File first: when this throws, m_data still matches what is on disk.
    writeFile(m_path, data);
    m_data = data;
}

void Box::put(const QString &key, const QJsonValue &value)
{
    QJsonObject next = m_data;
    next.insert(key, value);
    persist(next);
}

void Box::remove(const QString &key)
{
    // Removing an absent key costs no disk write.
    if (!m_data.contains(key))
        return;
    QJsonObject next = m_data;
    next.remove(key);
    persist(next);
}

void Box::clear()
{
    persist(QJsonObject());
}

void BoxStore::setDirectory(const QString &dir)
{
    registry().directory = dir;
}

QString BoxStore::directory()
{
    auto &r = registry();
    // Worked out at first use and then kept; setting an empty directory brings the default back.
    if (r.directory.isEmpty())
        r.directory = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                          .filePath(QStringLiteral("boxes"));
    return r.directory;
}

Box &BoxStore::open(const QString &name)
{
    auto &r = registry();
    // One object per name: a second one over the same file would overwrite the first one's writes
    // from its own older copy.
    if (auto it = r.boxes.find(name); it != r.boxes.end())
        return **it;

    const QString dir = directory();
    if (!makeDataFolderPrivate(QFileInfo(dir).absolutePath()) || !makePrivateFolder(dir))
        throw BoxError(QStringLiteral("cannot create box directory %1").arg(dir).toStdString());
    // The owner needs the execute right to reach files inside a folder.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString path = boxPath(name);
    QJsonObject data;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw BoxError(QStringLiteral("cannot read box file %1: %2").arg(path, file.errorString()).toStdString());
        const QByteArray bytes = file.readAll();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // A damaged file stops the open instead of giving an empty box, whose next write would
        // replace what is left. Valid JSON with an array at the top is refused too.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw BoxError(QStringLiteral("box file %1 is damaged: %2").arg(path, error.errorString()).toStdString());
        data = doc.object();
    } else {
        // Written at once, so a file that cannot be created shows here and not at the first put().
        writeFile(path, data);
    }
    auto box = std::make_shared<Box>(name, path, data);
    // Registered last, so after a throw above the name is not open and the next open() tries
    // again.
    r.boxes.insert(name, box);
    return *box;
}

bool BoxStore::isOpen(const QString &name)
{
    return registry().boxes.contains(name);
}

Box *BoxStore::box(const QString &name)
{
    auto &r = registry();
    auto it = r.boxes.find(name);
    return it == r.boxes.end() ? nullptr : it->get();
}

void BoxStore::deleteFromDisk(const QString &name)
{
    registry().boxes.remove(name);
    const QString path = boxPath(name);
    QFileInfo info(path);
    // QFile::remove() does not delete a folder, so one found at this path is removed with its
    // contents.
    if (info.isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void BoxStore::closeAll()
{
    // Nothing is left to save, since each write reached its file before returning.
    registry().boxes.clear();
}
