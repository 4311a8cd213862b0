#pragma once
// The network clients of the QML engine (images loaded by address: archive thumbnails, pictures in
// messages) made like every other client of the program: the certificate rule of the HTTP settings
// and the answer limits. The engine asks for clients from its loader threads, so the host the
// development rule trusts is kept here as a copy that the UI thread updates.

#include "platform/http_overrides.h"

#include <QMutex>
#include <QObject>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>

namespace lv {

class ServerOrigin;

class QmlNetworkFactory final : public QObject, public QQmlNetworkAccessManagerFactory {
    Q_OBJECT
public:
    // origin: followed for the host the development rule trusts; must outlive the factory.
    QmlNetworkFactory(_DevHttpOverrides http, ServerOrigin* origin);
    QNetworkAccessManager* create(QObject* parent) override;

    // The host currently trusted (thread-safe).
    QString trustedHost() const;

private:
    void followOrigin();

    _DevHttpOverrides m_http;
    ServerOrigin* m_origin;
    mutable QMutex m_lock;
    QString m_host;
};

} // namespace lv
