/*
 * Raises desktop notifications for incoming messages and for a recording near its limit, building
 * the text and handing it to the notifier. The open chat and the foreground flag feed
 * shouldNotify(); their setters emit viewingChanged() only for a real change. Both show paths
 * initialise the notifier on demand and go on to show() even if that failed. The coroutines that
 * await the notifier hold a QPointer to the service, as it may be destroyed while they are
 * suspended.
 */
#include "services/notification_service.h"

#include "shared/white_space.h"

#include <QPointer>
#include <algorithm>

namespace lv {

namespace {

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

NotificationService::NotificationService(std::unique_ptr<DesktopNotifier> notifier, QObject* parent)
    : QObject(parent), m_notifier(std::move(notifier))
{
}

NotificationService::~NotificationService() = default;

DesktopNotifierSettings NotificationService::settings()
{
    return {QStringLiteral("LumenVale"), QStringLiteral("app.lumenvale.client"),
            QStringLiteral("5d3f8a2c-9b41-4e6f-a7c2-1e8b0f4d6a93")};
}

QCoro::Task<> NotificationService::initialize()
{
    if (_initialized)
        co_return;
    QPointer<NotificationService> self(this);
    try {
        co_await m_notifier->initialize(settings());
        if (!self)
            co_return;
        _initialized = true;
        m_log.info(QStringLiteral("NotificationService initialized"));
    } catch (const std::exception& e) {
        // m_log is a member, so it is out of reach once the service is gone; the failure is then
        // dropped silently.
        if (self)
            m_log.warning(QStringLiteral("NotificationService init failed: %1").arg(describe(e)));
    }
}

void NotificationService::setActiveChatAgentId(std::optional<QString> agentId)
{
    if (agentId == m_activeChatAgentId)
        return;
    m_activeChatAgentId = std::move(agentId);
    emit viewingChanged();
}

void NotificationService::setAppInForeground(bool inForeground)
{
    if (inForeground == m_appInForeground)
        return;
    m_appInForeground = inForeground;
    emit viewingChanged();
}

bool NotificationService::shouldNotify(const MessageModel& message) const
{
    if (!message.isAgent() || message.isRecalled)
        return false;
    if (!m_appInForeground)
        return true;
    // With chat a1 open in the foreground, a message from a1 is silent and one from a2 notifies.
    return m_activeChatAgentId != message.agentId;
}

QCoro::Task<> NotificationService::handleIncomingMessage(MessageModel message, QString agentName)
{
    if (!shouldNotify(message))
        co_return;
    QPointer<NotificationService> self(this);
    if (!_initialized) {
        co_await initialize();
        if (!self)
            co_return;
    }
    try {
        co_await m_notifier->show(notificationIdFor(message.id), agentName, _previewOf(message));
    } catch (const std::exception& e) {
        if (self)
            m_log.warning(QStringLiteral("Failed to show notification: %1").arg(describe(e)));
    }
}

QString NotificationService::_previewOf(const MessageModel& message)
{
    // Markdown is returned whole, neither trimmed nor cut, unlike the plain text below.
    switch (message.contentType) {
    case int(MessageContentType::Markdown):
        return message.content;
    case int(MessageContentType::Image):
        return QStringLiteral("[图片]");
    default:
        break;
    }
    // Voice is asked before the file type, so a file-type message that isVoice() accepts shows the
    // voice label.
    if (message.isVoice())
        return QStringLiteral("[语音]");
    if (message.contentType == int(MessageContentType::File))
        return QStringLiteral("[文件]");
    const QString text = textws::trimmed(message.content);
    if (text.isEmpty())
        return QStringLiteral("新消息");
    if (text.size() <= kPreviewLength)
        return text;
    // Never cut between the two halves of a surrogate pair (an emoji would turn into garbage).
    qsizetype cut = kPreviewLength;
    // Sizes count UTF-16 units. If units 79 and 80, counted from 0, form one emoji, the cut moves
    // from 80 to 79; text[cut] exists because the text is longer than kPreviewLength here.
    if (text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

quint32 NotificationService::notificationIdFor(const QString& messageId)
{
    // 32-bit FNV-1a over the UTF-8 bytes: the same id gives the same number in every run.
    quint32 h = 2166136261u;
    for (const char c : messageId.toUtf8()) {
        // The cast keeps the byte within 0 to 255; where char is signed, a byte of a Chinese
        // character would otherwise flip the upper 24 bits as well.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h & 0x7fffffffu;
}

QString NotificationService::recordingDurationText(qint64 elapsedSeconds)
{
    const qint64 seconds = std::max<qint64>(0, elapsedSeconds);
    // For 3725 seconds h is 1 and m is 125 / 60 = 2; for 59 seconds both are 0, and negative input
    // counts as 0.
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    if (h == 0)
        return QStringLiteral("%1 分钟").arg(m);
    return QStringLiteral("%1 小时 %2 分").arg(QString::number(h), QString::number(m));
}

int NotificationService::recordingMinutesLeft(qint64 elapsedSeconds)
{
    const qint64 left = kRecordingLimitSeconds - elapsedSeconds;
    // ceil(left / 60) for positive and negative values alike.
    const qint64 minutes = left > 0 ? (left + 59) / 60 : -((-left) / 60);
    // With 10021 seconds elapsed, 779 are left and (779 + 59) / 60 gives 13. At or past the limit
    // the result is 0 or below and becomes 1; at the start 180 becomes 60.
    return int(std::clamp<qint64>(minutes, 1, 60));
}

QCoro::Task<> NotificationService::showRecordingNearLimit(qint64 elapsedSeconds)
{
    QPointer<NotificationService> self(this);
    if (!_initialized) {
        co_await initialize();
        if (!self)
            co_return;
    }
    const QString body = QStringLiteral("已录制 %1，约 %2 分钟后达到 3 小时上限自动停止")
                             .arg(recordingDurationText(elapsedSeconds), QString::number(recordingMinutesLeft(elapsedSeconds)));
    try {
        co_await m_notifier->show(kRecordingNearLimitId, QStringLiteral("会议录音即将自动停止"), body);
    } catch (const std::exception& e) {
        if (self)
            m_log.warning(QStringLiteral("Failed to show recording near-limit notification: %1").arg(describe(e)));
    }
}

QCoro::Task<> NotificationService::openSystemSettings()
{
    QPointer<NotificationService> self(this);
    const bool opened = co_await m_notifier->openSystemSettings();
    if (self && !opened)
        m_log.warning(QStringLiteral("Cannot open the system notification settings"));
}

} // namespace lv
