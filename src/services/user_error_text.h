#pragma once
// The user's words for a failure: what a short message or an error state shows after its Chinese
// lead-in ("发送失败: {error}"). Network failures are told in Chinese without the transport's own
// English; a service's own message is shown as it came; other failures keep their text. Logs keep
// the technical text (ApiException::toString, what()).

#include <QString>
#include <exception>

namespace lv {

QString userErrorText(const std::exception& e);
// The same for a caught exception of any type ("未知错误" for one that is no std::exception).
QString userErrorText(const std::exception_ptr& error);

} // namespace lv
