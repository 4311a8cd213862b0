/*
 * Fetches the attachments of messages and writes the resulting paths back onto the stored copies.
 * download() is a coroutine that works on its own copy of the message and hands the registry a
 * hook with each request. The hook leads to one of the two update methods, which look the message
 * up again by id, change it through the conversation and ask the cache writer for a save. The
 * holder can go away during any wait, so members are touched afterwards only once it is known to
 * live.
 */
#include "features/chat/providers/chat_attachment_downloads.h"

#include "features/agents/providers/agent_folder.h"
#include "features/chat/providers/chat_cache_writer.h"
#include "features/chat/providers/chat_conversation.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/download_layout.h"
#include "shared/logger.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace lv {

namespace {

QString orNull(const std::optional<QString>& s)
{
    return s ? *s : QStringLiteral("null");
}

} // namespace

void ChatAttachmentDownloads::scheduleHistory(const QList<MessageModel>& page)
{
    // The downloads are not awaited: each runs to its first wait and goes on by itself, so several
    // messages can be in progress at once.
    for (const MessageModel& m : page) {
        if (m.isVoice())
            continue;
        if (!m.mediaUrl.value_or(QString()).isEmpty())
            download(m);
    }
}

void ChatAttachmentDownloads::updateMessageLocalPath(const QString& messageId, const QString& path)
{
    // Without a loaded list the store is not consulted. A path already recorded ends here too, so
    // a repeated report causes neither a change nor a save.
    const MessageModel* current = m_chat.messages() ? m_chat.store.find(messageId) : nullptr;
    if (!current || current->localPath == std::optional<QString>(path))
        return;
    m_chat.change(messageId, [&](MessageModel& m) {
        MessageChanges c;
        c.localPath = path;
        m = m.copyWith(c);
    });
    m_cache.requestSave();
}

void ChatAttachmentDownloads::updateMediaItemLocalPath(const QString& messageId, int index, const QString& path)
{
    const MessageModel* current = m_chat.messages() ? m_chat.store.find(messageId) : nullptr;
    // The index was taken from the list as it stood when the download began, and the message may
    // have changed since. With three items, 0 to 2 pass and 3 is ignored.
    if (!current || !current->mediaItems || index < 0 || index >= current->mediaItems->size()
        || current->mediaItems->at(index).localPath == std::optional<QString>(path))
        return;
    m_chat.change(messageId, [&](MessageModel& m) {
        // The whole list is copied and one entry replaced, so paths already recorded for the other
        // items are kept.
        QList<MediaItemModel> items = *m.mediaItems;
        items[index] = items[index].copyWith(path);
        MessageChanges c;
        c.mediaItems = items;
        m = m.copyWith(c);
    });
    m_cache.requestSave();
}

QCoro::Task<> ChatAttachmentDownloads::download(MessageModel message)
{
    QPointer<QObject> alive = guard(m_chat);
    // What the hooks and the log need, held by value: the holder may go away during a download.
    const QString agentId = m_chat.agentId;
    const Logger log = m_chat.log;
    try {
        // Checked before the folder is waited for or created, so a skipped message leaves no trace
        // on disk.
        if (m_chat.deps.archiveDeleted->contains(message.id)) {
            console(QStringLiteral("[AutoDL] Skipped (archive-deleted): %1").arg(message.id));
            co_return;
        }
        const QString name = m_chat.agentName();
        // The agent's folder for this run, once its name is known.
        const std::optional<QString> settled = co_await agentFolder(m_chat.deps.agents, agentId);
        if (!alive)
            co_return;
        if (!settled) {
            console(QStringLiteral("[AutoDL] Skipped (agent folder not known yet): %1").arg(message.id));
            co_return;
        }
        const QString folder = *settled;
        console(QStringLiteral("[AutoDL] agentId=%1, agentName=%2, contentType=%3, mediaUrl=%4")
                    .arg(agentId, name, QString::number(message.contentType), orNull(message.mediaUrl)));
        if (!QFileInfo::exists(folder)) {
            // The exception goes to the handler below, so a folder that cannot be made ends as a
            // log line and never reaches the caller.
            if (!makeDownloadFolder(folder))
                throw std::runtime_error(QStringLiteral("cannot create %1").arg(folder).toStdString());
            console(QStringLiteral("[AutoDL] Created dir: %1").arg(folder));
        }
        AttachmentDownloadRegistry* registry = m_chat.deps.downloads;
        const QString messageId = message.id;
        ChatAttachmentDownloads* self = this;
        // A list of one item takes the other branch, which uses the message's own mediaUrl and
        // localPath with index 0.
        if (message.mediaItems && message.mediaItems->size() > 1) {
            const QList<MediaItemModel> items = message.attachmentItems();
            for (int index = 0; index < items.size(); ++index) {
                const MediaItemModel& item = items[index];
                const QString url = item.mediaUrl.value_or(QString());
                // Skipped items still count: if item 1 has no address, the next download keeps
                // index 2 and its path lands on the right entry.
                if (url.isEmpty())
                    continue;
                // self is a plain pointer, so the hook tests alive before using it.
                auto hook = [alive, self, messageId, index](const QString& path) {
                    if (alive)
                        self->updateMediaItemLocalPath(messageId, index, path);
                };
                // Items are fetched one after another. The list is a local of the coroutine, which
                // keeps item valid across the wait.
                const std::optional<QString> path = co_await registry->ensureDownloaded(
                    item.localPath.value_or(QString()), resolveMediaItemFileName(item), index, messageId, folder,
                    resolveMediaUrl(m_chat.deps.api->origin(), url), hook);
                console(QStringLiteral("[AutoDL] item[%1] ready: %2").arg(QString::number(index), orNull(path)));
                // The next turn reads m_chat again, so the loop must stop here once the holder is
                // gone.
                if (!alive)
                    co_return;
            }
        } else if (!message.mediaUrl.value_or(QString()).isEmpty()) {
            auto hook = [alive, self, messageId](const QString& path) {
                if (alive)
                    self->updateMessageLocalPath(messageId, path);
            };
            const std::optional<QString> path = co_await registry->ensureDownloaded(
                message.localPath.value_or(QString()), resolveAttachmentFileName(message), 0, messageId, folder,
                resolveMediaUrl(m_chat.deps.api->origin(), *message.mediaUrl), hook);
            console(QStringLiteral("[AutoDL] OK: msgId=%1, path=%2").arg(messageId, orNull(path)));
        }
    } catch (const std::exception& e) {
        const QString text = chatErrorText(e);
        if (alive)
            log.warning(QStringLiteral("Auto-download failed for %1: %2").arg(message.id, text));
        console(QStringLiteral("[AutoDL] FAILED: msgId=%1, error=%2").arg(message.id, text));
    }
}

} // namespace lv
