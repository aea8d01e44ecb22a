/*
 * Defines tiffApi(), loading libtiff and resolving its table on first call.
 */
#include "platform/loader/TiffApi.h"

namespace plat {

PIVORA_LIBRARY_API(TiffApi, tiffApi, "libtiff", PIVORA_SONAME, PIVORA_TIFF_ENTRIES)

} // namespace plat
