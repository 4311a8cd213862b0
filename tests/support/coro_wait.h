#pragma once
// Runs a coroutine to completion from a test, processing events meanwhile. Unlike QCoro::waitFor
// (which never returns when the task throws), a failure of the task is rethrown here, and a task
// that does not finish within timeoutMs fails the wait with std::runtime_error.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace lvtest {

namespace detail {
template <typename T>
struct Slot {
    std::optional<T> value;
};
template <>
struct Slot<void> {};
} // namespace detail

template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = 60000)
{
    QEventLoop loop;
    detail::Slot<T> slot;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                slot.value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw std::runtime_error("coroutine did not finish in time");
    if constexpr (!std::is_void_v<T>)
        return std::move(*slot.value);
}

} // namespace lvtest
