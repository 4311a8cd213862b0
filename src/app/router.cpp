/*
 * Keeps a stack of matched locations and tells the views how it changes. A location given to go()
 * or push() first passes resolve(), which applies the sign-in redirect, then match(), which turns
 * it into a screen with parameters. setAuthStatus() puts the top page through the redirect again.
 * Changes are announced by the specific signal first and stackChanged() after it.
 */
#include "app/router.h"

#include <QUrl>
#include <QUrlQuery>

namespace lv {

namespace {

struct RouteDef {
    const char* pattern;
    const char* screen;
};

// The route table. ":id" takes one path segment.
constexpr RouteDef kRoutes[] = {
    {"/login", "login"},
    {"/register", "register"},
    {"/forgot-password", "forgotPassword"},
    {"/", "shell"},
    {"/agent/:id", "agentDetail"},
    {"/chat/:id", "chat"},
    {"/archive/:id", "agentArchive"},
    {"/meetings", "meetings"},
    {"/meetings/create", "meetingCreate"},
    {"/meeting/:id", "meetingRoom"},
    {"/recordings", "recordings"},
    {"/recordings/record", "recordingRecord"},
    {"/recordings/send/:id", "recordingSend"},
    {"/settings/server", "serverSettings"},
    {"/search", "search"},
};

QStringList segments(const QString& path)
{
    // Empty parts are dropped, so "/" has no segments and "/chat/7/" has the same two as
    // "/chat/7".
    return path.split(u'/', Qt::SkipEmptyParts);
}

// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
QString encodeComponent(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s, QByteArrayLiteral("!~*'()")));
}

} // namespace

QVariantMap RouteMatch::toVariant() const
{
    return {{QStringLiteral("screen"), screen},
            {QStringLiteral("path"), path},
            {QStringLiteral("location"), location},
            {QStringLiteral("params"), params}};
}

Router::Router(QObject* parent) : QObject(parent)
{
    // The stack starts with one page, and go() and pop() never leave it empty.
    m_stack.append(match(QString::fromLatin1(kInitialLocation)));
}

RouteMatch Router::match(const QString& location)
{
    RouteMatch m;
    m.location = location;
    const qsizetype q = location.indexOf(u'?');
    m.path = q < 0 ? location : location.left(q);
    const QUrlQuery query(q < 0 ? QString() : location.mid(q + 1));

    const QStringList parts = segments(m.path);
    m.screen = QStringLiteral("notFound");
    // Without this check "login" would match like "/login", since the segments do not keep the
    // leading slash.
    if (!m.path.startsWith(u'/'))
        return m;
    for (const auto& route : kRoutes) {
        const QStringList pattern = segments(QString::fromLatin1(route.pattern));
        // Only patterns of equal length are compared, and the first match in table order wins.
        if (pattern.size() != parts.size())
            continue;
        QVariantMap params;
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(u':')) {
                // Decoding comes after splitting, so an id written as "a%2Fb" stays one segment
                // and becomes "a/b".
                const QString value = QUrl::fromPercentEncoding(parts[i].toUtf8());
                ok = !value.isEmpty();
                params.insert(pattern[i].mid(1), value);
            } else {
                ok = pattern[i] == parts[i];
            }
        }
        if (!ok)
            continue;
        m.screen = QString::fromLatin1(route.screen);
        if (m.screen == QLatin1String("chat") || m.screen == QLatin1String("agentArchive")) {
            // Only a missing name becomes "Agent"; "?name=" gives an empty one.
            const QString name = query.hasQueryItem(QStringLiteral("name"))
                                     ? query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded)
                                     : QStringLiteral("Agent");
            params.insert(QStringLiteral("name"), name);
        }
        // The message a chat opens at; the conversation a search is limited to.
        if (m.screen == QLatin1String("chat") && query.hasQueryItem(QStringLiteral("message")))
            params.insert(QStringLiteral("message"), query.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded));
        if (m.screen == QLatin1String("search")) {
            // Both keys are set for a search, with an empty string for a parameter that is absent.
            params.insert(QStringLiteral("agent"), query.queryItemValue(QStringLiteral("agent"), QUrl::FullyDecoded));
            params.insert(QStringLiteral("q"), query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
        }
        m.params = params;
        return m;
    }
    return m;
}

bool Router::isAuthPage(const QString& path)
{
    return path == QLatin1String("/login") || path == QLatin1String("/register")
           || path == QLatin1String("/forgot-password");
}

std::optional<QString> Router::redirect(AuthStatus status, const QString& location)
{
    // Until the status is decided no page is moved, so a user who turns out to be signed in is not
    // sent to /login first.
    if (status == AuthStatus::unknown)
        return std::nullopt;
    const qsizetype q = location.indexOf(u'?');
    const QString path = q < 0 ? location : location.left(q);
    const bool auth = isAuthPage(path);
    if (status != AuthStatus::authenticated && !auth)
        return QStringLiteral("/login");
    if (status == AuthStatus::authenticated && auth)
        return QStringLiteral("/");
    return std::nullopt;
}

QString Router::chatLocation(const QString& agentId, const QString& agentName)
{
    // Both values go in with one arg() call. With chained calls, the "%2" inside an encoded id
    // such as "a%2Fb" would be taken for the second placeholder.
    return QStringLiteral("/chat/%1?name=%2").arg(encodeComponent(agentId), encodeComponent(agentName));
}

QString Router::searchLocation(const QString& agentId)
{
    if (agentId.isEmpty())
        return QStringLiteral("/search");
    return QStringLiteral("/search?agent=") + encodeComponent(agentId);
}

QString Router::agentLocation(const QString& agentId)
{
    return QStringLiteral("/agent/%1").arg(encodeComponent(agentId));
}

QString Router::resolve(const QString& location) const
{
    // A redirect target is itself checked again, so a chain ends where the table is stable.
    QString current = location;
    // One step settles the present rules: signed out, "/chat/7" becomes "/login", which stays. The
    // limit keeps rules that send pages to each other from looping forever.
    for (int i = 0; i < 4; ++i) {
        const auto next = redirect(m_status, current);
        if (!next || *next == current)
            break;
        current = *next;
    }
    return current;
}

void Router::go(const QString& location)
{
    m_stack = {match(resolve(location))};
    emit stackReset(m_stack.last().toVariant());
    emit stackChanged();
}

void Router::push(const QString& location)
{
    const QString target = resolve(location);
    // A redirected page must not lie above the pages it was meant to replace, so go() clears them:
    // pushing a chat while signed out leaves only /login.
    if (target != location) {
        go(target);
        return;
    }
    m_stack.append(match(target));
    emit pagePushed(m_stack.last().toVariant());
    emit stackChanged();
}

void Router::pop()
{
    if (m_stack.size() <= 1)
        return;
    m_stack.removeLast();
    emit pagePopped();
    emit stackChanged();
}

void Router::popOr(const QString& fallback)
{
    if (canPop())
        pop();
    else
        go(fallback);
}

void Router::setAuthStatus(AuthStatus status)
{
    m_status = status;
    // Only the top page is checked, but a redirect replaces the whole stack, so signing out in a
    // chat also removes the shell below it.
    const QString current = location();
    const QString target = resolve(current);
    if (target != current)
        go(target);
}

QVariantList Router::pages() const
{
    QVariantList out;
    for (const auto& m : m_stack)
        out.append(m.toVariant());
    return out;
}

} // namespace lv
