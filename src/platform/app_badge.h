#pragma once
// The application's badge: a number on the taskbar / launcher entry (the total of unread
// messages). Operations may throw std::exception; callers treat a failure as non-critical.

#include <memory>

namespace lv {

class AppBadge {
public:
    virtual ~AppBadge() = default;
    // Whether this platform can show a badge at all.
    virtual bool isSupported() const = 0;
    // Shows count (> 0) on the badge.
    virtual void setCount(int count) = 0;
    // Removes the badge (rather than showing 0).
    virtual void remove() = 0;

    // The badge of this platform (Unity launcher entry on Linux, taskbar overlay on Windows).
    static std::unique_ptr<AppBadge> createDefault();
};

} // namespace lv
