/*
 * Runs the desktop's file dialogs through the portal, where one D-Bus call starts a request and a
 * later Response signal brings the user's choice. The three pick methods build their options and
 * hand them to call(), which waits for both steps and returns local paths. If it reports that the
 * portal did not answer, they run the same pick on the fallback dialog. A cancelled dialog counts
 * as an answer, so it never opens a second one.
 */
#include "platform/linux/portal_file_picker.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace lv {

std::unique_ptr<FilePicker> FilePicker::createDefault(FileDialogHost* host)
{
    return std::make_unique<PortalFilePicker>(host);
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// One filter of the portal: a name and its glob patterns, a(sa(us)) on the bus.
struct PortalFilter {
    QString name;
    QStringList globs;
};
using PortalFilters = QList<PortalFilter>;

QDBusArgument& operator<<(QDBusArgument& arg, const PortalFilter& filter)
{
    arg.beginStructure();
    arg << filter.name;
    // The element type is given up front, so that even a filter without globs is written with a
    // complete signature.
    arg.beginArray(qMetaTypeId<QPair<uint, QString>>());
    for (const QString& glob : filter.globs) {
        arg.beginStructure();
        // The leading 0 marks the string as a glob pattern; the portal uses another kind for MIME
        // types.
        arg << uint(0) << glob;
        arg.endStructure();
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalFilter& filter)
{
    arg.beginStructure();
    arg >> filter.name;
    arg.beginArray();
    filter.globs.clear();
    while (!arg.atEnd()) {
        uint kind = 0;
        QString glob;
        arg.beginStructure();
        // The kind has to be extracted to reach the string behind it; only the string is kept.
        arg >> kind >> glob;
        arg.endStructure();
        filter.globs << glob;
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

// Receives the Request's Response signal.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    // Turns the D-Bus delivery into a Qt signal, which the coroutine can await.
    void onResponse(uint code, const QVariantMap& results) { emit answered(code, results); }
signals:
    void answered(uint code, const QVariantMap& results);
};

} // namespace

} // namespace lv

// These declarations must stand at global scope, outside the namespace, and ahead of the
// QVariant::fromValue() call that stores the filters.
Q_DECLARE_METATYPE(lv::PortalFilter)
Q_DECLARE_METATYPE(lv::PortalFilters)

namespace lv {

PortalFilePicker::PortalFilePicker(FileDialogHost* host, QObject* parent)
    : FilePicker(parent), m_fallback(host)
{
    // QtDBus can marshal these types only once they are registered, so this happens before a call
    // can be made. The pair is needed by the array inside operator<<.
    qDBusRegisterMetaType<QPair<uint, QString>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<PortalFilters>();
}

// Makes one portal request and waits until the user is done. portalAnswered stays false when there
// is no bus, when an earlier call failed or when this one fails; otherwise it is true, with empty
// paths if nothing was chosen.
QCoro::Task<PortalFilePicker::Answer> PortalFilePicker::call(QString method, QString title, QVariantMap options)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // One failed call turns the portal off for the life of this object. A missing bus is not
    // remembered and is tested again next time.
    if (m_portalBroken || !bus.isConnected())
        co_return Answer{};
    const QString token = QStringLiteral("lumenvale%1").arg(QRandomGenerator::global()->generate());
    options.insert(QStringLiteral("handle_token"), token);
    // The portal derives the request path from the caller's unique bus name, without its colon and
    // with dots replaced: ":1.42" gives "1_42", so token "lumenvale7" ends up at
    // ".../request/1_42/lumenvale7".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Listen before calling: the answer may come before the call's reply.
    ResponseReceiver receiver;
    bus.connect(kService, handle, kRequest, QStringLiteral("Response"), &receiver, SLOT(onResponse(uint,QVariantMap)));
    // A nonzero start value, so that only a received code of 0 can count as success.
    uint code = 2;
    QVariantMap results;
    bool responded = false;
    QObject::connect(&receiver, &ResponseReceiver::answered, &receiver, [&](uint c, const QVariantMap& r) {
        code = c;
        results = r;
        responded = true;
    });

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kChooser, method);
    message << QString() << title << options;
    // The 5 seconds cover only the reply that names the request. The time the user spends in the
    // dialog is not limited.
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 5000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // No portal or no file chooser back end: the hosted dialog from now on.
        m_portalBroken = true;
        bus.disconnect(kService, handle, kRequest, QStringLiteral("Response"), &receiver,
                       SLOT(onResponse(uint,QVariantMap)));
        co_return Answer{};
    }
    // A reply without arguments yields an empty path here, and the predicted handle stays in use.
    const QString actual = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!actual.isEmpty() && actual != handle) {
        // An older portal that ignores handle_token: listen on the path it gave.
        bus.disconnect(kService, handle, kRequest, QStringLiteral("Response"), &receiver,
                       SLOT(onResponse(uint,QVariantMap)));
        bus.connect(kService, actual, kRequest, QStringLiteral("Response"), &receiver,
                    SLOT(onResponse(uint,QVariantMap)));
    }
    // The response may already have come in during the wait for the reply. Awaiting the signal
    // then would wait for one that has passed.
    if (!responded)
        co_await qCoro(&receiver, &ResponseReceiver::answered);
    Answer answer;
    answer.portalAnswered = true;
    if (code == 0) {
        for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
            const QUrl url(uri);
            if (url.isLocalFile())
                answer.paths << url.toLocalFile();
        }
    }
    co_return answer;
}

QCoro::Task<QStringList> PortalFilePicker::pickImages()
{
    QStringList globs;
    for (const QString& suffix : imageSuffixes())
        globs << QStringLiteral("*.") + suffix;
    PortalFilters filters;
    filters.append(PortalFilter{QStringLiteral("Images"), globs});
    QVariantMap options;
    options.insert(QStringLiteral("multiple"), true);
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    const Answer answer = co_await call(QStringLiteral("OpenFile"), QStringLiteral("选择图片"), options);
    if (!answer.portalAnswered)
        co_return co_await m_fallback.pickImages();
    co_return answer.paths;
}

QCoro::Task<QStringList> PortalFilePicker::pickFiles()
{
    QVariantMap options;
    options.insert(QStringLiteral("multiple"), true);
    const Answer answer = co_await call(QStringLiteral("OpenFile"), QStringLiteral("选择文件"), options);
    if (!answer.portalAnswered)
        co_return co_await m_fallback.pickFiles();
    co_return answer.paths;
}

QCoro::Task<std::optional<QString>> PortalFilePicker::pickSavePath(QString suggestedName)
{
    QVariantMap options;
    options.insert(QStringLiteral("current_name"), suggestedName);
    QByteArray folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toUtf8();
    // The portal expects this option as a byte array ending in a null byte. QByteArray does not
    // count its own terminator in its size, so one is appended to be sent.
    folder.append('\0');
    options.insert(QStringLiteral("current_folder"), folder);
    const Answer answer = co_await call(QStringLiteral("SaveFile"), QStringLiteral("另存为"), options);
    if (!answer.portalAnswered)
        co_return co_await m_fallback.pickSavePath(suggestedName);
    if (answer.paths.isEmpty())
        co_return std::nullopt;
    co_return answer.paths.first();
}

} // namespace lv

#include "portal_file_picker.moc"
