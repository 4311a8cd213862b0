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

} // namespace lv
