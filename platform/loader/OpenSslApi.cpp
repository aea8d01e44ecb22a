/*
 * Builds the OpenSSL table once: each list resolves from its own library, then the library is
 * initialised; any failure leaves a table of nulls with a reason.
 */
#include "platform/loader/OpenSslApi.h"

#include "platform/loader/SharedLibrary.h"

namespace plat {

const OpenSslApi& openSslApi()
{
    static const OpenSslApi api = [] {
        static SharedLibrary ssl(PIVORA_LIBSSL_SONAME);
        static SharedLibrary crypto(PIVORA_LIBCRYPTO_SONAME);
        OpenSslApi a;
        bool all = true;
#define PIVORA_OPENSSL_ENTRY(name) all = ssl.resolve(a.name, #name) && all;
        // Every entry is tried even after one fails, since resolve() runs before the &&; the
        // library keeps only its first missing name as error.
        PIVORA_LIBSSL_ENTRIES(PIVORA_OPENSSL_ENTRY)
#undef PIVORA_OPENSSL_ENTRY
#define PIVORA_OPENSSL_ENTRY(name) all = crypto.resolve(a.name, #name) && all;
        PIVORA_LIBCRYPTO_ENTRIES(PIVORA_OPENSSL_ENTRY)
#undef PIVORA_OPENSSL_ENTRY
        QString reason = !ssl.error().isEmpty() ? ssl.error() : crypto.error();
        // Loaded with dlopen, the library is set up here rather than by its first use.
        if (all && a.OPENSSL_init_ssl(0, nullptr) != 1)
            reason = QStringLiteral("OPENSSL_init_ssl failed");
        if (!reason.isEmpty()) {
            // Reset so that no partly resolved pointer outlives a failure.
            a = OpenSslApi();
            a.error = QStringLiteral("OpenSSL is not available: ") + reason;
        }
        return a;
    }();
    return api;
}

} // namespace plat
