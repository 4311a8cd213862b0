#pragma once
// Settings of one run of the reference service (command-line options, some changeable at run time
// through the admin calls).

#include <QString>

namespace lvs {

struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;                 // 0: any free port
    QString dataDir;
    QString certFile;                 // empty: generated into dataDir
    QString keyFile;
    bool demo = false;
    bool mediaItems = true;           // false: behave like an older server that ignores mediaItems
    int agentStepMs = 150;            // delay between the steps of a simulated agent's reply
    int registerDailyQuota = 20;      // registrations per UTC day
    bool registrationEnabled = true;
    qint64 maxUploadBytes = 50LL * 1024 * 1024;
    int keepAliveMs = 15000;          // hub ping interval
    int clientTimeoutMs = 30000;      // hub connection dropped after this long without data
    int handshakeTimeoutMs = 15000;
    int tlsHandshakeTimeoutMs = 10000; // a connection that has not finished TLS by then is closed
    int idleTimeoutMs = 60000;        // an HTTP connection silent this long while a request is due is closed
    int headTimeoutMs = 10000;        // a request head must be complete this long after its first byte
    int maxConnections = 1024;        // connections at once (lowered to what the open-file limit allows)
    int maxConnectionsPerAddress = 256;
    qint64 tokenLifetimeMs = 30LL * 24 * 3600 * 1000; // sign-in tokens stop working this long after issue
    int pbkdf2Iterations = 100000;
    int activationDays = 7;           // unactivated accounts freeze after this many days
    int pairingCodeMinutes = 10;
};

} // namespace lvs
