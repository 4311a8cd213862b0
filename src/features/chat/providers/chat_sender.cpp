/*
 * Sends text, attachments and voice clips through the API and puts each answer of the server into
 * the conversation as the shown message. Every message goes out through post() and comes back
 * through mergeSent(); sendMessage() then shows the thinking placeholder. Two or more attachments
 * travel as one message if the server takes lists, else as one message each, and what it turned
 * out to support is remembered on the ApiService. A voice clip is uploaded first, then sent by its
 * URL. The conversation can be destroyed during a wait, so its guard is checked before members are
 * used again.
 */
#include "features/chat/providers/chat_sender.h"

#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_cache_writer.h"
#include "features/chat/providers/chat_conversation.h"
#include "providers/agent_status_provider.h"
#include "services/api_service.h"
#include "services/audio_duration.h"
#include "shared/clock.h"
#include "shared/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

namespace lv {

namespace {

QString orNull(const std::optional<QString>& s)
{
    return s ? *s : QStringLiteral("null");
}

template <typename T>
QString numOrNull(const std::optional<T>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// The comparison ignores case. A missing type counts as not an image, so such an item is sent as a
// file.
bool isImageMime(const std::optional<QString>& mime)
{
    return mime.value_or(QString()).toLower().startsWith(QLatin1String("image/"));
}

// The item's localPath is not copied, so it stays out of the request.
MediaItemPayload toMediaItemPayload(const MediaItemModel& item)
{
    MediaItemPayload payload;
    payload.mediaUrl = item.mediaUrl;
    payload.mediaBytes = item.mediaBytes;
    payload.mediaMime = item.mediaMime;
    payload.mediaFileName = item.mediaFileName;
    return payload;
}

QString bodyText(const QJsonValue& body)
{
    // QJsonDocument takes just an object or an array as its root, so strings, numbers and booleans
    // are turned into text separately below.
    if (body.isObject())
        return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    if (body.isArray())
        return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    if (body.isString())
        return body.toString();
    if (body.isUndefined() || body.isNull())
        return QStringLiteral("null");
    return body.toVariant().toString();
}

} // namespace

// ---- sending ---------------------------------------------------------------------------------

QString ChatSender::itemFileName(const MediaItemModel& item)
{
    if (item.mediaFileName && !item.mediaFileName->isEmpty())
        return *item.mediaFileName;
    // The path is split while still encoded, so a %2F within a name is not taken for a separator,
    // and the query is no part of it. "/a/my%20photo.png" gives "my photo.png"; a path ending in a
    // slash leaves an empty segment and falls through to the fixed name.
    const QUrl url(item.mediaUrl.value_or(QString()), QUrl::TolerantMode);
    if (url.isValid()) {
        const QString path = url.path(QUrl::FullyEncoded);
        const QString segment = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
        if (!segment.isEmpty())
            return segment;
    }
    return QStringLiteral("attachment");
}

// The parameters are taken by value so that they live in the coroutine's frame during the wait;
// references to a caller's temporaries could dangle.
QCoro::Task<QJsonObject> ChatSender::post(QString content, int contentType, std::optional<qint64> mediaBytes,
                                                    std::optional<QString> mediaFileName,
                                                    std::optional<QString> mediaMime, std::optional<QString> mediaUrl,
                                                    QList<MediaItemModel> mediaItems)
{
    SendMessageOptions options;
    options.contentType = contentType;
    options.mediaUrl = std::move(mediaUrl);
    options.mediaBytes = mediaBytes;
    options.mediaMime = std::move(mediaMime);
    options.mediaFileName = std::move(mediaFileName);
    for (const MediaItemModel& item : std::as_const(mediaItems))
        options.mediaItems.append(toMediaItemPayload(item));
    co_return co_await m_chat.deps.api->sendMessage(m_chat.agentId, content, options);
}

void ChatSender::mergeSent(const QJsonObject& response)
{
    MessageModel sent = MessageModel::fromJson(response);
    // An answer from the server counts as delivery, whatever the record itself says.
    sent.isDelivered = true;
    // The store is searched only while a list is loaded; otherwise there is no shown row whose
    // read mark could be lost.
    if (const MessageModel* shown = m_chat.messages() ? m_chat.store.find(sent.id) : nullptr) {
        // The read mark only ever goes forward: a read event may have come in before the
        // response to our own send (a fast agent).
        if (shown->isRead && !sent.isRead) {
            sent.isRead = true;
            sent.readAt = shown->readAt;
        }
    }
    // latestSentAt stays: it is the cursor of what arrived from the server side, and a message of
    // ours must not make a catch-up skip agent messages sent before it.
    m_chat.put(std::move(sent));
    m_cache.requestSave();
}

// Sends the first item with the user's text, then the others on their own. Text "Hi" with three
// items makes three messages: "Hi" with item 0, then items 1 and 2 with their file names as text.
// kind was chosen for the whole set, while the later messages each get their own.
QCoro::Task<> ChatSender::sendLegacyMulti(QString content, int kind, QList<MediaItemModel> items)
{
    QPointer<QObject> self = guard(m_chat);
    const MediaItemModel first = items.first();
    const QString firstName = itemFileName(first);
    const QJsonObject response = co_await post(content.isEmpty() ? firstName : content, kind, first.mediaBytes,
                                                       first.mediaFileName.value_or(firstName), first.mediaMime,
                                                       first.mediaUrl);
    // self turns null if the conversation was destroyed during the wait; this object's members
    // must not be touched then.
    if (!self)
        co_return;
    mergeSent(response);
    co_await sendLegacyRemaining(items.mid(1));
}

// Each item is sent after the answer to the one before, which keeps their order. A failure leaves
// the loop and reaches the caller; items already sent stay in the list and the rest are not tried.
QCoro::Task<> ChatSender::sendLegacyRemaining(QList<MediaItemModel> items)
{
    QPointer<QObject> self = guard(m_chat);
    for (const MediaItemModel& item : std::as_const(items)) {
        const QString name = itemFileName(item);
        const int kind = isImageMime(item.mediaMime) ? int(MessageContentType::Image) : int(MessageContentType::File);
        const QJsonObject response = co_await post(name, kind, item.mediaBytes, item.mediaFileName.value_or(name),
                                                           item.mediaMime, item.mediaUrl);
        if (!self)
            co_return;
        mergeSent(response);
    }
}

void ChatSender::showThinkingPlaceholder()
{
    // An agent known to be offline gets no placeholder. If the list is not loaded or lacks this
    // agent, the placeholder is still shown.
    if (m_chat.deps.agents) {
        if (const QList<AgentModel>* agents = m_chat.deps.agents->state().valueOrNull()) {
            for (const AgentModel& agent : *agents)
                if (agent.id == m_chat.agentId && !agent.isOnline)
                    return;
        }
    }
    if (!m_chat.deps.agentStatus)
        return;
    AgentStatusUpdate thinking;
    thinking.agentId = m_chat.agentId;
    thinking.conversationId = m_chat.agentId;
    thinking.status = QStringLiteral("thinking");
    thinking.label = QString::fromUtf8(kThinkingLabel);
    // The timestamp is in seconds, not milliseconds.
    thinking.timestamp = Clock::instance().now().toSecsSinceEpoch();
    m_chat.deps.agentStatus->updateStatus(thinking);
}

QCoro::Task<> ChatSender::sendMessage(QString content, ChatSendOptions options)
{
    QPointer<QObject> self = guard(m_chat);
    // The logger is copied because the catch blocks may run after the conversation is gone.
    const Logger log = m_chat.log;
    try {
        const QList<MediaItemModel> items = options.mediaItems.value_or(QList<MediaItemModel>());
        // With fewer than two items, the single media fields of options are sent instead of the
        // list.
        if (items.size() >= 2) {
            // One item that is not an image makes the whole message a file message.
            const bool allImages = std::all_of(items.begin(), items.end(),
                                               [](const MediaItemModel& i) { return isImageMime(i.mediaMime); });
            const int kind = allImages ? int(MessageContentType::Image) : int(MessageContentType::File);
            ApiService* api = m_chat.deps.api;
            // The flag has three states. Only a known false takes the one-by-one route; unset and
            // true both try the combined message, and its answer updates the flag.
            if (api->mediaItemsSupported == std::optional<bool>(false)) {
                co_await sendLegacyMulti(content, kind, items);
            } else {
                const MediaItemModel& first = items.first();
                const QString firstName = itemFileName(first);
                // The first item also fills the single media fields, so a server that ignores the
                // list still gets that attachment. That is why the resend below starts at index 1.
                const QJsonObject response = co_await post(
                    content.isEmpty() ? firstName : content, kind, first.mediaBytes,
                    first.mediaFileName.value_or(firstName), first.mediaMime, first.mediaUrl, items);
                if (!self)
                    co_return;
                mergeSent(response);
                // Support is judged by the echo: a non-empty mediaItems array in the answer means
                // the list was taken, anything else means it was ignored. In the latter case three
                // items lead to two further messages.
                const QJsonValue echoed = json::field(response, QStringLiteral("mediaItems"));
                const bool supported = echoed.isArray() && !echoed.toArray().isEmpty();
                api->mediaItemsSupported = supported;
                if (!supported) {
                    log.info(QStringLiteral("Server ignored mediaItems (legacy); resending %1 extra attachment(s) as "
                                              "separate messages")
                                   .arg(items.size() - 1));
                    co_await sendLegacyRemaining(items.mid(1));
                }
            }
        } else {
            const QJsonObject response = co_await post(content, options.contentType, options.mediaBytes,
                                                               options.mediaFileName, options.mediaMime,
                                                               options.mediaUrl);
            if (!self)
                co_return;
            mergeSent(response);
        }
        // The one-by-one helpers return normally when the conversation is gone, so this check is
        // needed even after they finish.
        if (!self)
            co_return;
        showThinkingPlaceholder();
    } catch (const ApiException& e) {
        if (e.kind() == ApiException::Kind::Http && e.status())
            log.severe(QStringLiteral("Send message failed: %1 - %2").arg(QString::number(*e.status()), bodyText(e.body())));
        else
            log.severe(QStringLiteral("Send message failed: %1").arg(chatErrorText(e)));
        // A bare throw passes on the original exception with its type, so the caller can still
        // tell an HTTP failure from others.
        throw;
    } catch (const std::exception& e) {
        log.severe(QStringLiteral("Send message failed: %1").arg(chatErrorText(e)));
        throw;
    }
}

QCoro::Task<> ChatSender::sendVoiceMessage(QString path)
{
    QPointer<QObject> self = guard(m_chat);
    const Logger log = m_chat.log;
    try {
        // An unreadable duration becomes 0 and does not stop the sending. A clip of 3500 ms is
        // sent with the text "voice:3500", an unreadable one with "voice:0".
        const qint64 durationMs = readAudioDurationMs(path).value_or(0);

        UploadFile file;
        file.path = path;
        file.fileName = QStringLiteral("voice_%1.m4a").arg(Clock::instance().now().toMSecsSinceEpoch());
        file.contentType = QString::fromLatin1(kVoiceUploadMime);
        const QJsonObject response = co_await m_chat.deps.api->uploadFile(file);
        if (!self)
            co_return;
        log.fine(QStringLiteral("Voice upload response: %1")
                       .arg(QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact))));
        const std::optional<QString> mediaUrl = json::optString(response, QStringLiteral("mediaUrl"));
        const std::optional<qint64> mediaBytes = json::optInt(response, QStringLiteral("mediaBytes"));
        const std::optional<QString> mediaMime = json::optString(response, QStringLiteral("mediaMime"));
        const std::optional<QString> mediaFileName = json::optString(response, QStringLiteral("mediaFileName"));
        log.fine(QStringLiteral("Parsed: mediaUrl=%1, mediaBytes=%2, mediaMime=%3, mediaFileName=%4")
                       .arg(orNull(mediaUrl), numOrNull(mediaBytes), orNull(mediaMime), orNull(mediaFileName)));
        // Without a URL there is nothing to refer to, so no message is sent. The exception is
        // logged below and reaches the caller.
        if (!mediaUrl)
            throw std::runtime_error(kVoiceUrlMissing);

        ChatSendOptions options;
        options.contentType = int(MessageContentType::Voice);
        options.mediaUrl = mediaUrl;
        options.mediaBytes = mediaBytes;
        options.mediaMime = mediaMime;
        options.mediaFileName = mediaFileName;
        // A failure in here is logged by sendMessage() and again below, then passed on.
        co_await sendMessage(QStringLiteral("voice:%1").arg(durationMs), options);
    } catch (const std::exception& e) {
        log.severe(QStringLiteral("Send voice message failed: %1").arg(chatErrorText(e)));
        throw;
    }
}

} // namespace lv
