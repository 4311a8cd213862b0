/*
 * Splits received bytes into records, turns each record's JSON into a checked message, and builds
 * the records and URLs to send. Received data passes through RecordReader first, the only state
 * here, and then as single records to parseRecord or, for the handshake answer,
 * parseHandshakeResponse. Both report bad input in their return value, while
 * parseNegotiateResponse throws HubException. Most writers fill a JSON object and end in
 * writeRecord, which adds the separator the peer splits on. negotiateUrl and webSocketUrl each
 * start from the hub URL, so the token of the negotiate answer goes into the second one.
 */
#include "signalr/hub_protocol.h"

#include "signalr/hub_exception.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace lv::signalr {

// Taking a record only moves m_pos; the used bytes are dropped once no separator is left, so many
// records in one append do not shift the buffer each time. With "{}", separator, "{}", separator,
// "ab" buffered, two calls return "{}" and move m_pos to 3 and 6; the third removes 6 bytes, keeps
// "ab" and sets m_scanned to 2.
std::optional<QByteArray> RecordReader::next()
{
    // Without a separator from append() the search is skipped, so a long record arriving in small
    // pieces is not scanned again on each call.
    const qsizetype idx = m_complete ? m_buffer.indexOf(kRecordSeparator, std::max(m_pos, m_scanned)) : -1;
    if (idx < 0) {
        // The flag can still be set after the last separator was taken when a tail follows it;
        // this failed search settles it.
        m_complete = false;
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        // What remains holds no separator, so a later search may start at the bytes appended from
        // now on.
        m_scanned = m_buffer.size();
        return std::nullopt;
    }
    // Two separators in a row give an empty record, which is not the same as no record.
    QByteArray record = m_buffer.mid(m_pos, idx - m_pos);
    m_pos = idx + 1;
    m_scanned = m_pos;
    // The buffer ended exactly at a separator, so m_tail is already 0 and needs no reset.
    if (m_pos >= m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
        m_scanned = 0;
        m_complete = false;
    }
    return record;
}

namespace {

// QJsonValue holds numbers as doubles, so 1.0 counts as 1 while 1.5 gives none. The range is
// checked before the cast because converting a double outside int's range is undefined behavior.
std::optional<int> integralType(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return int(d);
}

ParsedRecord failure(const QString& error) { return ParsedRecord{std::nullopt, error}; }

} // namespace

// Checks the fields shared by all types first, then those of the one type, and stops at the first
// violation. An unknown type number passes with just its type and invocationId filled in.
ParsedRecord parseRecord(QByteArrayView json)
{
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &perr);
    if (perr.error != QJsonParseError::NoError)
        return failure(QStringLiteral("Invalid JSON in hub message: %1").arg(perr.errorString()));
    if (!doc.isObject())
        return failure(QStringLiteral("Invalid payload: a hub message must be a JSON object."));
    const QJsonObject obj = doc.object();
    const auto type = integralType(obj.value(QLatin1String("type")));
    if (!type)
        return failure(QStringLiteral("Invalid payload: no numeric message type."));

    HubMessage m;
    m.type = *type;
    const QJsonValue id = obj.value(QLatin1String("invocationId"));
    // Null counts as absent here; another non-string value fails the record whatever its type,
    // even a ping.
    if (id.isString())
        m.invocationId = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        return failure(QStringLiteral("Invalid payload: invocationId must be a string."));

    // MessageType has int as its fixed underlying type, so casting an unlisted number is well
    // defined and lands in the default branch.
    switch (MessageType(m.type)) {
    case MessageType::Invocation:
    case MessageType::StreamInvocation: {
        const QJsonValue target = obj.value(QLatin1String("target"));
        if (!target.isString() || target.toString().isEmpty())
            return failure(QStringLiteral("Invalid payload for Invocation message."));
        m.target = target.toString();
        const QJsonValue args = obj.value(QLatin1String("arguments"));
        // Absent or null arguments leave the array empty, so a call without parameters parses.
        if (args.isArray())
            m.arguments = args.toArray();
        else if (!args.isUndefined() && !args.isNull())
            return failure(QStringLiteral("Invalid payload for Invocation message: arguments must be an array."));
        // A missing id is accepted, since an invocation may ask for no answer; an empty one is
        // refused because a completion could not carry it back.
        if (m.invocationId && m.invocationId->isEmpty())
            return failure(QStringLiteral("Invalid payload for Invocation message."));
        break;
    }
    case MessageType::StreamItem:
    case MessageType::CancelInvocation:
        if (!m.invocationId || m.invocationId->isEmpty())
            return failure(QStringLiteral("Invalid payload: invocationId is required."));
        // Without an "item", as in a plain cancel, this is Undefined. hasResult stays false even
        // for a stream item.
        m.result = obj.value(QLatin1String("item"));
        break;
    case MessageType::Completion: {
        if (!m.invocationId || m.invocationId->isEmpty())
            return failure(QStringLiteral("Invalid payload for Completion message."));
        // Presence decides, not the value: "result":null is a result, whereas "error":null is no
        // error. A completion holding both of these nulls is therefore accepted, with hasResult
        // true.
        const bool hasResult = obj.contains(QLatin1String("result"));
        const QJsonValue error = obj.value(QLatin1String("error"));
        const bool hasError = !error.isUndefined() && !error.isNull();
        if (hasResult && hasError)
            return failure(QStringLiteral("Invalid payload for Completion message: both result and error."));
        if (hasError) {
            if (!error.isString())
                return failure(QStringLiteral("Invalid payload for Completion message: error must be a string."));
            m.error = error.toString();
        }
        m.hasResult = hasResult;
        // A default QJsonValue is Null, so Undefined is set explicitly to keep "no result" apart
        // from a null result.
        m.result = hasResult ? obj.value(QLatin1String("result")) : QJsonValue(QJsonValue::Undefined);
        break;
    }
    case MessageType::Close: {
        const QJsonValue error = obj.value(QLatin1String("error"));
        // More lenient than a completion: an error that is not a string is ignored, and the close
        // still gets through.
        if (error.isString())
            m.error = error.toString();
        // Reconnecting needs an explicit true; a missing or non-boolean value reads as false.
        m.allowReconnect = obj.value(QLatin1String("allowReconnect")).toBool(false);
        break;
    }
    default:
        break; // Ping, Ack, Sequence and unknown types carry nothing we read
    }
    return ParsedRecord{std::move(m), QString()};
}

// JSON escapes control characters inside strings, so the appended 0x1E is the only one in the
// output and text from the caller cannot split the record.
QByteArray writeRecord(const QJsonObject& object)
{
    QByteArray out = QJsonDocument(object).toJson(QJsonDocument::Compact);
    out.append(kRecordSeparator);
    return out;
}

QByteArray writeHandshakeRequest(const QString& protocol, int version)
{
    QJsonObject o;
    o.insert(QLatin1String("protocol"), protocol);
    o.insert(QLatin1String("version"), version);
    return writeRecord(o);
}

// Without an id the key is left out altogether, and the peer then has nothing to address a
// completion to.
QByteArray writeInvocation(const std::optional<QString>& invocationId, const QString& target,
                           const QJsonArray& arguments)
{
    QJsonObject o;
    o.insert(QLatin1String("type"), int(MessageType::Invocation));
    if (invocationId)
        o.insert(QLatin1String("invocationId"), *invocationId);
    o.insert(QLatin1String("target"), target);
    o.insert(QLatin1String("arguments"), arguments);
    return writeRecord(o);
}

// An Undefined result leaves the key out, while a Null one is written as "result":null;
// parseRecord makes the same distinction.
QByteArray writeCompletion(const QString& invocationId, const QJsonValue& result)
{
    QJsonObject o;
    o.insert(QLatin1String("type"), int(MessageType::Completion));
    o.insert(QLatin1String("invocationId"), invocationId);
    if (!result.isUndefined())
        o.insert(QLatin1String("result"), result);
    return writeRecord(o);
}

// Writes no result beside the error, as a completion with both is a protocol error.
QByteArray writeCompletionError(const QString& invocationId, const QString& error)
{
    QJsonObject o;
    o.insert(QLatin1String("type"), int(MessageType::Completion));
    o.insert(QLatin1String("invocationId"), invocationId);
    o.insert(QLatin1String("error"), error);
    return writeRecord(o);
}

// These two bypass writeRecord, so their numbers must match MessageType and the separator is
// spelled out. It has to stay last: a hex escape would swallow hex digits that follow it.
QByteArray writePing() { return QByteArrayLiteral("{\"type\":6}\x1e"); }
QByteArray writeClose() { return QByteArrayLiteral("{\"type\":7}\x1e"); }

// A returned value means failure: "{}" gives none and the connection may proceed.
std::optional<QString> parseHandshakeResponse(QByteArrayView json)
{
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("Error parsing handshake response: not a JSON object.");
    const QJsonObject obj = doc.object();
    const QJsonValue error = obj.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull())
        return QStringLiteral("Server returned handshake error: %1")
            .arg(error.isString() ? error.toString() : QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
    // A "type" marks an ordinary hub message that came in place of the handshake answer. The error
    // is tested first, so a record with both reports the server's text.
    if (obj.contains(QLatin1String("type")))
        return QStringLiteral("Expected a handshake response from the server.");
    return std::nullopt;
}

// The order matters: a server error or an old server is reported as such before the missing ids
// could be, and a redirect returns early because its answer needs no connection id.
NegotiateResponse parseNegotiateResponse(const QByteArray& body)
{
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject())
        throw HubException(QStringLiteral("Failed to complete negotiation with the server: the response is not a JSON object."));
    const QJsonObject obj = doc.object();
    const QJsonValue error = obj.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull())
        throw HubException(error.isString() ? error.toString() : QStringLiteral("Negotiation failed."));
    if (obj.contains(QLatin1String("ProtocolVersion")))
        throw HubException(QStringLiteral(
            "Detected a connection attempt to an ASP.NET SignalR Server. This client only supports connecting "
            "to an ASP.NET Core SignalR Server."));

    NegotiateResponse r;
    const QJsonValue url = obj.value(QLatin1String("url"));
    if (url.isString() && !url.toString().isEmpty()) {
        // A relative URL has no scheme and is refused here too; webSocketUrl maps just these two
        // schemes.
        const QUrl u(url.toString(), QUrl::StrictMode);
        if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
            throw HubException(QStringLiteral("Negotiate redirection to an invalid URL."));
        r.redirectUrl = u;
        r.redirectAccessToken = obj.value(QLatin1String("accessToken")).toString();
        return r;
    }

    const QJsonValue version = obj.value(QLatin1String("negotiateVersion"));
    // A missing or fractional version becomes 0, the form with a single id.
    r.negotiateVersion = version.isDouble() ? version.toInt() : 0;
    const QJsonValue connectionId = obj.value(QLatin1String("connectionId"));
    if (!connectionId.isString() || connectionId.toString().isEmpty())
        throw HubException(QStringLiteral("Failed to complete negotiation with the server: no connection id."));
    r.connectionId = connectionId.toString();
    if (r.negotiateVersion >= 1) {
        const QJsonValue token = obj.value(QLatin1String("connectionToken"));
        if (!token.isString() || token.toString().isEmpty())
            throw HubException(QStringLiteral("Failed to complete negotiation with the server: no connection token."));
        r.connectionToken = token.toString();
    } else {
        // Version 0 has no separate token, so the connection id serves as the "id" query value.
        r.connectionToken = r.connectionId;
    }

    // A missing list reads as an empty array: webSocketsText stays false without an exception, and
    // the caller has to check it.
    for (const QJsonValue& t : obj.value(QLatin1String("availableTransports")).toArray()) {
        const QJsonObject to = t.toObject();
        if (to.value(QLatin1String("transport")).toString() != QLatin1String("WebSockets"))
            continue;
        for (const QJsonValue& f : to.value(QLatin1String("transferFormats")).toArray()) {
            if (f.toString() == QLatin1String("Text"))
                r.webSocketsText = true;
        }
    }
    return r;
}

namespace {
// encodedItem must already be percent-encoded. The existing query is read in encoded form, so a
// %26 inside a value does not turn into a separator: "a=1" plus "id=x" gives "a=1&id=x".
QUrl withQueryItem(QUrl url, const QByteArray& encodedItem)
{
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query.append(QLatin1Char('&'));
    query.append(QString::fromLatin1(encodedItem));
    url.setQuery(query, QUrl::TolerantMode);
    return url;
}
} // namespace

// "/hub" and "/hub/" both become "/hub/negotiate".
QUrl negotiateUrl(const QUrl& hubUrl)
{
    QUrl url = hubUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(QLatin1String("negotiate"));
    url.setPath(path);
    return withQueryItem(url, QByteArrayLiteral("negotiateVersion=1"));
}

// Encoding keeps the token's own characters from being read as query syntax: "a+b=" is sent as
// "a%2Bb%3D". Schemes other than http and https stay as they are.
QUrl webSocketUrl(const QUrl& hubUrl, const QString& connectionToken)
{
    QUrl url = hubUrl;
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    return withQueryItem(url, "id=" + QUrl::toPercentEncoding(connectionToken));
}

// The query goes because webSocketUrl puts the connection token there.
QString redactedUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace lv::signalr
