// The stand-in image host (see routes/image_host.h): signed upload tickets, the multipart
// upload and the pictures it keeps.
#include "routes/image_host.h"
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace BackendSync;

namespace {

// A ticket and its upload are tied only by the signature: imageUploadTicket signs the folder,
// public id and time with the server's secret, and upload takes the same fields back and
// recomputes it. A post goes through formParts, checkedFields and pictureFormat before its picture
// becomes a row of hosted_images, which servePicture and hostedImage read. The secret and the
// chosen fault live in a HostState hung on the server object. The secret is drawn anew with each
// HostState, so a ticket does not outlive the server object that issued it.
constexpr qint64 kTicketSeconds = 3600;
// Compared with the picture's own bytes, not the whole form; a picture of exactly 10,485,760 bytes
// still passes.
constexpr qsizetype kMaxPictureBytes = 10 * 1024 * 1024;
// Handed out in each ticket and expected back unchanged. It is not one of the signed fields, so
// checkedFields compares it separately.
const QString kApiKey = QStringLiteral("kivo-local-host");

// A QObject so that it can be a child of the server and be deleted with it. It has no meta-object
// of its own, which is why hostState finds it by object name instead of by type.
struct HostState : QObject {
    using QObject::QObject;
    QByteArray secret;
    // Read when a ticket is made and when an upload is answered, so a change also affects uploads
    // whose tickets were issued earlier.
    ImageHostFault fault = ImageHostFault::None;
};

HostState &hostState(BackendServer &server)
{
    static const QString name = QStringLiteral("kivoImageHost");
    for (QObject *child : server.children()) {
        // The cast is unchecked: no other child of the server may carry this object name.
        if (child->objectName() == name)
            return *static_cast<HostState *>(child);
    }
    auto *state = new HostState(&server);
    state->setObjectName(name);
    state->secret.resize(32);
    // Eight 32-bit values fill exactly the 32 bytes reserved above; the two numbers must change
    // together, or the fill runs past the buffer or leaves part of it unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(state->secret.data()), 8);
    return *state;
}

// The table of kept pictures (made when missing: a rolled-back request may have made it).
SQLite::Database &pictures(BackendServer &server)
{
    server.db().sql().exec(R"sql(
        CREATE TABLE IF NOT EXISTS hosted_images (
            public_id TEXT PRIMARY KEY,
            folder TEXT NOT NULL,
            file_name TEXT NOT NULL,
            content_type TEXT NOT NULL,
            bytes BLOB NOT NULL,
            created_at INTEGER NOT NULL
        );
    )sql");
    return server.db().sql();
}

bool safeName(const QString &text, bool folder)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]{1,256}$"));
    static const QRegularExpression path(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    // The path pattern has no length limit of its own, hence the size test. A folder such as
    // "kivo/s1/logos" passes, while "/a", "a//b" and an empty text fail because each segment needs
    // a character. Two dots in a row are refused even inside a name, as in "a..b".
    return text.size() <= 256 && (folder ? path : plain).match(text).hasMatch() && !text.contains(QLatin1String(".."));
}

// The signature of the signed fields: "key=value" pairs in key order, joined by "&".
QString signatureOf(const QByteArray &secret, const QMap<QString, QString> &signedFields)
{
    // QMap iterates in key order, so both sides sign the same text whatever order the form's parts
    // arrive in, for example "folder=kivo/s1/logos&public_id=logo_1&timestamp=1700000000".
    QStringList pairs;
    for (auto it = signedFields.begin(); it != signedFields.end(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(pairs.join(QLatin1Char('&')).toUtf8(), secret, QCryptographicHash::Sha256)
            .toHex());
}

// Where the picture is served. The stand-in listens on loopback over plain http, and that is
// also the address it publishes as "secure_url": clients load pictures over http from
// loopback only, so the address works for them and for nothing beyond this machine.
QString publishedUrl(BackendServer &server, const QString &publicId)
{
    // The id enters the path unescaped, which works because upload has already held it to the
    // characters of safeName.
    return server.baseUrl() + QStringLiteral("/image-host/images/") + publicId;
}

// ---- the multipart form ----

struct FormPart {
    QString name;
    QString fileName;
    // Set by the mere presence of a "filename" parameter, even an empty one; such a part is never
    // read as a text field.
    bool isFile = false;
    QByteArray contentType;
    QByteArray data;
};

// The value of a parameter ("name", "filename") of a header such as
// `form-data; name="file"; filename="a.png"`.
std::optional<QByteArray> headerParameter(const QByteArray &header, const QByteArray &key)
{
    for (QByteArray item : header.split(';')) {
        item = item.trimmed();
        const qsizetype eq = item.indexOf('=');
        // Skips items without a name before "=", such as the leading "form-data". The item's name
        // is lowered before comparing, so callers must pass the key in lower case.
        if (eq <= 0 || item.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray value = item.mid(eq + 1).trimmed();
        // The length test keeps a single quote mark from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<FormPart> partOf(const QByteArray &raw)
{
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    FormPart part;
    // Splitting at "\n" leaves a "\r" on the line ends, which the trimming of the value below
    // removes.
    for (const QByteArray &line : raw.left(headerEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray field = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (field == "content-type") {
            part.contentType = value;
        } else if (field == "content-disposition") {
            const auto name = headerParameter(value, "name");
            if (!name)
                return std::nullopt;
            part.name = QString::fromUtf8(*name);
            if (const auto fileName = headerParameter(value, "filename")) {
                part.isFile = true;
                part.fileName = QString::fromUtf8(*fileName);
            }
        }
    }
    // Covers a part without Content-Disposition as well as one with an empty name.
    if (part.name.isEmpty())
        return std::nullopt;
    // The four bytes skipped are the blank line's "\r\n\r\n"; everything after it is kept
    // untouched, since it may be binary.
    part.data = raw.mid(headerEnd + 4);
    return part;
}

// The parts of a multipart/form-data body; none when it is not one.
std::optional<QList<FormPart>> formParts(const QByteArray &contentType, const QByteArray &body)
{
    // Only this comparison uses the lowered text. The boundary is read from the original header
    // because its case matters.
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const auto boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->isEmpty() || boundary->size() > 200)
        return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    // The first delimiter either opens the body or follows a line break; text before it is
    // ignored.
    qsizetype pos = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (pos < 0)
        return std::nullopt;
    if (pos > 0)
        pos += 2;
    QList<FormPart> parts;
    while (true) {
        // Here pos is on the first dash of a delimiter. With boundary "b" and a body starting
        // "--b\r\n", it moves from 0 to 3, and past the line break to 5, where the part's headers
        // begin.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // part's data, while a line break that ends the picture itself is kept. A body that stops
        // without a closing delimiter is refused as a whole.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            return std::nullopt;
        auto part = partOf(body.mid(pos, next - pos));
        if (!part)
            return std::nullopt;
        parts.append(std::move(*part));
        pos = next + 2;
    }
}

// The picture format of the bytes ("png", "jpg" …), or empty when they are no picture.
QString pictureFormat(const QByteArray &bytes)
{
    // The leading bytes decide; the file name and the content type sent with the part play no role
    // here.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    // Bytes 4 to 7 hold the RIFF length, so the format name is looked for at offset 8.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    // Two letters alone are a weak sign, so a minimum length is asked for as well.
    if (bytes.startsWith("BM") && bytes.size() > 26)
        return QStringLiteral("bmp");
    if (bytes.mid(4, 4) == "ftyp" && (bytes.mid(8, 4) == "heic" || bytes.mid(8, 4) == "mif1"))
        return QStringLiteral("heic");
    return {};
}

// ---- the routes ----

// The form's text fields, after checking their signature and age; refused otherwise.
QMap<QString, QString> checkedFields(HostState &host, const QList<FormPart> &parts)
{
    QMap<QString, QString> signedFields;
    QString signature;
    QString apiKey;
    for (const FormPart &p : parts) {
        // File parts stay out of the signed text, because a ticket is signed before its picture is
        // sent.
        if (p.isFile)
            continue;
        const QString value = QString::fromUtf8(p.data);
        if (p.name == QLatin1String("signature"))
            signature = value;
        else if (p.name == QLatin1String("api_key"))
            apiKey = value;
        else
            signedFields.insert(p.name, value);
    }
    // Any further text field lands in signedFields and changes the signed text, so a form with a
    // field the ticket did not have gets 401. When a name is repeated, its last value counts.
    if (apiKey != kApiKey || signature.isEmpty() ||
        signature.toLatin1() != signatureOf(host.secret, signedFields).toLatin1())
        refuse(401, QStringLiteral("INVALID_SIGNATURE"), QStringLiteral("Invalid signature"));
    bool ok = false;
    const qint64 timestamp = signedFields.value(QStringLiteral("timestamp")).toLongLong(&ok);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A missing or non-numeric time leaves ok false. A ticket stamped 1000 is accepted up to 4600
    // and refused from 4601; a stamp may lie at most 60 seconds ahead.
    if (!ok || timestamp > now + 60 || now - timestamp > kTicketSeconds)
        refuse(401, QStringLiteral("STALE_REQUEST"), QStringLiteral("The upload ticket has expired"));
    // A field that was not sent reads as an empty text, which safeName refuses too.
    if (!safeName(signedFields.value(QStringLiteral("public_id")), false) ||
        !safeName(signedFields.value(QStringLiteral("folder")), true))
        invalid(QStringLiteral("public_id and folder are required"));
    return signedFields;
}

BackendReply upload(RecordContext &c, BackendRequest &r)
{
    HostState &host = hostState(c.server);
    const auto parts = formParts(r.header("Content-Type"), r.body);
    // invalid has to leave the function here, since parts is dereferenced right after.
    if (!parts)
        invalid(QStringLiteral("The body must be multipart/form-data"));
    const QMap<QString, QString> fields = checkedFields(host, *parts);
    const FormPart *file = nullptr;
    // If several file parts are named "file", the last one is taken. The pointer refers into
    // parts, which must stay unchanged until the reply is built.
    for (const FormPart &p : *parts)
        if (p.isFile && p.name == QLatin1String("file"))
            file = &p;
    if (!file || file->data.isEmpty())
        invalid(QStringLiteral("A picture is required in the part \"file\""));
    if (file->data.size() > kMaxPictureBytes)
        invalid(QStringLiteral("The picture is larger than 10 MB"));
    const QString format = pictureFormat(file->data);
    if (format.isEmpty())
        invalid(QStringLiteral("The file is not a picture"));

    const QString publicId = fields.value(QStringLiteral("public_id"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Posting again with the same ticket within its hour replaces the earlier picture under that
    // id instead of failing on the primary key.
    SQLite::Statement st(pictures(c.server), "INSERT OR REPLACE INTO hosted_images (public_id, folder, file_name, "
                                             "content_type, bytes, created_at) VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, publicId.toStdString());
    st.bind(2, fields.value(QStringLiteral("folder")).toStdString());
    st.bind(3, file->fileName.toStdString());
    st.bind(4, file->contentType.isEmpty() ? std::string("application/octet-stream") : file->contentType.toStdString());
    // The size fits an int because larger pictures were refused above.
    st.bind(5, file->data.constData(), static_cast<int>(file->data.size()));
    st.bind(6, static_cast<int64_t>(now));
    st.exec();

    QJsonObject reply{
        {QStringLiteral("public_id"), publicId},
        {QStringLiteral("format"), format},
        {QStringLiteral("resource_type"), QStringLiteral("image")},
        {QStringLiteral("bytes"), static_cast<qint64>(file->data.size())},
        {QStringLiteral("original_filename"), file->fileName},
        {QStringLiteral("created_at"), QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate)}};
    // The picture is already stored at this point, so the faults alter only what the client is
    // told.
    if (host.fault != ImageHostFault::NoAddress) {
        reply.insert(QStringLiteral("secure_url"), publishedUrl(c.server, publicId));
        reply.insert(QStringLiteral("url"), publishedUrl(c.server, publicId));
    }
    return BackendReply::json(reply, host.fault == ImageHostFault::Created ? 201 : 200);
}

BackendReply servePicture(RecordContext &c, BackendRequest &r)
{
    // pictures creates the table first, so a request before the first upload ends in "not found"
    // and not in an SQL error.
    SQLite::Statement st(pictures(c.server), "SELECT content_type, bytes FROM hosted_images WHERE public_id = ?");
    st.bind(1, r.pathParams.value(QStringLiteral("publicId")).toStdString());
    if (!st.executeStep())
        notFound(QStringLiteral("Picture not found"));
    const SQLite::Column bytes = st.getColumn(1);
    // The bytes are copied into the reply, as the column's memory belongs to the statement and
    // goes away with it.
    return BackendReply{200, QByteArray(static_cast<const char *>(bytes.getBlob()), bytes.getBytes()),
                        QByteArray::fromStdString(st.getColumn(0).getString())};
}

} // namespace

QJsonObject imageUploadTicket(BackendServer &server, const QString &folder, const QString &publicId)
{
    HostState &host = hostState(server);
    if (!safeName(folder, true) || !safeName(publicId, false))
        invalid(QStringLiteral("Unusable picture name"));
    const QString timestamp = QString::number(QDateTime::currentSecsSinceEpoch());
    const QMap<QString, QString> signedFields{{QStringLiteral("folder"), folder},
                                              {QStringLiteral("public_id"), publicId},
                                              {QStringLiteral("timestamp"), timestamp}};
    QJsonObject params{{QStringLiteral("api_key"), kApiKey},
                       {QStringLiteral("folder"), folder},
                       {QStringLiteral("public_id"), publicId},
                       {QStringLiteral("timestamp"), timestamp},
                       {QStringLiteral("signature"), signatureOf(host.secret, signedFields)}};
    // Done after signing, with the same number in another JSON type, so the signature still
    // matches the value.
    if (host.fault == ImageHostFault::NonTextParameter)
        params.insert(QStringLiteral("timestamp"), timestamp.toLongLong());
    QString uploadUrl = server.baseUrl() + QStringLiteral("/image-host/upload");
    if (host.fault == ImageHostFault::PlainHttpElsewhere)
        uploadUrl.replace(QStringLiteral("//127.0.0.1:"), QStringLiteral("//localhost:"));
    return QJsonObject{{QStringLiteral("uploadUrl"), uploadUrl}, {QStringLiteral("params"), params}};
}

void setImageHostFault(BackendServer &server, ImageHostFault fault)
{
    // Creates the state when there is none yet, so a fault can be set before the first ticket.
    hostState(server).fault = fault;
}

std::optional<QByteArray> hostedImage(BackendServer &server, const QString &publicId)
{
    SQLite::Statement st(pictures(server), "SELECT bytes FROM hosted_images WHERE public_id = ?");
    st.bind(1, publicId.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    const SQLite::Column bytes = st.getColumn(0);
    return QByteArray(static_cast<const char *>(bytes.getBlob()), bytes.getBytes());
}

QString newPublicId(const QString &prefix)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    // Padding with zeros keeps the length fixed: with prefix "logo", the number 255 gives
    // "logo_00000000000000ff". The prefix must itself satisfy safeName, or imageUploadTicket will
    // refuse the id.
    return prefix + QLatin1Char('_') + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'));
}

void registerImageHostRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    // The route is public, so the signed fields in the form are what upload decides by.
    routes.add("POST", QStringLiteral("/image-host/upload"), RouteAccess::Public, upload);
    routes.add("GET", QStringLiteral("/image-host/images/:publicId"), RouteAccess::Public, servePicture);
}
