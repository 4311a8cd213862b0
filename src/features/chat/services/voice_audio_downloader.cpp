#include "features/chat/services/voice_audio_downloader.h"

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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_nam->get(request);
    QPointer<QNetworkReply> guard(reply);
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        reply->abort();
        reply->deleteLater();
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()).toStdString());
    }
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, tooLarge] {
        if (*tooLarge)
            return;
        if (file->size() + reply->bytesAvailable() > kMaxBytes) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        file->write(reply->readAll());
    });
    co_await qCoro(reply).waitForFinished();
    if (!guard)
        throw std::runtime_error("Download abandoned");
    reply->deleteLater();
    if (*tooLarge) {
        file->cancelWriting();
        throw std::runtime_error("The audio file is too large");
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
    file->write(reply->readAll());
    if (!file->commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file->errorString()).toStdString());
}

} // namespace lv
