/*
 * Builds the response bodies and the HTTP/1.1 text that handlers return, and reads the request
 * parts they ask for. The response makers each fill an HttpResponse with status, body and content
 * type, and error goes through json, so failures have the same JSON form as results.
 * serializeResponse then turns such a response into bytes, taking the reason phrase from the
 * status.
 */
#include "http_types.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace lvs {

// The first header with a matching name wins, so a later one of the same name is not seen.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString HttpRequest::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

QString HttpRequest::bearerToken() const
{
    // "Bearer " has seven characters, so a token needs a size above 7: "bearer abc" gives "abc",
    // while a bare "Bearer " is trimmed to six characters and gives an empty string.
    const QByteArray auth = header("Authorization").trimmed();
    if (auth.size() > 7 && auth.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(auth.mid(7).trimmed());
    return {};
}

HttpResponse HttpResponse::json(const QJsonValue& value, int status)
{
    HttpResponse r;
    r.status = status;
    // QJsonDocument holds an object or an array at its top, so another value is wrapped in an
    // array and the brackets are cut off again: 5 becomes [5], then 5.
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        r.body = value.isNull() ? QByteArrayLiteral("null") : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& message, const QJsonObject& extra)
{
    // The message goes in last and so replaces a "message" key in extra.
    QJsonObject o = extra;
    o.insert(QStringLiteral("message"), message);
    return json(o, status);
}

HttpResponse HttpResponse::bytes(const QByteArray& body, const QByteArray& contentType, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

HttpResponse HttpResponse::html(const QString& title, const QString& text, int status)
{
    // Both texts are filled in by one arg call, so a "%2" inside the title stays as it is.
    const QString page = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                        "<body><h1>%1</h1><p>%2</p></body></html>")
                             .arg(title.toHtmlEscaped(), text.toHtmlEscaped());
    return bytes(page.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"), status);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A status outside the table still gets a phrase: 206 gives "OK", 418 gives "Error".
    default: return status < 400 ? "OK" : "Error";
    }
}

QByteArray serializeResponse(const HttpResponse& r)
{
    QByteArray out;
    out.reserve(r.body.size() + 256);
    out += "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    // The length is that of the body in bytes, not characters, so UTF-8 text and binary data are
    // both framed correctly.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto& h : r.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}

bool parseJsonObject(const QByteArray& body, QJsonObject* out, HttpResponse* failure)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Valid JSON that is not an object, such as [1], is refused too. *out is left untouched then,
    // and *failure is left untouched on success.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *failure = HttpResponse::error(400, QStringLiteral("请求体必须是 JSON 对象"));
        return false;
    }
    *out = doc.object();
    return true;
}

} // namespace lvs
