#pragma once
// Process-wide configuration: the server origin every request and the hub are built on.

#include <QString>

namespace lv {

class AppConstants {
public:
    AppConstants() = delete;

    // The built-in server origin (a build setting).
    static QString defaultServerUrl();
    // The client's version text.
    static QString appVersion();

    // The current server origin, read at the moment of use.
    static QString _baseUrl;
    static QString hubUrl() { return _baseUrl + QStringLiteral("/hubs/chat"); }

    static constexpr const char* kCustomServerUrlKey = "custom_server_url";

    // Reads custom_server_url; a non-empty stored value becomes the origin (not validated here).
    static void loadServerUrl();
    // Stores url as the origin; the empty string or the default removes the key instead.
    static void saveServerUrl(const QString& url);
    // Removes the stored origin and goes back to the default.
    static void resetServerUrl();
};

} // namespace lv
