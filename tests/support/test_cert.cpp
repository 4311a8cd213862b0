/*
 * Runs the openssl command to make a key and a matching self-signed certificate, then loads both
 * PEM files into Qt types.
 */
#include "test_cert.h"

#include <QFile>
#include <QProcess>

namespace lvtest {

TestCert makeSelfSignedCert(const QString& dir, const QString& commonName, const QStringList& sanEntries)
{
    TestCert c;
    c.certPath = dir + QStringLiteral("/cert.pem");
    c.keyPath = dir + QStringLiteral("/key.pem");
    QProcess p;
    // "-nodes" leaves the key unencrypted, so it can be loaded below without a passphrase.
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=") + sanEntries.join(QLatin1Char(',')), QStringLiteral("-keyout"),
             c.keyPath, QStringLiteral("-out"), c.certPath});
    // If the tool is missing, takes over 60 s or fails, the paths are set but certificate and key
    // stay null, which isNull() reports.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return c;
    QFile cf(c.certPath), kf(c.keyPath);
    if (cf.open(QIODevice::ReadOnly))
        c.certificate = QSslCertificate(cf.readAll(), QSsl::Pem);
    // The algorithm given here has to match the "rsa:2048" above, or the key does not load.
    if (kf.open(QIODevice::ReadOnly))
        c.key = QSslKey(kf.readAll(), QSsl::Rsa, QSsl::Pem);
    return c;
}

TestCert loopbackCert(const QString& dir)
{
    return makeSelfSignedCert(dir, QStringLiteral("localhost"),
                              {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")});
}

} // namespace lvtest
