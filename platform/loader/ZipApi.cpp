#include "platform/loader/ZipApi.h"

#include "platform/loader/SharedLibrary.h"

namespace plat {

const ZipApi& zipApi()
{
    static const ZipApi api = [] {
        static SharedLibrary library(PIVORA_LIBZIP_SONAME);
        ZipApi a;
        bool all = true;
#define PIVORA_ZIP_ENTRY(name) all = library.resolve(a.name, #name) && all;
        PIVORA_ZIP_ENTRIES(PIVORA_ZIP_ENTRY)
#undef PIVORA_ZIP_ENTRY
        if (!all) {
            a = ZipApi();
            a.error = QStringLiteral("libzip is not available: ") + library.error();
        }
        return a;
    }();
    return api;
}

} // namespace plat
