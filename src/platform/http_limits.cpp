#include "platform/http_limits.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace lv {

namespace {

constexpr auto kMaxBytesAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 501);
constexpr auto kInactivityAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 502);
constexpr auto kDeadlineAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 503);
constexpr auto kReadBufferAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 504);

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4); }

// The watch of one reply: a child of it, so it goes with it.
//
// The bytes received are counted exactly on readyRead (Qt reports downloadProgress at most every
// 100 ms, long enough for hundreds of megabytes on a fast link):
// - an answer read at its end (JSON) stays in the reply, whose buffer is bounded to 1 MB more than
//   the cap; what it holds is what it received;
// - a download is read by the watch itself as it arrives and written to its target
//   (streamHttpBody), so the watch counts every byte.
class LimitWatch final : public QObject {
public:
    // Found again by its name: without Q_OBJECT, findChild<LimitWatch*> would take any child object
    // of the reply for a watch.
    static constexpr const char* kName = "lv-http-limit-watch";
    static constexpr qint64 kJsonSlack = 1024 * 1024;
    LimitWatch(QNetworkReply* reply, const HttpLimits& limits) : QObject(reply), m_reply(reply), m_limits(limits)
    {
        setObjectName(QLatin1String(kName));
    }

    void start()
    {
        QNetworkReply* reply = m_reply;
        // An answer read at its end may fill the buffer just past the cap (the network client stops
        // reading short of the bound, so the bound leaves room for a few network reads).
        reply->setReadBufferSize(m_limits.readBufferBytes > 0 ? m_limits.readBufferBytes : m_limits.maxBytes + kJsonSlack);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_limits.maxBytes)
                stop(tooLarge());
        });
        QObject::connect(reply, &QNetworkReply::readyRead, this, &LimitWatch::onReadyRead);
        // The rest of a streamed body is written before the reply's owner hears of the end.
        QObject::connect(reply, &QNetworkReply::finished, this, &LimitWatch::onReadyRead);
        if (m_limits.deadlineMs > 0) {
            auto* deadline = new QTimer(this);
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, this, [this] {
                stop(QStringLiteral("no complete response within %1 s")
                         .arg(QString::number(double(m_limits.deadlineMs) / 1000.0, 'g', 4)));
            });
            QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
            deadline->start(int(std::min<qint64>(m_limits.deadlineMs, std::numeric_limits<int>::max())));
        }
    }

    void streamTo(QIODevice* target)
    {
        m_streaming = true;
        m_target = target;
        onReadyRead(); // what arrived before
    }

    const std::optional<QString>& hit() const { return m_hit; }
    const std::optional<QString>& writeError() const { return m_writeError; }

private:
    QString tooLarge() const
    {
        return QStringLiteral("response body larger than the limit of %1 MB").arg(megabytes(m_limits.maxBytes));
    }

    void onReadyRead()
    {
        if (!m_reply || m_hit || m_writeError)
            return;
        if (!m_streaming) {
            if (m_reply->bytesAvailable() > m_limits.maxBytes)
                stop(tooLarge());
            return;
        }
        if (!m_reply->isOpen())
            return;
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (m_received > m_limits.maxBytes) {
            stop(tooLarge());
            return;
        }
        if (chunk.isEmpty())
            return;
        if (!m_target || m_target->write(chunk) != chunk.size()) {
            m_writeError = m_target ? m_target->errorString() : QStringLiteral("the file was closed");
            abortSoon();
        }
    }

    // The first limit hit ends the reply; readers see no more data from here on.
    void stop(QString why)
    {
        if (m_hit || !m_reply)
            return;
        m_hit = std::move(why);
        if (!m_reply->isFinished())
            abortSoon();
    }

    // From the event loop, never from inside the reply's own signal.
    void abortSoon()
    {
        m_reply->setReadBufferSize(1); // stop reading from the network at once
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    HttpLimits m_limits;
    bool m_streaming = false;
    QPointer<QIODevice> m_target;
    qint64 m_received = 0;
    std::optional<QString> m_hit;
    std::optional<QString> m_writeError;
};

LimitWatch* watchOf(const QNetworkReply* reply)
{
    return reply ? static_cast<LimitWatch*>(
               reply->findChild<QObject*>(QLatin1String(LimitWatch::kName), Qt::FindDirectChildrenOnly))
                 : nullptr;
}

} // namespace

void setHttpLimits(QNetworkRequest& request, const HttpLimits& limits)
{
    request.setAttribute(kMaxBytesAttr, limits.maxBytes);
    request.setAttribute(kInactivityAttr, limits.inactivityMs);
    request.setAttribute(kDeadlineAttr, limits.deadlineMs);
    request.setAttribute(kReadBufferAttr, limits.readBufferBytes);
}

HttpLimits httpLimitsOf(const QNetworkRequest& request)
{
    HttpLimits limits = HttpLimits::json();
    if (!request.attribute(kMaxBytesAttr).isValid())
        return limits;
    limits.maxBytes = request.attribute(kMaxBytesAttr).toLongLong();
    limits.inactivityMs = request.attribute(kInactivityAttr).toInt();
    limits.deadlineMs = request.attribute(kDeadlineAttr).toLongLong();
    limits.readBufferBytes = request.attribute(kReadBufferAttr).toLongLong();
    return limits;
}

void enforceHttpLimits(QNetworkReply* reply, const HttpLimits& limits)
{
    if (!reply || watchOf(reply))
        return;
    (new LimitWatch(reply, limits))->start();
}

std::optional<QString> httpLimitHit(const QNetworkReply* reply)
{
    const LimitWatch* watch = watchOf(reply);
    return watch ? watch->hit() : std::nullopt;
}

void streamHttpBody(QNetworkReply* reply, QIODevice* target)
{
    if (LimitWatch* watch = watchOf(reply))
        watch->streamTo(target);
}

std::optional<QString> httpWriteError(const QNetworkReply* reply)
{
    const LimitWatch* watch = watchOf(reply);
    return watch ? watch->writeError() : std::nullopt;
}

QNetworkReply* LimitedNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                          QIODevice* outgoingData)
{
    const HttpLimits limits = httpLimitsOf(request);
    QNetworkRequest limited(request);
    // A time-out the caller set on the request itself wins.
    if (limited.transferTimeout() == 0 && limits.inactivityMs > 0)
        limited.setTransferTimeout(limits.inactivityMs);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, limited, outgoingData);
    enforceHttpLimits(reply, limits);
    return reply;
}

} // namespace lv
