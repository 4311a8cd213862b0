#pragma once
// What the authentication flows need of the hub connection: open it with a token after a sign-in,
// close it on sign-out. SignalRService implements it; tests use a recording fake.

#include <QCoro/QCoroTask>
#include <QString>

namespace lv {

class HubSession {
public:
    virtual ~HubSession() = default;
    // Opens the connection; never fails (failures are handled and logged inside).
    virtual QCoro::Task<> connect(QString token) = 0;
    virtual QCoro::Task<> disconnect() = 0;
};

} // namespace lv
