#pragma once
// Maps a method and a path to a handler. Patterns are paths whose "{}" segments match any
// non-empty segment; the matched segments are handed to the handler in HttpRequest::params.

#include "http_types.h"

#include <functional>
#include <vector>

namespace lvs {

enum class Access { Public, User, Admin };

class Router {
public:
    using Handler = std::function<HttpResponse(HttpRequest&)>;

    void add(const QByteArray& method, const QString& pattern, Access access, Handler handler);

    struct Match {
        const Handler* handler = nullptr;
        Access access = Access::Public;
        bool pathKnown = false; // some route has this path, maybe with another method
        QStringList params;
    };
    Match match(const QByteArray& method, const QString& path) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Access access;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

} // namespace lvs
