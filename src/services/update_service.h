#pragma once
// Self-update: the manifest on the server ("api/downloads/windows/app-version.json"), the version
// rules, the download of the package into the temporary folder, and showing the downloaded
// package in the system file manager. The package is never started by the program: the user
// installs it from the opened folder.
//
// The rules (compareVersions, checkForUpdate, the URLs) are static; the network and file work is
// virtual so that the update holder can be tested with a fake.

#include "platform/http_overrides.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace lv {

class FileManager;

struct UpdateInfo {
    QString latestVersion;
    QString downloadUrl;
    bool forceUpdate = false; // mandatory
    QString changelog;
    bool hasUpdate = false;

    bool operator==(const UpdateInfo&) const = default;
};

// A failure of the update work; what() is the text shown after "检查更新失败: " and the like.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The download was cancelled through its token.
class UpdateCancelled : public UpdateError {
public:
    UpdateCancelled() : UpdateError(QStringLiteral("download cancelled")) {}
};

// The cancellation handle of one download.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }
    bool isCancelled() const { return m_cancelled; }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    // The running client's version.
    static QString currentVersion();

    // Negative, 0 or positive as a is older than, equal to or newer than b. Each text is cut at its
    // first "-", split at "." and compared on its first three numbers (a missing one counts as 0).
    // A piece that is not a decimal number throws UpdateError.
    static int compareVersions(const QString& a, const QString& b);
    // The update described by a manifest, for the running version. Throws UpdateError when a
    // version in it is not a version.
    static UpdateInfo checkForUpdate(const QJsonObject& manifest);
    static UpdateInfo checkForUpdate(const QJsonObject& manifest, const QString& runningVersion);

    // origin + "/" (unless it ends with one) + "api/downloads/windows/app-version.json".
    static QString manifestUrl(const QString& origin);
    // url when it starts with "http", else origin followed directly by url.
    static QString packageUrl(const QString& origin, const QString& url);
    // The temporary folder followed by "/lumenvale_update.zip".
    static QString packagePath();

    // trustedHost: the host whose untrusted certificate the development option accepts.
    // fileManager: shows the package; not owned, may be null (installPackage then fails).
    explicit UpdateService(_DevHttpOverrides http = {}, _DevHttpOverrides::TrustedHost trustedHost = {},
                           FileManager* fileManager = nullptr, QObject* parent = nullptr);
    ~UpdateService() override;

    // The largest package downloaded.
    static constexpr qint64 kMaxPackageBytes = 1024ll * 1024 * 1024;

    // The manifest object. A status of 500 or more, no answer, a body that is not a JSON object or
    // passes the JSON limits (platform/http_limits.h) fails (UpdateError); other statuses are
    // answers.
    virtual QCoro::Task<QJsonObject> fetchManifest(QString origin);
    // Downloads into packagePath() and returns that path. onProgress(percent) while the size is
    // known. A cancelled token throws UpdateCancelled; an HTTP error status, a broken transfer, a
    // body shorter or longer than announced or larger than kMaxPackageBytes throws UpdateError. The file is only replaced when the
    // whole package arrived; a partial file never stays behind.
    virtual QCoro::Task<QString> downloadPackage(QString origin, QString url, std::function<void(int)> onProgress,
                                                 std::shared_ptr<CancelToken> cancelToken);
    // Shows the package in the system file manager; throws UpdateError("Update file not found:
    // {path}") when it is missing.
    virtual QCoro::Task<> installPackage(QString path);

private:
    QNetworkAccessManager* m_nam;
    FileManager* m_fileManager;
};

} // namespace lv
