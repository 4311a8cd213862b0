#pragma once
// Desktop notifications of the application: one for each new agent message the user is not
// already looking at, and the warning that a meeting recording nears its length limit. Also opens
// the system's notification settings. One instance for the run, owned by the application
// container; every operation runs on the UI thread and never fails (failures are logged as
// warnings).

#include "models/message.h"
#include "platform/desktop_notifier.h"
#include "shared/logger.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lv {

class NotificationService : public QObject {
    Q_OBJECT
public:
    // The fixed id of the recording near-limit notification (a later one replaces the earlier).
    static constexpr quint32 kRecordingNearLimitId = 88003;
    // The length limit of a meeting recording.
    static constexpr qint64 kRecordingLimitSeconds = 10800;
    // Plain-text previews longer than this are cut and followed by "…".
    static constexpr qsizetype kPreviewLength = 80;

    explicit NotificationService(std::unique_ptr<DesktopNotifier> notifier, QObject* parent = nullptr);
    ~NotificationService() override;

    // The settings the facility is initialised with.
    static DesktopNotifierSettings settings();

    // Initialises the facility once; a failure is logged and tried again on the next notification.
    QCoro::Task<> initialize();
    bool isInitialized() const { return _initialized; }

    // Shows a notification for a message from the hub unless the user is looking at its chat.
    QCoro::Task<> handleIncomingMessage(MessageModel message, QString agentName);
    // Warns that the recording will stop at the 3-hour limit soon.
    QCoro::Task<> showRecordingNearLimit(qint64 elapsedSeconds);
    // Opens the system's notification settings page.
    QCoro::Task<> openSystemSettings();

    // The agent whose chat screen is open (set by the chat screen, cleared when it closes).
    const std::optional<QString>& activeChatAgentId() const { return m_activeChatAgentId; }
    void setActiveChatAgentId(std::optional<QString> agentId);
    // Whether the application is in the resumed state (kept by the foreground observer).
    bool isAppInForeground() const { return m_appInForeground; }
    void setAppInForeground(bool inForeground);
    // Whether the user is looking at the conversation with agentId: its chat is open and the
    // application is in the foreground. What arrives there is read as it arrives.
    bool isViewingChat(const QString& agentId) const
    {
        return m_appInForeground && m_activeChatAgentId == agentId;
    }

    // Whether a message would raise a notification in the current state.
    bool shouldNotify(const MessageModel& message) const;

    // The body line of a message's notification.
    static QString _previewOf(const MessageModel& message);
    // The notification id of a message: a hash of its id, masked to its low 31 bits.
    static quint32 notificationIdFor(const QString& messageId);
    // "{m} 分钟", or "{h} 小时 {m} 分" from one hour on.
    static QString recordingDurationText(qint64 elapsedSeconds);
    // Whole minutes left until the limit, rounded up and kept within 1 to 60.
    static int recordingMinutesLeft(qint64 elapsedSeconds);

signals:
    // The open chat or the foreground state changed (isViewingChat may answer otherwise).
    void viewingChanged();

private:
    Logger m_log{QStringLiteral("NotificationService")};
    std::unique_ptr<DesktopNotifier> m_notifier;
    bool _initialized = false;
    std::optional<QString> m_activeChatAgentId;
    bool m_appInForeground = true;
};

} // namespace lv
