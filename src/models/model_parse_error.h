#pragma once
// The failure of a strict record parser (fromJson): a missing required key, a value of the wrong
// JSON type or a date text that is not ISO 8601. Callers that parse lists catch it per record.

#include <QString>
#include <stdexcept>

namespace lv {

class ModelParseError : public std::runtime_error {
public:
    explicit ModelParseError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lv
