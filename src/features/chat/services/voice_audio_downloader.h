#pragma once
// Downloads a voice message's audio into a local file: a network client of its own (no base
// address, no authorization header; certificates checked by the program's rule), a size limit,
// and the file written under a temporary name and renamed into place only when complete.

#include "platform/http_overrides.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace lv {

class VoiceAudioDownloader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 64ll * 1024 * 1024;

    VoiceAudioDownloader(const _DevHttpOverrides& http, _DevHttpOverrides::TrustedHost trustedHost,
                         QObject* parent = nullptr);
    // Downloads still running are aborted (their callers see a failure).
    ~VoiceAudioDownloader() override;

    // Writes url into path (replacing it). Throws std::runtime_error with the reason on failure;
    // nothing is left at path then.
    QCoro::Task<> download(QUrl url, QString path);

private:
    QNetworkAccessManager* m_nam;
};

} // namespace lv
