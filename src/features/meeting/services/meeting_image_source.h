#pragma once
// MeetingImageSource: the picture of a meeting image, fetched once through the shared download
// registry into the temporary folder and shown from there. The bubble shows a grey stand-in box
// while there is no picture and when it cannot be had.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace lv {

class AttachmentDownloadRegistry;

class MeetingImageSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString speechId READ speechId WRITE setSpeechId NOTIFY inputChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY inputChanged) // the speech's media address
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY inputChanged)
    // The picture on disk as a file URL (empty while there is none).
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
public:
    explicit MeetingImageSource(QObject* parent = nullptr);
    // Where the picture comes from; fetching starts once this and the inputs are set.
    void setup(AttachmentDownloadRegistry* registry, std::function<QString()> origin,
               std::function<QString()> temporaryDir);

    QString speechId() const { return m_speechId; }
    void setSpeechId(const QString& id);
    QString url() const { return m_url; }
    void setUrl(const QString& url);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);
    QUrl source() const { return m_source; }
    bool failed() const { return m_failed; }
    // Starts fetching when everything is known (again after a failure).
    Q_INVOKABLE void fetch();

signals:
    void inputChanged();
    void changed();

private:
    QCoro::Task<> run();

    QPointer<AttachmentDownloadRegistry> m_registry;
    std::function<QString()> m_origin;
    std::function<QString()> m_temporaryDir;
    QString m_speechId;
    QString m_url;
    QString m_fileName;
    QUrl m_source;
    bool m_failed = false;
    bool m_running = false;
};

} // namespace lv
