/*
 * Streams an http or https body to disk in a coroutine that either commits a complete file or
 * throws. The network manager belongs to the object and holds its running replies as children,
 * which is how the destructor finds and aborts them. Once a reply has ended, limit and write
 * failures are looked at first, then the network error, then the status, and only after that is
 * the file committed.
 */
#include "features/chat/services/voice_audio_downloader.h"

#include "platform/http_limits.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <stdexcept>

namespace lv {

VoiceAudioDownloader::VoiceAudioDownloader(const _DevHttpOverrides& http, _DevHttpOverrides::TrustedHost trustedHost,
                                           QObject* parent)
    : QObject(parent), m_nam(http.createNetworkAccessManager(this, std::move(trustedHost)))
{
}

VoiceAudioDownloader::~VoiceAudioDownloader()
{
    for (QNetworkReply* reply : m_nam->findChildren<QNetworkReply*>())
        reply->abort();
}

QCoro::Task<> VoiceAudioDownloader::download(QUrl url, QString path)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw std::runtime_error(QStringLiteral("Invalid audio address: %1").arg(url.toString()).toStdString());
    QNetworkRequest request(url);
    // Redirects are followed unless they would lead from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    setHttpLimits(request, HttpLimits::download(kMaxBytes));
    QNetworkReply* reply = m_nam->get(request);
    QPointer<QNetworkReply> guard(reply);
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        reply->abort();
        reply->deleteLater();
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()).toStdString());
    }
    // Written to the file as it arrives; larger than kMaxBytes fails (the program's download limits).
    streamHttpBody(reply, file.get());
    co_await qCoro(reply).waitForFinished();
    // The reply can be deleted while the coroutine is suspended; guard is null then and the raw
    // pointer must not be used.
    if (!guard)
        throw std::runtime_error("Download abandoned");
    reply->deleteLater();
    // Comes before the network error so that a size limit or failed write is reported with its own
    // reason.
    if (const auto failure = httpLimitHit(reply) ? httpLimitHit(reply) : httpWriteError(reply)) {
        file->cancelWriting();
        throw std::runtime_error(failure->toStdString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        file->cancelWriting();
        throw std::runtime_error(reply->errorString().toStdString());
    }
    if (status < 200 || status >= 300) {
        file->cancelWriting();
        throw std::runtime_error(QStringLiteral("HTTP %1").arg(status).toStdString());
    }
    // Only this step puts the file at path, so an earlier file there survives the failures above.
    if (!file->commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()).toStdString());
}

} // namespace lv
