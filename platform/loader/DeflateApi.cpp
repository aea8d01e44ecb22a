/*
 * Builds the libdeflate table from PIVORA_DEFLATE_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/DeflateApi.h"

namespace plat {

PIVORA_LIBRARY_API(DeflateApi, deflateApi, "libdeflate", PIVORA_SONAME, PIVORA_DEFLATE_ENTRIES)

} // namespace plat
