/*
 * Fetches the update manifest, decides from version numbers whether an update exists or is forced,
 * downloads the package and shows it in its folder. The caller takes these steps in order:
 * fetchManifest gives the JSON for checkForUpdate, whose downloadUrl goes to downloadPackage, and
 * the path that gives goes to installPackage. Failures come as UpdateError and a cancelled
 * download as UpdateCancelled, which reach whoever awaits the task.
 */
#include "services/update_service.h"

#include "platform/file_manager.h"
#include "platform/http_limits.h"
#include "shared/constants.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <array>

namespace lv {

namespace {

// Drops everything from the first hyphen and fills missing parts with 0: "1.4.2-beta" gives 1, 4,
// 2 and "2.1" gives 2, 1, 0. A fourth part must still be a number but is not kept.
std::array<long long, 3> versionNumbers(const QString& version)
{
    const QString core = version.section(QLatin1Char('-'), 0, 0);
    std::array<long long, 3> numbers{0, 0, 0};
    const QStringList pieces = core.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        // Checked digit by digit because toLongLong would also take a sign or surrounding spaces.
        // An empty piece, as in "1..2" or an empty version, is invalid.
        bool ok = !piece.isEmpty();
        for (QChar c : piece)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // toLongLong clears ok on overflow, so a number too large for the type is reported as
        // invalid as well.
        const long long n = ok ? piece.toLongLong(&ok) : 0;
        if (!ok)
            throw UpdateError(QStringLiteral("invalid version \"%1\"").arg(version));
        if (i < 3)
            numbers[size_t(i)] = n;
    }
    return numbers;
}

QString stringOr(const QJsonObject& json, const QString& key, const QString& fallback)
{
    const QJsonValue v = json.value(key);
    return v.isString() ? v.toString() : fallback;
}

} // namespace

QString UpdateService::currentVersion() { return AppConstants::appVersion(); }

// Compares as numbers, not text, so 1.10.0 is newer than 1.9.0. As suffixes are dropped,
// 1.2.0-beta equals 1.2.0.
int UpdateService::compareVersions(const QString& a, const QString& b)
{
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    for (size_t i = 0; i < 3; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

UpdateInfo UpdateService::checkForUpdate(const QJsonObject& manifest)
{
    return checkForUpdate(manifest, currentVersion());
}

UpdateInfo UpdateService::checkForUpdate(const QJsonObject& manifest, const QString& runningVersion)
{
    UpdateInfo info;
    // Without a latestVersion the running version is compared with itself, which gives no update;
    // the default minimum of 0.0.0 forces nothing.
    info.latestVersion = stringOr(manifest, QStringLiteral("latestVersion"), runningVersion);
    const QString minVersion = stringOr(manifest, QStringLiteral("minVersion"), QStringLiteral("0.0.0"));
    info.hasUpdate = compareVersions(runningVersion, info.latestVersion) < 0;
    // Either cause is enough, and the manifest's flag is independent of hasUpdate: forceUpdate can
    // be true while the versions are equal.
    info.forceUpdate = compareVersions(runningVersion, minVersion) < 0
                       || manifest.value(QStringLiteral("forceUpdate")).toBool(false);
    info.downloadUrl = stringOr(manifest, QStringLiteral("downloadUrl"), QString());
    info.changelog = stringOr(manifest, QStringLiteral("changelog"), QString());
    return info;
}

QString UpdateService::manifestUrl(const QString& origin)
{
    QString base = origin;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("api/downloads/") + QStringLiteral("windows") + QStringLiteral("/app-version.json");
}

QString UpdateService::packageUrl(const QString& origin, const QString& url)
{
    // Absolute addresses are used as they are. Otherwise the two parts are joined without adding a
    // slash, unlike in manifestUrl, so one of them has to bring it.
    return url.startsWith(QLatin1String("http")) ? url : origin + url;
}

QString UpdateService::packagePath() { return QDir::tempPath() + QStringLiteral("/lumenvale_update.") + QStringLiteral("zip"); }

UpdateService::UpdateService(_DevHttpOverrides http, _DevHttpOverrides::TrustedHost trustedHost, FileManager* fileManager,
                             QObject* parent)
    : QObject(parent), m_nam(http.createNetworkAccessManager(this, std::move(trustedHost))), m_fileManager(fileManager)
{
}

UpdateService::~UpdateService() = default;

QCoro::Task<QJsonObject> UpdateService::fetchManifest(QString origin)
{
    QNetworkRequest request{QUrl(manifestUrl(origin))};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    setHttpLimits(request, HttpLimits::json());
    // The deleter uses deleteLater, as Qt asks for a reply that may still be delivering signals,
    // and it also runs when a throw leaves the coroutine.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(m_nam->get(request),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();
    // Asked first, so that a reply cut off by a limit is reported as such and not as a general
    // network error.
    if (const auto hit = httpLimitHit(reply.get()))
        throw UpdateError(*hit);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status attribute is unset when no HTTP response came, and toInt then gives 0.
    if (status == 0)
        throw UpdateError(reply->errorString());
    if (status >= 500)
        throw UpdateError(QStringLiteral("HTTP %1").arg(status));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (!doc.isObject())
        throw UpdateError(QStringLiteral("type error: the manifest (HTTP %1) is not a JSON object").arg(status));
    co_return doc.object();
}

QCoro::Task<QString> UpdateService::downloadPackage(QString origin, QString url, std::function<void(int)> onProgress,
                                                    std::shared_ptr<CancelToken> cancelToken)
{
    if (cancelToken && cancelToken->isCancelled())
        throw UpdateCancelled();
    const QString path = packagePath();
    // The package is written beside its final name and only takes that name once complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));

    QNetworkRequest request{QUrl(packageUrl(origin, url))};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    setHttpLimits(request, HttpLimits::download(kMaxPackageBytes));
    QNetworkReply* reply = m_nam->get(request);
    struct ReplyGuard {
        // A QPointer turns null if the reply is destroyed first, so the guard does not touch a
        // dead object.
        QPointer<QNetworkReply> reply;
        ~ReplyGuard()
        {
            if (reply)
                reply->deleteLater();
        }
    } guard{reply};

    // Written to the file as it arrives, every byte counted against the size limit.
    streamHttpBody(reply, &file);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress](qint64 received, qint64 total) {
        // total is -1 when the size is unknown, and no progress is reported then. Otherwise 50 of
        // 200 bytes gives 25.
        if (total > 0 && onProgress)
            onProgress(int(received * 100 / total));
    });
    // abort() finishes the reply, which lets the co_await below resume instead of waiting for the
    // rest.
    if (cancelToken)
        QObject::connect(cancelToken.get(), &CancelToken::cancelled, reply, &QNetworkReply::abort);

    co_await reply;

    // Tested before the other outcomes, because an aborted reply also carries a network error and
    // would look like a failure.
    if (cancelToken && cancelToken->isCancelled())
        throw UpdateCancelled();
    if (const auto writeError = httpWriteError(reply))
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, *writeError));
    if (const auto hit = httpLimitHit(reply))
        throw UpdateError(*hit);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error page is not a package: any status outside 2xx fails, not only 500 and above.
    if (status >= 300)
        throw UpdateError(QStringLiteral("HTTP %1").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(reply->errorString());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Catches a body shorter or longer than announced; without a Content-Length header the check
    // is skipped.
    if (length.isValid() && file.size() != length.toLongLong())
        throw UpdateError(QStringLiteral("incomplete transfer: %1 of %2 bytes")
                              .arg(QString::number(file.size()), QString::number(length.toLongLong())));
    if (!file.commit())
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    co_return path;
}

// Only shows the package to the user in its folder; nothing is unpacked or run here.
QCoro::Task<> UpdateService::installPackage(QString path)
{
    if (!QFile::exists(path))
        throw UpdateError(QStringLiteral("Update file not found: %1").arg(path));
    QString error;
    if (!m_fileManager)
        throw UpdateError(QStringLiteral("no file manager"));
    if (!m_fileManager->showInFolder(path, &error))
        throw UpdateError(error);
    // Nothing is awaited, so this is what makes the function a coroutine and lets its exceptions
    // arrive at the awaiting caller.
    co_return;
}

} // namespace lv
