#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// A desktop keyring of the test's own: a Secret Service on the session bus under a name of its
// own, which this process's libsecret (QtKeychain's way to the keyring) is pointed at. It keeps
// entries in memory and answers as a keyring daemon does, except that the test decides when:
// answers can be held back until released, or sent after a delay, as a stopped or busy daemon
// would; entries can be locked, so that reading one goes through an unlock prompt whose answer
// comes when the test says.
//
// Build it before the process makes its first keyring call (libsecret keeps the service it
// found for the life of the process), and keep it for the whole test executable.
class KeyringStandIn : public QObject {
    Q_OBJECT
public:
    KeyringStandIn();
    ~KeyringStandIn() override;

    // True when the stand-in holds its bus name (false without a session bus).
    bool isReady() const { return m_ready; }

    // From now on, answers are kept until releaseAnswers() (a stopped daemon).
    void holdAnswers() { m_holding = true; }
    // Sends every answer kept, in order, and answers at once again.
    void releaseAnswers();
    int heldAnswers() const { return int(m_held.size()); }
    // Every answer leaves this long after its question (zero: at once).
    void setAnswerDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // Locked entries: a read finds them locked and asks to unlock them; the unlock prompt is
    // shown at once and its answer (the user typing the password) is what holdAnswers() or
    // setAnswerDelay() hold back, every other answer leaves at once.
    void setLocked(bool locked)
    {
        m_promptMode = locked;
        m_locked = locked;
    }

    // From now on every change is saved to a file in `folder` ("login.keyring"), as a keyring
    // daemon keeps its keyrings in the user's data folder: a change that cannot be
    // saved there (a read-only folder, a full disk) is refused, as the daemon refuses it, and
    // the entries stay as they were.
    void keepEntriesIn(const QString &folder) { m_folder = folder; }

    // Questions asked that change or read entries (searches, reads, writes, deletions, unlocks)
    // since the start.
    int questions() const { return m_questions; }
    // The text stored for one service and key, none when the entry is absent.
    std::optional<QString> entry(const QString &service, const QString &key) const;
    // Stores an entry as QtKeychain writes one, around the application (another program).
    void setEntry(const QString &service, const QString &key, const QString &text);

signals:
    // An answer was sent (or, for a prompt, its completion signalled).
    void answered();

private:
    class Object;
    friend class Object;

    struct Item {
        QMap<QString, QString> attributes;
        QByteArray secret;
        QString contentType;
    };

    bool handle(const QDBusMessage &message);
    void deliver(std::function<void()> send, bool decisive);
    void reply(const QDBusMessage &question, const QList<QVariant> &arguments, bool decisive);
    void refuse(const QDBusMessage &question, const QString &name, const QString &text);
    QList<QString> matching(const QMap<QString, QString> &attributes) const;
    bool saved() const; // true without a folder

    QDBusConnection m_bus;
    Object *m_object = nullptr;
    bool m_ready = false;
    QString m_folder;
    bool m_holding = false;
    bool m_promptMode = false; // entries are locked until a prompt is answered
    bool m_locked = false;     // they are locked now
    std::chrono::milliseconds m_delay{0};
    QList<std::function<void()>> m_held;
    QMap<QString, Item> m_items; // by object path
    int m_nextItem = 1;
    int m_nextPrompt = 1;
    int m_questions = 0;
};
