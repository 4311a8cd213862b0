/*
 * Turns a failure into the text a user reads by trying known cases in a fixed order: API failures
 * by kind, then the lost realtime link by its wording, then hub and model-parsing failures by
 * type, and last the exception's own text. The exception_ptr overload rethrows to get at the
 * object and passes it to the other one.
 */
#include "services/user_error_text.h"

#include "models/model_parse_error.h"
#include "services/api_error.h"
#include "services/signalr_service.h"
#include "signalr/hub_exception.h"

namespace lv {

QString userErrorText(const std::exception& e)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) {
        switch (api->kind()) {
        case ApiException::Kind::Http: {
            const QString said = api->bodyMessage();
            // A failure without a status is shown as HTTP 0.
            const QString status = QString::number(api->status().value_or(0));
            return said.isEmpty() ? QStringLiteral("服务器错误（HTTP %1）").arg(status)
                                  : QStringLiteral("%1（HTTP %2）").arg(said, status);
        }
        case ApiException::Kind::Connection:
            return QStringLiteral("无法连接到服务器，请检查网络");
        case ApiException::Kind::Timeout:
            return QStringLiteral("连接服务器超时，请稍后重试");
        case ApiException::Kind::Type:
            return QStringLiteral("服务器返回的数据无法识别");
        case ApiException::Kind::File:
            return QStringLiteral("无法读取要上传的文件");
        }
    }
    // The hub's "not connected", whoever passed it on.
    const QString what = QString::fromUtf8(e.what());
    // Matched by text and before the HubException test, so a hub exception carrying this text gets
    // the Chinese sentence instead of its own message.
    if (what == QLatin1String(SignalRService::kNotConnected) || what.startsWith(QLatin1String("Cannot send data if the connection is not")))
        return QStringLiteral("与服务器的实时连接已断开");
    if (const auto* hub = dynamic_cast<const signalr::HubException*>(&e))
        return hub->message();
    if (dynamic_cast<const ModelParseError*>(&e))
        return QStringLiteral("服务器返回的数据无法识别");
    return what;
}

QString userErrorText(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null: rethrowing an empty exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userErrorText(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace lv
