/*
 * Builds the failure's readable text once, at construction, and looks up text fields in the
 * response body on request. toString() prefers the server's own message to the description for
 * HTTP failures, and what() returns the stored result.
 */
#include "services/api_error.h"

#include "shared/json_util.h"

#include <QJsonObject>

namespace lv {

ApiException::ApiException(Kind kind, std::optional<int> status, QJsonValue body, QString description)
    : m_kind(kind), m_status(status), m_body(std::move(body)), m_description(std::move(description))
{
    // Kept as a member because what() hands out a bare pointer, which must stay valid as long as
    // the exception. The fields toString() reads are already set here.
    m_what = toString().toUtf8();
}

static QString bodyKey(const QJsonValue& body, const QString& key)
{
    // A body that is an array, raw text or undefined has no keys; a value that is not a string
    // also gives an empty result.
    if (!body.isObject())
        return {};
    const QJsonValue v = json::field(body.toObject(), key);
    return v.isString() ? v.toString() : QString();
}

QString ApiException::bodyMessage() const { return bodyKey(m_body, QStringLiteral("message")); }
QString ApiException::bodyError() const { return bodyKey(m_body, QStringLiteral("error")); }
QString ApiException::bodyEmail() const { return bodyKey(m_body, QStringLiteral("email")); }

QString ApiException::toString() const
{
    switch (m_kind) {
    case Kind::Http: {
        // Status 404 with the message "Not found" gives "HTTP 404: Not found"; without any detail
        // it is just "HTTP 404".
        const QString detail = !bodyMessage().isEmpty() ? bodyMessage() : m_description;
        return QStringLiteral("HTTP %1%2").arg(QString::number(m_status.value_or(0)),
                                               detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    }
    case Kind::Connection: return QStringLiteral("Connection error: %1").arg(m_description);
    case Kind::Timeout: return QStringLiteral("Timeout: %1").arg(m_description);
    case Kind::Type: return QStringLiteral("Type error: %1").arg(m_description);
    case Kind::File: return QStringLiteral("File error: %1").arg(m_description);
    }
    return m_description;
}

const char* ApiException::what() const noexcept { return m_what.constData(); }

} // namespace lv
