#pragma once
// Navigation: the route table with path and query parameters, a stack of locations with push and
// go, and the redirect that keeps a signed-out user on the sign-in pages and a signed-in user off
// them. The QML StackView follows the stack through the signals below.

#include "features/auth/providers/auth_provider.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace lv {

// One matched location.
struct RouteMatch {
    QString screen;     // the screen's name in the table, "notFound" when no route matches
    QString path;       // the path part of the location
    QString location;   // the whole location as navigated to
    QVariantMap params; // path parameters ("id") and the query parameters a route reads ("name")

    QVariantMap toVariant() const;
};

class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(QString screen READ screen NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
public:
    static constexpr const char* kInitialLocation = "/";

    explicit Router(QObject* parent = nullptr);

    // The route table: the screen a location shows and its parameters.
    static RouteMatch match(const QString& location);
    static bool isAuthPage(const QString& path);
    // Where the redirect sends location for the given status; none to stay.
    static std::optional<QString> redirect(AuthStatus status, const QString& location);

    // "/chat/{agentId}?name={agentName}" with both parts percent-encoded as URI components.
    Q_INVOKABLE static QString chatLocation(const QString& agentId, const QString& agentName);
    Q_INVOKABLE static QString agentLocation(const QString& agentId);
    // "/search", or "/search?agent={agentId}" for one conversation (a "q" parameter fills the
    // field).
    Q_INVOKABLE static QString searchLocation(const QString& agentId = QString());

    // Replaces the whole stack by location (after the redirect).
    Q_INVOKABLE void go(const QString& location);
    // Puts location on top of the stack (a redirected location replaces the stack instead).
    Q_INVOKABLE void push(const QString& location);
    // Removes the top page; the last page is never removed.
    Q_INVOKABLE void pop();
    // Pops when there is a page below, else goes to fallback.
    Q_INVOKABLE void popOr(const QString& fallback);

    // The authentication status the redirect reads. Every call re-evaluates the redirect for the
    // page on top, even when the status did not change.
    void setAuthStatus(AuthStatus status);
    AuthStatus authStatus() const { return m_status; }

    QString location() const { return m_stack.isEmpty() ? QString() : m_stack.last().location; }
    QString screen() const { return m_stack.isEmpty() ? QString() : m_stack.last().screen; }
    int depth() const { return int(m_stack.size()); }
    bool canPop() const { return m_stack.size() > 1; }
    const QList<RouteMatch>& stack() const { return m_stack; }
    Q_INVOKABLE QVariantList pages() const;

signals:
    // The StackView follows these three.
    void stackReset(const QVariantMap& page); // the stack is now exactly this one page
    void pagePushed(const QVariantMap& page);
    void pagePopped();
    void stackChanged();

private:
    QString resolve(const QString& location) const;

    QList<RouteMatch> m_stack;
    AuthStatus m_status = AuthStatus::unknown;
};

} // namespace lv
