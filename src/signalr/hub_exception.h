#pragma once
// The failure type of the hub client: a start that did not succeed, an invocation that failed or
// was canceled, a send while not connected.

#include <QString>
#include <stdexcept>

namespace lv::signalr {

class HubException : public std::runtime_error {
public:
    explicit HubException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lv::signalr
