#pragma once
// The service's TLS certificate: the files given on the command line, or a self-signed loopback
// certificate (localhost, 127.0.0.1) generated into the data folder with the openssl tool.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace lvs {

bool loadOrCreateCertificate(const QString& dataDir, const QString& certFile, const QString& keyFile,
                             QSslCertificate* certificate, QSslKey* key, QString* error);

} // namespace lvs
