/*
 * Maps each outcome of opening a file to a fixed text name, with "error" for Error and for a value
 * outside the enum.
 */
#include "platform/file_opener.h"

namespace lv {

QString OpenFileResult::typeName(Type type)
{
    switch (type) {
    case Type::Done:
        return QStringLiteral("done");
    case Type::FileNotFound:
        return QStringLiteral("fileNotFound");
    case Type::NoAppToOpen:
        return QStringLiteral("noAppToOpen");
    case Type::PermissionDenied:
        return QStringLiteral("permissionDenied");
    case Type::Error:
        break;
    }
    return QStringLiteral("error");
}

} // namespace lv
