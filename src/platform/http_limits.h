#pragma once
// The limits of every HTTP answer the program reads, by kind, and the one place that enforces
// them. Every network client of the program comes from _DevHttpOverrides::createNetworkAccessManager,
// which makes a LimitedNetworkAccessManager: each request it sends carries its kind's limits
// (setHttpLimits; a request without any gets the JSON kind), and each reply is watched while
// it is read:
//
// - size: the reply is aborted as soon as the announced Content-Length or the bytes received so
//   far pass maxBytes; a JSON answer's buffer never holds more than maxBytes + 1 MB, a
//   download's (streamHttpBody) never more than its read buffer;
// - deadline: the whole exchange, from sending to the last byte, so a server that trickles bytes
//   cannot keep a caller waiting for ever;
// - inactivity: no byte sent or received for this long (the request's transfer time-out).
//
// A reply ended by a limit finishes with QNetworkReply::OperationCanceledError, and
// httpLimitHit() says which limit it was (a text for the log and for the caller's error).
//
// Kinds: a JSON answer is read into memory (REST, the update manifest, the hub's negotiate); a
// download is written to disk as it arrives (attachments, the update package, voice clips), with
// a bounded read buffer so that the network is not read faster than the disk takes it.

#include <QNetworkAccessManager>
#include <QString>
#include <optional>

class QIODevice;
class QNetworkReply;
class QNetworkRequest;

namespace lv {

struct HttpLimits {
    static constexpr qint64 kMaxJsonBytes = 32ll * 1024 * 1024;
    static constexpr qint64 kMaxDownloadBytes = 1024ll * 1024 * 1024;
    static constexpr qint64 kDownloadReadBufferBytes = 512 * 1024;

    qint64 maxBytes = kMaxJsonBytes;   // the largest body accepted, announced or received
    int inactivityMs = 30'000;         // no byte sent or received for this long; 0: none
    qint64 deadlineMs = 120'000;       // the whole exchange; 0: none
    qint64 readBufferBytes = 0;        // what the client may hold unread; 0: no bound but maxBytes

    // A JSON answer, read whole into memory: 32 MB, 30 s without a byte, 2 minutes in all.
    static HttpLimits json() { return {}; }
    // A file streamed to disk: maxBytes (1 GB by default), 30 s without a byte, 4 hours in all
    // (1 GB at 75 kB/s), a 512 kB read buffer.
    static HttpLimits download(qint64 maxBytes = kMaxDownloadBytes)
    {
        return {maxBytes, 30'000, 4ll * 3600 * 1000, kDownloadReadBufferBytes};
    }

    bool operator==(const HttpLimits&) const = default;
};

// Marks request with the limits its reply is held to.
void setHttpLimits(QNetworkRequest& request, const HttpLimits& limits);
// The limits request is marked with; HttpLimits::json() when none.
HttpLimits httpLimitsOf(const QNetworkRequest& request);

// Watches reply with limits (the deadline starts now). LimitedNetworkAccessManager does this for
// every reply; watching a reply twice keeps the first limits.
void enforceHttpLimits(QNetworkReply* reply, const HttpLimits& limits);
// The limit that ended reply, as a text ("response body larger than the limit of 32 MB", "no
// complete response within 120 s"); none when no limit did.
std::optional<QString> httpLimitHit(const QNetworkReply* reply);

// A download: the body of reply (a reply of the program's network client) is written to target as
// it arrives, every byte counted against the cap, the rest before finished() reaches the caller.
// target must stay open until the reply finished (it is not owned). A write that fails aborts the
// reply, and httpWriteError() gives target's error text.
void streamHttpBody(QNetworkReply* reply, QIODevice* target);
std::optional<QString> httpWriteError(const QNetworkReply* reply);

// The program's network client: every request is sent with its inactivity time-out and every
// reply watched with its limits.
class LimitedNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;
};

} // namespace lv
