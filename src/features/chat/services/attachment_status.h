#pragma once
// AttachmentStatus: what a bubble shows about one attachment (a message id and an index) while
// the shared download registry works on it: the progress, whether it is on disk, the texts of the
// file card and of the overlay. It follows the registry's changes for its own key only.

#include <QObject>
#include <QPointer>
#include <QString>

namespace lv {

class AttachmentDownloadRegistry;

class AttachmentStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY inputChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    // 0..1, or -1 while the size is not known.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The file card: "下载中 {percent}%", "下载中…", "已下载" or "点击下载查看".
    Q_PROPERTY(QString cardText READ cardText NOTIFY changed)
    // The veil over an attachment while it downloads: "{percent}%" or "下载中".
    Q_PROPERTY(QString overlayText READ overlayText NOTIFY changed)
    // The file on disk ("" while there is none).
    Q_PROPERTY(QString filePath READ filePath NOTIFY changed)
public:
    explicit AttachmentStatus(QObject* parent = nullptr);
    // Follows registry (not owned; none: nothing is known about the download).
    void setRegistry(AttachmentDownloadRegistry* registry);

    QString messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    int index() const { return m_index; }
    void setIndex(int index);
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString& path);

    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    bool downloaded() const { return !m_filePath.isEmpty(); }
    bool failed() const { return m_failed; }
    QString cardText() const;
    QString overlayText() const;
    QString filePath() const { return m_filePath; }

signals:
    void inputChanged();
    void changed();

private:
    void refresh();
    int percent() const;

    QPointer<AttachmentDownloadRegistry> m_registry;
    QString m_messageId;
    int m_index = 0;
    QString m_localPath;
    bool m_downloading = false;
    bool m_failed = false;
    double m_progress = -1;
    QString m_filePath;
};

} // namespace lv
