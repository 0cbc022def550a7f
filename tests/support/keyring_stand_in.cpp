#include "support/keyring_stand_in.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kDefaultAlias = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kSession = QStringLiteral("/org/freedesktop/secrets/session/s1");
const QString kPromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/p");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct WireSecret {
    // The order of the fields is the order on the wire; both stream operators below must keep to
    // it.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro specializes a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed here and opened again below.
Q_DECLARE_METATYPE(WireSecret)
using WireSecrets = QMap<QDBusObjectPath, WireSecret>;
Q_DECLARE_METATYPE(WireSecrets)

namespace {

// Lives in the namespace of WireSecret so that qDBusRegisterMetaType finds it by argument lookup.
// The structure marks make the four values one D-Bus struct, (oayays).
QDBusArgument &operator<<(QDBusArgument &argument, const WireSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WireSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// D-Bus tells object paths from strings by type, so a list of QString would go out as "as" where
// callers expect "ao".
QList<QDBusObjectPath> paths(const QList<QString> &texts)
{
    QList<QDBusObjectPath> out;
    for (const QString &t : texts)
        out.append(QDBusObjectPath(t));
    return out;
}

} // namespace

// The objects under /org/freedesktop/secrets, each question handed to the stand-in on its thread.
class KeyringStandIn::Object : public QDBusVirtualObject {
public:
    explicit Object(KeyringStandIn *owner) : m_owner(owner) {}

    QString introspect(const QString &) const override { return {}; }

    // Only queues the question. Returning true tells Qt that the call is taken, so Qt sends no
    // error of its own; the real answer follows from handle(), or from refuse() when handle() does
    // not know the call.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        QPointer<KeyringStandIn> owner = m_owner;
        QMetaObject::invokeMethod(
            m_owner,
            [owner, message] {
                if (owner && !owner->handle(message))
                    owner->refuse(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                  QStringLiteral("not known to the keyring stand-in"));
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    KeyringStandIn *m_owner;
};

// Opens a connection of its own, named after this object's address, so closing it leaves the
// shared session bus connection alone. The types are registered before the object is, since a call
// could need them at once.
KeyringStandIn::KeyringStandIn()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("kivo-keyring-stand-in-%1").arg(quintptr(this))))
{
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<WireSecrets>();
    if (!m_bus.isConnected())
        return;
    // A bus name may not start an element with a digit.
    const QString name = QStringLiteral("org.kivo.KeyringStandIn.p%1").arg(QCoreApplication::applicationPid());
    m_object = new Object(this);
    // SubPath sends calls for every path below the root to the one object, so items and prompts
    // need no registration of their own.
    m_ready = m_bus.registerService(name) && m_bus.registerVirtualObject(kRoot, m_object, QDBusConnection::SubPath);
    // libsecret asks this name in place of the desktop's keyring.
    if (m_ready)
        qputenv("SECRET_SERVICE_BUS_NAME", name.toUtf8());
}

// The order matters: held answers go out while the connection still stands, then the tree is
// unregistered so that no call can reach m_object, and only then is it deleted.
KeyringStandIn::~KeyringStandIn()
{
    releaseAnswers();
    if (m_bus.isConnected()) {
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    delete m_object;
}

void KeyringStandIn::releaseAnswers()
{
    m_holding = false;
    // The list is moved out before sending, because each send emits answered() and a slot may
    // cause new answers to be held; those must not change the list being walked. Answers leave in
    // the order they were held.
    const auto held = std::exchange(m_held, {});
    for (const auto &send : held)
        send();
}

// Reads the store directly, also while it is locked, and counts no question. Nothing found gives
// nullopt, which differs from an entry with empty text.
std::optional<QString> KeyringStandIn::entry(const QString &service, const QString &key) const
{
    const auto found = matching({{QStringLiteral("server"), service}, {QStringLiteral("user"), key}});
    if (found.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(m_items.value(found.first()).secret);
}

// Replaces what carries these four attributes and puts the text under a new path. It changes
// memory only: saved() is not called, so the file stays as it was until the next CreateItem or
// Delete.
void KeyringStandIn::setEntry(const QString &service, const QString &key, const QString &text)
{
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                            {QStringLiteral("user"), key},
                                            {QStringLiteral("type"), QStringLiteral("plaintext")},
                                            {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    for (const QString &path : matching(attributes))
        m_items.remove(path);
    m_items.insert(kCollection + QStringLiteral("/i") + QString::number(m_nextItem++),
                   Item{attributes, text.toUtf8(), QStringLiteral("text/plain")});
}

// An item matches when it has all the asked attributes; it may have more. Asking for server and
// user finds an item that also has type and xdg:schema, and asking for nothing finds every item.
QList<QString> KeyringStandIn::matching(const QMap<QString, QString> &attributes) const
{
    QList<QString> out;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        bool all = true;
        for (auto a = attributes.cbegin(); a != attributes.cend() && all; ++a)
            all = it->attributes.value(a.key()) == a.value();
        if (all)
            out.append(it.key());
    }
    return out;
}

// Writes the whole of m_items, so callers change the map first and put it back when this returns
// false. Without a folder there is nothing to write and it succeeds.
bool KeyringStandIn::saved() const
{
    if (m_folder.isEmpty())
        return true;
    QJsonArray items;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QJsonObject attributes;
        for (auto a = it->attributes.cbegin(); a != it->attributes.cend(); ++a)
            attributes.insert(a.key(), a.value());
        // JSON text cannot hold arbitrary bytes, so the secret goes in as base64: "hi" becomes
        // "aGk=".
        items.append(QJsonObject{{QStringLiteral("path"), it.key()},
                                 {QStringLiteral("attributes"), attributes},
                                 {QStringLiteral("secret"), QString::fromLatin1(it->secret.toBase64())}});
    }
    // QSaveFile writes beside the target and replaces it on commit(), so a failed write leaves the
    // previous file whole. A folder without write permission makes open() fail.
    QSaveFile file(QDir(m_folder).filePath(QStringLiteral("login.keyring")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(items).toJson()) >= 0 && file.commit();
}

// Decides when an answer leaves. One that is not decisive goes at once; a decisive one is kept
// while m_holding is set, else waits m_delay, else goes at once. Holding wins over the delay, and
// a released answer is not delayed again. The timer has this object as context, so an answer still
// waiting when it is destroyed is dropped. In each case answered() follows the send.
void KeyringStandIn::deliver(std::function<void()> send, bool decisive)
{
    auto sendAndTell = [this, send = std::move(send)] {
        send();
        emit answered();
    };
    if (!decisive) {
        sendAndTell();
    } else if (m_holding) {
        m_held.append(std::move(sendAndTell));
    } else if (m_delay.count() > 0) {
        QTimer::singleShot(m_delay, this, std::move(sendAndTell));
    } else {
        sendAndTell();
    }
}

// The answer is built now and only its sending is put off, so it shows the state at the time of
// the question even if items change while it is held.
void KeyringStandIn::reply(const QDBusMessage &question, const QList<QVariant> &arguments, bool decisive)
{
    QDBusConnection bus = m_bus;
    const QDBusMessage answer = question.createReply(arguments);
    deliver([bus, answer]() mutable { bus.send(answer); }, decisive);
}

// Errors are never decisive: they go out at once even while answers are held.
void KeyringStandIn::refuse(const QDBusMessage &question, const QString &name, const QString &text)
{
    QDBusConnection bus = m_bus;
    const QDBusMessage answer = question.createErrorReply(name, text);
    deliver([bus, answer]() mutable { bus.send(answer); }, false);
}

// Returns true once the call has been dealt with, also when that was an error; false makes the
// caller answer UnknownMethod. m_questions counts searches, unlocks, reads, writes and deletions,
// not properties, sessions or prompts. In prompt mode the answers to those are not decisive, which
// leaves the end of the prompt as the one thing that can be held or delayed.
bool KeyringStandIn::handle(const QDBusMessage &message)
{
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();

    if (interface == kPropertiesInterface) {
        QVariantMap properties;
        if (path == kRoot) {
            // The default alias and the login collection are one and the same here, for properties
            // as for CreateItem.
            properties.insert(QStringLiteral("Collections"), QVariant::fromValue(paths({kCollection})));
        } else if (path == kCollection || path == kDefaultAlias) {
            properties.insert(QStringLiteral("Label"), QStringLiteral("Login"));
            properties.insert(QStringLiteral("Locked"), m_locked);
            properties.insert(QStringLiteral("Items"), QVariant::fromValue(paths(m_items.keys())));
            properties.insert(QStringLiteral("Created"), quint64(0));
            properties.insert(QStringLiteral("Modified"), quint64(0));
        } else if (m_items.contains(path)) {
            properties.insert(QStringLiteral("Label"), QString());
            properties.insert(QStringLiteral("Locked"), m_locked);
            properties.insert(QStringLiteral("Attributes"), QVariant::fromValue(m_items.value(path).attributes));
            properties.insert(QStringLiteral("Created"), quint64(0));
            properties.insert(QStringLiteral("Modified"), quint64(0));
        }
        // An unknown path leaves the map empty: GetAll then answers with an empty map, while Get
        // is refused. Any other member, such as Set, is refused too.
        if (member == QLatin1String("GetAll")) {
            reply(message, {properties}, false);
        } else if (member == QLatin1String("Get") && args.size() == 2 && properties.contains(args.at(1).toString())) {
            reply(message, {QVariant::fromValue(QDBusVariant(properties.value(args.at(1).toString())))}, false);
        } else {
            refuse(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("no property"));
        }
        return true;
    }

    if (interface == kServiceInterface && member == QLatin1String("OpenSession")) {
        // A plain session carries secrets unencrypted, so no key exchange is needed. NotSupported
        // is the error on which libsecret, having asked for an encrypted session, tries again with
        // plain.
        if (args.value(0).toString() != QLatin1String("plain")) {
            refuse(message, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                   QStringLiteral("only plain sessions"));
            return true;
        }
        reply(message, {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(QDBusObjectPath(kSession))},
              false);
        return true;
    }

    if (interface == kServiceInterface && member == QLatin1String("SearchItems")) {
        ++m_questions;
        const auto attributes = qdbus_cast<QMap<QString, QString>>(args.value(0));
        const QList<QString> found = matching(attributes);
        // The answer has two lists, unlocked then locked. The lock covers the whole collection, so
        // all finds land in one of them: two finds while locked give an empty list and a list of
        // two.
        reply(message,
              {QVariant::fromValue(paths(m_locked ? QList<QString>{} : found)),
               QVariant::fromValue(paths(m_locked ? found : QList<QString>{}))},
              !m_promptMode);
        return true;
    }

    if (interface == kServiceInterface && member == QLatin1String("Unlock")) {
        ++m_questions;
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
        if (!m_locked) {
            // The path "/" is how the Secret Service says that no prompt is needed.
            reply(message, {QVariant::fromValue(objects), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))},
                  !m_promptMode);
            return true;
        }
        // The unlock goes through a prompt: the password dialog.
        const QString prompt = kPromptPrefix + QString::number(m_nextPrompt++);
        // An empty list and a prompt path tell the caller that nothing is unlocked yet; it must
        // call Prompt on that path and wait for Completed.
        reply(message, {QVariant::fromValue(QList<QDBusObjectPath>{}), QVariant::fromValue(QDBusObjectPath(prompt))},
              false);
        return true;
    }

    if (interface == kPromptInterface && member == QLatin1String("Prompt")) {
        // The call itself is answered at once; its outcome comes later as a signal.
        reply(message, {}, false);
        // The user answers the dialog when the test lets them.
        QDBusConnection bus = m_bus;
        deliver(
            [this, bus, path]() mutable {
                // Runs when the answer is sent, not when the prompt is asked for, so the keyring
                // stays locked for every question in between.
                m_locked = false;
                QDBusMessage completed =
                    QDBusMessage::createSignal(path, kPromptInterface, QStringLiteral("Completed"));
                // The first value, false, means "not dismissed"; the second lists the unlocked
                // objects, here every item there is at the time of sending.
                completed << false << QVariant::fromValue(QDBusVariant(QVariant::fromValue(paths(m_items.keys()))));
                bus.send(completed);
            },
            true);
        return true;
    }

    if (interface == kPromptInterface && member == QLatin1String("Dismiss")) {
        reply(message, {}, false);
        return true;
    }

    if (interface == kServiceInterface && member == QLatin1String("GetSecrets")) {
        ++m_questions;
        const auto items = qdbus_cast<QList<QDBusObjectPath>>(args.value(0));
        WireSecrets secrets;
        for (const QDBusObjectPath &item : items) {
            // Items that are unknown or locked are left out and raise no error, so the answer may
            // hold fewer secrets than were asked for.
            if (m_items.contains(item.path()) && !m_locked) {
                const Item &stored = m_items[item.path()];
                secrets.insert(item, WireSecret{QDBusObjectPath(kSession), {}, stored.secret, stored.contentType});
            }
        }
        reply(message, {QVariant::fromValue(secrets)}, !m_promptMode);
        return true;
    }

    if (interface == kCollectionInterface && member == QLatin1String("CreateItem") &&
        (path == kCollection || path == kDefaultAlias)) {
        ++m_questions;
        const QVariantMap properties = qdbus_cast<QVariantMap>(args.value(0));
        const auto secret = qdbus_cast<WireSecret>(args.value(1));
        const bool replace = args.value(2).toBool();
        const auto attributes = qdbus_cast<QMap<QString, QString>>(
            properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
        QString itemPath;
        const QList<QString> same = matching(attributes);
        for (const QString &p : same) {
            // matching() also finds items with further attributes, so equality is checked here. A
            // new item with only server and user must not overwrite one that has a type as well.
            if (m_items.value(p).attributes == attributes)
                itemPath = p;
        }
        // Without the replace flag a second item with equal attributes is added under its own
        // path.
        if (itemPath.isEmpty() || !replace)
            itemPath = kCollection + QStringLiteral("/i") + QString::number(m_nextItem++);
        // Kept to undo the insert when the file cannot be written, so a refused write leaves
        // memory as it was, including the old secret of a replaced item.
        const auto before = m_items;
        m_items.insert(itemPath, Item{attributes, secret.value, secret.contentType});
        if (!saved()) {
            m_items = before;
            refuse(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                   QStringLiteral("Couldn't write the keyring to disk"));
            return true;
        }
        reply(
            message,
            {QVariant::fromValue(QDBusObjectPath(itemPath)), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))},
            !m_promptMode);
        return true;
    }

    // A path that is not an item falls through to the end and is answered as an unknown method.
    // Like CreateItem, a deletion that cannot be saved is undone and refused.
    if (interface == kItemInterface && member == QLatin1String("Delete") && m_items.contains(path)) {
        ++m_questions;
        const auto before = m_items;
        m_items.remove(path);
        if (!saved()) {
            m_items = before;
            refuse(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                   QStringLiteral("Couldn't write the keyring to disk"));
            return true;
        }
        reply(message, {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}, !m_promptMode);
        return true;
    }

    return false;
}
