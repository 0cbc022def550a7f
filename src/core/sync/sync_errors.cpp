/*
 * Rethrows a stored error to learn its type and read the reply's status code from it.
 */
#include "core/sync/sync_errors.h"

#include "core/network/http_client.h"

std::optional<int> httpStatusOf(std::exception_ptr error)
{
    try {
        // `error` must not be null: rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const ApiRequestError &e) {
        if (e.response())
            return e.response()->statusCode;
    } catch (...) {
    }
    return std::nullopt;
}
