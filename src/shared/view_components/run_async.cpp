/*
 * Turns a captured exception into display text by rethrowing it and matching its type, from the
 * app's own errors to a catch-all.
 */
#include "shared/view_components/run_async.h"

#include "shared/auth/auth_service.h"
#include "shared/store/store_error.h"

namespace quorvel {

QString errorText(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        // An error without a message shows its code instead.
        return e.message().isEmpty() ? e.code() : e.message();
    } catch (const StoreError& e) {
        return QStringLiteral("[%1] %2").arg(e.code(), e.message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace quorvel
