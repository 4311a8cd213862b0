#include "shared/constants.h"

#include "shared/preferences.h"

namespace lv {

QString AppConstants::_baseUrl = QStringLiteral(LUMENVALE_DEFAULT_SERVER_URL);

QString AppConstants::defaultServerUrl() { return QStringLiteral(LUMENVALE_DEFAULT_SERVER_URL); }
QString AppConstants::appVersion() { return QStringLiteral(LUMENVALE_VERSION); }

void AppConstants::loadServerUrl()
{
    const auto stored = Preferences::getString(QString::fromLatin1(kCustomServerUrlKey));
    if (stored && !stored->isEmpty())
        _baseUrl = *stored;
}

void AppConstants::saveServerUrl(const QString& url)
{
    if (url.isEmpty() || url == defaultServerUrl()) {
        resetServerUrl();
        return;
    }
    Preferences::setString(QString::fromLatin1(kCustomServerUrlKey), url);
    Preferences::sync();
    _baseUrl = url;
}

void AppConstants::resetServerUrl()
{
    Preferences::remove(QString::fromLatin1(kCustomServerUrlKey));
    Preferences::sync();
    _baseUrl = defaultServerUrl();
}

} // namespace lv
