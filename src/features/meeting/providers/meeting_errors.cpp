/*
 * Turns a captured exception into text by rethrowing it and letting the handlers pick the source
 * of the message.
 */
#include "features/meeting/providers/meeting_errors.h"

#include "models/model_parse_error.h"
#include "services/api_error.h"

namespace lv {

QString meetingErrorText(const std::exception_ptr& error)
{
    // error must not be null: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const ModelParseError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace lv
