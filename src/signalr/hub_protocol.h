#pragma once
// The SignalR JSON hub protocol as pure functions: record framing (0x1E), record parsing and
// writing, the handshake, the negotiate response and the URLs. No I/O here, so every rule can be
// tested (and fuzzed) with byte sequences.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace lv::signalr {

inline constexpr char kRecordSeparator = '\x1e';

enum class MessageType : int {
    Invocation = 1,
    StreamItem = 2,
    Completion = 3,
    StreamInvocation = 4,
    CancelInvocation = 5,
    Ping = 6,
    Close = 7,
    Ack = 8,
    Sequence = 9,
};

// One decoded record. Fields not carried by the record's type stay empty.
struct HubMessage {
    int type = 0;
    std::optional<QString> invocationId;
    QString target;
    QJsonArray arguments;
    bool hasResult = false;
    QJsonValue result;
    std::optional<QString> error;
    bool allowReconnect = false;
};

// Splits a byte stream into records at 0x1E. Bytes after the last separator wait for the next
// append; nothing is decoded here, so a UTF-8 character split between appends stays whole.
class RecordReader {
public:
    // Limit of one unfinished record; beyond it the reader reports an overflow. Complete records
    // waiting in the buffer do not count: one message may carry any number of them.
    static constexpr qsizetype kDefaultMaxRecordBytes = 16 * 1024 * 1024;
    explicit RecordReader(qsizetype maxRecordBytes = kDefaultMaxRecordBytes) : m_max(maxRecordBytes) {}

    void append(QByteArrayView bytes)
    {
        const qsizetype last = bytes.lastIndexOf(kRecordSeparator);
        m_tail = last < 0 ? m_tail + bytes.size() : bytes.size() - last - 1;
        if (last >= 0)
            m_complete = true;
        m_buffer.append(bytes);
    }
    // The next complete record (without its separator), or none when no separator is buffered.
    std::optional<QByteArray> next();
    // Whether a complete record is buffered.
    bool hasRecord() const { return m_complete; }
    // Whether the unfinished record after the last separator grew beyond the limit.
    bool overflowed() const { return m_tail > m_max; }
    qsizetype pendingBytes() const { return m_buffer.size() - m_pos; }
    void clear()
    {
        m_buffer.clear();
        m_pos = 0;
        m_scanned = 0;
        m_tail = 0;
        m_complete = false;
    }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0; // bytes before this index hold no separator
    qsizetype m_tail = 0;    // bytes after the last separator
    bool m_complete = false; // a separator may be buffered after m_pos
    qsizetype m_max;
};

// Result of parsing one record: a message, or a protocol error (which closes the connection).
struct ParsedRecord {
    std::optional<HubMessage> message;
    QString error;
    bool ok() const { return message.has_value(); }
};

// Parses one record's JSON text. Errors: not a JSON object, no numeric "type", a Completion with
// both result and error, an Invocation without a string target or argument array, a Completion
// without an invocation id. Unknown types parse fine (the caller logs and ignores them).
ParsedRecord parseRecord(QByteArrayView json);

// Writers; each returns the JSON text followed by 0x1E.
QByteArray writeRecord(const QJsonObject& object);
QByteArray writeHandshakeRequest(const QString& protocol = QStringLiteral("json"), int version = 1);
QByteArray writeInvocation(const std::optional<QString>& invocationId, const QString& target,
                           const QJsonArray& arguments);
QByteArray writeCompletion(const QString& invocationId, const QJsonValue& result);
QByteArray writeCompletionError(const QString& invocationId, const QString& error);
QByteArray writePing();
QByteArray writeClose();

// The handshake response (one record's JSON text): none on success, else the error text.
std::optional<QString> parseHandshakeResponse(QByteArrayView json);

// Negotiate.
struct NegotiateResponse {
    // A redirect: negotiate again at url with accessToken.
    std::optional<QUrl> redirectUrl;
    QString redirectAccessToken;
    QString connectionId;
    QString connectionToken; // the value for the "id" query parameter
    int negotiateVersion = 0;
    bool webSocketsText = false; // WebSockets offered with the Text transfer format
};
// Parses a negotiate body. Throws HubException for an error response, an old server
// ("ProtocolVersion"), a body that is not a JSON object or lacks a connection id.
NegotiateResponse parseNegotiateResponse(const QByteArray& body);

// {hubUrl}/negotiate with the hub URL's own query kept and negotiateVersion=1 added.
QUrl negotiateUrl(const QUrl& hubUrl);
// The hub URL with http(s) -> ws(s) and id={connectionToken} appended to its query.
QUrl webSocketUrl(const QUrl& hubUrl, const QString& connectionToken);
// The URL without query, fragment or user info: the form that may be logged.
QString redactedUrl(const QUrl& url);

} // namespace lv::signalr
