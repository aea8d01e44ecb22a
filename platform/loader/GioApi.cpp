/*
 * Builds the GIO table from PIVORA_GIO_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/GioApi.h"

namespace plat {

PIVORA_LIBRARY_API(GioApi, gioApi, "GIO", PIVORA_SONAME, PIVORA_GIO_ENTRIES)

} // namespace plat
