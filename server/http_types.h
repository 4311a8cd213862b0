#pragma once
// Requests and responses as the service's handlers see them, independent of the HTTP library.

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace lvs {

struct HttpRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // decoded path without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString bodyFile;   // set when a large body was stored on disk; body then maps that file
    QHostAddress remote;

    QStringList params; // the {} segments of the matched route, in order
    QString userId;     // set for authenticated routes

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    QString queryValue(const QString& key) const;     // fully decoded
    QString bearerToken() const;                      // from "Authorization: Bearer ..."
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(const QJsonValue& value, int status = 200);
    // {"message": message} plus the extra keys.
    static HttpResponse error(int status, const QString& message, const QJsonObject& extra = {});
    static HttpResponse bytes(const QByteArray& body, const QByteArray& contentType, int status = 200);
    static HttpResponse html(const QString& title, const QString& text, int status = 200);
};

// The full HTTP/1.1 response text.
QByteArray serializeResponse(const HttpResponse& response);
QByteArray reasonPhrase(int status);

// Parses a JSON object body. On failure returns false and sets *failure to a 400 response.
bool parseJsonObject(const QByteArray& body, QJsonObject* out, HttpResponse* failure);

} // namespace lvs
