#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

// Named key-value boxes ("app_cache", "settings", "receipts"), each kept as one JSON file
// in the box directory. Values are booleans, texts, numbers, or lists and maps of these.
// Writes go to disk at once (atomically, readable by the user only).
class BoxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Box {
public:
    Box(QString name, QString path, QJsonObject data);

    const QString &name() const { return m_name; }
    QString path() const { return m_path; }

    bool contains(const QString &key) const { return m_data.contains(key); }
    // The stored value, or an undefined value when the key is absent.
    QJsonValue get(const QString &key) const { return m_data.value(key); }
    QStringList keys() const { return m_data.keys(); }

    // Each write is persisted before it returns; a failure throws BoxError and leaves
    // the box as it was.
    void put(const QString &key, const QJsonValue &value);
    void remove(const QString &key);
    void clear();

private:
    void persist(const QJsonObject &data);

    QString m_name;
    QString m_path;
    QJsonObject m_data;
};

class BoxStore {
public:
    // The directory that holds the boxes; defaults to the application's data folder.
    static void setDirectory(const QString &dir);
    static QString directory();

    // Opens a box (returns it when already open). Throws BoxError when the box file
    // cannot be read or parsed, or cannot be created.
    static Box &open(const QString &name);
    static bool isOpen(const QString &name);
    // The open box, or null.
    static Box *box(const QString &name);
    // Closes the box if open and removes its file.
    static void deleteFromDisk(const QString &name);
    // Forgets every open box (tests; the files stay).
    static void closeAll();
};
