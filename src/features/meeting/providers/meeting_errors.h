#pragma once
// The readable text of a failure caught by the meeting holders (for logs and the error states).

#include <QString>
#include <exception>

namespace lv {

QString meetingErrorText(const std::exception_ptr& error);

} // namespace lv
