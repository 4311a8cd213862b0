// Admission: the checks a request must pass on its head alone, before its body is read, so that
// a client without a valid token or with a body over the limit is refused at once and never
// makes the service read (or store) what it sends.

#include "service.h"

#include "util.h"

namespace lvs {

namespace {
constexpr qint64 kJsonBodyLimit = 1024 * 1024;
// Room for the multipart framing around an upload's file.
constexpr qint64 kMultipartOverhead = 64 * 1024;
} // namespace

std::optional<HttpResponse> Service::admitRequest(const HttpRequest& head, qint64 bodyBytes)
{
    const Router::Match match = m_router.match(head.method == "HEAD" ? QByteArray("GET") : head.method, head.path);
    if (match.handler && match.access == Access::Admin) {
        if (!head.remote.isLoopback())
            return HttpResponse::error(403, QStringLiteral("Admin calls are served to loopback only"));
        if (!constantTimeEquals(head.header("X-Admin-Secret"), m_adminSecret))
            return HttpResponse::error(401, QStringLiteral("Missing or wrong X-Admin-Secret"));
    } else if (match.handler && match.access == Access::User && userForToken(head.bearerToken()).isEmpty()) {
        return HttpResponse::error(401, QStringLiteral("未登录或登录已过期"));
    }
    const bool upload = head.method == "POST" && head.path == QLatin1String("/api/media/upload");
    const qint64 limit = upload ? m_config.maxUploadBytes + kMultipartOverhead : kJsonBodyLimit;
    if (bodyBytes <= limit)
        return std::nullopt;
    if (!upload)
        return HttpResponse::error(413, QStringLiteral("请求体过大"));
    const qint64 max = m_config.maxUploadBytes;
    const QString text = max >= 1024 * 1024
        ? QStringLiteral("%1 MB").arg(double(max) / (1024 * 1024), 0, 'f', max % (1024 * 1024) ? 1 : 0)
        : QStringLiteral("%1 字节").arg(max);
    return HttpResponse::error(413, QStringLiteral("文件过大，单个文件不能超过 %1").arg(text),
                               QJsonObject{{QStringLiteral("maxBytes"), max}});
}

} // namespace lvs
