#pragma once
// A hub session that connects and disconnects at once and never delivers an event: for screens
// tested without live traffic.

#include "services/hub_session.h"

namespace lvtest {

class QuietHub final : public lv::HubSession {
public:
    QCoro::Task<> connect(QString) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
};

} // namespace lvtest
