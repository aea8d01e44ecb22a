/*
 * Defines zipApi(), resolving the libzip table once on first call.
 */
#include "platform/loader/ZipApi.h"

namespace plat {

PIVORA_LIBRARY_API(ZipApi, zipApi, "libzip", PIVORA_LIBZIP_SONAME, PIVORA_ZIP_ENTRIES)

} // namespace plat
