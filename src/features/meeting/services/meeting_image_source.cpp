/*
 * Fetches one picture through the download registry and publishes it as a local file URL. setup(),
 * setSpeechId() and setUrl() each try fetch(), so they can come in any order and the last one
 * needed starts the download. run() then waits for the registry and sets the source or the failed
 * flag.
 */
#include "features/meeting/services/meeting_image_source.h"

#include "services/attachment_download_registry.h"
#include "services/download_layout.h"

namespace lv {

MeetingImageSource::MeetingImageSource(QObject* parent) : QObject(parent) {}

void MeetingImageSource::setup(AttachmentDownloadRegistry* registry, std::function<QString()> origin,
                               std::function<QString()> temporaryDir)
{
    m_registry = registry;
    m_origin = std::move(origin);
    m_temporaryDir = std::move(temporaryDir);
    fetch();
}

void MeetingImageSource::setSpeechId(const QString& id)
{
    if (id == m_speechId)
        return;
    m_speechId = id;
    emit inputChanged();
    fetch();
}

void MeetingImageSource::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit inputChanged();
    fetch();
}

void MeetingImageSource::setFileName(const QString& name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    emit inputChanged();
}

void MeetingImageSource::fetch()
{
    // m_running keeps a second run from starting beside the first. m_failed is not tested, so a
    // later call can try again.
    if (m_running || !m_registry || m_speechId.isEmpty() || m_url.isEmpty() || !m_source.isEmpty())
        return;
    run();
}

QCoro::Task<> MeetingImageSource::run()
{
    QPointer<MeetingImageSource> self(this);
    QPointer<AttachmentDownloadRegistry> registry = m_registry;
    m_running = true;
    const AttachmentDownloadState known = registry->stateOf(m_speechId, 0);
    QString name = m_fileName;
    // Without a file name, the last path segment minus its query is used: "/media/pic.png?v=2"
    // gives "pic.png".
    if (name.isEmpty())
        name = m_url.section(u'/', -1).section(u'?', 0, 0);
    const std::optional<QString> path = co_await registry->ensureDownloaded(
        known.localPath.value_or(QString()), name, 0, m_speechId, m_temporaryDir ? m_temporaryDir() : QString(),
        resolveMediaUrl(m_origin ? m_origin() : QString(), m_url));
    if (!self)
        co_return;
    // Lowered before changed() goes out, so a slot can call fetch() again at once.
    m_running = false;
    m_failed = !path.has_value();
    m_source = path ? QUrl::fromLocalFile(*path) : QUrl();
    emit changed();
}

} // namespace lv
