/*
 * Supplies the default server address from ServerOrigin and the version from the LUMENVALE_VERSION
 * macro.
 */
#include "shared/constants.h"

#include "shared/server_origin.h"

namespace lv {

QString AppConstants::defaultServerUrl() { return ServerOrigin::defaultUrl(); }
QString AppConstants::appVersion() { return QStringLiteral(LUMENVALE_VERSION); }

} // namespace lv
