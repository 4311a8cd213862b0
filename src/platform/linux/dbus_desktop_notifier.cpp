/*
 * Sends desktop notifications as D-Bus calls awaited in coroutines, and keeps a map from the
 * caller's ids to the ids the server assigned, so that showing the same id again replaces what is
 * on screen. initialize() has to run before show(): it stores the settings, learns from the server
 * whether bodies need escaping and subscribes to the close signal. show() looks up the old server
 * id and records the new one through remember(), while the close signal drops the entry again.
 */
#include "platform/linux/dbus_desktop_notifier.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace lv {

namespace {

constexpr int kCallTimeoutMs = 5000;

// Waits for a pending D-Bus call without blocking the event loop.
QCoro::Task<> finished(QDBusPendingCall call)
{
    if (call.isFinished())
        co_return;
    QDBusPendingCallWatcher watcher(call);
    // The reply can arrive between the first check and the creation of the watcher, so the state
    // is tested once more before suspending.
    if (watcher.isFinished())
        co_return;
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
}

QDBusMessage methodCall(const char* method)
{
    return QDBusMessage::createMethodCall(QLatin1String(DbusDesktopNotifier::kService),
                                          QLatin1String(DbusDesktopNotifier::kPath),
                                          QLatin1String(DbusDesktopNotifier::kInterface), QLatin1String(method));
}

} // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::createDefault() { return std::make_unique<DbusDesktopNotifier>(); }

DbusDesktopNotifier::DbusDesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(connection))
    , m_settingsCommands({
          {QStringLiteral("gnome-control-center"), QStringLiteral("notifications")},
          {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")},
          {QStringLiteral("kcmshell6"), QStringLiteral("kcm_notifications")},
          {QStringLiteral("kcmshell5"), QStringLiteral("kcm_notifications")},
          {QStringLiteral("xfce4-notifyd-config")},
      })
{
}

DbusDesktopNotifier::~DbusDesktopNotifier() = default;

QCoro::Task<> DbusDesktopNotifier::initialize(DesktopNotifierSettings settings)
{
    // The notifier may be destroyed while the coroutine is suspended. The guard is tested right
    // after the wait, before a member is touched again.
    QPointer<DbusDesktopNotifier> self(this);
    m_settings = std::move(settings);
    if (!m_bus.isConnected())
        throw DesktopNotifierError(QStringLiteral("no D-Bus session bus: %1").arg(m_bus.lastError().message()));
    QDBusPendingReply<QStringList> reply = m_bus.asyncCall(methodCall("GetCapabilities"), kCallTimeoutMs);
    co_await finished(reply);
    if (!self)
        co_return;
    if (reply.isError())
        throw DesktopNotifierError(reply.error().message());
    m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    // A repeated initialize() must not connect the slot twice, or it would run twice per signal. A
    // failed connect leaves the flag false, so the next initialize() tries again.
    if (!m_connectedClosed) {
        m_connectedClosed = m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                          QStringLiteral("NotificationClosed"), this,
                                          SLOT(onNotificationClosed(quint32, quint32)));
    }
}

QString DbusDesktopNotifier::escapeBodyMarkup(const QString& body)
{
    QString out = body;
    // The ampersand goes first, otherwise the "&" of a fresh "&lt;" would be escaped again.
    // "a<b&c" becomes "a<b&amp;c", then "a&lt;b&amp;c".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QCoro::Task<> DbusDesktopNotifier::show(quint32 id, QString title, QString body)
{
    QPointer<DbusDesktopNotifier> self(this);
    QVariantMap hints;
    if (!m_settings.appId.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_settings.appId);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage call = methodCall("Notify");
    // The order and types of these arguments form the signature of Notify. A replaced id of 0 asks
    // for a new notification, which is what an id not in the map gets.
    call << m_settings.appName << m_serverIds.value(id, 0u) << QString() << title
         << (m_bodyMarkup ? escapeBodyMarkup(body) : body) << QStringList() << hints << int(kExpireTimeoutMs);
    QDBusPendingReply<quint32> reply = m_bus.asyncCall(call, kCallTimeoutMs);
    co_await finished(reply);
    if (!self)
        co_return;
    if (reply.isError())
        throw DesktopNotifierError(reply.error().message());
    remember(id, reply.value());
}

void DbusDesktopNotifier::remember(quint32 id, quint32 serverId)
{
    // An id shown again keeps its old place in the order. With 256 ids remembered, a new one makes
    // 257 and the first entry is dropped from both containers.
    if (!m_serverIds.contains(id))
        m_order.append(id);
    m_serverIds.insert(id, serverId);
    while (m_order.size() > kMaxRemembered)
        m_serverIds.remove(m_order.takeFirst());
}

void DbusDesktopNotifier::onNotificationClosed(quint32 serverId, quint32 /*reason*/)
{
    // The map is keyed by our id, so the server's id needs a scan. Ids not found here are ignored.
    // The key is used before erase() invalidates the iterator.
    for (auto it = m_serverIds.begin(); it != m_serverIds.end(); ++it) {
        if (it.value() == serverId) {
            m_order.removeOne(it.key());
            m_serverIds.erase(it);
            return;
        }
    }
}

QCoro::Task<bool> DbusDesktopNotifier::openSystemSettings()
{
    for (const QStringList& command : m_settingsCommands) {
        if (command.isEmpty())
            continue;
        const QString program = QStandardPaths::findExecutable(command.first());
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, command.mid(1)))
            co_return true;
    }
    co_return false;
}

} // namespace lv
