#include "shared/server_origin.h"

#include "shared/preferences.h"

#include <QUrl>

namespace lv {

ServerOrigin::ServerOrigin(QObject* parent) : QObject(parent), m_url(defaultUrl()) {}

ServerOrigin::ServerOrigin(QString url, QObject* parent) : QObject(parent), m_url(std::move(url)) {}

QString ServerOrigin::defaultUrl() { return QStringLiteral(LUMENVALE_DEFAULT_SERVER_URL); }

QString ServerOrigin::host() const { return QUrl(m_url).host(); }

void ServerOrigin::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit changed();
}

void ServerOrigin::load()
{
    const auto stored = Preferences::getString(QString::fromLatin1(kCustomServerUrlKey));
    if (stored && !stored->isEmpty())
        setUrl(*stored);
}

void ServerOrigin::save(const QString& url)
{
    if (url.isEmpty() || url == defaultUrl()) {
        reset();
        return;
    }
    Preferences::setString(QString::fromLatin1(kCustomServerUrlKey), url);
    Preferences::sync();
    setUrl(url);
}

void ServerOrigin::reset()
{
    Preferences::remove(QString::fromLatin1(kCustomServerUrlKey));
    Preferences::sync();
    setUrl(defaultUrl());
}

ServerAddressCheck checkServerAddress(const QString& text)
{
    const QString url = text.trimmed();
    if (url.isEmpty())
        return {ServerAddressCheck::Empty, url};
    const QUrl parsed(url, QUrl::StrictMode);
    // An origin is scheme, host and port: user info, a path, a query or a fragment would end up in
    // front of every request path, so they are refused as well.
    if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty()
        && parsed.userInfo().isEmpty() && parsed.path().isEmpty() && !parsed.hasQuery() && !parsed.hasFragment())
        return {ServerAddressCheck::Valid, url};
    return {ServerAddressCheck::Invalid, url};
}

} // namespace lv
