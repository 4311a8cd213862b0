#pragma once
// The one failure type of the REST client. Carries the HTTP status (none for a refused connection,
// a time-out or an unusable address) and the decoded response body.

#include <QJsonValue>
#include <QString>
#include <exception>
#include <optional>

namespace lv {

class ApiException : public std::exception {
public:
    enum class Kind {
        Http,       // a response arrived with a non-2xx status
        Connection, // no response: refused, unreachable, TLS failure, bad address
        Timeout,    // no response within the time-out
        Type,       // a 2xx response whose body does not have the expected shape
        File,       // a local file to upload could not be read
    };

    ApiException(Kind kind, std::optional<int> status, QJsonValue body, QString description);

    Kind kind() const { return m_kind; }
    std::optional<int> status() const { return m_status; }
    // The decoded body: an object or array when it was JSON, else the raw text; undefined when none.
    const QJsonValue& body() const { return m_body; }
    const QString& description() const { return m_description; }

    // Body keys the callers read, camel case first then Pascal case; empty when absent.
    QString bodyMessage() const;
    QString bodyError() const;
    QString bodyEmail() const;

    // A readable form for messages shown to the user and for logs.
    QString toString() const;
    const char* what() const noexcept override;

private:
    Kind m_kind;
    std::optional<int> m_status;
    QJsonValue m_body;
    QString m_description;
    QByteArray m_what;
};

} // namespace lv
