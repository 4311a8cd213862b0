#pragma once
// Process-wide HTTP client settings. Qt has no hook that configures every network client of a
// process, so every QNetworkAccessManager and QWebSocket of the program is made or prepared here.
//
// Certificates are validated in the standard way. For development against a self-signed server,
// LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT=1 (off by default) accepts an *untrusted* certificate, and only
// when the host is the host of the current server origin or the loopback host. A certificate that
// is expired, revoked or issued for another name is never accepted.

#include <QList>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;
class QObject;
class QWebSocket;

namespace lv {

class _DevHttpOverrides {
public:
    static constexpr const char* kEnvSwitch = "LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT";

    // Reads the switch from the environment (called once at start-up; tests may call it again).
    static void install();
    static bool allowUntrusted();
    static void setAllowUntrusted(bool allow);

    // The certificate rule: whether the errors of a connection to host may be ignored.
    static bool acceptsUntrusted(const QString& host, const QList<QSslError>& errors);

    // A network client with the rule applied. Every HTTP client of the program comes from here.
    static QNetworkAccessManager* createNetworkAccessManager(QObject* parent);
    // Applies the rule to a WebSocket (the hub transport).
    static void apply(QWebSocket* socket);
};

} // namespace lv
