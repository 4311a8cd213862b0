#pragma once
// The HTTP client settings of the program. Qt has no hook that configures every network client of
// a process, so the application container makes one of these at start-up and gives it to every
// component that opens connections (the REST client, the attachment downloader, the hub); each
// network client of the program is made or prepared through it.
//
// Certificates are validated in the standard way. For development against a self-signed server,
// LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT=1 (off by default) accepts an *untrusted* certificate, and only
// when the host is the host of the current server origin or the loopback host. A certificate that
// is expired, revoked or issued for another name is never accepted. The server origin is not known
// here: each client says which host it trusts (read at the time of each connection).
//
// A value: copies behave alike, and a default-constructed one is strict.

#include <QList>
#include <QSslError>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QObject;
class QWebSocket;

namespace lv {

class _DevHttpOverrides {
public:
    static constexpr const char* kEnvSwitch = "LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT";

    // Strict: standard certificate validation only.
    _DevHttpOverrides() = default;
    explicit _DevHttpOverrides(bool allowUntrusted) : m_allowUntrusted(allowUntrusted) {}
    // The development option as the environment sets it ("1", "true", "yes" or "on").
    static _DevHttpOverrides fromEnvironment();

    bool allowUntrusted() const { return m_allowUntrusted; }

    // The host (besides loopback) whose untrusted certificate the development option accepts,
    // asked at the time of each connection; empty or none: loopback only.
    using TrustedHost = std::function<QString()>;

    // The certificate rule: whether the errors of a connection to host may be ignored.
    bool acceptsUntrusted(const QString& host, const QList<QSslError>& errors,
                          const QString& trustedHost = QString()) const;

    // A network client with the rule applied and the answer limits of platform/http_limits.h
    // enforced. Every HTTP client of the program comes from here.
    QNetworkAccessManager* createNetworkAccessManager(QObject* parent, TrustedHost trustedHost = {}) const;
    // Applies the rule to a WebSocket.
    void apply(QWebSocket* socket, TrustedHost trustedHost = {}) const;

private:
    bool m_allowUntrusted = false;
};

} // namespace lv
