#pragma once
// Runs an asynchronous step to its end while the event loop keeps turning (start-up steps that
// must finish before the next one). A failure of the step is rethrown.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>

namespace lv {

inline void runToCompletion(QCoro::Task<>&& task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

} // namespace lv
