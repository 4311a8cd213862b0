/*
 * Combines three inputs (message id, index, local path) with the registry's state for that key
 * into the values a bubble binds to. The setters and the registry's changed signal end in
 * refresh(), which recomputes the values together and emits changed() only when one of them
 * differs. The texts are built from those stored values when read.
 */
#include "features/chat/services/attachment_status.h"

#include "services/attachment_download_registry.h"

#include <QFileInfo>
#include <cmath>

namespace lv {

AttachmentStatus::AttachmentStatus(QObject* parent) : QObject(parent) {}

void AttachmentStatus::setRegistry(AttachmentDownloadRegistry* registry)
{
    // Without this, the previous registry would go on triggering refresh() after a switch.
    if (m_registry)
        disconnect(m_registry, nullptr, this, nullptr);
    m_registry = registry;
    if (registry)
        connect(registry, &AttachmentDownloadRegistry::changed, this, [this](const QString& key) {
            // The signal carries the key of whichever attachment changed, so other keys are
            // dropped here. An empty message id matches nothing.
            if (!m_messageId.isEmpty() && key == AttachmentDownloadRegistry::keyOf(m_messageId, m_index))
                refresh();
        });
    refresh();
}

void AttachmentStatus::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    emit inputChanged();
    refresh();
}

void AttachmentStatus::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit inputChanged();
    refresh();
}

void AttachmentStatus::setLocalPath(const QString& path)
{
    if (path == m_localPath)
        return;
    m_localPath = path;
    emit inputChanged();
    refresh();
}

void AttachmentStatus::refresh()
{
    AttachmentDownloadState state;
    if (m_registry && !m_messageId.isEmpty())
        state = m_registry->stateOf(m_messageId, m_index);
    const bool downloading = state.status == AttachmentDownloadStatus::Downloading;
    const double progress = downloading && state.progress ? *state.progress : -1;
    QString file;
    // The given local path wins over the registry's. Either counts only if the file exists at this
    // moment, so a completed download whose file is gone reads as not downloaded.
    if (!m_localPath.isEmpty() && QFileInfo::exists(m_localPath))
        file = m_localPath;
    else if (state.status == AttachmentDownloadStatus::Completed && state.localPath && QFileInfo::exists(*state.localPath))
        file = *state.localPath;
    const bool failed = state.status == AttachmentDownloadStatus::Failed;
    if (downloading == m_downloading && progress == m_progress && file == m_filePath && failed == m_failed)
        return;
    // The fields are all stored before the signal, so a slot reading several properties sees one
    // consistent state.
    m_downloading = downloading;
    m_progress = progress;
    m_filePath = file;
    m_failed = failed;
    emit changed();
}

int AttachmentStatus::percent() const
{
    // Rounds to the nearest whole, 0.426 giving 43. Callers check for progress >= 0 first, since
    // the unknown value -1 would give -100.
    return int(std::lround(m_progress * 100));
}

QString AttachmentStatus::cardText() const
{
    if (m_downloading)
        return m_progress >= 0 ? QStringLiteral("下载中 %1%").arg(percent()) : QStringLiteral("下载中…");
    if (downloaded())
        return QStringLiteral("已下载");
    return QStringLiteral("点击下载查看");
}

QString AttachmentStatus::overlayText() const
{
    if (!m_downloading)
        return QString();
    return m_progress >= 0 ? QStringLiteral("%1%").arg(percent()) : QStringLiteral("下载中");
}

} // namespace lv
