/*
 * Routes are kept as split segments and tried in the order they were added, so the first one
 * fitting both path and method wins.
 */
#include "router.h"

namespace lvs {

// Empty parts are skipped, so /a//b/ and /a/b give the same segments.
static QStringList splitPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void Router::add(const QByteArray& method, const QString& pattern, Access access, Handler handler)
{
    m_routes.push_back(Route{method, splitPath(pattern), access, std::move(handler)});
}

Router::Match Router::match(const QByteArray& method, const QString& path) const
{
    Match result;
    const QStringList segments = splitPath(path);
    for (const Route& route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList params;
        bool same = true;
        for (qsizetype i = 0; i < segments.size() && same; ++i) {
            if (route.segments[i] == QLatin1String("{}"))
                params.append(segments[i]);
            else
                same = route.segments[i] == segments[i];
        }
        if (!same)
            continue;
        // Stays set when only the method differs, which lets the caller tell that from an unknown
        // path.
        result.pathKnown = true;
        if (route.method == method) {
            // Points into m_routes, so a later add may invalidate it.
            result.handler = &route.handler;
            result.access = route.access;
            result.params = params;
            return result;
        }
    }
    return result;
}

} // namespace lvs
