/*
 * Builds the ISA-L table from PIVORA_ISAL_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/IsalApi.h"

namespace plat {

PIVORA_LIBRARY_API(IsalApi, isalApi, "ISA-L", PIVORA_SONAME, PIVORA_ISAL_ENTRIES)

} // namespace plat
