#pragma once
// Self-signed certificates for in-process TLS servers in tests (made with the openssl tool).

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace lvtest {

struct TestCert {
    QSslCertificate certificate;
    QSslKey key;
    QString certPath;
    QString keyPath;
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// A certificate for commonName whose subjectAltName lists sanEntries (e.g. "DNS:localhost",
// "IP:127.0.0.1"). Files are written into dir.
TestCert makeSelfSignedCert(const QString& dir, const QString& commonName, const QStringList& sanEntries);

// The usual loopback certificate: localhost and 127.0.0.1.
TestCert loopbackCert(const QString& dir);

} // namespace lvtest
