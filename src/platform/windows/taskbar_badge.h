#pragma once
// The taskbar badge on Windows: the unread count drawn as a small overlay icon on the
// application's taskbar button (ITaskbarList3::SetOverlayIcon), removed at 0. With Qt 6.5 or
// later, QGuiApplication::setBadgeNumber does the same and is used instead.

#include "platform/app_badge.h"

namespace lv {

class TaskbarBadge final : public AppBadge {
public:
    bool isSupported() const override;
    void setCount(int count) override;
    void remove() override;
};

} // namespace lv
