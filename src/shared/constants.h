#pragma once
// Build-time values of the client. The server origin in use is a ServerOrigin object
// (shared/server_origin.h) owned by the application container.

#include <QString>

namespace lv {

class AppConstants {
public:
    AppConstants() = delete;

    // The built-in server origin (a build setting).
    static QString defaultServerUrl();
    // The client's version text.
    static QString appVersion();
};

} // namespace lv
