/*
 * Turns a pair of PEM paths into a certificate and key in memory. loadOrCreateCertificate settles
 * the paths, has openssl write a new pair when the default one is incomplete, then parses both
 * files from disk, so generated and supplied files take the same route. Failures return false with
 * a text in *error; the outputs are set only once both files have parsed.
 */
#include "tls_setup.h"

#include "util.h"

#include <QFile>
#include <QProcess>

namespace lvs {

static QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static bool generate(const QString& certPath, const QString& keyPath, QString* error)
{
    QProcess p;
    // openssl reports its errors on standard error; merging the channels lets readAll() below put
    // them into the message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), keyPath,
             QStringLiteral("-out"), certPath});
    // Blocks the caller for up to 60 seconds. A missing openssl program also ends here, with no
    // output after the prefix.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner);
    logLine(QStringLiteral("[TLS] generated a self-signed certificate for localhost and 127.0.0.1: %1").arg(certPath));
    return true;
}

bool loadOrCreateCertificate(const QString& dataDir, const QString& certFile, const QString& keyFile,
                             QSslCertificate* certificate, QSslKey* key, QString* error)
{
    QString certPath = certFile, keyPath = keyFile;
    if (certPath.isEmpty() != keyPath.isEmpty()) {
        *error = QStringLiteral("--cert and --key must be given together");
        return false;
    }
    if (certPath.isEmpty()) {
        certPath = dataDir + QStringLiteral("/cert.pem");
        keyPath = dataDir + QStringLiteral("/key.pem");
        // One missing file regenerates both, because a key only fits the certificate made with it.
        if ((!QFile::exists(certPath) || !QFile::exists(keyPath)) && !generate(certPath, keyPath, error))
            return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(readAll(certPath), QSsl::Pem);
    if (certs.isEmpty() || certs.first().isNull()) {
        *error = QStringLiteral("cannot read the certificate ") + certPath;
        return false;
    }
    const QByteArray keyPem = readAll(keyPath);
    // A key parsed under the wrong algorithm comes back null, so EC, the generated kind, is tried
    // before RSA.
    QSslKey k(keyPem, QSsl::Ec, QSsl::Pem);
    if (k.isNull())
        k = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (k.isNull()) {
        *error = QStringLiteral("cannot read the private key ") + keyPath;
        return false;
    }
    *certificate = certs.first();
    *key = k;
    return true;
}

} // namespace lvs
