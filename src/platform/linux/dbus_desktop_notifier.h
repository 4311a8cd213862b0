#pragma once
// Desktop notifications through the freedesktop Notifications service on the D-Bus session bus
// (org.freedesktop.Notifications).

#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>

namespace lv {

class DbusDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // How long a notification stays on screen (a short toast).
    static constexpr int kExpireTimeoutMs = 7000;
    // At most this many of our ids are remembered for replacing (the oldest are forgotten).
    static constexpr int kMaxRemembered = 256;

    explicit DbusDesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);
    ~DbusDesktopNotifier() override;

    QCoro::Task<> initialize(DesktopNotifierSettings settings) override;
    QCoro::Task<> show(quint32 id, QString title, QString body) override;
    QCoro::Task<bool> openSystemSettings() override;

    // The id the server gave the notification shown under our id, while it is known to be shown.
    std::optional<quint32> serverIdFor(quint32 id) const
    {
        const auto it = m_serverIds.constFind(id);
        return it == m_serverIds.constEnd() ? std::nullopt : std::optional<quint32>(*it);
    }

    // Programs tried in turn by openSystemSettings(): each is a program and its arguments.
    void setSettingsCommands(QList<QStringList> commands) { m_settingsCommands = std::move(commands); }

    // The body as sent to a server that interprets markup in bodies: "&", "<" and ">" escaped so
    // that a message text cannot inject links, images or formatting.
    static QString escapeBodyMarkup(const QString& body);

private slots:
    void onNotificationClosed(quint32 serverId, quint32 reason);

private:
    void remember(quint32 id, quint32 serverId);

    QDBusConnection m_bus;
    DesktopNotifierSettings m_settings;
    bool m_bodyMarkup = false;
    bool m_connectedClosed = false;
    QHash<quint32, quint32> m_serverIds; // our id -> id the server gave the notification
    QList<quint32> m_order;               // our ids, oldest first
    QList<QStringList> m_settingsCommands;
};

} // namespace lv
